#pragma once

#include "platform/Exceptions.h"
#include "platform/RateLimiter.h"
#include "platform/Stream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Errors of the connection layer.
class EIdNotConnected : public EIdException {
  public:
    EIdNotConnected() : EIdException("Not connected.") {}
};
class EIdConnClosedGracefully : public EIdException {
  public:
    EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};
class EIdReadLnMaxLineLengthExceeded : public EIdException {
  public:
    EIdReadLnMaxLineLengthExceeded() : EIdException("Max line length exceeded.") {}
};
class EIdReadTimeout : public EIdException {
  public:
    EIdReadTimeout() : EIdException("Read timed out.") {}
};
class EIdConnectTimeout : public EIdException {
  public:
    EIdConnectTimeout() : EIdException("Connect timed out.") {}
};
class EIdAcceptTimeout : public EIdException {
  public:
    EIdAcceptTimeout() : EIdException("Accept timed out.") {}
};
// A socket call failed; LastError is the errno value (0 for resolver failures).
class EIdSocketError : public EIdException {
  public:
    EIdSocketError(int LastError, const std::string& Message)
        : EIdException(Message), LastError(LastError) {}
    int LastError;
};

enum TIdIPVersion { Id_IPv4, Id_IPv6 };

// Connection and transfer statuses reported through status events.
enum TIdStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted,
};

enum TIdWorkMode { wmRead, wmWrite };

// Progress of one stream moved over a connection.
struct TIdWorkEvents {
    std::function<void(TIdWorkMode, std::int64_t CountMax)> OnWorkBegin;
    std::function<void(TIdWorkMode, std::int64_t Count)> OnWork;
    std::function<void(TIdWorkMode)> OnWorkEnd;
};

// ---- Network wait hook ----
// Every network wait of the calling thread (connect, name lookup, replies, data, accept) runs in
// slices of at most IdWaitSliceMs and calls the thread's hook between them, and at least once a
// slice while data flows, so a GUI thread can process its events while the engine blocks. The hook
// may throw (EIdOperationCancelled) to abandon the wait. It is not re-entered: a network wait
// made from inside the hook blocks without calling it.
using TIdWaitHook = std::function<void()>;
inline constexpr int IdWaitSliceMs = 50;
// Installs Hook for the calling thread (empty: none) and returns the one before.
TIdWaitHook SetNetworkWaitHook(TIdWaitHook Hook);
// True when the calling thread has a hook that may be called now.
bool NetworkWaitHookActive();
// Calls the hook (if active) now.
void CallNetworkWaitHook();
// Calls the hook (if active) when a slice has passed since its last call.
void CallNetworkWaitHookIfDue();

// Keeps the hook from running while it lives: for clean-up that must not be interrupted, such as
// closing a connection from a destructor.
class TIdWaitHookSuppressor {
  public:
    TIdWaitHookSuppressor();
    ~TIdWaitHookSuppressor();
    TIdWaitHookSuppressor(const TIdWaitHookSuppressor&) = delete;
    TIdWaitHookSuppressor& operator=(const TIdWaitHookSuppressor&) = delete;
};

// Installs a hook for the calling thread while it lives.
class TIdWaitHookScope {
  public:
    explicit TIdWaitHookScope(TIdWaitHook Hook) : FPrevious(SetNetworkWaitHook(std::move(Hook))) {}
    ~TIdWaitHookScope() { SetNetworkWaitHook(std::move(FPrevious)); }
    TIdWaitHookScope(const TIdWaitHookScope&) = delete;
    TIdWaitHookScope& operator=(const TIdWaitHookScope&) = delete;

  private:
    TIdWaitHook FPrevious;
};

// Waits up to TimeoutMs (negative: no limit) for Events on Handle, in hook slices. True when
// ready, false on timeout; raises EIdSocketError when poll fails.
bool IdWaitForSocket(int Handle, short Events, int TimeoutMs);

