// Transfers on this connection: the single download of an opened file, the downloads and uploads
// of a batch, and the question about a target that exists.

#include "visualftp/ExistingFileDialog.h"
#include "visualftp/VisualFTPInternal.h"

namespace quillon {

// A folder row is entered through ChangeDir; a file row is fetched to one local path through the
// session's Transfer, without the collector, the downloader or the queue. With no row selected,
// nothing happens.
void TQvVisualFTP::OpenSelected() {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted) return;
    const int row = FListView->SelectedRow();
    if (row < 0) return;
    const std::string name = FListView->Caption(row);
    const TExtraFileData& data = FListView->Data(row);
    if (data.IsDirectory) {
        ChangeDir(name);
        return;
    }
    // Checked only after the folder case, so folders can still be browsed when downloads are not
    // allowed.
    if (!(FtpClientPrivileges & cpAllowDownload)) return;
    const std::string remoteName = data.Name;
    const std::int64_t size = data.Size;
    std::string local;
    // The handler fills in the target path. When none is set, or it leaves the path empty, no
    // transfer starts and OnDownloadComplete is not called.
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
        request.Exists = TExistingAction::Ask;
        request.Listed.Exists = true;
        // The progress bar above takes the size as listed, while the transfer is held to this one,
        // which is negative when the listing gives no size to rely on.
        request.Listed.Size = ExactListedSize(*FFtp, data);
        // A yes becomes Overwrite and a no becomes Skip. The File scope limits the answer to this
        // one target, so it does not decide later transfers.
        TExistingQuestion confirm([&](const TExistingTarget&, const std::string&) {
            const bool yes = Confirm("Local file \"" + local + "\" already exists, overwrite?");
            return TExistingAnswer{yes ? TExistingAction::Overwrite : TExistingAction::Skip,
                                   {},
                                   TExistingAnswer::TScope::File};
        });
        const TFileTransferOutcome outcome =
            FFtpConnection->Transfer(request, {nullptr, &confirm, nullptr});
        // A file the user chose to skip is neither done nor cancelled, so it leaves no message
        // here.
        if (outcome.Done()) {
            FLogger->Info("File download complete for \"" + name + "\" (" + std::to_string(size) +
                          " bytes)");
            SetStatusText(tr("Downloaded %1.").arg(FListView->DisplayName(name)));
        } else if (FGuard.CancelRequested()) {
            FLogger->Info("Cancelled.");
        }
    });
    if (OnDownloadComplete) OnDownloadComplete(*this);
}

void TQvVisualFTP::SaveDialogHandler(const std::string& RemoteFilename,
                                     std::string& LocalFileName) {
    // The remote name is made fit for a local file first; both the filter and the suggested name
    // come from the result.
    const std::string name = safeLocalName(RemoteFilename);
    std::string filter;
    const auto dot = name.rfind('.');
    // A dot at position 0 starts a hidden name, not an extension: ".profile" gets only "All Files
    // (*)", while "notes.txt" gets its type name with "(*.txt)" in front of that. Only the last
    // dot counts, so "a.tar.gz" filters on "*.gz".
    if (dot != std::string::npos && dot > 0) {
        const std::string ext = name.substr(dot);
        filter = TFtpListView::GetTypeName(name, false) + " (*" + ext + ");;";
    }
    filter += "All Files (*)";
    LocalFileName = SaveDialog ? SaveDialog(name, filter) : std::string();
}

void TQvVisualFTP::DownloadSelected() {
    // Asked before the folder dialog, so that a busy component does not make the user choose a
    // folder in vain. DownloadSelectedTo asks the guard again after the choice.
    if (!FGuard.Admit(TCallPolicy::RefusedWhileBusy)) return;
    const std::string folder = BrowseForFolder ? BrowseForFolder("Choose") : std::string();
    if (!folder.empty()) DownloadSelectedTo(folder);
}

void TQvVisualFTP::DownloadSelectedTo(const std::string& LocalFolder) {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted) return;
    // The queue path puts its own question to the user and walks the folders on its own
    // connection, so neither the downloader nor the collector here is used.
    if (UseQueue) {
        if (Connected()) QueueDownloads(LocalFolder);
        return;
    }
    FDownloader->SetLocalDirectory(LocalFolder);
    std::vector<std::string> folders, files;
    std::int64_t sizeKB = 0;
    FListView->GetSelection(folders, files, sizeKB);
    DownloadCollected(*admitted, folders, files, sizeKB);
}

