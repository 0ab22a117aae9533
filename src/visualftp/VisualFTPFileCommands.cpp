// The commands on remote files and folders: new folder, rename, delete and permissions.

#include "visualftp/PermissionsDialog.h"
#include "visualftp/VisualFTPInternal.h"

#include "session/FtpPermissions.h"

namespace quillon {

// The admission is only tested here and not kept; CreateFolder asks for its own once the name is
// typed. Without an InputBox handler the command does nothing.
void TQvVisualFTP::NewFolder() {
    if (!FGuard.Admit(TCallPolicy::RefusedWhileBusy)) return;
    std::string name;
    if (InputBox && InputBox("New folder", "Folder name:", name, false)) CreateFolder(name);
}

// Under a nested admission Run calls the body directly, so exceptions go on to the outer call.
// False covers no admission, no connection, a blank name and a directory that was not made.
bool TQvVisualFTP::CreateFolder(const std::string& Name) {
    const auto admitted = FGuard.Admit(TCallPolicy::JoinsRunningCall);
    if (!admitted) return false;
    if (!Connected()) {
        ReportError("No connection to host.");
        return false;
    }
    // Only the test trims: " a " goes to the server with its spaces.
    if (Trim(Name).empty()) return false;
    bool made = false;
    Run(*admitted, [&] {
        {
            BusyScope busy(*this);
            made = FFtpConnection->MakeDirectory(Name);
        }
        // made is already set, so in an outermost call a listing that throws here is reported by
        // Run while the method still returns true.
        if (made) RefreshList();
    });
    return made;
}

// Opens the caption for editing and sends nothing; a negative row means there is none to edit.
void TQvVisualFTP::RenameSelected() {
    if (!FGuard.Admit(TCallPolicy::RefusedWhileBusy)) return;
    const int row = FListView->SelectedRow();
    if (row >= 0) FListView->EditCaption(row);
}

void TQvVisualFTP::RenameOnEdit(int Row, const QString& Text) {
    if (!(FtpClientPrivileges & cpAllowRename) || Row < 0 || Row >= FListView->Count()) return;
    // A copy, because RenameEntry holds the name by reference while network waits process GUI
    // events, and it later overwrites a caption in the list.
    const std::string caption = FListView->Caption(Row);
    // Unchanged as shown: nothing to do, even where the shown text replaced bytes of the name.
    if (TFtpListView::DisplayName(caption) == Text) return;
    FListView->SelectRow(Row);
    RenameEntry(caption, Text.toStdString());
}

// Updates the one caption in place instead of listing the folder again. The row is found by its
// old name, which does not rely on row numbers staying the same during the call.
void TQvVisualFTP::RenameEntry(const std::string& OldName, const std::string& NewName) {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted) return;
    bool renamed = false;
    Run(*admitted, [&] {
        BusyScope busy(*this);
        renamed = FFtpConnection->RenameItem(OldName, NewName);
    });
    if (renamed) {
        for (int row = 0; row < FListView->Count(); ++row) {
            if (FListView->Caption(row) == OldName) {
                FListView->SetCaption(row, NewName);
                break;
            }
        }
    } else if (Connected()) {
        // Reached only while still connected; after a lost connection this method adds no message
        // of its own.
        ReportError("Could not rename \"" + OldName + "\" (Error " +
                    std::to_string(FFtp->LastReply().CodeNumber()) + ")");
    }
}

