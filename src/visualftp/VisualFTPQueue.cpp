// The transfer queue: making it (with the bridge that carries its questions to the GUI thread),
// saving and restoring it, and adding the selection's downloads and uploads to it.

#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTPInternal.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace quillon {

void TQvVisualFTP::OpenQueue(bool CarryItems) {
    // The items of the queue before, carried over through a store of their own.
    std::string carried;
    if (CarryItems && FQueue && FQueue->Snapshot().size() > 0) {
        carried = QueueStorePath.empty() ? std::string() : QueueStorePath + ".carry";
        std::string problem;
        if (carried.empty() || !FQueue->Save(carried, QueueSiteName, problem)) carried.clear();
    }
    if (FQueue) {
        if (OnQueueReplaced) OnQueueReplaced(nullptr);
        FQueue.reset();
    }
    TTransferQueue::TSettings settings;
    settings.Connections = std::clamp(QueueConnections, 1, TTransferQueue::MaxConnections);
    if (Connected()) {
        try {
            settings.Source = std::shared_ptr<const TIdFTP>(CloneFtpClient(*FFtp));
        } catch (const std::exception& e) {
            FLogger->Warn(std::string("The transfer queue cannot use this connection: ") +
                          e.what());
        }
    }
    settings.ServerLimit = FConnectionLimit;
    settings.Beside = Connected() ? 1 : 0; // the browsing connection
    settings.DownloadExists = DownloadExistsAction;
    settings.UploadExists = UploadExistsAction;
    settings.Answers = FAnswers;
    // The worker waits for the answer the GUI thread gets from the user; a pause, a cancel or
    // the queue's end stops the wait, and an answer that comes later is dropped.
    settings.AskExisting = [this](const TExistingTarget& Target, const std::string& Proposed,
                                  const std::function<bool()>& Abandoned) {
        struct TPending {
            std::mutex Mutex;
            std::condition_variable Answered;
            std::optional<TExistingAnswer> Answer;
        };
        auto pending = std::make_shared<TPending>();
        QMetaObject::invokeMethod(
            FQueueBridge,
            [this, pending, Target, Proposed] {
                const TExistingAnswer answer = AskExisting(Target, Proposed);
                std::lock_guard lock(pending->Mutex);
                pending->Answer = answer;
                pending->Answered.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(pending->Mutex);
        while (!pending->Answer) {
            if (Abandoned()) return TExistingAnswer{};
            pending->Answered.wait_for(lock, std::chrono::milliseconds(50));
        }
        return *pending->Answer;
    };
    FQueueHasSource = settings.Source != nullptr;
    FQueue = std::make_unique<TTransferQueue>(std::move(settings), FQueueBridge);
    if (!carried.empty()) {
        FQueue->Load(carried);
        std::remove(carried.c_str());
    }
    // Paused items wait for the user; what is resumed runs at once.
    if (FQueueHasSource) FQueue->Start();
    if (OnQueueReplaced) OnQueueReplaced(FQueue.get());
}

bool TQvVisualFTP::SaveQueue() {
    if (!FQueue || QueueStorePath.empty()) return true;
    std::string problem, kept;
    const bool saved = FQueue->Save(QueueStorePath, QueueSiteName, problem, &kept);
    if (!kept.empty()) {
        FLogger->Warn("The file where the transfer queue is kept held no queue that could be "
                      "read in full; its bytes are kept unchanged in \"" +
                      kept + "\"");
    }
    if (saved) return true;
    FLogger->Error("The transfer queue was not saved: " + problem);
    return false;
}

std::size_t TQvVisualFTP::RestoreQueue() {
    if (!FQueue) OpenQueue();
    if (QueueStorePath.empty()) return 0;
    const TTransferQueue::TLoaded loaded = FQueue->Load(QueueStorePath);
    for (const std::string& dropped : loaded.Dropped)
        FLogger->Warn("Left out of the transfer queue: " + dropped);
    if (!loaded.KeptAs.empty()) {
        FLogger->Warn("The stored transfer queue was not read in full; its bytes are kept "
                      "unchanged in \"" +
                      loaded.KeptAs + "\"");
    }
    if (!loaded.Problem.empty()) FLogger->Error("The stored transfer queue: " + loaded.Problem);
    if (loaded.Restored > 0) {
        FLogger->Info("Restored " + std::to_string(loaded.Restored) +
                      " items of the transfer queue, paused");
    }
    return loaded.Restored;
}

void TQvVisualFTP::QueueDownloads(const std::string& LocalFolder) {
    std::vector<std::string> folders, files;
    std::int64_t sizeKB = 0;
    FListView->GetSelection(folders, files, sizeKB);
    if (folders.empty() && files.empty()) return;
    // The folders are walked on a connection of the queue, not here: what is asked about is the
    // selection itself, and what the folders hold is said to be unknown yet.
    const std::string inFiles =
        std::to_string(sizeKB) + " KB in " + std::to_string(files.size()) + " files";
    const std::string inFolders = std::to_string(folders.size()) + " directories";
    const std::string question =
        folders.empty() ? "Download " + inFiles + " and 0 directories?"
        : files.empty() ? "Download " + inFolders + " with all they contain?"
                        : "Download " + inFiles + ", and " + inFolders + " with all they contain?";
    if (!Confirm(question)) return;
    const std::string base = FCurrentDir == "/" ? "/" : FCurrentDir + "/";
    std::string local = LocalFolder;
    while (local.size() > 1 && local.back() == '/')
        local.pop_back();
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::int64_t> sizes;
    std::vector<bool> isFolder;
    for (int row : FListView->SelectedRows()) {
        const TExtraFileData& data = FListView->Data(row);
        const std::string& name = FListView->Caption(row);
        if (name == ".." || name.empty()) continue;
        items.emplace_back(base + name, local + "/" + name);
        // What the download is held to: unknown rather than a link's own size or VMS blocks.
        sizes.push_back(ExactListedSize(*FFtp, data));
        isFolder.push_back(data.IsDirectory);
    }
    if (!FQueue || !FQueueHasSource) OpenQueue();
    FQueue->AddDownloads(items, sizes, isFolder);
    FQueue->SetConnections(QueueConnections);
    FQueue->Start();
    SetStatusText(tr("Added %1 items to the transfer queue.").arg(items.size()));
}

void TQvVisualFTP::QueueUploads(const std::vector<std::string>& LocalPaths) {
    const std::string base = FCurrentDir == "/" ? "/" : FCurrentDir + "/";
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::int64_t> sizes;
    std::vector<bool> isFolder;
    for (std::string path : LocalPaths) {
        // The last part of the path becomes the remote name, so "/srv/www/" is cut to "/srv/www"
        // and queued as "www".
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        std::error_code error;
        const bool folder = std::filesystem::is_directory(path, error);
        const auto size = folder ? std::uintmax_t(0) : std::filesystem::file_size(path, error);
        items.emplace_back(path, base + ExtractFileName(path));
        // A path whose size cannot be read is still queued, as a file of unknown size.
        sizes.push_back(folder || error ? -1 : std::int64_t(size));
        isFolder.push_back(folder);
    }
    if (items.empty()) return;
    if (!FQueue || !FQueueHasSource) OpenQueue();
    FQueue->AddUploads(items, sizes, isFolder);
    FQueue->SetConnections(QueueConnections);
    FQueue->Start();
    SetStatusText(tr("Added %1 items to the transfer queue.").arg(items.size()));
}

} // namespace quillon
