// The observer is told on one thread of its own, in the order the changes were made.

#include "session/TransferQueue.h"
#include "session/TransferQueueInternal.h"

#include <algorithm>

namespace quillon {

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

} // namespace quillon
