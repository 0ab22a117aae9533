#include "session/TransferQueue.h"
#include "session/TransferQueueInternal.h"

#include "ftp/IdFTP.h"
#include "platform/TcpClient.h"
#include "platform/Text.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpConnection.h"
#include "session/LocalTargetPath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

namespace quillon {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

constexpr auto ProgressInterval = std::chrono::milliseconds(100);
constexpr auto SpeedWindow = std::chrono::milliseconds(500);

std::size_t stateIndex(TQueueState State) {
    return std::size_t(State);
}

std::string reasonOf(const TFtpFailure& Failure) {
    return FailureLine(Failure);
}

// Worth another attempt on a new connection: a break, a busy server (4xx), a resumed file that
// did not check out, a download that came short (resumed from what came). A permanent refusal
// (5xx) or a local error would only repeat.
bool retryable(const TFtpFailure& Failure) {
    switch (Failure.Kind) {
    case TFtpFailure::fkDropped:
    case TFtpFailure::fkMismatch:
    case TFtpFailure::fkIncomplete:
    case TFtpFailure::fkOther:
        return true;
    case TFtpFailure::fkReply:
        return Failure.ReplyCode >= 400 && Failure.ReplyCode < 500;
    default:
        return false;
    }
}

bool hasControlCharacter(std::string_view Text) {
    return std::any_of(Text.begin(), Text.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::int64_t localFileSize(const std::string& Path) {
    std::error_code error;
    const auto size = fs::file_size(Path, error);
    return error ? -1 : std::int64_t(size);
}

std::string parentOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : Path.substr(0, slash);
}

// The folder Below + 1 levels above Path.
std::string ancestorOf(std::string Path, int Below) {
    for (int i = 0; i <= Below && !Path.empty(); ++i)
        Path = Path == "/" ? std::string() : parentOf(Path);
    return Path;
}

// The folders between Root and Path.
std::uint16_t foldersBetween(const std::string& Root, const std::string& Path) {
    if (Path.size() <= Root.size()) return 0;
    const auto slashes =
        std::count(Path.begin() + std::ptrdiff_t(Root.size()) + 1, Path.end(), '/');
    return std::uint16_t(std::min<std::ptrdiff_t>(slashes, UINT16_MAX));
}

std::string leafOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string joinPath(const std::string& Folder, const std::string& Name) {
    if (Folder.empty()) return Name;
    return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

} // namespace

TTransferQueue::TTransferQueue(TSettings Settings, ITransferQueueObserver* Observer)
    : FSettings(std::move(Settings)), FObserver(Observer) {
    if (!FSettings.Factory) FSettings.Factory = CloneFtpClient;
    if (!FSettings.Source) FSettings.Source = std::make_shared<const TIdFTP>();
    TFtpConnectionPool::TSettings pooled;
    pooled.Factory = FSettings.Factory;
    pooled.Limit = FSettings.ServerLimit;
    pooled.Beside = FSettings.Beside;
    pooled.BaseDir = FSettings.BaseRemoteDir;
    if (FSettings.LogProtocol) {
        pooled.DirectionInText = true;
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
    FFolders.emplace_back();
    FFolderIndex.emplace(std::string(), 0);
}

TTransferQueue::~TTransferQueue() {
    {
        std::lock_guard lock(FMutex);
        FShutdown = true;
        for (auto& worker : FWorkers)
            if (worker->Current) {
                if (worker->Stop == TWorker::stNone) worker->Stop = TWorker::stPause;
                worker->StopNow = true;
            }
    }
    FWake.notify_all();
    for (auto& worker : FWorkers)
        if (worker->Thread.joinable()) worker->Thread.join();
    // What the workers told on their way out is told before the queue goes.
    {
        std::lock_guard lock(FNotesMutex);
        FNotifierStop = true;
    }
    FNotesWake.notify_all();
    if (FNotifier.joinable()) FNotifier.join();
}

// ---- The items (under FMutex) ----

std::size_t TTransferQueue::IndexOf(std::uint64_t Id) const {
    const auto it =
        std::lower_bound(FItems.begin(), FItems.end(), Id,
                         [](const TItem& Item, std::uint64_t Id) { return Item.Id < Id; });
    return it != FItems.end() && it->Id == Id ? std::size_t(it - FItems.begin()) : FItems.size();
}

TTransferQueue::TItem* TTransferQueue::Find(std::uint64_t Id) {
    const std::size_t index = IndexOf(Id);
    return index < FItems.size() && !FItems[index].Removed ? &FItems[index] : nullptr;
}

const TTransferQueue::TItem* TTransferQueue::Find(std::uint64_t Id) const {
    const std::size_t index = IndexOf(Id);
    return index < FItems.size() && !FItems[index].Removed ? &FItems[index] : nullptr;
}

std::uint32_t TTransferQueue::Folder(const std::string& Path) {
    const auto [it, added] = FFolderIndex.try_emplace(Path, std::uint32_t(FFolders.size()));
    if (added) FFolders.push_back(Path);
    return it->second;
}

// Paths are kept as a shared folder (with its trailing "/") and a name.
void TTransferQueue::Split(const std::string& Path, std::uint32_t& Dir, std::string& Name) {
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos) {
        Dir = 0;
        Name = Path;
        return;
    }
    Dir = Folder(Path.substr(0, slash + 1));
    Name = Path.substr(slash + 1);
}

std::string TTransferQueue::Join(std::uint32_t Dir, const std::string& Name) const {
    return FFolders[Dir] + Name;
}

std::string TTransferQueue::LocalPath(const TItem& Item) const {
    return Join(Item.LocalDir, Item.LocalName);
}

std::string TTransferQueue::RemotePath(const TItem& Item) const {
    return Join(Item.RemoteDir, Item.SameName ? Item.LocalName : Item.RemoteName);
}

TTransferQueue::TWorker* TTransferQueue::RunnerOf(std::uint64_t Id) const {
    for (const auto& worker : FWorkers)
        if (worker->Current == Id) return worker.get();
    return nullptr;
}

TQueueItemInfo TTransferQueue::Info(const TItem& Item) const {
    TQueueItemInfo info;
    info.Id = Item.Id;
    info.Direction = Item.Direction;
    info.LocalPath = LocalPath(Item);
    info.RemotePath = RemotePath(Item);
    info.Folder = Item.Folder;
    info.Size = Item.Size;
    info.Done = Item.Done;
    info.State = Item.State;
    info.Attempts = Item.Attempts;
    info.Existing = TQueueExisting(std::min<std::uint8_t>(Item.Existing, 3));
    if (const auto reason = FReasons.find(Item.Id); reason != FReasons.end()) {
        info.Failure = reason->second;
        info.Reason = reasonOf(reason->second);
    }
    if (Item.State == TQueueState::qsRunning)
        if (const TWorker* worker = RunnerOf(Item.Id)) info.Speed = worker->Speed;
    return info;
}

TTransferQueue::TItem& TTransferQueue::Append(TQueueDirection Direction, const std::string& Local,
                                              const std::string& Remote, bool IsFolder,
                                              std::int64_t Size) {
    if (FItems.size() == FItems.capacity())
        FItems.reserve(std::max<std::size_t>(64, FItems.size() + FItems.size() / 4));
    TItem& item = FItems.emplace_back();
    item.Id = FNextId++;
    item.Direction = Direction;
    item.Folder = IsFolder;
    item.Size = IsFolder ? -1 : Size;
    Split(Local, item.LocalDir, item.LocalName);
    std::string remoteName;
    Split(Remote, item.RemoteDir, remoteName);
    item.SameName = remoteName == item.LocalName;
    if (!item.SameName) item.RemoteName = std::move(remoteName);
    ++FCount[stateIndex(item.State)];
    return item;
}

void TTransferQueue::SetState(TItem& Item, TQueueState State) {
    --FCount[stateIndex(Item.State)];
    Item.State = State;
    ++FCount[stateIndex(State)];
}

void TTransferQueue::Requeue(TItem& Item, TNotes& Notes) {
    SetState(Item, TQueueState::qsQueued);
    Item.Waiting = false;
    if (!Item.InTop) FCursor = std::min(FCursor, IndexOf(Item.Id));
    Notes.Changed.push_back(Item.Id);
}

void TTransferQueue::Erase(TItem& Item, TNotes& Notes) {
    --FCount[stateIndex(Item.State)];
    Item.Removed = true;
    Item.LocalName.clear();
    Item.LocalName.shrink_to_fit();
    Item.RemoteName.clear();
    Item.RemoteName.shrink_to_fit();
    FReasons.erase(Item.Id);
    Notes.Removed.push_back(Item.Id);
    ++FHoles;
    if (FHoles > 1024 && FHoles * 2 > FItems.size()) Compact();
}

void TTransferQueue::Compact() {
    std::erase_if(FItems, [](const TItem& Item) { return Item.Removed; });
    FHoles = 0;
    FCursor = 0;
}

int TTransferQueue::Limit() const {
    // One always tries: a refusal of the only one fails its item, to be tried again later.
    return std::max(1, FPool->Allowed(FConnections));
}

int TTransferQueue::ActiveWorkers() const {
    return int(std::count_if(FWorkers.begin(), FWorkers.end(),
                             [](const auto& Worker) { return Worker->Active; }));
}

bool TTransferQueue::AnythingLeft() const {
    return FCount[stateIndex(TQueueState::qsQueued)] + FCount[stateIndex(TQueueState::qsRunning)] >
           0;
}

void TTransferQueue::CheckFinished(TNotes& Notes) {
    // A paused item is still the queue's: its answer holds when it is resumed.
    if (!AnythingLeft() && FCount[stateIndex(TQueueState::qsPaused)] == 0) FAnswers->ForgetBatch();
    if (FBusyTold && !AnythingLeft()) {
        FBusyTold = false;
        Notes.Finished = true;
    }
}

std::uint64_t TTransferQueue::Take(TWorker& Worker, TClock::time_point Now,
                                   TClock::time_point& NextDue) {
    if (!FStarted || FShutdown) return 0;
    if (!Worker.Active && ActiveWorkers() >= Limit()) return 0;
    TItem* chosen = nullptr;
    while (!chosen && !FTop.empty()) {
        TItem* item = Find(FTop.front());
        FTop.pop_front();
        if (!item) continue;
        item->InTop = false;
        if (item->State != TQueueState::qsQueued) continue;
        if (item->Waiting)
            FCursor = std::min(FCursor, IndexOf(item->Id));
        else
            chosen = item;
    }
    for (auto it = FDelayed.begin(); !chosen && it != FDelayed.end();) {
        TItem* item = Find(it->second);
        if (!item || !item->Waiting || item->State != TQueueState::qsQueued) {
            it = FDelayed.erase(it);
        } else if (it->first <= Now) {
            chosen = item;
            item->Waiting = false;
            it = FDelayed.erase(it);
        } else {
            NextDue = std::min(NextDue, it->first);
            ++it;
        }
    }
    for (; !chosen && FCursor < FItems.size(); ++FCursor) {
        TItem& item = FItems[FCursor];
        if (!item.Removed && item.State == TQueueState::qsQueued && !item.InTop && !item.Waiting)
            chosen = &item;
    }
    if (!chosen) return 0;
    SetState(*chosen, TQueueState::qsRunning);
    Worker.Current = chosen->Id;
    Worker.Active = true;
    Worker.Stop = TWorker::stNone;
    Worker.StopNow = false;
    Worker.Speed = 0;
    Worker.LastNotify = {};
    FBusyTold = true;
    return chosen->Id;
}

void TTransferQueue::SpawnWorkers() {
    while (int(FWorkers.size()) < FConnections) {
        auto worker = std::make_unique<TWorker>(int(FWorkers.size()) + 1);
        TWorker& ref = *worker;
        FWorkers.push_back(std::move(worker));
        ref.Thread = std::thread([this, &ref] { Work(ref); });
    }
}

std::vector<TQueueItemInfo> TTransferQueue::Infos(const std::vector<std::uint64_t>& Ids) const {
    std::vector<TQueueItemInfo> out;
    out.reserve(Ids.size());
    std::lock_guard lock(FMutex);
    for (const std::uint64_t id : Ids)
        if (const TItem* item = Find(id)) out.push_back(Info(*item));
    return out;
}

void TTransferQueue::Notify(TNotes& Notes) {
    if (!FObserver || Notes.Empty()) return;
    {
        std::lock_guard lock(FNotesMutex);
        if (!FNotifier.joinable()) FNotifier = std::thread([this] { Notifier(); });
        FPendingNotes.push_back(std::move(Notes));
    }
    Notes = {};
    FNotesWake.notify_one();
}

void TTransferQueue::Notifier() {
    std::unique_lock lock(FNotesMutex);
    for (;;) {
        FNotesWake.wait(lock, [this] { return FNotifierStop || !FPendingNotes.empty(); });
        if (FPendingNotes.empty()) return; // stopped, and all was told
        std::vector<TNotes> batch;
        batch.swap(FPendingNotes);
        lock.unlock();
        for (TNotes& notes : batch)
            Tell(notes);
        lock.lock();
    }
}

void TTransferQueue::Tell(TNotes& Notes) {
    for (const auto& [level, text] : Notes.Logs)
        FObserver->Log(level, text);
    // The items are read here, on the one thread that tells them: a call that comes later reads
    // them later, so no observer sees an item go back to an older state.
    if (!Notes.Added.empty()) {
        auto added = Infos(Notes.Added);
        if (!added.empty()) FObserver->ItemsAdded(std::move(added));
    }
    if (!Notes.Changed.empty()) {
        std::sort(Notes.Changed.begin(), Notes.Changed.end());
        Notes.Changed.erase(std::unique(Notes.Changed.begin(), Notes.Changed.end()),
                            Notes.Changed.end());
        auto changed = Infos(Notes.Changed);
        if (!changed.empty()) FObserver->ItemsChanged(std::move(changed));
    }
    if (!Notes.Removed.empty()) FObserver->ItemsRemoved(Notes.Removed);
    if (Notes.Finished) FObserver->Finished();
    Notes = {};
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
        if (FItems.capacity() < FItems.size() + Items.size())
            FItems.reserve(
                std::max(FItems.size() + Items.size(), FItems.size() + FItems.size() / 4));
        for (std::size_t i = 0; i < Items.size(); ++i) {
            const bool folder = i < Folders.size() && Folders[i];
            const std::int64_t size = i < Sizes.size() ? Sizes[i] : -1;
            const auto& [first, second] = Items[i];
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
            if (TWorker* worker = RunnerOf(Id); worker && worker->Stop == TWorker::stNone) {
                worker->Stop = TWorker::stPause;
                worker->StopNow = true;
            }
        } else if (item->State == TQueueState::qsQueued) {
            SetState(*item, TQueueState::qsPaused);
            item->Waiting = false;
            notes.Changed.push_back(Id);
            CheckFinished(notes);
        }
    }
    Notify(notes);
}

void TTransferQueue::PauseAll() {
    TNotes notes;
    {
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
                worker->Stop = TWorker::stCancel;
                worker->StopNow = true;
            }
            return;
        }
        if (item->Direction == TQueueDirection::qdDownload && !item->Folder)
            part = PartFileName(LocalPath(*item));
        Erase(*item, notes);
        CheckFinished(notes);
    }
    if (!part.empty()) std::remove(part.c_str());
    Notify(notes);
}

