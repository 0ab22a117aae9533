/*
 * Runs TCP connections on non-blocking sockets and keeps a per-thread hook called while they wait.
 * A connection gets its handle from Connect, or from a listener's Accept through Attach. Reads are
 * served from the line buffer first, then go through RecvSome and ReceiveNow to the filter or
 * recv; writes go through Write and WriteNow to the filter or send. Socket waits outside a filter
 * go through IdWaitForSocket, which cuts them into slices so the hook can run, and an exception
 * from the hook unwinds the operation. On the read path an empty optional means a timeout, and 0
 * means the peer closed.
 */
#include "platform/TcpClient.h"

#include "platform/WriteBehind.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillon {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Remaining milliseconds of a wait that started at Start; negative total means no limit.
class Deadline {
  public:
    explicit Deadline(int TimeoutMs) : FTimeout(TimeoutMs), FStart(SteadyClock::now()) {}
    bool Unbounded() const { return FTimeout < 0; }
    // Gives -1 for an unlimited wait, which poll understands the same way, so the result can be
    // handed to poll as it is.
    int Remaining() const {
        if (FTimeout < 0) return -1;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - FStart)
                .count();
        // Clamped at 0, because a negative result would mean no limit: with a timeout of 250 and
        // 300 ms spent, it gives 0 and not -50.
        return spent >= FTimeout ? 0 : int(FTimeout - spent);
    }

  private:
    int FTimeout;
    SteadyClock::time_point FStart;
};

// The error comes in by value, so the caller's errno is captured before the string building here
// can change it.
[[noreturn]] void raiseSocketError(int error, const std::string& what) {
    throw EIdSocketError(error, "Socket Error # " + std::to_string(error) + "\n" + what + ": " +
                                    std::strerror(error));
}

// The hook and its state belong to one thread: a hook set on one thread is neither seen nor called
// by waits on another.
thread_local TIdWaitHook tWaitHook;
// A counter and not a flag, so suppressors can nest and the hook returns only when the last one is
// gone.
thread_local int tHookBlocked = 0; // running inside the hook, or suppressed
thread_local SteadyClock::time_point tLastHookCall;

// Lowers the counter in its destructor, so a hook that throws does not leave itself blocked.
struct HookBlock {
    HookBlock() { ++tHookBlocked; }
    ~HookBlock() { --tHookBlocked; }
};

bool waitFor(int handle, short events, int TimeoutMs) {
    return IdWaitForSocket(handle, events, TimeoutMs);
}

} // namespace

// Hands back the earlier hook so that a caller can restore it. The clock restarts here, so the new
// hook first becomes due a full slice from now.
TIdWaitHook SetNetworkWaitHook(TIdWaitHook Hook) {
    TIdWaitHook previous = std::move(tWaitHook);
    tWaitHook = std::move(Hook);
    tLastHookCall = SteadyClock::now();
    return previous;
}

// False while the hook itself runs, so network calls made from inside it wait without calling it
// again.
bool NetworkWaitHookActive() {
    return tWaitHook && tHookBlocked == 0;
}

void CallNetworkWaitHook() {
    if (!NetworkWaitHookActive()) return;
    HookBlock block;
    // Stamped before the call, so the hook's own running time counts towards the next slice.
    tLastHookCall = SteadyClock::now();
    tWaitHook();
}

// For paths that may go on for long without waiting: it limits the hook to about one call per
// slice, however often it is reached.
void CallNetworkWaitHookIfDue() {
    if (!NetworkWaitHookActive()) return;
    if (SteadyClock::now() - tLastHookCall >= std::chrono::milliseconds(IdWaitSliceMs))
        CallNetworkWaitHook();
}

TIdWaitHookSuppressor::TIdWaitHookSuppressor() {
    ++tHookBlocked;
}
TIdWaitHookSuppressor::~TIdWaitHookSuppressor() {
    --tHookBlocked;
}

