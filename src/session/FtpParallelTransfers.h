#pragma once

#include "session/FtpConnectionPool.h"
#include "session/FtpInterfaces.h"
#include "session/FtpLogger.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon {

class TIdFTP;

inline constexpr int MaxParallelTransfers = 16;

// One file of a parallel batch.
struct TParallelItem {
    std::string Name;      // the remote path, named in the log
    std::string LocalName; // the local path
    std::int64_t Size = -1;
    std::size_t Order = 0; // its place in the batch, set by the batch
};

// Runs the files of a batch on up to Connections connections at once: the caller's thread keeps
// the first connection, each extra one (logged in from the first one's settings, through a pool
// of the batch's own) runs on a thread of its own, as many as the server's limit lets. While it
// runs, the first connection's logger and its client's events are wrapped so that everything logged
// from any connection is serialized, and restored after. The first failure stops the batch: no
// further file starts, the running transfers are cancelled, and the failure is logged once and left
// as the first connection's LastFailure.
class TFtpParallelRun {
  public:
    struct TSettings {
        IFtpConnection* First = nullptr;
        int Connections = 1;
        TFtpClientFactory Factory;
        // The session's connection limit, learnt from refusals; empty: the batch's own.
        std::shared_ptr<TFtpConnectionLimit> Limit;
        // Where the extra connections work; empty: the first connection's working directory.
        std::string BaseDir;
        std::shared_ptr<IProgressIndicator> FilesProgress; // position: files done
        std::shared_ptr<IProgressIndicator> BytesProgress; // position: bytes moved
        // Runs on the caller's thread while the extra connections log in, before any file.
        std::function<void()> Prepare;
        // Moves one file; false stops the batch.
        std::function<bool(IFtpConnection&, const TParallelItem&)> Transfer;
        // After a transfer the batch cancelled once its data command had gone out.
        std::function<void(IFtpConnection&, const TParallelItem&)> Cancelled;
        // The line logged once for the failure that stopped the batch.
        std::function<std::string(const TParallelItem&)> FailureLine;
    };

    TFtpParallelRun(TSettings Settings, std::vector<TParallelItem> Items);
    ~TFtpParallelRun();
    TFtpParallelRun(const TFtpParallelRun&) = delete;
    TFtpParallelRun& operator=(const TFtpParallelRun&) = delete;

    // False when a file failed.
    bool Run();
    // The connections that were logged in and took part, the first included.
    int ConnectionsUsed() const { return FConnectionsUsed; }

  private:
    struct TLane;
    struct TEvents;

    void Wire(TLane& Lane, const TEvents& First);
    bool Open(TLane& Lane);
    void Work(TLane& Lane);
    void Drain(TLane& Lane, bool Claimed, std::size_t Index);
    bool Claim(TLane& Lane, std::size_t& Index);
    void Finish(TLane& Lane, bool Ok);
    void CancelOthers(const TLane& Lane);
    void Forward(TLane& Lane, TLogLevel Level, const std::string& Text);
    void NotOpened(TLane& Lane, const std::string& Why, bool Refused, bool FirstRefusal = false);
    void CountBytes(TLane& Lane, std::int64_t Count);
    // A protocol line of a lane, to the first connection's handler (under the batch's lock).
    void ProtocolLine(TLane& Lane, TIdFTPLogDirection Direction, const std::string& Line,
                      const std::string& Tagged);

    TSettings FSettings;
    std::vector<TParallelItem> FItems;
    // Outlives the lanes, whose extra connections it made.
    std::unique_ptr<TFtpConnectionPool> FPool;
    std::vector<std::unique_ptr<TLane>> FLanes;
    std::string FBaseDir;
    TLogger* FTarget = nullptr;
    std::function<void(TIdFTP&, TIdFTPLogDirection, const std::string&)> FFirstLogLine;
    // Serializes the log, the progress and the batch's state; recursive so that a log handler
    // may log again.
    std::recursive_mutex FMutex;
    std::condition_variable_any FGoSignal;
    bool FGo = false;
    std::atomic<bool> FStopped{false};
    const TLane* FFailed = nullptr;
    TFtpFailure FFailure; // the failed lane's, told to the first connection at the end
    bool FNotOpenedTold = false;
    std::size_t FNext = 0;
    std::int64_t FDone = 0;
    std::int64_t FBytes = 0;
    int FConnectionsUsed = 1;
};

} // namespace quillon