bool TTransferQueue::Remove(std::uint64_t Id) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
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
            if (item.Size > 0) totals.Bytes += item.Size;
            totals.BytesDone += item.Done;
            if (item.State == TQueueState::qsDone) {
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
    for (const auto& worker : FWorkers)
        if (worker->Current) totals.Speed += worker->Speed;
    return totals;
}

bool TTransferQueue::Busy() const {
    std::lock_guard lock(FMutex);
    return AnythingLeft();
}

// ---- The workers ----

void TTransferQueue::Work(TWorker& Worker) {
    // A pause or cancel reaches the worker at its next network wait: a transfer is cancelled
    // (ABOR), anything else abandoned.
    TIdWaitHookScope hook([&Worker] {
        if (!Worker.StopNow.load()) return;
        if (Worker.Ftp && Worker.Ftp->TransferInProgress())
            Worker.Ftp->CancelTransfer();
        else
            throw EIdOperationCancelled();
    });
    std::unique_lock lock(FMutex);
    while (!FShutdown) {
        auto nextDue = TClock::time_point::max();
        const bool tooMany = Worker.Active && ActiveWorkers() > Limit();
        const std::uint64_t id = tooMany ? 0 : Take(Worker, TClock::now(), nextDue);
        if (id) {
            lock.unlock();
            RunItem(Worker, id);
            lock.lock();
            continue;
        }
        // Idle connections go once nothing is left for them.
        if (Worker.Active && (tooMany || !AnythingLeft())) {
            lock.unlock();
            Close(Worker, true);
            lock.lock();
            Worker.Active = false;
            FWake.notify_all();
            continue;
        }
        if (nextDue == TClock::time_point::max())
            FWake.wait(lock);
        else
            FWake.wait_until(lock, nextDue);
    }
    lock.unlock();
    Close(Worker, true);
    lock.lock();
    Worker.Active = false;
}