// True means poll reported something, which includes an error or a hang-up, so the caller must
// still make its call to learn the outcome. False means the time ran out.
bool IdWaitForSocket(int Handle, short Events, int TimeoutMs) {
    const Deadline deadline(TimeoutMs);
    for (;;) {
        CallNetworkWaitHookIfDue();
        int wait = deadline.Remaining();
        // Without an active hook, one poll covers the whole wait. With one, and a slice of 100 ms
        // for example, a timeout of 250 becomes polls of about 100, 100 and 50. An unlimited wait
        // is sliced too, or the hook would never run.
        if (NetworkWaitHookActive() && (wait < 0 || wait > IdWaitSliceMs)) wait = IdWaitSliceMs;
        pollfd p{Handle, Events, 0};
        const int r = ::poll(&p, 1, wait);
        if (r > 0) return true;
        if (r == 0) {
            // An empty poll may be just the end of a slice. An unlimited wait has -1 remaining, so
            // it never ends here.
            if (deadline.Remaining() == 0) return false;
            CallNetworkWaitHook();
            continue;
        }
        // After an interrupting signal the loop goes round again with the time recomputed, so
        // signals do not lengthen the wait.
        if (errno != EINTR) raiseSocketError(errno, "poll");
    }
}

namespace {

// getaddrinfo blocks for as long as the resolver takes; with a wait hook it runs on a thread of
// its own so the hook keeps being called. An abandoned lookup frees its own result.
int lookUp(const std::string& Host, const std::string& Service, const addrinfo& Hints,
           addrinfo*& Found) {
    if (!NetworkWaitHookActive())
        return ::getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &Found);
    struct Lookup {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        bool Abandoned = false;
        int Rc = 0;
        addrinfo* Result = nullptr;
    };
    // Shared ownership, because the detached thread can outlive this call when the hook throws.
    // For the same reason the thread takes copies of the host, service and hints.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, Host, Service, Hints] {
        addrinfo* result = nullptr;
        const int rc = ::getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &result);
        // Taken only after getaddrinfo has returned, so the waiting side can still take the lock
        // for each slice of its wait.
        std::lock_guard lock(lookup->Lock);
        if (lookup->Abandoned) {
            if (rc == 0 && result) ::freeaddrinfo(result);
        } else {
            lookup->Rc = rc;
            lookup->Result = result;
        }
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();
    for (;;) {
        {
            std::unique_lock lock(lookup->Lock);
            // The predicate catches a lookup that finished while the hook was running and its
            // notification had no waiter.
            if (lookup->Done.wait_for(lock, std::chrono::milliseconds(IdWaitSliceMs),
                                      [&] { return lookup->Finished; })) {
                // From here the caller owns the list and must free it.
                Found = lookup->Result;
                return lookup->Rc;
            }
        }
        try {
            // Called with the lock released by the scope above, so a slow hook does not hold up
            // the thread that delivers the result.
            CallNetworkWaitHook();
        } catch (...) {
            // The lock decides who frees the list: if the thread has already stored its result, it
            // is freed here; otherwise the thread sees Abandoned and frees it. Exactly one side
            // does so.
            std::lock_guard lock(lookup->Lock);
            lookup->Abandoned = true;
            if (lookup->Finished && lookup->Rc == 0 && lookup->Result)
                ::freeaddrinfo(lookup->Result);
            throw;
        }
    }
}

// Translates the timeout settings, where 0 or less means no limit, into the form Deadline and poll
// use: 5000 stays 5000, 0 becomes -1.
int toWait(int timeoutMs) {
    return timeoutMs > 0 ? timeoutMs : -1;
}

// Gives the numeric form, or an empty string for a family that is neither IPv4 nor IPv6, as with
// the zeroed address of a closed handle.
std::string addressText(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text,
                    sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text,
                    sizeof text);
    }
    return text;
}