// Works in two steps inside one Run: walk the selected folders to learn what they hold, then
// delete after the user agrees.
void TQvVisualFTP::DeleteSelected() {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted || !Connected()) return;
    std::vector<std::string> folders, files;
    std::int64_t sizeKB = 0;
    FListView->GetSelection(folders, files, sizeKB);
    Run(*admitted, [&] {
        TFtpFileCollector collector(FFtpConnection.get(), FLogger);
        // A link to a folder is deleted as the link; its target's files are not the selection's.
        collector.SetFollowLinks(false);
        {
            // This block ends before Confirm, so neither the busy state nor the listing count is
            // held while the question is open.
            BusyScope busy(*this);
            collector.SetTotalSize(sizeKB);
            const ListingScope listing(FListing);
            // An unfinished walk leaves by exception, so nothing is deleted on the strength of a
            // partial collection.
            if (!collector.Collect(folders, files)) raiseFailure(FFtpConnection->LastFailure());
        }
        // The numbers come from the walk, not from the selected rows. Declining leaves only the
        // lambda; Run still does its closing steps.
        if (!Confirm("Delete " + std::to_string(collector.GetFiles().size()) + " files and " +
                     std::to_string(collector.GetDirectories().size()) + " directories?"))
            return;
        {
            BusyScope busy(*this);
            FDeleter->DeleteItems(collector);
            if (FGuard.CancelRequested()) FLogger->Info("Deletion cancelled.");
            // The component's connection refuses removals for as long as a cancel is requested, so
            // the request must end with this batch.
            FGuard.ClearCancelRequest();
            RefreshList();
        }
    });
}

// Names and the new mode are settled before Run starts; from then on a refusal by the server is
// collected instead of ending the batch.
void TQvVisualFTP::ChangePermissionsSelected() {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted || !Connected()) return;
    std::vector<std::string> folders, files;
    std::optional<int> mode;
    QStringList names;
    for (int row : FListView->SelectedRows()) {
        const TExtraFileData& data = FListView->Data(row);
        if (IsParentLink(data)) continue;
        // The raw caption is what goes to the server; the display name is only for the dialog. A
        // link to a folder is sorted with the files and so is never walked.
        const std::string name = FListView->Caption(row);
        (data.IsDirectory && !data.IsLink ? folders : files).push_back(name);
        names << FListView->DisplayName(name);
        // The first one's, when the listing shows it.
        if (!mode) mode = PermissionModeOfText(data.Permissions);
    }
    // A selection of nothing but the parent entry ends here, without a dialog.
    if (folders.empty() && files.empty()) return;
    TPermissionsDialog dialog(names.join(QStringLiteral(", ")), mode, !folders.empty(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const int chosen = dialog.Mode();
    const bool inside = dialog.Recursive();
    Run(*admitted, [&] {
        BusyScope busy(*this);
        std::vector<std::string> refused;
        // Keeps the first reply gathered, to give one reason for the whole list.
        std::string reply;
        auto change = [&](const std::string& Name) {
            if (!FFtpConnection->ChangePermissions(Name, chosen)) {
                refused.push_back(Name);
                if (reply.empty()) reply = replyText(FFtp->LastReply());
            }
        };
        for (const auto& name : files)
            change(name);
        if (inside && !folders.empty()) {
            TFtpFileCollector collector(FFtpConnection.get(), FLogger);
            // A link is changed, never the folder it points to.
            collector.SetFollowLinks(false);
            {
                const ListingScope listing(FListing);
                if (!collector.Collect(folders, {})) raiseFailure(FFtpConnection->LastFailure());
            }
            TFtpPermissionChanger changer;
            changer.SetConnection(FFtpConnection);
            changer.SetFilesProgress(FFilesProgress);
            if (!changer.ChangePermissions(collector, chosen)) {
                for (const auto& path : changer.Refused())
                    refused.push_back(path);
                if (reply.empty()) reply = replyText(FFtp->LastReply());
            }
        } else {
            for (const auto& name : folders)
                change(name);
        }
        if (!refused.empty()) {
            // With three refusals the message names the first and adds "and 2 more".
            ReportError("The server did not change the permissions of \"" + refused.front() + "\"" +
                        (refused.size() > 1 ? " and " + std::to_string(refused.size() - 1) + " more"
                                            : std::string()) +
                        ": " + reply);
        } else {
            SetStatusText(tr("Permissions set to %1.")
                              .arg(QString::fromStdString(FormatPermissionMode(chosen))));
        }
        RefreshList();
    });
}

} // namespace quillon