void TTransferQueue::Close(TWorker& Worker, bool Politely) {
    if (Worker.Pooled) Worker.Pooled->Close(Politely);
    Worker.Pooled.reset();
    Worker.Ftp = nullptr;
    Worker.Connection = nullptr;
    std::lock_guard lock(FMutex);
    Worker.Connected = false;
}

TFtpConnectionPool::TOpenResult TTransferQueue::Open(TWorker& Worker) {
    TFtpConnectionPool::TOpenResult failed;
    try {
        Worker.Pooled = FPool->Make(*FSettings.Source, Worker.Number, &Worker.Logger);
    } catch (const std::exception& e) {
        failed.Failure = DescribeFailure(e);
        failed.Failure.Kind = TFtpFailure::fkLocal;
        return failed;
    }
    if (!Worker.Pooled) {
        failed.Failure = {TFtpFailure::fkLocal, 0, "No client for the connection"};
        return failed;
    }
    Worker.Ftp = &Worker.Pooled->Ftp();
    Worker.Connection = &Worker.Pooled->Connection();
    Worker.Logger.OnLog = [this](const void*, TLogLevel Level, const std::string& Text) {
        // Each file's "Get …" chatter would bury the log under thousands of lines the queue's
        // pane already shows; what went wrong still comes, and everything with LogProtocol.
        if (Level < logWarn && !FSettings.LogProtocol) return;
        TNotes notes;
        notes.Logs.emplace_back(Level, Text);
        Notify(notes);
    };
    Worker.Connection->ReconnectOnDrop = false;
    Worker.Connection->KeepPartOnCancel = true;
    TFtpConnectionPool::TOpenResult opened = FPool->Open(*Worker.Pooled);
    if (opened.State == TFtpConnectionPool::TOpened::Ready) {
        std::lock_guard lock(FMutex);
        Worker.Connected = true;
        return opened;
    }
    if (opened.State == TFtpConnectionPool::TOpened::Stopped)
        opened.Failure = {TFtpFailure::fkCancelled, 0, "Operation cancelled."};
    Close(Worker, false);
    return opened;
}