// The port is stored in network byte order: port 21 lies in memory as the bytes 0 and 21, and
// ntohs makes it 21 on any host. An unknown family gives 0.
int portOf(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    }
    if (addr.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    }
    return 0;
}

sockaddr_storage localName(int handle) {
    // Zeroed first, so with a negative handle or a failed call the family stays unspecified, and
    // addressText and portOf give an empty string and 0.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (handle >= 0) ::getsockname(handle, reinterpret_cast<sockaddr*>(&addr), &len);
    return addr;
}

sockaddr_storage peerName(int handle) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (handle >= 0) ::getpeername(handle, reinterpret_cast<sockaddr*>(&addr), &len);
    return addr;
}

// Turns off the delay that gathers small writes, so a short line leaves at once and does not wait
// for earlier data to be acknowledged.
void setNoDelay(int handle) {
    const int one = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Lets the kernel notice a silent peer on an idle connection after the idle time plus interval
// times probes: 60, 10 and 5 would give 110 seconds.
void setKeepAlive(int handle) {
    const int one = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &IdKeepAliveIdleSeconds,
                 sizeof IdKeepAliveIdleSeconds);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &IdKeepAliveIntervalSeconds,
                 sizeof IdKeepAliveIntervalSeconds);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &IdKeepAliveProbes, sizeof IdKeepAliveProbes);
}

} // namespace

// ---- TIdBufferedReader ----

void TIdBufferedReader::Clear() {
    FBuffer.clear();
    FStart = 0;
    FScanned = 0;
}

bool TIdBufferedReader::Fill(int TimeoutMs) {
    // Drops consumed bytes only when they make up at least half of the buffer, so the move never
    // copies more bytes than were consumed. FScanned counts from FStart and stays valid.
    if (FStart > 0 && FStart >= FBuffer.size() / 2) {
        FBuffer.erase(0, FStart);
        FStart = 0;
    }
    constexpr std::size_t chunk = 65536;
    const std::size_t old = FBuffer.size();
    FBuffer.resize(old + chunk);
    std::optional<std::size_t> got;
    try {
        got = FSource.RecvSome(FBuffer.data() + old, chunk, TimeoutMs);
    } catch (...) {
        // Takes back the room added for the read, or its zero bytes would pass for received data.
        FBuffer.resize(old);
        throw;
    }
    FBuffer.resize(old + got.value_or(0));
    if (!got) return false;
    // Turns the 0 of a closed peer into an exception, so that false is left to mean a timeout and
    // nothing else.
    if (*got == 0) throw EIdConnClosedGracefully();
    return true;
}

// Returns a line without its LF or CR LF. On a timeout it gives false and keeps the partial line
// buffered, so a later call goes on from there. With a timeout of 0 only a line already buffered
// is returned.
bool TIdBufferedReader::ReadLn(std::string& Line, int TimeoutMs, std::size_t MaxLength) {
    const Deadline deadline(TimeoutMs);
    for (;;) {
        // Resumes where the last search stopped: after 5000 bytes without an LF, only the bytes
        // added since are searched.
        const std::size_t from = FStart + FScanned;
        const std::size_t lf = FBuffer.find('\n', from);
        if (lf != std::string::npos) {
            std::size_t end = lf;
            // The test against FStart keeps an empty line from looking at the byte before it,
            // which belongs to data already consumed.
            if (end > FStart && FBuffer[end - 1] == '\r') --end;
            if (end - FStart > MaxLength) throw EIdReadLnMaxLineLengthExceeded();
            Line.assign(FBuffer, FStart, end - FStart);
            FStart = lf + 1;
            FScanned = 0;
            if (FStart == FBuffer.size()) Clear();
            return true;
        }
        FScanned = FBuffer.size() - FStart;
        // One byte of slack for the CR that may precede the LF.
        if (FScanned > MaxLength + 1) throw EIdReadLnMaxLineLengthExceeded();
        const int remaining = deadline.Remaining();
        if (!deadline.Unbounded() && remaining == 0) return false;
        if (!Fill(remaining)) return false;
    }
}

