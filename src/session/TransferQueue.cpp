/*
 * Holds the caller's side of a queue that moves files on worker threads. Callers add items, steer
 * them and read them back; the methods change the shared state under FMutex and wake the workers
 * through FWake when there may be something to take. Changes worth telling are collected in a
 * TNotes under the lock and handed to Notify after it is released, so the observer can call back
 * into the queue. A running item is not changed here: its worker gets a stop request and ends the
 * item itself.
 */
#include "session/TransferQueue.h"
#include "session/TransferQueueInternal.h"

#include <algorithm>

namespace quillon {

TTransferQueue::TTransferQueue(TSettings Settings, ITransferQueueObserver* Observer)
    : FSettings(std::move(Settings)), FObserver(Observer) {
    // Factory and Source get their defaults before the pool's settings are copied from FSettings,
    // so the pool never sees an empty factory.
    if (!FSettings.Factory) FSettings.Factory = CloneFtpClient;
    if (!FSettings.Source) FSettings.Source = std::make_shared<const TIdFTP>();
    TFtpConnectionPool::TSettings pooled;
    pooled.Factory = FSettings.Factory;
    pooled.Limit = FSettings.ServerLimit;
    pooled.Beside = FSettings.Beside;
    pooled.BaseDir = FSettings.BaseRemoteDir;
    if (FSettings.LogProtocol) {
        pooled.DirectionInText = true;
        // Runs for each protocol line the pool passes on; the line goes through Notify like other
        // news, so it reaches the observer on the notifier's thread and not on the connection's.
        pooled.Lines = [this](TFtpPooledConnection&, TIdFTPLogDirection, const std::string&,
                              const std::string& Tagged) {
            TNotes notes;
            notes.Logs.emplace_back(logDebug, Tagged);
            Notify(notes);
        };
    }
    FPool = std::make_unique<TFtpConnectionPool>(std::move(pooled));
    FAnswers = FSettings.Answers ? FSettings.Answers : std::make_shared<TExistingAnswers>();
    FSettings.Retries = std::max(0, FSettings.Retries);
    FConnections = std::clamp(FSettings.Connections, 1, MaxConnections);
    // Folder 0 is the empty path, entered in both the list and its index, which must agree on each
    // folder's number.
    FFolders.emplace_back();
    FFolderIndex.emplace(std::string(), 0);
}

TTransferQueue::~TTransferQueue() {
    {
        // The lock ends with this block, before the joins: a worker needs FMutex to finish its
        // item, so joining with it held would hang.
        std::lock_guard lock(FMutex);
        FShutdown = true;
        for (auto& worker : FWorkers)
            if (worker->Current) {
                // A cancel asked for earlier stays a cancel; only a worker with no stop request is
                // told to pause.
                if (worker->Stop == TWorker::stNone) worker->Stop = TWorker::stPause;
                worker->StopNow = true;
            }
    }
    FWake.notify_all();
    for (auto& worker : FWorkers)
        if (worker->Thread.joinable()) worker->Thread.join();
    // What the workers told on their way out is told before the queue goes.
    {
        // The notifier is stopped only after the workers are joined, since they may still hand it
        // notes while ending. It starts with the first note, so there may be no thread to join.
        std::lock_guard lock(FNotesMutex);
        FNotifierStop = true;
    }
    FNotesWake.notify_all();
    if (FNotifier.joinable()) FNotifier.join();
}

// ---- The caller's side ----

std::vector<std::uint64_t>
TTransferQueue::Add(TQueueDirection Direction,
                    const std::vector<std::pair<std::string, std::string>>& Items,
                    const std::vector<std::int64_t>& Sizes, const std::vector<bool>& Folders) {
    TNotes notes;
    std::vector<std::uint64_t> ids;
    ids.reserve(Items.size());
    {
        std::lock_guard lock(FMutex);
        // Reserves at least a quarter more than is held, so many small additions don't each move
        // the whole list: with 1000 items and no room left, adding one reserves 1250, while adding
        // 500 reserves 1500.
        if (FItems.capacity() < FItems.size() + Items.size())
            FItems.reserve(
                std::max(FItems.size() + Items.size(), FItems.size() + FItems.size() / 4));
        for (std::size_t i = 0; i < Items.size(); ++i) {
            // Folders and Sizes may be shorter than Items: what they don't cover is a file of
            // unknown size (-1).
            const bool folder = i < Folders.size() && Folders[i];
            const std::int64_t size = i < Sizes.size() ? Sizes[i] : -1;
            const auto& [first, second] = Items[i];
            // Pairs run from source to target, so the local path is second for a download and
            // first for an upload.
            const std::string& local = Direction == TQueueDirection::qdDownload ? second : first;
            const std::string& remote = Direction == TQueueDirection::qdDownload ? first : second;
            ids.push_back(Append(Direction, local, remote, folder, size).Id);
        }
        notes.Added = ids;
    }
    FWake.notify_all();
    Notify(notes);
    return ids;
}

std::vector<std::uint64_t>
TTransferQueue::AddDownloads(const std::vector<std::pair<std::string, std::string>>& Items,
                             const std::vector<std::int64_t>& Sizes,
                             const std::vector<bool>& Folders) {
    return Add(TQueueDirection::qdDownload, Items, Sizes, Folders);
}

std::vector<std::uint64_t>
TTransferQueue::AddUploads(const std::vector<std::pair<std::string, std::string>>& Items,
                           const std::vector<std::int64_t>& Sizes,
                           const std::vector<bool>& Folders) {
    return Add(TQueueDirection::qdUpload, Items, Sizes, Folders);
}

void TTransferQueue::Start() {
    {
        std::lock_guard lock(FMutex);
        if (FShutdown) return;
        FStarted = true;
        SpawnWorkers();
    }
    FWake.notify_all();
}

void TTransferQueue::SetExistingActions(TExistingAction Download, TExistingAction Upload) {
    std::lock_guard lock(FMutex);
    FSettings.DownloadExists = Download;
    FSettings.UploadExists = Upload;
    FAnswers->ForgetBatch();
}

void TTransferQueue::SetConnections(int N) {
    {
        std::lock_guard lock(FMutex);
        // A request for 0 gives 1 and one for 50 gives MaxConnections. Lowering the number stops
        // no transfer here.
        FConnections = std::clamp(N, 1, MaxConnections);
        if (FStarted && !FShutdown) SpawnWorkers();
    }
    FWake.notify_all();
}

int TTransferQueue::Connections() const {
    std::lock_guard lock(FMutex);
    return Limit();
}

void TTransferQueue::Pause(std::uint64_t Id) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
        if (!item) return;
        if (item->State == TQueueState::qsRunning) {
            // The item stays qsRunning until its worker acts on the request. A stop already set is
            // left alone, so a pause can't turn a pending cancel into a pause.
            if (TWorker* worker = RunnerOf(Id); worker && worker->Stop == TWorker::stNone) {
                worker->Stop = TWorker::stPause;
                worker->StopNow = true;
            }
        } else if (item->State == TQueueState::qsQueued) {
            SetState(*item, TQueueState::qsPaused);
            item->Waiting = false;
            notes.Changed.push_back(Id);
            // Holding the last queued item can leave nothing queued or running, so the end is
            // checked under the same lock as the change.
            CheckFinished(notes);
        }
    }
    Notify(notes);
}