void TTransferQueue::Progress(TWorker& Worker, std::int64_t Bytes) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        if (!Worker.Transferring || !Worker.Current) return;
        TItem* item = Find(Worker.Current);
        if (!item) return;
        item->Done = Bytes;
        const auto now = TClock::now();
        if (now - Worker.SampleTime >= SpeedWindow) {
            const double seconds = std::chrono::duration<double>(now - Worker.SampleTime).count();
            Worker.Speed = double(item->Done - Worker.SampleDone) / seconds;
            Worker.SampleTime = now;
            Worker.SampleDone = item->Done;
        }
        if (now - Worker.LastNotify < ProgressInterval) return;
        Worker.LastNotify = now;
        notes.Changed.push_back(item->Id);
    }
    Notify(notes);
}

// The user's answers, asked on the worker's thread while the worker may be stopped.
class TTransferQueue::TQuestion : public IExistingQuestion {
  public:
    TQuestion(TTransferQueue& Queue, TWorker& Worker) : FQueue(Queue), FWorker(Worker) {}
    TExistingAnswer Ask(const TExistingTarget& Target, const std::string& Proposed) override {
        const auto abandoned = [this] {
            std::lock_guard lock(FQueue.FMutex);
            return FWorker.StopNow.load() || FQueue.FShutdown;
        };
        TExistingAnswer answer;
        if (FQueue.FSettings.AskExisting)
            answer = FQueue.FSettings.AskExisting(Target, Proposed, abandoned);
        // Paused or cancelled while the question waited: the item ends so.
        if (FWorker.StopNow.load()) throw EIdOperationCancelled();
        return answer;
    }