// False covers both a timeout and a closed peer; other errors still raise. Bytes that arrive stay
// in the buffer for the next read.
bool TIdBufferedReader::Readable(int TimeoutMs) {
    if (BufferedCount() > 0) return true;
    try {
        return Fill(TimeoutMs);
    } catch (const EIdConnClosedGracefully&) {
        return false;
    }
}

std::optional<std::size_t> TIdBufferedReader::ReadSome(char* Buffer, std::size_t Count,
                                                       int TimeoutMs) {
    if (BufferedCount() > 0) {
        const std::size_t n = std::min(Count, BufferedCount());
        std::memcpy(Buffer, FBuffer.data() + FStart, n);
        FStart += n;
        // FScanned is relative to FStart, which has just moved: 10 scanned bytes less 4 taken
        // leave 6. It stops at 0 when more was taken than scanned.
        FScanned = FScanned > n ? FScanned - n : 0;
        if (FStart == FBuffer.size()) Clear();
        return n;
    }
    // With the buffer empty, the bytes go straight into the caller's memory, which saves a copy on
    // bulk transfers.
    return FSource.RecvSome(Buffer, Count, TimeoutMs);
}

// ---- TIdTCPConnection ----

TIdTCPConnection::TIdTCPConnection() = default;

TIdTCPConnection::~TIdTCPConnection() {
    if (FHandle >= 0) ::close(FHandle);
}

void TIdTCPConnection::Connect() {
    if (FHandle >= 0) Disconnect();
    if (OnStatus) OnStatus(hsResolving, "Resolving hostname " + Host + ".");
    addrinfo hints{};
    // Only addresses of the chosen family are asked for; there is no fallback to the other one.
    hints.ai_family = IPVersion == Id_IPv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // The service is a decimal port number, so no service name needs to be looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(Port);
    const int rc = lookUp(Host, service, hints, found);
    if (rc != 0) {
        throw EIdSocketError(0, "Cannot resolve host \"" + Host + "\": " + ::gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, ::freeaddrinfo);
    if (OnStatus) OnStatus(hsConnecting, "Connecting to " + Host + ".");
    int lastError = ECONNREFUSED;
    bool timedOut = false;
    // Tries the addresses in the resolver's order until one connects. Each gets the whole
    // ConnectTimeout, so two silent addresses at 10 seconds each can take 20.
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int h = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               ai->ai_protocol);
        if (h < 0) {
            lastError = errno;
            continue;
        }
        int r = ::connect(h, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            if (!waitFor(h, POLLOUT, toWait(ConnectTimeout))) {
                ::close(h);
                timedOut = true;
                continue;
            }
            // Writable only means that the attempt has ended; SO_ERROR tells how. Putting it in
            // errno lets the check below treat it like a connect that failed at once.
            int soError = 0;
            socklen_t len = sizeof soError;
            ::getsockopt(h, SOL_SOCKET, SO_ERROR, &soError, &len);
            errno = soError;
            r = soError == 0 ? 0 : -1;
        }
        if (r != 0) {
            lastError = errno;
            ::close(h);
            continue;
        }
        setNoDelay(h);
        setKeepAlive(h);
        FHandle = h;
        FPeerClosed = false;
        // Bytes left from an earlier connection must not be read as the start of this one.
        FReader.Clear();
        if (OnStatus) OnStatus(hsConnected, "Connected.");
        return;
    }
    // A timeout on one address wins over errors from others: if the first times out and the second
    // refuses, the caller sees the timeout.
    if (timedOut) throw EIdConnectTimeout();
    raiseSocketError(lastError, "Cannot connect to " + Host + ":" + service);
}

