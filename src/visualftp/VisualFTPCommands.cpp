/*
 * Carries out the remote commands on the current folder and the list's selection: listing,
 * opening, creating, renaming, deleting, downloading and uploading. A command first gets an
 * admission from FGuard, then passes it to Run with the network part as a lambda. Commands that
 * start from the user are refused while busy, whereas RefreshList, ChangeDir and CreateFolder may
 * join a running call and so serve as steps of others. Deletes and downloads walk the selected
 * folders with a collector, ask for confirmation with its counts, and then hand the collector to
 * the deleter or downloader. The selection has to be read before RefreshList, which empties the
 * list.
 */
#include "visualftp/VisualFTPInternal.h"

namespace quillon {

// ---- Commands ----

void TQvVisualFTP::ReportError(const std::string& Message) {
    // Log and status come before the box, so the message is already recorded while the box waits
    // for the user.
    FLogger->Error(Message);
    SetStatusText(qs(Message));
    // A box inside a call processes events as a wait does: what arrives meanwhile is refused.
    const TNetworkCallGuard::TDispatch dispatch(FGuard);
    FtpOptionsBehaviour.ShowError(Message);
}

bool TQvVisualFTP::Confirm(const std::string& Question) {
    // This is called in the middle of Run bodies, so the dispatch object has to live until the
    // answer is back; the box handles events all that time.
    const TNetworkCallGuard::TDispatch dispatch(FGuard);
    return FtpOptionsBehaviour.GetConfirmation(Question);
}

void TQvVisualFTP::RefreshList() {
    const auto admitted = FGuard.Admit(TCallPolicy::JoinsRunningCall);
    if (!admitted || !Connected()) return;
    Run(*admitted, [&] {
        {
            BusyScope busy(*this);
            FListView->ClearItems();
            // The summary below is built from these counters even when the listing fails, so the
            // previous folder's totals must not remain in them.
            FListView->SetFileCount(0);
            FListView->SetFolderCount(0);
            FListView->SetTotalBytes(0);
            FListView->SetupColumns(true, FtpOptionsView);
            FCurrentDir = FFtpConnection->GetWorkingDirectory();
            FDirectoryPanel->SetDirectory(FCurrentDir);
            FLogger->Info("Transferring data for " + FCurrentDir);
            SetStatusText(tr("Listing %1 ...").arg(qs(FCurrentDir)));
            if (FCurrentDir != "/") FListView->AddParentLink();
            TFtpListing listing;
            bool listed = false;
            {
                // The inner block ends the listing scope as soon as the server has answered, so
                // filling the view no longer counts as a listing in progress.
                const ListingScope listingScope(FListing);
                listed = FFtpConnection->List({}, listing);
            }
            const TFtpFailure& failure = FFtpConnection->LastFailure();
            if (!listed && failure.Kind == TFtpFailure::fkCancelled)
                throw EIdOperationCancelled(failure.Text);
            if (listed) {
                FListView->AddListItems(*listing.Entries);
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
            // Sorting comes after the entries are in, once for the whole folder.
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
            // Fired after the refresh, so a handler reads the new folder from CurrentDirectory.
            if (OnAfterChangeDir) OnAfterChangeDir(*this);
        } else if (FFtp->Connected()) {
            ReportError("Could not change to directory " + Dir);
        }
    });
}

void TQvVisualFTP::ChangeDirUp() {
    ChangeDir("..");
}

void TQvVisualFTP::OpenSelected() {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted) return;
    const int row = FListView->SelectedRow();
    if (row < 0) return;
    // Copied, not referenced: ChangeDir leads to RefreshList, which clears the list the name comes
    // from.
    const std::string name = FListView->Caption(row);
    const TExtraFileData& data = FListView->Data(row);
    if (data.IsDirectory) {
        ChangeDir(name);
        return;
    }
    // Checked here because a double click or a direct call can arrive without passing the action's
    // rule. Folders were handled above and need no privilege.
    if (!(FtpClientPrivileges & cpAllowDownload)) return;
    const std::string remoteName = data.Name;
    const std::int64_t size = data.Size;
    std::string local;
    // local starts empty, so without a handler, or when the user dismisses the dialog, no download
    // takes place.
    if (OnGetLocalFile) OnGetLocalFile(*this, remoteName, local);
    if (local.empty()) return;
    Run(*admitted, [&] {
        BusyScope busy(*this);
        FFileProgress->SetMaximum(size);
        FFileProgress->Start();
        // The file the user named: a target there is replaced only when confirmed.
        TFileTransferRequest request;
        request.Local = local;
        request.Remote = name;
        // Ask sends the decision to the question object below when the target exists.
        request.Exists = TExistingAction::Ask;
        request.Listed.Exists = true;
        request.Listed.Size = ExactListedSize(*FFtp, data);
        // The user has already chosen this file name, so the answer is plain yes or no: Overwrite
        // or Skip, with no new name. File scope keeps it from applying to later transfers.
        TExistingQuestion confirm([&](const TExistingTarget&, const std::string&) {
            const bool yes = Confirm("Local file \"" + local + "\" already exists, overwrite?");
            return TExistingAnswer{yes ? TExistingAction::Overwrite : TExistingAction::Skip,
                                   {},
                                   TExistingAnswer::TScope::File};
        });
        const TFileTransferOutcome outcome =
            FFtpConnection->Transfer(request, {nullptr, &confirm, nullptr});
        if (outcome.Done()) {
            FLogger->Info("File download complete for \"" + name + "\" (" + std::to_string(size) +
                          " bytes)");
            SetStatusText(tr("Downloaded %1.").arg(FListView->DisplayName(name)));
        } else if (FGuard.CancelRequested()) {
            FLogger->Info("Cancelled.");
        }
    });
    // Runs after Run has returned, also when the file was skipped or the transfer failed or was
    // cancelled. It is not reached when no local name was given.
    if (OnDownloadComplete) OnDownloadComplete(*this);
}

void TQvVisualFTP::SaveDialogHandler(const std::string& RemoteFilename,
                                     std::string& LocalFileName) {
    // The remote name is turned into a local one first, since the dialog's suggestion and the
    // extension are both taken from it.
    const std::string name = safeLocalName(RemoteFilename);
    std::string filter;
    const auto dot = name.rfind('.');
    // "report.txt" gives the extension ".txt" and a filter of its type name with (*.txt) ahead of
    // All Files. In ".profile" the dot is at position 0, so the name counts as having no extension
    // and gets All Files alone.
    if (dot != std::string::npos && dot > 0) {
        const std::string ext = name.substr(dot);
        filter = TFtpListView::GetTypeName(name, false) + " (*" + ext + ");;";
    }
    filter += "All Files (*)";
    // Without a dialog hook the name is emptied, which OpenSelected takes as no download.
    LocalFileName = SaveDialog ? SaveDialog(name, filter) : std::string();
}

void TQvVisualFTP::NewFolder() {
    // The guard is asked before the box opens, so no name is requested that could not be used.
    // This admission is dropped at once; CreateFolder gets its own.
    if (!FGuard.Admit(TCallPolicy::RefusedWhileBusy)) return;
    std::string name;
    if (InputBox && InputBox("New folder", "Folder name:", name, false)) CreateFolder(name);
}

bool TQvVisualFTP::CreateFolder(const std::string& Name) {
    const auto admitted = FGuard.Admit(TCallPolicy::JoinsRunningCall);
    if (!admitted) return false;
    // Unlike the other commands, this one reports a missing connection, and does so before it
    // looks at the name.
    if (!Connected()) {
        ReportError("No connection to host.");
        return false;
    }
    // A name of blanks alone is refused without a message. Trim serves the test only: " a " goes
    // to the server with its blanks.
    if (Trim(Name).empty()) return false;
    bool made = false;
    Run(*admitted, [&] {
        {
            BusyScope busy(*this);
            made = FFtpConnection->MakeDirectory(Name);
        }
        if (made) RefreshList();
    });
    // Tells whether the folder was made, whatever becomes of the refresh after it.
    return made;
}

void TQvVisualFTP::RenameSelected() {
    if (!FGuard.Admit(TCallPolicy::RefusedWhileBusy)) return;
    const int row = FListView->SelectedRow();
    // This opens the editor in the list; the server is not asked until RenameOnEdit receives the
    // new text.
    if (row >= 0) FListView->EditCaption(row);
}

void TQvVisualFTP::RenameOnEdit(int Row, const QString& Text) {
    // The row is tested against the current count because it comes from outside and is used as an
    // index below.
    if (!(FtpClientPrivileges & cpAllowRename) || Row < 0 || Row >= FListView->Count()) return;
    const std::string caption = FListView->Caption(Row);
    // Unchanged as shown: nothing to do, even where the shown text replaced bytes of the name.
    if (TFtpListView::DisplayName(caption) == Text) return;
    FListView->SelectRow(Row);
    RenameEntry(caption, Text.toStdString());
}

void TQvVisualFTP::RenameEntry(const std::string& OldName, const std::string& NewName) {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted) return;
    bool renamed = false;
    Run(*admitted, [&] {
        BusyScope busy(*this);
        renamed = FFtpConnection->RenameItem(OldName, NewName);
    });
    if (renamed) {
        // The row is renamed in place, which saves a new listing. It is looked up by its old name,
        // as this method is not given a row.
        for (int row = 0; row < FListView->Count(); ++row) {
            if (FListView->Caption(row) == OldName) {
                FListView->SetCaption(row, NewName);
                break;
            }
        }
    } else if (Connected()) {
        // The number is the code of the server's last reply, such as 550. After a lost connection
        // there is no such reply to show, so nothing is reported here.
        ReportError("Could not rename \"" + OldName + "\" (Error " +
                    std::to_string(FFtp->LastReply().CodeNumber()) + ")");
    }
}