  private:
    TTransferQueue& FQueue;
    TWorker& FWorker;
};

class TTransferQueue::TProgress : public IFileTransferObserver {
  public:
    TProgress(TTransferQueue& Queue, TWorker& Worker) : FQueue(Queue), FWorker(Worker) {}
    void Started(std::int64_t Offset, std::int64_t) override {
        std::lock_guard lock(FQueue.FMutex);
        FWorker.Base = Offset;
        FWorker.SampleTime = TClock::now();
        FWorker.SampleDone = Offset;
    }
    void Moved(std::int64_t Bytes) override { FQueue.Progress(FWorker, Bytes); }

  private:
    TTransferQueue& FQueue;
    TWorker& FWorker;
};

void TTransferQueue::RunItem(TWorker& Worker, std::uint64_t Id) {
    TNotes notes;
    TQueueItemInfo item;
    bool resumeUpload = false;
    int below = 0;
    TFileState listed;
    {
        std::lock_guard lock(FMutex);
        TItem* it = Find(Id);
        item = Info(*it);
        below = it->Below;
        if (it->Modified != TItem::NoTime) {
            listed.ModifiedUtc = it->Modified;
            listed.TimeResolution = it->MinuteTime ? 60 : 1;
        }
        resumeUpload = it->Started;
        if (it->Direction == TQueueDirection::qdUpload && !it->Folder) it->Started = true;
        notes.Changed.push_back(Id);
    }
    Notify(notes);

    TFtpFailure failure;
    if (!Worker.Connection) {
        const TFtpConnectionPool::TOpenResult opened = Open(Worker);
        if (opened.State != TFtpConnectionPool::TOpened::Ready) {
            if (opened.State != TFtpConnectionPool::TOpened::Refused ||
                !LowerLimit(Worker, Id, opened))
                Finish(Worker, Id, FailedTransfer(opened.Failure));
            return;
        }
    }
    if (item.Folder) {
        Expand(Worker, Id, item);
        return;
    }
    const bool download = item.Direction == TQueueDirection::qdDownload;
    const std::string& local = item.LocalPath;
    // Before anything looks at the target: a link on the way leads elsewhere, and one in its
    // place would be written through.
    const std::string root = download ? ancestorOf(local, below) : std::string();
    if (download) {
        // The folder the user chose is made as named, links and all.
        std::error_code error;
        if (!root.empty()) fs::create_directories(root, error);
        if (const std::string problem = PrepareLocalTarget(root, local); !problem.empty()) {
            Finish(Worker, Id, FailedTransfer({TFtpFailure::fkLocal, 0, problem}), true);
            return;
        }
    }
    TFileTransferRequest request;
    request.Direction = download ? TTransferDirection::Download : TTransferDirection::Upload;
    request.Local = local;
    request.Remote = item.RemotePath;
    // A size of 0 is what the window stored for a size it did not know.
    if (download && (item.Size > 0 || listed.HasTime())) {
        request.Listed = listed;
        request.Listed.Exists = true;
        request.Listed.Size = item.Size > 0 ? item.Size : -1;
    }
    {
        std::lock_guard lock(FMutex);
        request.Exists = download ? FSettings.DownloadExists : FSettings.UploadExists;
        Worker.Transferring = true;
        Worker.Base = 0;
    }
    // Downloads resume their part file, whoever left it (the end check catches a stranger's);
    // an upload resumes only what this queue started, never a remote file that was there.
    Worker.Connection->SetContinue(download || resumeUpload);
    TQuestion question(*this, Worker);
    TProgress progress(*this, Worker);
    const TFileTransferOutcome outcome =
        TransferFile(*Worker.Connection, request, {FAnswers.get(), &question, &progress});
    {
        std::lock_guard lock(FMutex);
        Worker.Transferring = false;
    }
    Finish(Worker, Id, outcome, outcome.TargetRefused);
}

