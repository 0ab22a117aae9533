/*
 * Plays a script of FTP replies to one client, so that tests can see how it copes with normal, odd
 * and broken servers. The test fills FSteps through the On functions, calls Start, drives the
 * client, and calls Finish before reading results. Run, on its own thread, accepts one control
 * connection and walks the steps in order: read a line, compare it, reply, then move data over a
 * passive listener or an active connection. FReceived and FUploaded have no lock, so joining the
 * thread is what makes them readable; the atomics can be read while it runs.
 */
#include "FakeFtpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

namespace {

// Limits a single wait, not the whole script, so a script with several slow steps can take a
// multiple of this.
constexpr int waitLimitMs = 5000;
// A flood stops by itself only after this long, so a client that never stops reading still ends.
constexpr int floodLimitMs = 20000;

// The search resumes behind the inserted text, so a replacement that contains the search text is
// not expanded again. The search text must not be empty, as that would match at every position.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // A hang-up or socket error also makes poll return a positive count, so true means that recv
    // will not block, not that bytes are there.
    return ::poll(&p, 1, timeoutMs) > 0;
}

bool waitWritable(int fd, int timeoutMs) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// True when the peer closes fd (or resets it) within timeoutMs; what it sends is ignored.
bool closedWithin(int fd, int timeoutMs) {
    char buf[4096];
    while (waitReadable(fd, timeoutMs)) {
        // Zero is an orderly close and a negative result a reset; both count as closed. The time
        // limit starts anew after each chunk read.
        if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test process. One send may take only part of the bytes,
        // hence the loop.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // Gives up quietly, since a client that hangs up in the middle of a reply is a normal
        // event in these tests.
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

int listenLoopback(bool ipv6) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one and boundPort reads
    // it back. Tests can then run side by side without fixed ports.
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (ipv6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(addr);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(addr);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof a;
    }
    // A failed socket call is caught here too, because bind rejects the descriptor -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0) {
        throw std::runtime_error("fake server cannot listen");
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
}

// Returns -1 when nobody connects in time or accept fails; callers test for a negative descriptor.
int acceptWithin(int listenFd, int timeoutMs) {
    if (!waitReadable(listenFd, timeoutMs)) return -1;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    // Replies go out at once: Nagle would hold a reply behind an unacknowledged one.
    const int one = 1;
    if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

// The setters return the step itself so that calls can be chained. Those for data overwrite the
// same DataMode, so the last one called decides.
FakeFtpServer::Step& FakeFtpServer::Step::SendsData(std::string payload) {
    DataMode = Data::Send;
    Payload = std::move(payload);
    return *this;
}
FakeFtpServer::Step& FakeFtpServer::Step::SendsDataAndHolds(std::string payload) {
    DataMode = Data::SendAndHold;
    Payload = std::move(payload);
    return *this;
}
FakeFtpServer::Step& FakeFtpServer::Step::ReceivesData() {
    DataMode = Data::Receive;
    return *this;
}
// Run still opens the data connection but closes it without sending a byte.
FakeFtpServer::Step& FakeFtpServer::Step::DropsData() {
    DataMode = Data::Drop;
    return *this;
}
FakeFtpServer::Step& FakeFtpServer::Step::SendsEndless(std::string pattern) {
    // The negative count tells Stream to run without a byte limit.
    return SendsRepeated(std::move(pattern), -1);
}
// The count is in bytes, not repeats: pattern "abc" with 7 bytes sends "abcabca", then the tail.
FakeFtpServer::Step& FakeFtpServer::Step::SendsRepeated(std::string pattern, std::int64_t bytes,
                                                        std::string tail) {
    DataMode = Data::Stream;
    Payload = std::move(pattern);
    StreamBytes = bytes;
    StreamTail = std::move(tail);
    return *this;
}
// The address becomes the local end of the extra connection, so it must belong to this machine. An
// OnPort step has to come first, because ConnectActive needs the client's port.
FakeFtpServer::Step& FakeFtpServer::Step::IntrudesFrom(std::string address) {
    IntruderAddress = std::move(address);
    return *this;
}
// Run sends this reply only for a step that has a data mode or an intruder; on a plain step it has
// no effect.
FakeFtpServer::Step& FakeFtpServer::Step::Then(const std::string& reply) {
    FinalReply = Crlf(reply);
    return *this;
}
// The pause falls between reading the command and sending the reply.
FakeFtpServer::Step& FakeFtpServer::Step::After(int ms) {
    DelayMs = ms;
    return *this;
}

std::string FakeFtpServer::Crlf(const std::string& lines) {
    std::string out;
    std::size_t start = 0;
    // The comparison includes the end position, so empty text still yields one CR LF. Thus "a\nb"
    // becomes two lines, and a trailing '\n' adds an empty one.
    while (start <= lines.size()) {
        std::size_t lf = lines.find('\n', start);
        if (lf == std::string::npos) lf = lines.size();
        out += lines.substr(start, lf - start) + "\r\n";
        start = lf + 1;
    }
    return out;
}

// The socket listens as soon as the object exists, so the port is known before Start and an early
// client waits in the backlog.
FakeFtpServer::FakeFtpServer(bool ipv6) : FIPv6(ipv6) {
    FListen = listenLoopback(ipv6);
    FPort = boundPort(FListen);
}

FakeFtpServer::~FakeFtpServer() {
    // ReadLine and the flood loops look at this flag. The thread must be joined before the
    // descriptors are closed, as it may still be using them.
    FStop = true;
    if (FThread.joinable()) FThread.join();
    for (int fd : {FListen, FControl, FDataListen}) {
        if (fd >= 0) ::close(fd);
    }
}

FakeFtpServer::Step& FakeFtpServer::Greet(const std::string& reply) {
    // The empty command makes Run send the reply without reading a line first, so the greeting has
    // to be scripted before the commands.
    return On({}, reply);
}

FakeFtpServer::Step& FakeFtpServer::On(const std::string& command, const std::string& reply) {
    return OnRaw(command, {Crlf(reply)});
}

FakeFtpServer::Step& FakeFtpServer::OnRaw(const std::string& command,
                                          std::vector<std::string> chunks) {
    Step step;
    step.Command = command;
    step.Chunks = std::move(chunks);
    FSteps.push_back(std::move(step));
    // The reference points into a vector, and adding another step may move the elements. Finish
    // the chained calls on one step before scripting the next.
    return FSteps.back();
}

FakeFtpServer::Step& FakeFtpServer::OnPasv(const std::string& replyTemplate) {
    Step& step =
        On("PASV", replyTemplate.empty() ? "227 Entering Passive Mode (127,0,0,1,{p1},{p2})."
                                         : replyTemplate);
    // The placeholders stay in the reply until Run opens the listener, since the port is not known
    // earlier.
    step.Kind = Special::Pasv;
    return step;
}

FakeFtpServer::Step& FakeFtpServer::OnEpsv(const std::string& replyTemplate) {
    Step& step =
        On("EPSV", replyTemplate.empty() ? "229 Entering Extended Passive Mode (|||{port}|)"
                                         : replyTemplate);
    // EPSV shares the PASV kind because Run treats both alike: open a listener, then fill in
    // whichever placeholders the reply has.
    step.Kind = Special::Pasv;
    return step;
}

FakeFtpServer::Step& FakeFtpServer::OnPasvClosedPort() {
    Step& step = On("PASV", "227 Entering Passive Mode (127,0,0,1,{p1},{p2}).");
    step.Kind = Special::PasvClosedPort;
    return step;
}

// Run takes the address from the line actually received, not from this pattern, so a prefix such
// as "PORT *" works when the client's port is not known in advance.
FakeFtpServer::Step& FakeFtpServer::OnPort(const std::string& command, const std::string& reply) {
    Step& step = On(command, reply);
    step.Kind = Special::Port;
    return step;
}

FakeFtpServer::Step& FakeFtpServer::OnSilent(const std::string& command) {
    Step& step = OnRaw(command, {});
    step.Kind = Special::Silent;
    return step;
}

FakeFtpServer::Step& FakeFtpServer::OnHangup(const std::string& command) {
    Step& step = OnRaw(command, {});
    step.Kind = Special::Hangup;
    return step;
}

FakeFtpServer::Step& FakeFtpServer::OnBlankFlood(const std::string& command) {
    Step& step = OnRaw(command, {});
    step.Kind = Special::BlankFlood;
    return step;
}

FakeFtpServer::Step& FakeFtpServer::OnEndless(const std::string& command, std::string pattern) {
    // The pattern travels as the single chunk, which Run hands to Stream instead of writing it as
    // a reply.
    Step& step = OnRaw(command, {std::move(pattern)});
    step.Kind = Special::Endless;
    return step;
}

// The client has to send these commands in just this order, as each takes up one step. With the
// single feature SIZE, the FEAT reply is "211-Features:", " SIZE" and "211 End"; the leading blank
// marks a feature line.
void FakeFtpServer::Login(const std::vector<std::string>& features) {
    Greet("220 Fake FTP ready");
    On("USER user", "331 Password required");
    On("PASS secret", "230 Logged in");
    std::string feat = "211-Features:";
    for (const auto& f : features)
        feat += "\n " + f;
    On("FEAT", feat + "\n211 End");
    On("TYPE I", "200 Type set to I");
    On("SYST", "215 UNIX Type: L8");
}

std::vector<std::string> FakeFtpServer::Expected() const {
    std::vector<std::string> out;
    for (const auto& step : FSteps) {
        // The greeting has no command and is left out, so the list can be compared with Received.
        // Prefix patterns appear here with their '*', not as the client's full line.
        if (!step.Command.empty()) out.push_back(step.Command);
    }
    return out;
}

// Call Finish first: the server thread appends to this list without a lock.
std::vector<std::string> FakeFtpServer::Received() const {
    return FReceived;
}

bool FakeFtpServer::CommandMatches(const std::string& line, const std::string& pattern) {
    if (!pattern.empty() && pattern.back() == '*') {
        // Compares only the part before the star: "RETR *" accepts "RETR a" but not "RETR", and a
        // lone "*" accepts any line.
        return line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return line == pattern;
}

// Script all steps before this call, because Run iterates over FSteps on the other thread. Call it
// once per object: assigning over a running thread ends the program.
void FakeFtpServer::Start() {
    FThread = std::thread([this] { Run(); });
}

// Leaves FStop unset, so the script runs to its own end or time limit. Without a started thread,
// or on a second call, it does nothing.
void FakeFtpServer::Finish() {
    if (FThread.joinable()) FThread.join();
}

bool FakeFtpServer::ReadLine(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is searched before the socket is read, so several commands that arrived
        // together are handed out one per call.
        const std::size_t lf = FBuffer.find('\n');
        if (lf != std::string::npos) {
            line = FBuffer.substr(0, lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            FBuffer.erase(0, lf + 1);
            return true;
        }
        if (FStop || std::chrono::steady_clock::now() >= deadline) return false;
        // Waiting in short slices lets the loop notice FStop and the deadline soon, even when the
        // client is silent.
        if (!waitReadable(FControl, 50)) continue;
        char buf[4096];
        const ssize_t n = ::recv(FControl, buf, sizeof buf, 0);
        if (n <= 0) return false;
        FBuffer.append(buf, std::size_t(n));
    }
}

void FakeFtpServer::WriteRaw(const std::string& bytes) {
    writeAll(FControl, bytes);
}

int FakeFtpServer::OpenData() {
    // A passive listener takes precedence over a remembered active address. Either serves one
    // transfer only: the listener is closed and the port reset, so the next transfer needs a new
    // PASV or PORT step.
    if (FDataListen >= 0) {
        const int fd = acceptWithin(FDataListen, waitLimitMs);
        ::close(FDataListen);
        FDataListen = -1;
        return fd;
    }
    const int fd = ConnectActive({});
    FActivePort = 0;
    return fd;
}

int FakeFtpServer::ConnectActive(const std::string& fromAddress) {
    if (FActivePort == 0) return -1;
    // A colon occurs in IPv6 addresses but not in dotted IPv4 ones, so it selects the address
    // family.
    const bool v6 = FActiveHost.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (v6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(addr);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(std::uint16_t(FActivePort));
        ::inet_pton(AF_INET6, FActiveHost.c_str(), &a.sin6_addr);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(addr);
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(FActivePort));
        ::inet_pton(AF_INET, FActiveHost.c_str(), &a.sin_addr);
        len = sizeof a;
    }
    // Binding before connecting sets the source address the client sees; port 0 leaves the source
    // port to the system.
    if (!fromAddress.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, fromAddress.c_str(), &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void FakeFtpServer::Stream(int fd, const std::string& pattern, std::int64_t bytes) {
    // Whole patterns in large writes: the flood must outrun the client, not the other way round.
    if (pattern.empty()) return;
    std::string chunk;
    // The chunk holds whole patterns, so its end joins its start without a break and it can be
    // sent again and again.
    while (chunk.size() < 256 * 1024)
        chunk += pattern;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(floodLimitMs);
    std::int64_t left = bytes;
    while (!FStop && (bytes < 0 || left > 0) && std::chrono::steady_clock::now() < deadline) {
        const std::size_t want =
            bytes < 0 ? chunk.size() : std::size_t(std::min<std::int64_t>(left, chunk.size()));
        if (!waitWritable(fd, waitLimitMs)) return;
        const ssize_t n = ::send(fd, chunk.data(), want, MSG_NOSIGNAL);
        if (n <= 0) return;
        FStreamed += n;
        left -= n;
        // After a partial send the next write must go on within the pattern. If 4 bytes of
        // "abcabc..." went out, the rotated chunk starts with "bca", just where the stream
        // stopped.
        if (std::size_t(n) < want) std::rotate(chunk.begin(), chunk.begin() + n, chunk.end());
    }
}

void FakeFtpServer::Run() {
    FControl = acceptWithin(FListen, waitLimitMs);
    if (FControl < 0) return;
    for (Step& step : FSteps) {
        if (!step.Command.empty()) {
            std::string line;
            if (!ReadLine(line, waitLimitMs)) return;
            // Recorded before the comparison, so an unexpected command also shows up in Received.
            FReceived.push_back(line);
            if (!CommandMatches(line, step.Command)) {
                WriteRaw("599 Unexpected command, expected " + step.Command + "\r\n");
                // A mismatch still uses up the step, and the next line is held against the
                // following one. The rest of the step, such as its data transfer, is skipped.
                continue;
            }
        }
        if (step.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.DelayMs));
        std::vector<std::string> chunks = step.Chunks;
        if (step.Kind == Special::Pasv || step.Kind == Special::PasvClosedPort) {
            FDataListen = listenLoopback(FIPv6);
            const int port = boundPort(FDataListen);
            // The port was free a moment ago and is closed again, so the client gets a real port
            // number but its connection is refused.
            if (step.Kind == Special::PasvClosedPort) {
                ::close(FDataListen);
                FDataListen = -1;
            }
            for (auto& chunk : chunks) {
                // FTP splits the port into two bytes: 50000 becomes 195 and 80, as 195 * 256 + 80
                // = 50000.
                chunk = replace(chunk, "{p1}", std::to_string(port / 256));
                chunk = replace(chunk, "{p2}", std::to_string(port % 256));
                chunk = replace(chunk, "{port}", std::to_string(port));
            }
        }
        if (step.Kind == Special::Port) {
            const std::string& cmd = FReceived.back();
            if (cmd.rfind("EPRT ", 0) == 0) {
                const char d = cmd[5];
                const std::size_t a = cmd.find(d, 6), b = cmd.find(d, a + 1),
                                  c = cmd.find(d, b + 1);
                FActiveHost = cmd.substr(a + 1, b - a - 1);
                FActivePort = std::stoi(cmd.substr(b + 1, c - b - 1));
            } else {
                std::string args = cmd.substr(5);
                std::vector<int> n;
                std::size_t start = 0;
                for (;;) {
                    const std::size_t comma = args.find(',', start);
                    n.push_back(std::stoi(args.substr(start, comma - start)));
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
                FActiveHost = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                              std::to_string(n[2]) + "." + std::to_string(n[3]);
                // The last two numbers are the high and low byte of the port: "PORT
                // 127,0,0,1,19,136" gives 19 * 256 + 136 = 5000.
                FActivePort = n[4] * 256 + n[5];
            }
        }
        if (step.Kind == Special::Silent) {
            // Say nothing; wait for the client to give up and hang up.
            std::string line;
            while (ReadLine(line, waitLimitMs))
                FReceived.push_back(line);
            return;
        }
        if (step.Kind == Special::Hangup) {
            ::shutdown(FControl, SHUT_RDWR);
            if (FDataListen >= 0) ::shutdown(FDataListen, SHUT_RDWR);
            return;
        }
        if (step.Kind == Special::Endless) {
            Stream(FControl, chunks.front(), -1);
            return;
        }
        if (step.Kind == Special::BlankFlood) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
            while (!FStop && std::chrono::steady_clock::now() < deadline) {
                if (::send(FControl, "\r\n", 2, MSG_NOSIGNAL) <= 0) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (waitReadable(FControl, 0)) {
                    char buf[256];
                    const ssize_t n = ::recv(FControl, buf, sizeof buf, MSG_PEEK);
                    if (n <= 0) return;
                    std::string line;
                    if (ReadLine(line, 0)) FReceived.push_back(line);
                }
            }
            return;
        }
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            WriteRaw(chunks[i]);
            // Separate writes so the client sees them in separate reads.
            if (chunks.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        int intruder = -1;
        if (!step.IntruderAddress.empty()) {
            // Must come before OpenData, which resets the active port. If the connection fails,
            // the send on -1 fails too and nothing else happens.
            intruder = ConnectActive(step.IntruderAddress);
            writeAll(intruder, "intruder data\r\n");
        }
        if (step.DataMode != Data::None) {
            const int data = OpenData();
            // Without a data connection the transfer is skipped, but the final reply still goes
            // out.
            if (data >= 0) {
                switch (step.DataMode) {
                case Data::Send:
                    writeAll(data, step.Payload);
                    break;
                case Data::SendAndHold: {
                    writeAll(data, step.Payload);
                    char buf[4096];
                    // Reads and discards until the client closes, or until it has been quiet for
                    // the wait limit.
                    while (waitReadable(data, waitLimitMs) &&
                           ::recv(data, buf, sizeof buf, 0) > 0) {}
                    break;
                }
                case Data::Receive: {
                    char buf[65536];
                    while (waitReadable(data, waitLimitMs)) {
                        const ssize_t n = ::recv(data, buf, sizeof buf, 0);
                        if (n <= 0) break;
                        FUploaded.append(buf, std::size_t(n));
                    }
                    break;
                }
                case Data::Stream:
                    Stream(data, step.Payload, step.StreamBytes);
                    writeAll(data, step.StreamTail);
                    break;
                case Data::Drop:
                case Data::None:
                    break;
                }
                ::close(data);
            }
        }
        if (intruder >= 0) {
            // Checked before the final reply, so a client that leaves the intruder open delays
            // that reply by the wait limit.
            FIntruderClosed = closedWithin(intruder, waitLimitMs);
            ::close(intruder);
        }
        if ((step.DataMode != Data::None || !step.IntruderAddress.empty()) &&
            !step.FinalReply.empty())
            WriteRaw(step.FinalReply);
    }
    // Past the script: QUIT is answered, anything else refused, until the client hangs up.
    std::string line;
    while (ReadLine(line, waitLimitMs)) {
        FReceived.push_back(line);
        if (line == "QUIT") {
            WriteRaw("221 Goodbye.\r\n");
            return;
        }
        WriteRaw("502 Not scripted.\r\n");
    }
}

} // namespace quillon::test