void TTransferQueue::PauseAll() {
    TNotes notes;
    {
        // Both loops run under one lock, so no worker can take a queued item after the workers
        // were told to stop and before the items are held.
        std::lock_guard lock(FMutex);
        for (auto& worker : FWorkers)
            if (worker->Current && worker->Stop == TWorker::stNone) {
                worker->Stop = TWorker::stPause;
                worker->StopNow = true;
            }
        for (auto& item : FItems)
            if (!item.Removed && item.State == TQueueState::qsQueued) {
                SetState(item, TQueueState::qsPaused);
                item.Waiting = false;
                notes.Changed.push_back(item.Id);
            }
        CheckFinished(notes);
    }
    Notify(notes);
}

void TTransferQueue::Resume(std::uint64_t Id) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
        // A skipped item is not resumed, only retried; a failed one is accepted by both methods.
        // Other states and unknown ids are ignored.
        if (!item || (item->State != TQueueState::qsPaused && item->State != TQueueState::qsFailed))
            return;
        item->Attempts = 0;
        Requeue(*item, notes);
    }
    FWake.notify_all();
    Notify(notes);
}

void TTransferQueue::Retry(std::uint64_t Id) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
        if (!item ||
            (item->State != TQueueState::qsFailed && item->State != TQueueState::qsSkipped))
            return;
        item->Attempts = 0;
        FReasons.erase(Id);
        Requeue(*item, notes);
    }
    FWake.notify_all();
    Notify(notes);
}