// Takes over a connected handle, which this object closes from then on. The non-blocking flag is
// required, because the send and recv loops rely on EAGAIN to reach their timed waits.
void TIdTCPConnection::Attach(int Handle) {
    if (FHandle >= 0) Disconnect();
    const int flags = ::fcntl(Handle, F_GETFL, 0);
    ::fcntl(Handle, F_SETFL, flags | O_NONBLOCK);
    setNoDelay(Handle);
    setKeepAlive(Handle);
    FHandle = Handle;
    FPeerClosed = false;
    FReader.Clear();
}

void TIdTCPConnection::Disconnect() {
    if (FHandle < 0) return;
    if (OnStatus) OnStatus(hsDisconnecting, "Disconnecting.");
    // Destroyed before the close, while the descriptor is still open.
    FFilter.reset();
    ::close(FHandle.exchange(-1));
    FPeerClosed = false;
    FReader.Clear();
    if (OnStatus) OnStatus(hsDisconnected, "Disconnected.");
}

// Does not close: FHandle stays set, and Disconnect or the destructor closes it later. The
// shutdown is what wakes a poll waiting on this socket.
void TIdTCPConnection::Abort() {
    const int handle = FHandle;
    if (handle < 0) return;
    // The close that follows resets the connection. A plain close can leave the peer blocked
    // for a minute: its sends wait on the window this side stopped opening, and an orphaned
    // socket that advertised a zero window answers its probes with nothing.
    const linger reset{1, 0};
    ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::shutdown(handle, SHUT_RDWR);
}

// From here on WriteNow and ReceiveNow go through the filter; null returns to plain traffic. Bytes
// already in the read buffer do not pass through it.
void TIdTCPConnection::SetFilter(std::unique_ptr<TIdSocketFilter> Filter) {
    FFilter = std::move(Filter);
}

// The line and its CR LF go out in one Write; as two, with the send delay turned off, they could
// leave as two packets.
void TIdTCPConnection::WriteLn(std::string_view Line) {
    std::string data;
    data.reserve(Line.size() + 2);
    data.append(Line);
    data.append("\r\n");
    Write(data.data(), data.size());
}

void TIdTCPConnection::Write(const void* Buffer, std::size_t Count) {
    if (FHandle < 0) throw EIdNotConnected();
    const char* p = static_cast<const char*>(Buffer);
    if (RateLimiter) {
        // Each round sends just what the limiter granted, so a large write is spread out at the
        // limiter's pace.
        while (Count > 0) {
            const std::size_t granted = RateLimiter->Acquire(Count);
            WriteNow(p, granted);
            p += granted;
            Count -= granted;
        }
        return;
    }
    WriteNow(p, Count);
}

void TIdTCPConnection::WriteNow(const char* p, std::size_t Count) {
    if (FFilter) {
        FFilter->Send(FHandle, p, Count, toWait(ReadTimeout));
        return;
    }
    CallNetworkWaitHookIfDue();
    while (Count > 0) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE, where the default
        // SIGPIPE would end the process. A partial send moves p on and the loop sends the rest.
        const ssize_t n = ::send(FHandle, p, Count, MSG_NOSIGNAL);
        if (n >= 0) {
            p += n;
            Count -= std::size_t(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // ReadTimeout also limits writes. It applies to each wait for room and not to the
            // whole write, so a slow peer that keeps reading does not time out.
            if (!waitFor(FHandle, POLLOUT, toWait(ReadTimeout))) {
                throw EIdSocketError(ETIMEDOUT, "Write timed out.");
            }
            continue;
        }
        raiseSocketError(errno, "send");
    }
}

