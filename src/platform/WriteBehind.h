#pragma once

#include "platform/Stream.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

// Writes what a transfer receives on a thread of its own, so that receiving the next piece and
// writing the last one overlap: a ring of slots the reader fills and the writer empties, in
// order. The first slot is written on the reader's thread; the writer thread starts only when a
// second one comes, so a small file costs no thread.
//
// A failed write (a full disk) ends the writer: the reader's next call raises that failure, and
// nothing after it is written. Used from one reader thread.
class TWriteBehind {
  public:
    explicit TWriteBehind(TStream& Dest, std::size_t SlotSize = 256 * 1024, std::size_t Slots = 4);
    // Drops what is not written yet and ends the writer: on the way out of a failure, call
    // FinishQuietly first to keep what was received.
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    std::size_t SlotSize() const { return FSlotSize; }
    // The slot to fill next (SlotSize bytes); waits while every slot is still to be written.
    // Raises the writer's failure.
    char* NextSlot();
    // Hands the slot NextSlot gave over to the writer with Count bytes in it.
    void Commit(std::size_t Count);
    // Raises the writer's failure without waiting.
    void RaiseIfFailed();
    // Waits until everything handed over is written and ends the writer; raises its failure.
    void Finish();
    // As Finish, for a transfer that failed already: what came stays written (a part file to
    // resume), and a failure of the writer gives way to the caller's own.
    void FinishQuietly() noexcept;

    // Bytes written to Dest so far; exact after Finish.
    std::int64_t Written() const;

  private:
    void WriterLoop();
    void Stop(bool Drain) noexcept;
    void RethrowFailure();

    TStream& FDest;
    const std::size_t FSlotSize;
    std::vector<std::unique_ptr<char[]>> FSlots;
    std::vector<std::size_t> FFill;
    // Reader's side only.
    bool FSlotTaken = false; // NextSlot gave the slot at FTail, not committed yet
    bool FStarted = false;
    std::size_t FCommits = 0;
    std::atomic<bool> FFailed{false};

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::size_t FHead = 0; // next slot the writer writes
    std::size_t FTail = 0; // next slot the reader fills
    std::size_t FQueued = 0;
    std::int64_t FWritten = 0;
    bool FClosing = false;
    bool FDropping = false;
    std::exception_ptr FFailure;
    std::thread FWriter;
};

// A stream whose writes go through a TWriteBehind, for producers that write whole buffers of
// their own (a decompressor) rather than filling slots.
class TWriteBehindStream : public TStream {
  public:
    explicit TWriteBehindStream(TWriteBehind& Ring, std::int64_t Start = 0)
        : FRing(Ring), FPosition(Start) {}
    std::size_t Read(void*, std::size_t) override;
    void Write(const void* Buffer, std::size_t Count) override;
    // Only the position can be asked: the destination is written on another thread.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    // Hands over the slot being filled.
    void Flush();

  private:
    TWriteBehind& FRing;
    std::int64_t FPosition;
    char* FSlot = nullptr;
    std::size_t FFilled = 0;
};

} // namespace quillon