bool TTransferQueue::LowerLimit(TWorker& Worker, std::uint64_t Id,
                                const TFtpConnectionPool::TOpenResult& Opened) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        // Refused as the only connection: the server takes none, which is a failure.
        if (Opened.Allowed == TFtpConnectionLimit::Unknown || Opened.Allowed <= 0 ||
            Worker.Stop != TWorker::stNone || FShutdown)
            return false;
        // Told once in the session: later refusals (a lower limit, another drop) are no news.
        notes.Logs.emplace_back(Opened.FirstRefusal ? logWarn : logDebug,
                                "The server accepts no more connections (" +
                                    reasonOf(Opened.Failure) + "): the queue goes on with " +
                                    std::to_string(Opened.Allowed));
        Worker.Active = false;
        Worker.Current = 0;
        Worker.StopNow = false;
        if (TItem* item = Find(Id)) Requeue(*item, notes);
    }
    FWake.notify_all();
    Notify(notes);
    return true;
}

std::string TTransferQueue::Named(const TItem& Item) const {
    return Item.Direction == TQueueDirection::qdDownload ? RemotePath(Item) : LocalPath(Item);
}

void TTransferQueue::Finish(TWorker& Worker, std::uint64_t Id, const TFileTransferOutcome& Outcome,
                            bool Sound) {
    TNotes notes;
    std::string partToRemove;
    if (!Outcome.Reason.empty()) notes.Logs.emplace_back(logInfo, Outcome.Reason);
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
        const TWorker::TStop stop = Worker.Stop;
        const bool download = item && item->Direction == TQueueDirection::qdDownload;
        if (item && !item->Folder && !(download ? Outcome.Local : Outcome.Remote).empty() &&
            (download ? Outcome.Local != LocalPath(*item) : Outcome.Remote != RemotePath(*item))) {
            // Renamed beside its target: the item names the file it makes from now on.
            std::uint32_t dir = 0;
            std::string name;
            Split(download ? Outcome.Local : Outcome.Remote, dir, name);
            std::string remoteName = item->SameName ? item->LocalName : item->RemoteName;
            (download ? item->LocalName : remoteName) = name;
            item->SameName = remoteName == item->LocalName;
            item->RemoteName = item->SameName ? std::string() : std::move(remoteName);
        }
        if (!item) {
            // Gone while it ran.
        } else if (Outcome.Done()) {
            using E = TFileTransferOutcome::TExisted;
            SetState(*item, TQueueState::qsDone);
            item->Existing = Outcome.Existing == E::Overwritten ? 1
                             : Outcome.Existing == E::Resumed   ? 2
                             : Outcome.Existing == E::Renamed   ? 3
                                                                : 0;
            if (const std::int64_t size = localFileSize(LocalPath(*item)); size >= 0)
                item->Size = size;
            item->Done = std::max<std::int64_t>(item->Size, 0);
            FReasons.erase(Id);
            notes.Changed.push_back(Id);
        } else if (Outcome.Skipped()) {
            SetState(*item, TQueueState::qsSkipped);
            FReasons[Id] = {TFtpFailure::fkNone, 0, Outcome.Reason};
            notes.Changed.push_back(Id);
        } else if (stop == TWorker::stCancel) {
            if (item->Direction == TQueueDirection::qdDownload && !item->Folder)
                partToRemove = PartFileName(LocalPath(*item));
            Erase(*item, notes);
        } else if (stop == TWorker::stPause || FShutdown) {
            SetState(*item, TQueueState::qsPaused);
            notes.Changed.push_back(Id);
        } else {
            ++item->Attempts;
            const std::string reason = reasonOf(Outcome.Failure);
            FReasons[Id] = Outcome.Failure;
            if (retryable(Outcome.Failure) && item->Attempts <= FSettings.Retries) {
                SetState(*item, TQueueState::qsQueued);
                item->Waiting = true;
                FDelayed.emplace_back(TClock::now() + FSettings.RetryDelay, Id);
                notes.Logs.emplace_back(logWarn, Named(*item) + ": " + reason +
                                                     " (trying again: attempt " +
                                                     std::to_string(item->Attempts + 1) + ")");
            } else {
                SetState(*item, TQueueState::qsFailed);
                notes.Logs.emplace_back(logError, Named(*item) + ": " + reason);
            }
            notes.Changed.push_back(Id);
        }
        Worker.Current = 0;
        Worker.Speed = 0;
        Worker.StopNow = false;
        CheckFinished(notes);
    }
    if (Outcome.Failed() && !Sound) {
        // The connection's state after a failure or a cancel is not worth trusting.
        Close(Worker, false);
        std::lock_guard lock(FMutex);
        Worker.Active = false;
    }
    if (!partToRemove.empty()) std::remove(partToRemove.c_str());
    FWake.notify_all();
    Notify(notes);
}