std::optional<std::size_t> TIdTCPConnection::RecvSome(char* Buffer, std::size_t Count,
                                                      int TimeoutMs) {
    if (FHandle < 0) throw EIdNotConnected();
    // Once the end was seen, every later read reports it again without touching the socket, until
    // a new connection resets the flag.
    if (FPeerClosed) return 0;
    if (RateLimiter && Count > 0) {
        // The size of a read is unknown beforehand, so the full amount is acquired and the unused
        // part returned: 16384 granted and 1000 received refunds 15384. A timeout or an exception
        // refunds all of it.
        const std::size_t granted = RateLimiter->Acquire(Count);
        std::optional<std::size_t> got;
        try {
            got = ReceiveNow(Buffer, granted, TimeoutMs);
        } catch (...) {
            RateLimiter->Refund(granted);
            throw;
        }
        RateLimiter->Refund(granted - got.value_or(0));
        return got;
    }
    return ReceiveNow(Buffer, Count, TimeoutMs);
}

std::optional<std::size_t> TIdTCPConnection::ReceiveNow(char* Buffer, std::size_t Count,
                                                        int TimeoutMs) {
    if (FFilter) {
        auto got = FFilter->Recv(FHandle, Buffer, Count, TimeoutMs);
        if (got && *got == 0) FPeerClosed = true;
        return got;
    }
    // Data that never needs a wait must not starve the hook (the window, a cancel).
    CallNetworkWaitHookIfDue();
    const Deadline deadline(TimeoutMs);
    for (;;) {
        // Reads before waiting, so data already there is returned even with a timeout of 0.
        const ssize_t n = ::recv(FHandle, Buffer, Count, 0);
        if (n > 0) return std::size_t(n);
        if (n == 0) {
            FPeerClosed = true;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) raiseSocketError(errno, "recv");
        if (!deadline.Unbounded() && deadline.Remaining() == 0) return std::nullopt;
        if (!waitFor(FHandle, POLLIN, deadline.Remaining())) return std::nullopt;
    }
}

// A timeout gives an empty string, just as an empty line does; callers that must tell them apart
// use the other ReadLn.
std::string TIdTCPConnection::ReadLn() {
    std::string line;
    if (!ReadLn(line, toWait(ReadTimeout))) line.clear();
    return line;
}

bool TIdTCPConnection::ReadLn(std::string& Line, int TimeoutMs, std::size_t MaxLength) {
    if (FHandle < 0) throw EIdNotConnected();
    return FReader.ReadLn(Line, TimeoutMs, MaxLength);
}

bool TIdTCPConnection::Readable(int TimeoutMs) {
    if (FHandle < 0) return false;
    return FReader.Readable(TimeoutMs);
}

// Reads until the peer closes, which is the normal end, and returns the byte count. ReadTimeout
// limits each silence and not the whole transfer.
std::int64_t TIdTCPConnection::ReadStream(TStream& Dest, bool WriteBehind) {
    if (FHandle < 0) throw EIdNotConnected();
    const std::size_t chunk = std::max<std::size_t>(IdTransferChunkSize, RecvBufferSize);
    if (WriteBehind) return ReadStreamBehind(Dest, chunk);
    std::unique_ptr<char[]> buffer(new char[chunk]);
    std::int64_t total = 0;
    if (WorkEvents.OnWorkBegin) WorkEvents.OnWorkBegin(wmRead, 0);
    for (;;) {
        // Goes through the reader, so bytes that came in behind the last line are delivered first
        // and not lost.
        const auto got = FReader.ReadSome(buffer.get(), chunk, toWait(ReadTimeout));
        if (!got) throw EIdReadTimeout();
        if (*got == 0) break;
        Dest.Write(buffer.get(), *got);
        total += std::int64_t(*got);
        if (WorkEvents.OnWork) WorkEvents.OnWork(wmRead, total);
    }
    if (WorkEvents.OnWorkEnd) WorkEvents.OnWorkEnd(wmRead);
    return total;
}

