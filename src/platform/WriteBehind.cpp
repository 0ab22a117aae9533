/*
 * Overlaps receiving with writing through a ring of buffers: the reader takes a slot with
 * NextSlot, fills it and hands it over with Commit, and WriterLoop writes the queued slots in
 * order on its own thread. FMutex guards the queue, the byte count and the stored failure, and
 * FChanged wakes whichever side waits. TWriteBehindStream cuts writes of any length into slots;
 * its Flush has to run before the ring's Finish, or a partly filled last slot is not written.
 */
#include "platform/WriteBehind.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace quillon {

TWriteBehind::TWriteBehind(TStream& Dest, std::size_t SlotSize, std::size_t Slots)
    : FDest(Dest), FSlotSize(std::max<std::size_t>(SlotSize, 1)),
      FFill(std::max<std::size_t>(Slots, 2), 0) {
    FSlots.resize(FFill.size());
    // The first slot serves the inline write; the others are made when the writer starts.
    FSlots[0] = std::make_unique<char[]>(FSlotSize);
}

TWriteBehind::~TWriteBehind() {
    Stop(false);
}

char* TWriteBehind::NextSlot() {
    std::unique_lock lock(FMutex);
    // The slot being written still counts in FQueued, so its buffer is not given out again until
    // the writer is done with it.
    FChanged.wait(lock, [&] { return FQueued < FSlots.size() || FFailure; });
    RethrowFailure();
    FSlotTaken = true;
    return FSlots[FTail].get();
}

void TWriteBehind::Commit(std::size_t Count) {
    if (!FSlotTaken) return;
    FSlotTaken = false;
    if (Count == 0) return;
    // The inline write leaves FTail alone, so slot 0 is filled again next. An empty commit has
    // returned above and does not use up the inline turn.
    if (!FStarted && FCommits++ == 0) {
        try {
            FDest.Write(FSlots[FTail].get(), Count);
        } catch (...) {
            std::lock_guard lock(FMutex);
            FFailure = std::current_exception();
            FFailed = true;
            throw;
        }
        std::lock_guard lock(FMutex);
        FWritten += std::int64_t(Count);
        return;
    }
    {
        std::lock_guard lock(FMutex);
        FFill[FTail] = Count;
        FTail = (FTail + 1) % FSlots.size();
        ++FQueued;
        // The first queued commit moves FTail to slot 1, which is still null, so the missing
        // buffers are made here, before the thread starts.
        if (!FSlots[FTail])
            for (auto& slot : FSlots)
                if (!slot) slot = std::make_unique<char[]>(FSlotSize);
    }
    if (!FStarted) {
        FStarted = true;
        FWriter = std::thread([this] { WriterLoop(); });
    } else {
        FChanged.notify_all();
    }
}

void TWriteBehind::RaiseIfFailed() {
    if (!FFailed.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(FMutex);
    RethrowFailure();
}

void TWriteBehind::Finish() {
    Stop(true);
    std::lock_guard lock(FMutex);
    RethrowFailure();
}

void TWriteBehind::FinishQuietly() noexcept {
    Stop(true);
}

std::int64_t TWriteBehind::Written() const {
    std::lock_guard lock(FMutex);
    return FWritten;
}

void TWriteBehind::RethrowFailure() {
    if (FFailure) std::rethrow_exception(FFailure);
}

void TWriteBehind::Stop(bool Drain) noexcept {
    {
        std::lock_guard lock(FMutex);
        if (Drain) {
            FClosing = true;
        } else {
            FDropping = true;
        }
    }
    FChanged.notify_all();
    // Not joinable when only inline writes happened, or when an earlier Stop joined already, as
    // for the destructor after Finish.
    if (FWriter.joinable()) FWriter.join();
}

void TWriteBehind::WriterLoop() {
    for (;;) {
        std::size_t slot = 0;
        std::size_t count = 0;
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [&] { return FQueued > 0 || FClosing || FDropping; });
            // Dropping leaves at once; closing leaves only when the queue is empty.
            if (FDropping || FQueued == 0) return;
            slot = FHead;
            count = FFill[slot];
        }
        try {
            FDest.Write(FSlots[slot].get(), count);
        } catch (...) {
            {
                std::lock_guard lock(FMutex);
                FFailure = std::current_exception();
                FFailed = true;
            }
            FChanged.notify_all();
            return;
        }
        {
            std::lock_guard lock(FMutex);
            FWritten += std::int64_t(count);
            FHead = (FHead + 1) % FSlots.size();
            --FQueued;
        }
        FChanged.notify_all();
    }
}

std::size_t TWriteBehindStream::Read(void*, std::size_t) {
    throw EOSError("A stream written behind cannot be read");
}

void TWriteBehindStream::Write(const void* Buffer, std::size_t Count) {
    const char* p = static_cast<const char*>(Buffer);
    while (Count > 0) {
        if (!FSlot) {
            FSlot = FRing.NextSlot();
            FFilled = 0;
        }
        // With slots of 4 bytes, a write of 10 hands over 4 and 4 and keeps 2 for the next Write
        // or Flush.
        const std::size_t n = std::min(Count, FRing.SlotSize() - FFilled);
        std::memcpy(FSlot + FFilled, p, n);
        FFilled += n;
        p += n;
        Count -= n;
        FPosition += std::int64_t(n);
        if (FFilled == FRing.SlotSize()) Flush();
    }
}

std::int64_t TWriteBehindStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    if (Offset == 0 && Origin == TSeekOrigin::soCurrent) return FPosition;
    throw EOSError("A stream written behind cannot seek");
}

void TWriteBehindStream::Flush() {
    if (!FSlot) return;
    // Cleared before Commit, which may throw: a later Write then asks NextSlot, which raises the
    // failure, instead of filling a slot already handed over.
    FSlot = nullptr;
    FRing.Commit(FFilled);
    FFilled = 0;
}

} // namespace quillon
