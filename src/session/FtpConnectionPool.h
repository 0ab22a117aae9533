#pragma once

// The extra connections a queue or a parallel batch opens beside the browsing one: made from the
// first connection's settings, their protocol lines tagged with their number, stopped from any
// thread, and kept within the number of sessions the server was seen to take.

#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"
#include "session/FtpLogger.h"

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon {

// Makes the client of an extra connection, not yet connected, from the first connection's.
using TFtpClientFactory = std::function<std::unique_ptr<TIdFTP>(const TIdFTP& First)>;

// Gives Target, which is not connected, Source's settings and a custom proxy's login. Target
// needs a TLS handler of its own to connect when Source uses TLS. When Source's connection is up,
// Target decides a missing TLS as it went there: never weaker than Source's control connection.
// The handlers and the observing events stay Target's own.
void CopyConnectionSettings(const TIdFTP& Source, TIdFTP& Target);

// A new client with Source's connection settings, a TLS handler of its own that also trusts the
// certificate Source's connection accepted, and a compressor of its own. Raises EIdException when
// Source's TLS handler is of a kind it cannot copy.
std::unique_ptr<TIdFTP> CloneFtpClient(const TIdFTP& Source);

// A reply by which a server refuses one more session of the same user or address: 421, or 530
// that speaks of too many connections or clients.
bool IsConnectionLimitReply(int Code, const std::string& Text);

// How many sessions at once the server takes, as its refusals taught it. Shared by the pools of
// one browsing session (its queue and its batches), so that what one learnt holds for the others;
// a new session starts with a new one. Thread-safe.
class TFtpConnectionLimit {
  public:
    static constexpr int Unknown = INT_MAX;

    // The most sessions at once; Unknown until a refusal.
    int Sessions() const;
    // The server refused one more while Sessions were held: at most that many from now on (never
    // more than taught before). True for the first refusal: the one worth a warning.
    bool Learn(int Sessions);

  private:
    mutable std::mutex FMutex;
    int FSessions = Unknown;
    bool FTold = false;
};

class TFtpConnectionPool;

// One extra connection: its client and the session over it, logging to the caller's logger.
// Ends its session without a word when destroyed; Close says goodbye first.
class TFtpPooledConnection {
  public:
    ~TFtpPooledConnection();
    TFtpPooledConnection(const TFtpPooledConnection&) = delete;
    TFtpPooledConnection& operator=(const TFtpPooledConnection&) = delete;

    int Number() const { return FNumber; }
    TIdFTP& Ftp() { return *FFtp; }
    TFtpConnection& Connection() { return *FConnection; }

    // From any thread: a login under way ends at its next wait, a running transfer is cancelled,
    // and no login starts any more.
    void Stop();
    bool Stopped() const { return FStopped.load(); }
    // Ends the session, with QUIT when Politely and still connected; on the connection's thread.
    void Close(bool Politely);

  private:
    friend class TFtpConnectionPool;
    TFtpPooledConnection(TFtpConnectionPool& Pool, int Number, std::unique_ptr<TIdFTP> Ftp,
                         TLogger* Logger);

    TFtpConnectionPool& FPool;
    const int FNumber;
    std::unique_ptr<TIdFTP> FFtp;
    std::unique_ptr<TFtpConnection> FConnection;
    std::atomic<bool> FStopped{false};
    // Made and not closed since: counted against the server's limit (by the pool's lock).
    bool FLive = false;
};

// Opens extra connections from a source client's settings. Thread-safe: the factory is called
// one call at a time, connections open and stop on any thread. The pool outlives its connections.
class TFtpConnectionPool {
  public:
    // A protocol line of connection Number: Tagged is Line with "[n] " before it (and "> " or
    // "< " after that with DirectionInText).
    using TLineSink =
        std::function<void(TFtpPooledConnection& Connection, TIdFTPLogDirection Direction,
                           const std::string& Line, const std::string& Tagged)>;

    struct TSettings {
        TFtpClientFactory Factory; // empty: CloneFtpClient
        // The session's limit; empty: one of the pool's own.
        std::shared_ptr<TFtpConnectionLimit> Limit;
        // Sessions the server counts beside the pool's connections while they run (a batch's
        // first connection).
        int Beside = 0;
        // Where each connection goes after login; empty: the login's folder.
        std::string BaseDir;
        // MODE Z after login, when the client has a compressor and the server lists it.
        bool Deflate = true;
        // Protocol lines; empty: the clients log none.
        TLineSink Lines;
        bool DirectionInText = false;
    };

    enum class TOpened { Ready, Refused, Failed, Stopped };
    struct TOpenResult {
        TOpened State = TOpened::Failed;
        TFtpFailure Failure; // Refused, Failed: why
        // Refused: the first refusal of the session, and what the server takes now: the pool's
        // connections on top of Beside (Unknown when it took none: a refusal of the only one,
        // which teaches nothing). A connection past the limit is refused without a login, unless
        // it is the pool's only one.
        bool FirstRefusal = false;
        int Allowed = TFtpConnectionLimit::Unknown;
    };

    explicit TFtpConnectionPool(TSettings Settings);
    ~TFtpConnectionPool();
    TFtpConnectionPool(const TFtpConnectionPool&) = delete;
    TFtpConnectionPool& operator=(const TFtpConnectionPool&) = delete;

    // "[n] LINE", or "[n] > LINE" / "[n] < LINE" with DirectionInText.
    static std::string Tagged(int Number, TIdFTPLogDirection Direction, const std::string& Line,
                              bool DirectionInText);

    // Connection Number, not yet logged in: a client made from Source by the factory, with a
    // session over it that logs to Logger. Raises what the factory raises; null when it makes no
    // client. The caller wires the client's other events before Open.
    std::unique_ptr<TFtpPooledConnection> Make(const TIdFTP& Source, int Number, TLogger* Logger);
    // Logs Connection in, on the calling thread. A refusal for the server's limit while others
    // of the pool hold sessions teaches the session's limit; one past the limit is refused here.
    TOpenResult Open(TFtpPooledConnection& Connection);
    // Stops every connection of the pool (see TFtpPooledConnection::Stop), and those made after.
    void StopAll();
    bool Stopped() const { return FStopped.load(); }

    // Of the pool's own connections, how many of Wanted the server's limit lets run.
    int Allowed(int Wanted) const;
    const std::shared_ptr<TFtpConnectionLimit>& Limit() const { return FSettings.Limit; }

  private:
    friend class TFtpPooledConnection;
    void Leave(TFtpPooledConnection& Connection);
    void SetLive(TFtpPooledConnection& Connection, bool Live);

    TSettings FSettings;
    std::mutex FFactoryMutex;
    mutable std::mutex FMutex;
    std::vector<TFtpPooledConnection*> FConnections; // by FMutex
    int FLive = 0;                                   // by FMutex
    std::atomic<bool> FStopped{false};
};

} // namespace quillon