// Like ReadStream, but the data goes to Dest through the slots of a ring. The total counts bytes
// received, so OnWork can run ahead of what Dest has been given.
std::int64_t TIdTCPConnection::ReadStreamBehind(TStream& Dest, std::size_t Chunk) {
    TWriteBehind ring(Dest, Chunk, IdWriteBehindSlots);
    std::int64_t total = 0;
    if (WorkEvents.OnWorkBegin) WorkEvents.OnWorkBegin(wmRead, 0);
    try {
        for (bool ended = false; !ended;) {
            char* slot = ring.NextSlot();
            std::size_t filled = 0;
            try {
                // Whole slots make few and large writes; the reader fills them from the
                // socket's pieces.
                while (filled < Chunk) {
                    // Checked before each read, so a failure on the writing side ends the transfer
                    // without waiting for the slot to fill.
                    ring.RaiseIfFailed();
                    const auto got =
                        FReader.ReadSome(slot + filled, Chunk - filled, toWait(ReadTimeout));
                    if (!got) throw EIdReadTimeout();
                    if (*got == 0) {
                        ended = true;
                        break;
                    }
                    filled += *got;
                    total += std::int64_t(*got);
                    if (WorkEvents.OnWork) WorkEvents.OnWork(wmRead, total);
                }
            } catch (...) {
                // What came before the failure is kept, as a part file to resume from.
                try {
                    ring.Commit(filled);
                } catch (...) {
                    // The read's failure is the one to report.
                }
                throw;
            }
            // Commits what the slot holds, full or not: with a Chunk of 1000, 2500 bytes give
            // commits of 1000, 1000 and 500.
            ring.Commit(filled);
        }
        // Comes before OnWorkEnd and the return, so an exception from it reaches the caller in
        // place of a total.
        ring.Finish();
    } catch (...) {
        ring.FinishQuietly();
        throw;
    }
    if (WorkEvents.OnWorkEnd) WorkEvents.OnWorkEnd(wmRead);
    return total;
}

void TIdTCPConnection::WriteStream(TStream& Source, std::int64_t Count) {
    if (FHandle < 0) throw EIdNotConnected();
    // A negative Count means the rest of the source from its position: size 1000 at position 400
    // sends 600. A position beyond the end sends nothing.
    if (Count < 0) Count = std::max<std::int64_t>(0, Source.Size() - Source.Position());
    const std::size_t chunk = std::max<std::size_t>(IdTransferChunkSize, SendBufferSize);
    std::unique_ptr<char[]> buffer(new char[chunk]);
    std::int64_t done = 0;
    if (WorkEvents.OnWorkBegin) WorkEvents.OnWorkBegin(wmWrite, Count);
    while (done < Count) {
        const std::size_t want = std::size_t(std::min<std::int64_t>(Count - done, chunk));
        const std::size_t got = Source.Read(buffer.get(), want);
        // A source that ends before Count stops the loop without raising; the last OnWork value
        // shows how much went out.
        if (got == 0) break;
        Write(buffer.get(), got);
        done += std::int64_t(got);
        if (WorkEvents.OnWork) WorkEvents.OnWork(wmWrite, done);
    }
    if (WorkEvents.OnWorkEnd) WorkEvents.OnWorkEnd(wmWrite);
}

std::string TIdTCPConnection::PeerAddress() const {
    return addressText(peerName(FHandle));
}
int TIdTCPConnection::PeerPort() const {
    return portOf(peerName(FHandle));
}
std::string TIdTCPConnection::LocalAddress() const {
    return addressText(localName(FHandle));
}
int TIdTCPConnection::LocalPort() const {
    return portOf(localName(FHandle));
}

// ---- TIdTCPListener ----

TIdTCPListener::~TIdTCPListener() {
    Close();
}

void TIdTCPListener::Close() {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
}