void TQvVisualFTP::DownloadCollected(const TNetworkCallGuard::TAdmission& Admission,
                                     const std::vector<std::string>& Folders,
                                     const std::vector<std::string>& Files, std::int64_t SizeKB) {
    if (!Connected()) return;
    Run(Admission, [&] {
        TFtpFileCollector collector(FFtpConnection.get(), FLogger);
        {
            // This scope ends with its block, before the confirmation below; the download itself
            // opens a second one.
            BusyScope busy(*this);
            collector.SetTotalSize(SizeKB);
            const ListingScope listing(FListing);
            if (!collector.Collect(Folders, Files)) raiseFailure(FFtpConnection->LastFailure());
        }
        // Avoids a double slash at the root: "/" gives "/a.txt", and "/pub" gives "/pub/a.txt".
        const std::string base = FCurrentDir == "/" ? "/" : FCurrentDir + "/";
        for (int row : FListView->SelectedRows()) {
            const TExtraFileData& data = FListView->Data(row);
            // A negative size means unknown and is not handed over, so the collector gets exact
            // sizes only for the selected rows that have one.
            if (const std::int64_t size = ExactListedSize(*FFtp, data); size >= 0)
                collector.SetFileSize(base + FListView->Caption(row), size);
        }
        FCollector = &collector;
        // FCollector points at a local of this lambda. Being declared after the collector, this
        // guard is destroyed first and clears the pointer on every way out: a declined question,
        // an exception or the normal end.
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
        // Tested before the tally, so a cancelled batch is reported as cancelled and not as
        // failed.
        if (FGuard.CancelRequested()) {
            FLogger->Info("Download cancelled.");
            SetStatusText(tr("Download cancelled."));
        } else {
            const TBatchTally tally = FDownloader->GetTally();
            SetStatusText(QString::fromStdString(DescribeDownload(tally)));
            if (!done || tally.Failed > 0) {
                const std::vector<std::string> failed = FDownloader->GetFailedItems();
                FLogger->Warn(DescribeDownload(tally) +
                              (failed.empty() ? "" : " Failed: " + JoinNames(failed) + "."));
            }
        }
        // Reached after a cancelled batch too, but not after a declined question or a failed
        // collection.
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
        // The names are gathered before the upload starts, since afterwards the uploaded files
        // could not be told from those that were there before.
        FUploader->SetExistingRemoteNames(RemoteFilesUnder(LocalPaths));
        const bool done = FUploader->Upload(LocalPaths);
        const bool cancelled = FGuard.CancelRequested();
        // The request must be cleared before RefreshList: WaitHook cancels any listing that runs
        // while it is still set, and the list would not show what was uploaded. The copy taken
        // above keeps the result for the messages.
        FGuard.ClearCancelRequest();
        if (cancelled) FLogger->Info("Upload cancelled.");
        const TBatchTally tally = FUploader->GetTally();
        if (!cancelled && (!done || tally.Failed > 0)) FLogger->Warn(DescribeUpload(tally));
        RefreshList();
        SetStatusText(cancelled ? tr("Upload cancelled.")
                                : QString::fromStdString(DescribeUpload(tally)));
        if (OnUploadComplete) OnUploadComplete(*this);
    });
}

// Returns the remote files that the upload would meet, named relative to the current directory.
// Top-level names come from the list on screen; only folders present on both sides cost a listing.
std::set<std::string> TQvVisualFTP::RemoteFilesUnder(const std::vector<std::string>& LocalPaths) {
    std::set<std::string> existing;
    std::vector<std::string> folders;
    for (std::string path : LocalPaths) {
        // "/tmp/site//" becomes "/tmp/site", so that the last part is the name; a lone "/" is
        // kept.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::string name = ExtractFileName(path);
        std::error_code error;
        const bool localFolder = std::filesystem::is_directory(path, error);
        for (int row = 0; row < FListView->Count(); ++row) {
            if (FListView->Caption(row) != name) continue;
            const bool remoteFolder = FListView->Data(row).IsDirectory;
            // A file facing a folder of the same name, either way round, is put in neither
            // collection.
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
    // A failed walk does not stop the upload; the set then holds only the top-level files.
    if (!collected) {
        FLogger->Debug("Not known which files the upload replaces: " +
                       FFtpConnection->LastFailure().Text);
        return existing;
    }
    // With "/pub/" as the base, "/pub/site/index.html" is entered as "site/index.html".
    for (const auto& file : collector.GetFiles())
        if (file.rfind(base, 0) == 0) existing.insert(file.substr(base.size()));
    return existing;
}

void TQvVisualFTP::SetExistsActions(TExistingAction Download, TExistingAction Upload) {
    DownloadExistsAction = Download;
    UploadExistsAction = Upload;
    // Remembered answers were given under the former actions. The queue shares this object, so
    // they are dropped for it as well.
    FAnswers->ForgetAll();
    // Without a queue nothing is lost, as OpenQueue reads the two fields set above.
    if (FQueue) FQueue->SetExistingActions(Download, Upload);
    // The batches on this connection take the actions from it (and ask through AskExisting).
    auto* connection = dynamic_cast<TFtpConnection*>(FFtpConnection.get());
    if (!connection) return;
    connection->DownloadExists = Download;
    connection->UploadExists = Upload;
}

// Serves batches on this connection and also the queue, whose worker thread has the call posted to
// the GUI thread and waits for the answer.
TExistingAnswer TQvVisualFTP::AskExisting(const TExistingTarget& Target,
                                          const std::string& Proposed) {
    TExistingAnswer answer;
    // A question inside a batch processes events as a wait does: what arrives meanwhile is
    // refused.
    const TNetworkCallGuard::TDispatch dispatch(FGuard);
    // A set ExistsBox takes the place of the built-in dialog, which otherwise blocks here until
    // the user closes it.
    if (ExistsBox) {
        answer = ExistsBox(Target, Proposed);
    } else {
        TExistingFileDialog dialog(Target, Proposed, this);
        dialog.exec();
        answer = dialog.Answer();
    }
    return answer;
}

} // namespace quillon
