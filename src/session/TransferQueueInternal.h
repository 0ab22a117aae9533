#pragma once

// The queue's item, worker and notification records, shared by its source files.

#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"
#include "session/FtpFileTransfer.h"
#include "session/TransferQueue.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

namespace quillon {

using TClock = std::chrono::steady_clock;

// Helpers of more than one of the queue's source files.

inline std::size_t stateIndex(TQueueState State) {
    return std::size_t(State);
}

inline std::string reasonOf(const TFtpFailure& Failure) {
    return FailureLine(Failure);
}

inline std::string parentOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : Path.substr(0, slash);
}

struct TTransferQueue::TItem {
    static constexpr std::int64_t NoTime = INT64_MIN;
    std::uint64_t Id = 0;
    std::int64_t Size = -1;
    // A remote file's time as its folder's listing told it (UTC); NoTime: not told.
    std::int64_t Modified = NoTime;
    std::int64_t Done = 0;
    std::uint32_t LocalDir = 0, RemoteDir = 0;
    std::string LocalName;
    std::string RemoteName; // empty when SameName
    std::uint16_t Attempts = 0;
    // A download's folders between the folder the user chose and its file (those a folder's
    // expansion made): none of them may be a link. 0 for one the user named itself or restored.
    std::uint16_t Below = 0;
    TQueueDirection Direction = TQueueDirection::qdDownload;
    TQueueState State = TQueueState::qsQueued;
    bool Folder = false;
    bool SameName = false;
    bool Removed = false;
    bool InTop = false;   // in FTop, taken from there
    bool Waiting = false; // queued for a retry that is not due yet (in FDelayed)
    bool Started = false; // an upload that may have sent data: the next attempt resumes it
    // What its target that existed got: 0 nothing, else 1 overwritten, 2 resumed, 3 renamed.
    std::uint8_t Existing = 0;
    bool MinuteTime = false; // Modified is to the minute only
};

struct TTransferQueue::TWorker {
    explicit TWorker(int Number) : Number(Number), Logger(this) { Logger.LogLevel = logDebug; }

    enum TStop { stNone, stPause, stCancel };

    const int Number;
    std::thread Thread;
    // The worker's own thread only: its connection of the queue's pool, and its parts.
    std::unique_ptr<TFtpPooledConnection> Pooled;
    TIdFTP* Ftp = nullptr;
    TFtpConnection* Connection = nullptr;
    TLogger Logger;
    // Guarded by the queue's lock.
    std::uint64_t Current = 0;
    bool Active = false;    // holds a connection or opens one
    bool Connected = false; // logged in
    TStop Stop = stNone;
    bool Transferring = false;
    std::int64_t Base = 0; // bytes the transfer resumes after
    double Speed = 0;
    std::chrono::steady_clock::time_point LastNotify{}, SampleTime{};
    std::int64_t SampleDone = 0;
    // Read by the wait hook without the lock.
    std::atomic<bool> StopNow{false};
};

struct TTransferQueue::TNotes {
    std::vector<std::uint64_t> Changed, Added, Removed;
    std::vector<std::pair<TLogLevel, std::string>> Logs;
    bool Finished = false;
    bool Empty() const {
        return Changed.empty() && Added.empty() && Removed.empty() && Logs.empty() && !Finished;
    }
};

} // namespace quillon