void TQvVisualFTP::DeleteSelected() {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted || !Connected()) return;
    std::vector<std::string> folders, files;
    std::int64_t sizeKB = 0;
    // The selection is copied out first; the walk and the deletion work from these lists and not
    // from the view.
    FListView->GetSelection(folders, files, sizeKB);
    Run(*admitted, [&] {
        TFtpFileCollector collector(FFtpConnection.get(), FLogger);
        // A link to a folder is deleted as the link; its target's files are not the selection's.
        collector.SetFollowLinks(false);
        {
            BusyScope busy(*this);
            collector.SetTotalSize(sizeKB);
            const ListingScope listing(FListing);
            // A walk that fails raises here, before the question, so nothing is deleted on the
            // strength of a partial list.
            if (!collector.Collect(folders, files)) raiseFailure(FFtpConnection->LastFailure());
        }
        // The busy scope of the walk has ended, but the call has not: the question is asked inside
        // Run, and declining leaves without touching the server's files.
        if (!Confirm("Delete " + std::to_string(collector.GetFiles().size()) + " files and " +
                     std::to_string(collector.GetDirectories().size()) + " directories?"))
            return;
        {
            BusyScope busy(*this);
            FDeleter->DeleteItems(collector);
            if (FGuard.CancelRequested()) FLogger->Info("Deletion cancelled.");
            // Order matters: the log line needs the request, while RefreshList must not find it
            // still pending or the refresh would be cancelled too. The refresh runs even after a
            // cancel, because some items may be gone.
            FGuard.ClearCancelRequest();
            RefreshList();
        }
    });
}