void TIdTCPListener::Bind(const std::string& Address, int Port, int PortMin, int PortMax,
                          TIdIPVersion IPVersion, int Backlog) {
    // Releases any earlier socket first, so the same port can be bound again. When a later step
    // fails, the listener stays closed.
    Close();
    FIPVersion = IPVersion;
    const int family = IPVersion == Id_IPv6 ? AF_INET6 : AF_INET;
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto& a = reinterpret_cast<sockaddr_in&>(addr);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (!Address.empty() && ::inet_pton(AF_INET, Address.c_str(), &a.sin_addr) != 1) {
            throw EIdSocketError(EINVAL, "Invalid IPv4 address: " + Address);
        }
        len = sizeof(sockaddr_in);
    } else {
        auto& a = reinterpret_cast<sockaddr_in6&>(addr);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        if (!Address.empty() && ::inet_pton(AF_INET6, Address.c_str(), &a.sin6_addr) != 1) {
            throw EIdSocketError(EINVAL, "Invalid IPv6 address: " + Address);
        }
        len = sizeof(sockaddr_in6);
    }
    const int h = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (h < 0) raiseSocketError(errno, "socket");
    auto setPort = [&](int port) {
        if (family == AF_INET) {
            reinterpret_cast<sockaddr_in&>(addr).sin_port = htons(std::uint16_t(port));
        } else {
            reinterpret_cast<sockaddr_in6&>(addr).sin6_port = htons(std::uint16_t(port));
        }
    };
    // A fixed Port takes precedence over the range. Port 0 with 50000 to 50010 tries up to 11
    // ports, and a PortMax of 0 extends the range to 65535. With all three at 0, the single bind
    // leaves the choice to the system, and BoundPort tells the result.
    int first = Port, last = Port;
    if (Port == 0 && (PortMin != 0 || PortMax != 0)) {
        first = PortMin;
        last = PortMax == 0 ? 65535 : PortMax;
    }
    int error = EADDRINUSE;
    bool bound = false;
    for (int port = first; port <= last && !bound; ++port) {
        setPort(port);
        if (::bind(h, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
            bound = true;
        } else {
            error = errno;
            // Only a port in use is worth trying the next one for; any other error ends the search
            // and is the one raised.
            if (error != EADDRINUSE) break;
        }
    }
    if (!bound) {
        ::close(h);
        raiseSocketError(error, "bind");
    }
    if (::listen(h, Backlog) != 0) {
        // Saved because close may overwrite errno.
        const int e = errno;
        ::close(h);
        raiseSocketError(e, "listen");
    }
    FHandle = h;
}

std::unique_ptr<TIdTCPConnection> TIdTCPListener::Accept(int TimeoutMs,
                                                         const std::atomic<bool>* Abort,
                                                         const std::string& FromAddress) {
    if (FHandle < 0) throw EIdNotConnected();
    const Deadline deadline(TimeoutMs);
    for (;;) {
        // Raises the same exception as a timeout. The flag is read once per slice, so setting it
        // takes effect within about IdWaitSliceMs, even without a hook.
        if (Abort && Abort->load()) throw EIdAcceptTimeout();
        int slice = IdWaitSliceMs;
        if (!deadline.Unbounded()) {
            const int remaining = deadline.Remaining();
            if (remaining == 0) throw EIdAcceptTimeout();
            slice = std::min(slice, remaining);
        }
        if (!waitFor(FHandle, POLLIN, slice)) continue;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int h = ::accept4(FHandle, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (h < 0) {
            // A client can give up between the poll and the accept. The listening socket does not
            // block, so this shows up as one of these errors and the wait goes on.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            raiseSocketError(errno, "accept");
        }
        // Compares text, so FromAddress must be in the numeric form addressText gives. Other
        // callers are closed and the wait continues on the same deadline.
        if (!FromAddress.empty() && addressText(peer) != FromAddress) {
            ::close(h);
            continue;
        }
        auto connection = std::make_unique<TIdTCPConnection>();
        connection->IPVersion = FIPVersion;
        connection->Attach(h);
        return connection;
    }
}

std::string TIdTCPListener::BoundAddress() const {
    return addressText(localName(FHandle));
}
// Asks the socket and not the arguments of Bind, so it gives the real port when the system or the
// range search chose it, and 0 when closed.
int TIdTCPListener::BoundPort() const {
    return portOf(localName(FHandle));
}

} // namespace quillon