void TTransferQueue::Cancel(std::uint64_t Id) {
    TNotes notes;
    std::string part;
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
        if (!item) return;
        if (item->State == TQueueState::qsRunning) {
            if (TWorker* worker = RunnerOf(Id)) {
                // Replaces an earlier pause request, unlike Pause, which gives way to a stop
                // already set. The method then returns without erasing, because the worker is
                // still using the item and its part file.
                worker->Stop = TWorker::stCancel;
                worker->StopNow = true;
            }
            return;
        }
        // The path is worked out before Erase, while the item and the folder names it is built
        // from are still there.
        if (item->Direction == TQueueDirection::qdDownload && !item->Folder)
            part = PartFileName(LocalPath(*item));
        Erase(*item, notes);
        CheckFinished(notes);
    }
    // Deleted after the lock is released, so a slow disk holds up no other thread. The result is
    // ignored: often there is no part file.
    if (!part.empty()) std::remove(part.c_str());
    Notify(notes);
}

bool TTransferQueue::Remove(std::uint64_t Id) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
        // A running item must be stopped through Cancel. Unlike Cancel, this leaves a download's
        // part file on disk.
        if (!item || item->State == TQueueState::qsRunning) return false;
        Erase(*item, notes);
        CheckFinished(notes);
    }
    Notify(notes);
    return true;
}

void TTransferQueue::MoveToTop(std::uint64_t Id) {
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
        if (!item || item->State != TQueueState::qsQueued) return;
        // Taken out of its old place first, so an id stands in FTop once. The latest move goes
        // first: with 5, 8 in FTop, moving 8 gives 8, 5.
        if (item->InTop) FTop.erase(std::find(FTop.begin(), FTop.end(), Id));
        FTop.push_front(Id);
        item->InTop = true;
        item->Waiting = false;
    }
    FWake.notify_all();
}

std::optional<TQueueItemInfo> TTransferQueue::Item(std::uint64_t Id) const {
    std::lock_guard lock(FMutex);
    const TItem* item = Find(Id);
    if (!item) return std::nullopt;
    return Info(*item);
}

std::vector<TQueueItemInfo> TTransferQueue::Snapshot() const {
    return ItemsWhere(std::nullopt);
}

std::vector<TQueueItemInfo> TTransferQueue::Items(TQueueState State) const {
    return ItemsWhere(State);
}

std::vector<TQueueItemInfo> TTransferQueue::ItemsWhere(std::optional<TQueueState> State) const {
    std::lock_guard lock(FMutex);
    std::vector<TQueueItemInfo> out;
    const auto wanted = [&](const TItem& Item) { return !State || Item.State == *State; };
    // Items moved to the top come first, and the second loop passes over them so none is listed
    // twice: ids 1, 2, 3 with 3 moved up give 3, 1, 2. Removed items are holes in FItems and are
    // left out.
    for (const std::uint64_t id : FTop)
        if (const TItem* item = Find(id); item && item->InTop && wanted(*item))
            out.push_back(Info(*item));
    for (const TItem& item : FItems)
        if (!item.Removed && !item.InTop && wanted(item)) out.push_back(Info(item));
    return out;
}

TQueueTotals TTransferQueue::Totals() const {
    std::lock_guard lock(FMutex);
    TQueueTotals totals;
    for (const TItem& item : FItems) {
        if (item.Removed) continue;
        if (item.Folder) {
            ++totals.Folders;
        } else {
            ++totals.Files;
            if (item.State == TQueueState::qsDone || item.State == TQueueState::qsSkipped)
                ++totals.FilesDone;
            // An unknown size is -1 and must not lower the sum. Its moved bytes still count below,
            // so BytesDone can exceed Bytes.
            if (item.Size > 0) totals.Bytes += item.Size;
            totals.BytesDone += item.Done;
            if (item.State == TQueueState::qsDone) {
                // The numbers follow the order of TQueueExisting: 1 overwritten, 2 resumed, 3
                // renamed. Each comparison adds 1 or 0.
                totals.Overwritten += item.Existing == 1;
                totals.Resumed += item.Existing == 2;
                totals.Renamed += item.Existing == 3;
            }
        }
    }
    totals.Queued = FCount[stateIndex(TQueueState::qsQueued)];
    totals.Running = FCount[stateIndex(TQueueState::qsRunning)];
    totals.Paused = FCount[stateIndex(TQueueState::qsPaused)];
    totals.Failed = FCount[stateIndex(TQueueState::qsFailed)];
    totals.Succeeded = FCount[stateIndex(TQueueState::qsDone)];
    totals.Skipped = FCount[stateIndex(TQueueState::qsSkipped)];
    // A worker without a current item is passed over, so a speed left from its last transfer isn't
    // counted.
    for (const auto& worker : FWorkers)
        if (worker->Current) totals.Speed += worker->Speed;
    return totals;
}

bool TTransferQueue::Busy() const {
    std::lock_guard lock(FMutex);
    return AnythingLeft();
}

} // namespace quillon