void TQvVisualFTP::DownloadSelected() {
    if (!FGuard.Admit(TCallPolicy::RefusedWhileBusy)) return;
    // A dismissed dialog and a missing hook both give an empty folder, and nothing is downloaded.
    const std::string folder = BrowseForFolder ? BrowseForFolder("Choose") : std::string();
    if (!folder.empty()) DownloadSelectedTo(folder);
}

void TQvVisualFTP::DownloadSelectedTo(const std::string& LocalFolder) {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted) return;
    // Queued downloads leave before FDownloader is touched, since the queue moves files on
    // connections of its own.
    if (UseQueue) {
        if (Connected()) QueueDownloads(LocalFolder);
        return;
    }
    // Has to be set before DownloadCollected, which passes the downloader just the collector and
    // no folder.
    FDownloader->SetLocalDirectory(LocalFolder);
    std::vector<std::string> folders, files;
    std::int64_t sizeKB = 0;
    FListView->GetSelection(folders, files, sizeKB);
    DownloadCollected(*admitted, folders, files, sizeKB);
}

// Takes the caller's admission instead of asking for a second one, so the selection and its
// download count as one command.
void TQvVisualFTP::DownloadCollected(const TNetworkCallGuard::TAdmission& Admission,
                                     const std::vector<std::string>& Folders,
                                     const std::vector<std::string>& Files, std::int64_t SizeKB) {
    if (!Connected()) return;
    Run(Admission, [&] {
        TFtpFileCollector collector(FFtpConnection.get(), FLogger);
        {
            BusyScope busy(*this);
            collector.SetTotalSize(SizeKB);
            const ListingScope listing(FListing);
            if (!collector.Collect(Folders, Files)) raiseFailure(FFtpConnection->LastFailure());
        }
        // "/pub" becomes "/pub/", so the row "a.txt" is addressed as "/pub/a.txt". At the root the
        // slash is already there, and adding another would give "//a.txt".
        const std::string base = FCurrentDir == "/" ? "/" : FCurrentDir + "/";
        for (int row : FListView->SelectedRows()) {
            const TExtraFileData& data = FListView->Data(row);
            // A negative size means the listing gave no exact one, and the collector keeps what it
            // has.
            if (const std::int64_t size = ExactListedSize(*FFtp, data); size >= 0)
                collector.SetFileSize(base + FListView->Caption(row), size);
        }
        FCollector = &collector;
        // FCollector points to a local object, so it must be reset on every way out: a declined
        // question, an exception or the normal end. Being declared after the collector, forget is
        // destroyed before it.
        struct Forget {
            TFtpFileCollector*& Collector;
            ~Forget() { Collector = nullptr; }
        } forget{FCollector};
        if (!Confirm("Download " + std::to_string(collector.GetTotalSize()) + " KB in " +
                     std::to_string(collector.GetFiles().size()) + " files and " +
                     std::to_string(collector.GetDirectories().size()) + " directories?"))
            return;
        BusyScope busy(*this);
        const bool done = FDownloader->Download(collector);
        // The request is read but not cleared as in DeleteSelected, because no refresh follows
        // that it could stop.
        if (FGuard.CancelRequested()) {
            FLogger->Info("Download cancelled.");
            SetStatusText(tr("Download cancelled."));
        } else {
            const TBatchTally tally = FDownloader->GetTally();
            SetStatusText(QString::fromStdString(DescribeDownload(tally)));
            // Either sign is enough for a warning: the batch as a whole did not succeed, or single
            // files failed. The names are added when there are some.
            if (!done || tally.Failed > 0) {
                const std::vector<std::string> failed = FDownloader->GetFailedItems();
                FLogger->Warn(DescribeDownload(tally) +
                              (failed.empty() ? "" : " Failed: " + JoinNames(failed) + "."));
            }
        }
        // Fires after a cancelled batch as well, but not when the user declined the question
        // above.
        if (OnDownloadComplete) OnDownloadComplete(*this);
    });
}

