// Listing and browsing: the folder shown, changing folders, refresh and hidden files.

#include "visualftp/VisualFTPInternal.h"

namespace quillon {

// The joining policy lets ChangeDir and the create, delete and upload commands use this as a last
// step inside their own Run.
void TQvVisualFTP::RefreshList() {
    const auto admitted = FGuard.Admit(TCallPolicy::JoinsRunningCall);
    if (!admitted || !Connected()) return;
    Run(*admitted, [&] {
        {
            BusyScope busy(*this);
            // The old entries go before the server is asked, so a failed listing cannot leave
            // another folder's files under the new name.
            FListView->ClearItems();
            FListView->SetFileCount(0);
            FListView->SetFolderCount(0);
            FListView->SetTotalBytes(0);
            FListView->SetupColumns(true, FtpOptionsView);
            // The server names the folder, because after ".." or a link the path typed is not the
            // path reached.
            FCurrentDir = FFtpConnection->GetWorkingDirectory();
            FDirectoryPanel->SetDirectory(FCurrentDir);
            FLogger->Info("Transferring data for " + FCurrentDir);
            SetStatusText(tr("Listing %1 ...").arg(qs(FCurrentDir)));
            if (FCurrentDir != "/") FListView->AddParentLink();
            TFtpListing listing;
            bool listed = false;
            {
                const ListingScope listingScope(FListing);
                listed = FFtpConnection->List({}, listing);
            }
            const TFtpFailure& failure = FFtpConnection->LastFailure();
            // Cancelling is raised so that Run ends the command; other failures carry on to the
            // status text below.
            if (!listed && failure.Kind == TFtpFailure::fkCancelled)
                throw EIdOperationCancelled(failure.Text);
            if (listed) {
                FListView->AddListItems(*listing.Entries);
                // With 12 lines received and no entry parsed this warns; with 0 lines the folder
                // is simply empty.
                if (listing.Entries->Count() == 0 && listing.Lines > 0) {
                    FLogger->Warn("The listing of " + FCurrentDir + " was not understood (" +
                                  std::to_string(listing.Lines) + " lines).");
                }
            }
            const std::string summary = "Transfer completed (" +
                                        groupedNumber(FListView->TotalBytes()) + " bytes in " +
                                        std::to_string(FListView->FileCount()) + " files and " +
                                        std::to_string(FListView->FolderCount()) + " directories)";
            FLogger->Info(summary);
            SetStatusText(listed ? qs(summary)
                                 : tr("The listing of %1 failed.").arg(qs(FCurrentDir)));
            FListView->SetSorted(true);
        }
        UpdateActions();
        if (OnChange) OnChange(*this);
    });
}

void TQvVisualFTP::ChangeDir(const std::string& Dir) {
    const auto admitted = FGuard.Admit(TCallPolicy::JoinsRunningCall);
    if (!admitted || !Connected()) return;
    Run(*admitted, [&] {
        bool changed = false;
        {
            BusyScope busy(*this);
            changed = FFtpConnection->ChangeDirectory(Dir);
        }
        if (changed) {
            RefreshList();
            if (OnAfterChangeDir) OnAfterChangeDir(*this);
        } else if (FFtp->Connected()) {
            ReportError("Could not change to directory " + Dir);
        }
    });
}

// The server resolves "..", so no path is put together here.
void TQvVisualFTP::ChangeDirUp() {
    ChangeDir("..");
}

bool TQvVisualFTP::ShowHiddenFiles() const {
    return FListView->ShowHiddenFiles;
}

void TQvVisualFTP::SetShowHiddenFiles(bool Value) {
    // The check mark follows the value even when nothing else changes.
    ShowHiddenFilesAction->setChecked(Value);
    if (FListView->ShowHiddenFiles == Value) return;
    FListView->ShowHiddenFiles = Value;
    FFtpConnection->Client().SetListHiddenFiles(Value);
    // During a running call the list is left alone, and the setting shows at the next listing.
    if (Connected() && FGuard.Idle()) RefreshList();
}

} // namespace quillon