// ---- Folders ----

bool TTransferQueue::ExpandRemote(TWorker& Worker, const TQueueItemInfo& Item,
                                  std::vector<TFound>& Found) {
    TIdFTP& ftp = *Worker.Ftp;
    const std::string parent = parentOf(Item.RemotePath);
    const std::string name = leafOf(Item.RemotePath);
    if (name.empty() || name == "." || name == "..")
        throw EIdException("\"" + Item.RemotePath + "\" names no folder to download");
    if (!parent.empty()) ftp.SendCwd(parent);
    const std::string top = joinPath(ftp.QueryPwd(), name);
    TFtpFileCollector collector(Worker.Connection, &Worker.Logger);
    if (!collector.Collect({name}, {})) return false;

    // The folder the user chose is made as named; the folders below it never through a link.
    const std::string root = parentOf(Item.LocalPath);
    std::error_code error;
    if (!root.empty()) fs::create_directories(root, error);
    if (const std::string problem = MakeLocalFolder(root, Item.LocalPath); !problem.empty())
        throw EOSError(problem);
    const auto safeLocal = [&](const std::string& Remote, std::string& Local) {
        return LocalPathFor(Remote, top, Item.LocalPath, Local) &&
               !hasControlCharacter(std::string_view(Remote).substr(top.size()));
    };
    for (const auto& dir : collector.GetDirectories()) {
        std::string local;
        if (dir == top || !safeLocal(dir, local)) continue;
        // The files below one not made fail each with the reason.
        if (const std::string problem = MakeLocalFolder(root, local); !problem.empty())
            Worker.Logger.Warn(problem);
    }
    const std::string unsafe = "The name cannot name a file here";
    for (const auto& file : collector.GetFiles()) {
        std::string local;
        if (safeLocal(file, local))
            Found.push_back(
                {local, file, collector.GetFileSize(file), {}, collector.GetFileState(file)});
        else
            Found.push_back({{}, file, collector.GetFileSize(file), unsafe});
    }
    for (const auto& [folder, entry] : collector.GetUnsafeNames())
        Found.push_back({{}, joinPath(folder, entry), -1, unsafe});
    return true;
}

