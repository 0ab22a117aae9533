// The items, under the queue's lock: finding them, their folders, taking the next one, their
// states and counts.

#include "session/TransferQueue.h"
#include "session/TransferQueueInternal.h"

#include <algorithm>

namespace quillon {

// Keeps the queue's books: items lie in FItems in order of Id, while FTop and FDelayed refer to
// them by Id, so an entry there can outlive its item and is checked through Find when used. Erase
// only marks an item and leaves a hole until Compact closes the holes. FCount follows the changes
// of state and tells CheckFinished when the work has run out. Take gives a worker its next item
// from FTop, then FDelayed, then FItems from FCursor on.
std::size_t TTransferQueue::IndexOf(std::uint64_t Id) const {
    const auto it =
        std::lower_bound(FItems.begin(), FItems.end(), Id,
                         [](const TItem& Item, std::uint64_t Id) { return Item.Id < Id; });
    return it != FItems.end() && it->Id == Id ? std::size_t(it - FItems.begin()) : FItems.size();
}

// An erased item counts as absent. The pointer must not be kept across Append or Erase, since both
// can move the items.
TTransferQueue::TItem* TTransferQueue::Find(std::uint64_t Id) {
    const std::size_t index = IndexOf(Id);
    return index < FItems.size() && !FItems[index].Removed ? &FItems[index] : nullptr;
}

const TTransferQueue::TItem* TTransferQueue::Find(std::uint64_t Id) const {
    const std::size_t index = IndexOf(Id);
    return index < FItems.size() && !FItems[index].Removed ? &FItems[index] : nullptr;
}

std::uint32_t TTransferQueue::Folder(const std::string& Path) {
    // try_emplace leaves a known path its old index; a new one gets the size of FFolders before
    // the push, which is the place it then takes.
    const auto [it, added] = FFolderIndex.try_emplace(Path, std::uint32_t(FFolders.size()));
    if (added) FFolders.push_back(Path);
    return it->second;
}

// Paths are kept as a shared folder (with its trailing "/") and a name.
void TTransferQueue::Split(const std::string& Path, std::uint32_t& Dir, std::string& Name) {
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos) {
        // Join gives such a name back unchanged only if FFolders[0] is an empty text.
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
    // Growing by a quarter leaves less memory unused than doubling would: 64 places, then 80, then
    // 100. Each growth moves the items.
    if (FItems.size() == FItems.capacity())
        FItems.reserve(std::max<std::size_t>(64, FItems.size() + FItems.size() / 4));
    TItem& item = FItems.emplace_back();
    // Rising Ids added at the end keep FItems sorted, which the binary search in IndexOf needs.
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
    // Take's scan may have gone past the item already and would not find it again without this
    // step back. One still in FTop is found there.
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
    // Compacts only when the holes are both many and more than half: 3000 items are compacted at
    // hole 1501. Item may be moved or overwritten by this, so a caller must not use it after
    // Erase.
    if (FHoles > 1024 && FHoles * 2 > FItems.size()) Compact();
}

void TTransferQueue::Compact() {
    std::erase_if(FItems, [](const TItem& Item) { return Item.Removed; });
    FHoles = 0;
    // The indexes have shifted, so the scan starts over and skips again what is not queued.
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
    // Take sets FBusyTold, so the end is told once for each busy spell, and paused items do not
    // hold it back.
    if (FBusyTold && !AnythingLeft()) {
        FBusyTold = false;
        Notes.Finished = true;
    }
}

std::uint64_t TTransferQueue::Take(TWorker& Worker, TClock::time_point Now,
                                   TClock::time_point& NextDue) {
    if (!FStarted || FShutdown) return 0;
    // A worker already active has its place under the limit; only a further one is refused.
    if (!Worker.Active && ActiveWorkers() >= Limit()) return 0;
    TItem* chosen = nullptr;
    while (!chosen && !FTop.empty()) {
        TItem* item = Find(FTop.front());
        FTop.pop_front();
        if (!item) continue;
        item->InTop = false;
        if (item->State != TQueueState::qsQueued) continue;
        // A waiting item is left to FDelayed, which knows when its retry is due.
        if (item->Waiting)
            FCursor = std::min(FCursor, IndexOf(item->Id));
        else
            chosen = item;
    }
    // Stale entries are dropped on the way, and those not yet due lower NextDue, so the caller
    // learns when a retry comes up.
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
    // The step also runs after a find, so FCursor ends just past the chosen item; Requeue sets it
    // back when needed.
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

} // namespace quillon