inline constexpr std::size_t IdMaxLineLength = 16384;
inline constexpr int IdDefaultBufferSize = 32768;
// Chunk size of stream transfers: large enough that loopback throughput is not syscall-bound.
inline constexpr std::size_t IdTransferChunkSize = 256 * 1024;
// Chunks received ahead of the disk when a download is written behind: enough to ride out a
// slow write without holding much memory.
inline constexpr std::size_t IdWriteBehindSlots = 4;

// Raw bytes with a bounded wait. Implemented by sockets and, in tests, by in-memory sources.
class TIdByteSource {
  public:
    virtual ~TIdByteSource() = default;
    // Up to Count bytes; 0 when the peer has closed; nullopt when nothing arrived within
    // TimeoutMs (negative: no limit).
    virtual std::optional<std::size_t> RecvSome(char* Buffer, std::size_t Count, int TimeoutMs) = 0;
};

// Line framing over a byte source: lines end at LF, one CR before it is dropped.
class TIdBufferedReader {
  public:
    explicit TIdBufferedReader(TIdByteSource& Source) : FSource(Source) {}

    // One line within TimeoutMs in total (negative: no limit). False on timeout, keeping any
    // partial line for the next call. Raises EIdReadLnMaxLineLengthExceeded for a line longer
    // than MaxLength and EIdConnClosedGracefully when the peer closes before a line ends.
    bool ReadLn(std::string& Line, int TimeoutMs, std::size_t MaxLength = IdMaxLineLength);
    // True when buffered bytes exist or the source delivers some within TimeoutMs.
    bool Readable(int TimeoutMs);
    // Buffered bytes first, then the source; nullopt on timeout, 0 when closed.
    std::optional<std::size_t> ReadSome(char* Buffer, std::size_t Count, int TimeoutMs);
    std::size_t BufferedCount() const { return FBuffer.size() - FStart; }
    void Clear();

  private:
    bool Fill(int TimeoutMs);

    TIdByteSource& FSource;
    std::string FBuffer;
    std::size_t FStart = 0;
    std::size_t FScanned = 0; // bytes after FStart already known to hold no LF
};

// Optional layer between the socket and the connection's buffers (a TLS session). Installed by a
// TLS handler; without one bytes go to the socket unchanged.
class TIdSocketFilter {
  public:
    virtual ~TIdSocketFilter() = default;
    // Same contract as TIdByteSource::RecvSome for the socket Handle.
    virtual std::optional<std::size_t> Recv(int Handle, char* Buffer, std::size_t Count,
                                            int TimeoutMs) = 0;
    // Sends all Count bytes within TimeoutMs (negative: no limit), raising on failure.
    virtual void Send(int Handle, const char* Buffer, std::size_t Count, int TimeoutMs) = 0;
};

// How long an idle connection goes before the system probes whether the peer is still there,
// and how often it probes then: a router that forgets idle connections forgets none of these.
inline constexpr int IdKeepAliveIdleSeconds = 60;
inline constexpr int IdKeepAliveIntervalSeconds = 15;
inline constexpr int IdKeepAliveProbes = 4;

// A blocking TCP client connection, with TCP keep-alive on. Every wait is bounded by ReadTimeout
// (ms; 0 or less means no limit); connecting by ConnectTimeout.
class TIdTCPConnection : public TIdByteSource {
  public:
    TIdTCPConnection();
    ~TIdTCPConnection() override;
    TIdTCPConnection(const TIdTCPConnection&) = delete;
    TIdTCPConnection& operator=(const TIdTCPConnection&) = delete;

    std::string Host;
    int Port = 0;
    TIdIPVersion IPVersion = Id_IPv4;
    int ConnectTimeout = 30000;
    int ReadTimeout = 60000;
    int SendBufferSize = IdDefaultBufferSize;
    int RecvBufferSize = IdDefaultBufferSize;
    TIdWorkEvents WorkEvents;
    std::function<void(TIdStatus, const std::string&)> OnStatus;
    // Paces what this connection sends and receives; shared with the other connections it
    // limits together. None: no limit.
    std::shared_ptr<TIdRateLimiter> RateLimiter;