void TTransferQueue::ExpandLocal(TWorker& Worker, const TQueueItemInfo& Item,
                                 std::vector<TFound>& Found) {
    std::string root = Item.LocalPath;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::error_code error;
    if (!fs::is_directory(root, error))
        throw EOSError("Cannot open folder \"" + root + "\". " +
                       (error ? error.message() : std::string("It is no folder")));
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::int64_t>> files;
    const std::size_t cut = root == "/" ? 1 : root.size() + 1;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        std::error_code entryError;
        const std::string rel = it->path().string().substr(cut);
        if (it->is_symlink(entryError) && it->is_directory(entryError)) {
            // Not walked: a link may lead back up the tree.
            it.disable_recursion_pending();
        } else if (it->is_directory(entryError)) {
            dirs.push_back(rel);
        } else if (it->is_regular_file(entryError)) {
            const auto size = it->file_size(entryError);
            files.emplace_back(rel, entryError ? -1 : std::int64_t(size));
        }
    }
    if (error) throw EOSError("Cannot read folder \"" + root + "\". " + error.message());
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());

    TIdFTP& ftp = *Worker.Ftp;
    const auto makeFolder = [&](const std::string& Path) {
        try {
            ftp.SendMkd(Path);
        } catch (const EIdReplyRFCError&) {
            // There already, most likely; else the uploads into it tell why.
        }
    };
    makeFolder(Item.RemotePath);
    for (const auto& dir : dirs)
        makeFolder(joinPath(Item.RemotePath, dir));
    for (const auto& [rel, size] : files)
        Found.push_back({joinPath(root, rel), joinPath(Item.RemotePath, rel), size, {}});
}

void TTransferQueue::Expand(TWorker& Worker, std::uint64_t Id, const TQueueItemInfo& Item) {
    std::vector<TFound> found;
    try {
        if (Item.Direction == TQueueDirection::qdDownload) {
            if (!ExpandRemote(Worker, Item, found)) {
                Finish(Worker, Id, FailedTransfer(Worker.Connection->LastFailure()));
                return;
            }
        } else {
            ExpandLocal(Worker, Item, found);
        }
    } catch (const std::exception& e) {
        Finish(Worker, Id, FailedTransfer(DescribeFailure(e)));
        return;
    }
    TNotes notes;
    bool expanded = false;
    {
        std::lock_guard lock(FMutex);
        if (Worker.Stop == TWorker::stNone && !FShutdown && Find(Id)) {
            expanded = true;
            // The files take the folder's place in the queue: before everything still queued.
            std::vector<std::uint64_t> queued;
            for (auto& entry : found) {
                TItem& added = Append(Item.Direction, entry.Local, entry.Remote, false, entry.Size);
                if (entry.Listed.HasTime()) {
                    // What the listing told needs not be asked again for the file's download.
                    added.Modified = *entry.Listed.ModifiedUtc;
                    added.MinuteTime = entry.Listed.TimeResolution > 1;
                }
                if (Item.Direction == TQueueDirection::qdDownload && !entry.Local.empty())
                    added.Below = foldersBetween(parentOf(Item.LocalPath), entry.Local);
                notes.Added.push_back(added.Id);
                if (!entry.Problem.empty()) {
                    SetState(added, TQueueState::qsFailed);
                    FReasons[added.Id] = {TFtpFailure::fkLocal, 0, entry.Problem};
                } else {
                    added.InTop = true;
                    queued.push_back(added.Id);
                }
            }
            FTop.insert(FTop.begin(), queued.begin(), queued.end());
            Worker.Current = 0;
            Worker.StopNow = false;
            Erase(*Find(Id), notes);
            CheckFinished(notes);
        }
    }
    if (expanded) {
        FWake.notify_all();
        Notify(notes);
        return;
    }
    TFtpFailure cancelled;
    cancelled.Kind = TFtpFailure::fkCancelled;
    cancelled.Text = "Operation cancelled.";
    Finish(Worker, Id, FailedTransfer(cancelled));
}

} // namespace quillon