void TQvVisualFTP::UploadFiles(const std::vector<std::string>& LocalPaths) {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted || !Connected()) return;
    if (UseQueue) {
        QueueUploads(LocalPaths);
        return;
    }
    Run(*admitted, [&] {
        BusyScope busy(*this);
        // The uploader has to know the names already on the server before it starts, so this
        // check, which may list folders, comes first.
        FUploader->SetExistingRemoteNames(RemoteFilesUnder(LocalPaths));
        const bool done = FUploader->Upload(LocalPaths);
        // Kept in a local because the request is cleared at once, for the sake of the refresh
        // further down, while the messages still need it.
        const bool cancelled = FGuard.CancelRequested();
        FGuard.ClearCancelRequest();
        if (cancelled) FLogger->Info("Upload cancelled.");
        const TBatchTally tally = FUploader->GetTally();
        if (!cancelled && (!done || tally.Failed > 0)) FLogger->Warn(DescribeUpload(tally));
        RefreshList();
        // Set after RefreshList, which writes its own summary to the status and would replace this
        // text.
        SetStatusText(cancelled ? tr("Upload cancelled.")
                                : QString::fromStdString(DescribeUpload(tally)));
        if (OnUploadComplete) OnUploadComplete(*this);
    });
}

// Returns names relative to the current folder, such as "a.txt" or "docs/a.txt". Top-level files
// are found in the list already shown; the server is asked when a folder exists on both sides.
std::set<std::string> TQvVisualFTP::RemoteFilesUnder(const std::vector<std::string>& LocalPaths) {
    std::set<std::string> existing;
    std::vector<std::string> folders;
    for (std::string path : LocalPaths) {
        // "/home/docs/" has to become "/home/docs", or no name would follow the last slash. The
        // length test keeps a lone "/" whole.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::string name = ExtractFileName(path);
        std::error_code error;
        // With an error code the call does not throw; a path that cannot be examined counts as a
        // file.
        const bool localFolder = std::filesystem::is_directory(path, error);
        for (int row = 0; row < FListView->Count(); ++row) {
            if (FListView->Caption(row) != name) continue;
            const bool remoteFolder = FListView->Data(row).IsDirectory;
            // A file on one side and a folder of the same name on the other go into neither set,
            // as no file would be replaced by a file.
            if (localFolder && remoteFolder)
                folders.push_back(name);
            else if (!localFolder && !remoteFolder)
                existing.insert(name);
        }
    }
    if (folders.empty()) return existing;
    // A folder that is there on both sides: its files decide, one listing per folder, as a
    // download of it would walk.
    const std::string base = FCurrentDir == "/" ? "/" : FCurrentDir + "/";
    TFtpFileCollector collector(FFtpConnection.get(), FLogger);
    bool collected = false;
    {
        const ListingScope listing(FListing);
        collected = collector.Collect(folders, {});
    }
    // A failed walk does not stop the upload: the files found at the top level are returned, and
    // those inside folders stay unknown.
    if (!collected) {
        FLogger->Debug("Not known which files the upload replaces: " +
                       FFtpConnection->LastFailure().Text);
        return existing;
    }
    // rfind with position 0 tests for a prefix. With the base "/pub/", "/pub/docs/a.txt" is
    // entered as "docs/a.txt".
    for (const auto& file : collector.GetFiles())
        if (file.rfind(base, 0) == 0) existing.insert(file.substr(base.size()));
    return existing;
}

} // namespace quillon