    // Resolves Host for IPVersion and connects, raising EIdConnectTimeout or EIdSocketError.
    void Connect();
    // Takes over an accepted socket.
    void Attach(int Handle);
    void Disconnect();
    bool Connected() const { return FHandle >= 0 && !FPeerClosed; }
    bool Opened() const { return FHandle >= 0; }
    // Unblocks a read or write running on another thread; the owner still disconnects. The
    // caller must keep the owner from disconnecting meanwhile (the handle could be reused).
    void Abort();
    int Handle() const { return FHandle; }

    void SetFilter(std::unique_ptr<TIdSocketFilter> Filter);
    TIdSocketFilter* Filter() const { return FFilter.get(); }

    // Writes Line and CR LF.
    void WriteLn(std::string_view Line);
    void Write(const void* Buffer, std::size_t Count);
    // A line within ReadTimeout; the empty string when none arrived in time.
    std::string ReadLn();
    // As TIdBufferedReader::ReadLn with this connection's buffer.
    bool ReadLn(std::string& Line, int TimeoutMs, std::size_t MaxLength = IdMaxLineLength);
    bool Readable(int TimeoutMs);
    // The line buffer over this connection, for framing protocols on top of it.
    TIdBufferedReader& Reader() { return FReader; }
    // Everything until the peer closes, into Dest; each wait bounded by ReadTimeout
    // (EIdReadTimeout). Reports work events with the running count. Returns the byte count.
    // WriteBehind: Dest is written on a thread of its own while the next data is received
    // (TWriteBehind); a failed write stops the reading and is raised here.
    std::int64_t ReadStream(TStream& Dest, bool WriteBehind = false);
    // Count bytes of Source from its position (-1: to its end) in chunks of SendBufferSize or
    // more, with work events.
    void WriteStream(TStream& Source, std::int64_t Count = -1);

    std::string PeerAddress() const;
    int PeerPort() const;
    std::string LocalAddress() const;
    int LocalPort() const;

    // TIdByteSource over the socket (through the filter when one is set).
    std::optional<std::size_t> RecvSome(char* Buffer, std::size_t Count, int TimeoutMs) override;

  private:
    void WriteNow(const char* Buffer, std::size_t Count);
    std::optional<std::size_t> ReceiveNow(char* Buffer, std::size_t Count, int TimeoutMs);
    std::int64_t ReadStreamBehind(TStream& Dest, std::size_t Chunk);

    // Atomic: Abort reads it from another thread while the owner connects.
    std::atomic<int> FHandle{-1};
    bool FPeerClosed = false;
    std::unique_ptr<TIdSocketFilter> FFilter;
    TIdBufferedReader FReader{*this};
};

// A one-shot listening socket: bound, listening, accepting one connection.
class TIdTCPListener {
  public:
    TIdTCPListener() = default;
    ~TIdTCPListener();
    TIdTCPListener(const TIdTCPListener&) = delete;
    TIdTCPListener& operator=(const TIdTCPListener&) = delete;

    // Binds Address (empty: any address of the family) to Port, or when Port is 0 to the first
    // free port in PortMin..PortMax (both 0: any port), and listens.
    void Bind(const std::string& Address, int Port, int PortMin, int PortMax,
              TIdIPVersion IPVersion, int Backlog = 15);
    // One connection within TimeoutMs (negative: no limit), waiting in slices of at most
    // IdWaitSliceMs and giving up early when Abort is set. Raises EIdAcceptTimeout. With
    // FromAddress, a connection from any other address is closed and the wait goes on.
    std::unique_ptr<TIdTCPConnection> Accept(int TimeoutMs,
                                             const std::atomic<bool>* Abort = nullptr,
                                             const std::string& FromAddress = {});
    void Close();
    bool Active() const { return FHandle >= 0; }
    std::string BoundAddress() const;
    int BoundPort() const;
    TIdIPVersion IPVersion() const { return FIPVersion; }

  private:
    int FHandle = -1;
    TIdIPVersion FIPVersion = Id_IPv4;
};

} // namespace quillon
