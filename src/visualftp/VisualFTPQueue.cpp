#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTPInternal.h"

#include <cstdio>

namespace quillon {

// ---- Transfer queue ----

void TQvVisualFTP::OpenQueue() {
    // The items of the queue before, carried over through a store of their own.
    std::string carried;
    if (FQueue && FQueue->Snapshot().size() > 0) {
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
    std::string problem;
    if (FQueue->Save(QueueStorePath, QueueSiteName, problem)) return true;
    FLogger->Error("The transfer queue was not saved: " + problem);
    return false;
}

std::size_t TQvVisualFTP::RestoreQueue() {
    if (!FQueue) OpenQueue();
    if (QueueStorePath.empty()) return 0;
    const TTransferQueue::TLoaded loaded = FQueue->Load(QueueStorePath);
    for (const std::string& dropped : loaded.Dropped)
        FLogger->Warn("Left out of the transfer queue: " + dropped);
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
        sizes.push_back(data.IsDirectory ? -1 : data.Size);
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
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        std::error_code error;
        const bool folder = std::filesystem::is_directory(path, error);
        const auto size = folder ? std::uintmax_t(0) : std::filesystem::file_size(path, error);
        items.emplace_back(path, base + ExtractFileName(path));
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
