#pragma once

// A fake FTP server over an in-memory tree, for tests of the session, the batches and the
// command line. It listens on 127.0.0.1 at a free port from construction on (so no readiness
// wait is needed), serves each control connection on a thread of its own, records every
// command line, and lets a test replace the answer to any command. Passive mode only (PASV and
// EPSV). Every wait gives up after a few seconds, so a test never hangs on it.

#include "ftp/IdHashes.h"
#include "platform/Stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillon::test {

class FakeFtpSite {
  public:
    struct Node {
        bool Folder = false;
        std::string Data;       // a file's content
        std::string LinkTarget; // a link to a folder: its absolute path
        // Seconds since 1970 UTC; what LIST shows as "Jan  5  2024".
        std::int64_t Modified = 1704412800;
        int Mode = -1; // set by SITE CHMOD; -1: never changed
    };

    // Answers to a command line (exact, as sent) in place of the site's own.
    struct Override {
        std::string Reply; // lines separated by '\n'
        std::string Data;  // sent on the data connection first, when DataCommand
        bool DataCommand = false;
        bool DropData = false; // close the data connection after Data
        int Times = 0;         // uses left before it is forgotten; 0: no limit
        bool Hangup = false;   // close the control connection instead of Reply
        // An upload's data is received, the first KeepBytes of it stored, then the server hangs
        // up (with Hangup).
        bool Receive = false;
        std::size_t KeepBytes = 0;
        // The data command's preliminary reply; empty: the site's usual one.
        std::string Preliminary = {};
    };

    FakeFtpSite() {
        FListen = listenOnLoopback(FPort);
        Nodes["/"] = Node{true, {}, {}};
        FThread = std::thread([this] { Run(); });
    }
    ~FakeFtpSite() {
        FStop = true;
        FThread.join();
        ::close(FListen);
    }
    FakeFtpSite(const FakeFtpSite&) = delete;
    FakeFtpSite& operator=(const FakeFtpSite&) = delete;

    int Port() const { return FPort; }
    std::string Url(const std::string& Path = {}) const {
        return "ftp://127.0.0.1:" + std::to_string(FPort) + Path;
    }

    // ---- The tree (set up before the client connects; inspect after it has quit) ----
    std::map<std::string, Node> Nodes;
    std::vector<std::string> Features{"EPSV", "EPRT", "SIZE"};
    std::string Greeting = "220 Fake FTP ready";
    std::string HomeFolder = "/";
    // As vsftpd: LIST takes "-a", and leaves out names starting with "." without it.
    bool ListOptions = false;
    // PWD through a link reports the path walked (as some servers do), not the link's target.
    bool LogicalLinks = false;
    // Listing lines of a folder exactly as given, instead of the ones built from the tree.
    std::map<std::string, std::vector<std::string>> RawListings;
    // Folders entered as usual whose listing the server refuses ("550 Permission denied.").
    std::set<std::string> UnlistableFolders;
    std::map<std::string, Override> Overrides;
    // REST, SIZE and APPE, for resumed transfers; off, they are unknown commands.
    bool Restarts = false;
    // MDTM, MFMT, MLST and MLSD answer when Features name them (MLST for both); SITE UTIME
    // when this is on.
    bool SiteUtime = false;
    // LIST shows files with their time ("Mar 10 12:34") in a zone this many minutes ahead of
    // UTC, instead of the fixed "Jan  5  2024"; the year must be this one.
    bool ListTimes = false;
    int ListZoneMinutes = 0;
    // The time a stored file gets.
    std::int64_t StoreTime = 1717243200; // 2024-06-01 12:00 UTC
    // A download of this path sends HeldBytes, then nothing more until Release() or until the
    // client gives up on the data connection: a transfer that is surely running while a test
    // acts.
    std::string HeldFile;
    std::size_t HeldBytes = 65536;
    // More files held the same way, at once.
    std::set<std::string> HeldFiles;
    bool Holding() const { return FHoldCount > 0; }
    int HoldingCount() const { return FHoldCount; }
    void Release() { FReleased = true; }
    // Closes the control connection at once, as a server that went away; Dropped() tells when
    // it has. The next connection is served as usual.
    void DropControl() { FDrop = true; }
    // Sent before the close of DropControl, as a server ending an idle session ("421 Timeout.").
    std::string DropReply;
    // More sessions at once than this are refused with a 421 greeting; 0: no limit.
    int MaxSessions = 0;
    // The most sessions served at once, and how many were refused.
    int PeakSessions() const { return FPeakSessions; }
    int RefusedSessions() const { return FRefusedSessions; }
    // Sessions being served now.
    int OpenSessions() const { return FOpenSessions; }
    bool Dropped() const { return FDropped; }

    void AddFolder(const std::string& Path) { Nodes[Path] = Node{true, {}, {}}; }
    void AddFile(const std::string& Path, std::string Data) {
        Nodes[Path] = Node{false, std::move(Data), {}};
    }
    void AddFolderLink(const std::string& Path, const std::string& Target) {
        Nodes[Path] = Node{true, {}, Target};
    }
    void On(const std::string& Command, const std::string& Reply) {
        Overrides[Command] = Override{Reply, {}, false, false};
    }
    // The data command sends Data, then drops the connection and answers Reply.
    void OnDataDropped(const std::string& Command, const std::string& Data,
                       const std::string& Reply) {
        Overrides[Command] = Override{Reply, Data, true, true};
    }
    // The data command answers Preliminary (e.g. "150 ... (1000000 bytes)"), sends Data, closes
    // the data connection and answers Reply.
    void OnData(const std::string& Command, const std::string& Preliminary, const std::string& Data,
                const std::string& Reply) {
        Override o{Reply, Data, true, false};
        o.Preliminary = Preliminary;
        Overrides[Command] = o;
    }
    // The next Times data commands send Data, then the server closes the data connection and
    // the control connection without a final reply, like one that went away.
    void HangupAfter(const std::string& Command, const std::string& Data, int Times = 1) {
        Overrides[Command] = Override{{}, Data, true, true, Times, true};
    }

    // The next Times uploads by Command store only the first Keep bytes of what they received,
    // then the server closes the connections without a reply.
    void HangupDuringStore(const std::string& Command, std::size_t Keep, int Times = 1) {
        Override o;
        o.Times = Times;
        o.Hangup = true;
        o.Receive = true;
        o.KeepBytes = Keep;
        Overrides[Command] = o;
    }
    // A file's content as stored now ("" when there is none), safe while sessions run.
    std::string FileData(const std::string& Path) const {
        std::lock_guard lock(FLock);
        const auto it = Nodes.find(Path);
        return it == Nodes.end() ? std::string() : it->second.Data;
    }

    bool Has(const std::string& Path) const {
        std::lock_guard lock(FLock);
        return Nodes.count(Path) > 0;
    }

    std::vector<std::string> Commands() const {
        std::lock_guard lock(FLock);
        return FCommands;
    }
    // The commands without the login and session set-up (USER to SYST and the TYPE switches
    // around listings are kept: they are part of what a listing sends).
    std::vector<std::string> CommandsAfterLogin() const {
        auto all = Commands();
        std::vector<std::string> out;
        bool loggedIn = false;
        for (const auto& c : all) {
            if (loggedIn)
                out.push_back(c);
            else if (c == "SYST")
                loggedIn = true;
        }
        return out;
    }

    std::string EntryLine(const std::string& Name, const Node& N) const {
        if (ListTimes && !N.Folder && N.LinkTarget.empty()) {
            const std::time_t t = std::time_t(N.Modified + ListZoneMinutes * 60);
            std::tm tm{};
            gmtime_r(&t, &tm);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%b %e %H:%M", &tm);
            return "-rw-r--r--   1 owner    group    " + std::to_string(N.Data.size()) + " " +
                   stamp + " " + Name;
        }
        return ListingLine(Name, N);
    }
    static std::string ListingLine(const std::string& Name, const Node& N) {
        if (!N.LinkTarget.empty())
            return "lrwxrwxrwx   1 owner    group           4 Jan  5  2024 " + Name + " -> " +
                   N.LinkTarget + "/";
        if (N.Mode >= 0) {
            std::string bits = N.Folder ? "d" : "-";
            for (int shift = 6; shift >= 0; shift -= 3)
                for (int bit = 2; bit >= 0; --bit)
                    bits += (N.Mode >> (shift + bit)) & 1 ? "rwx"[2 - bit] : '-';
            return bits +
                   (N.Folder ? "   2 owner    group        4096 Jan  5  2024 "
                             : "   1 owner    group    " + std::to_string(N.Data.size()) +
                                   " Jan  5  2024 ") +
                   Name;
        }
        if (N.Folder) return "drwxr-xr-x   2 owner    group        4096 Jan  5  2024 " + Name;
        return "-rw-r--r--   1 owner    group    " + std::to_string(N.Data.size()) +
               " Jan  5  2024 " + Name;
    }

  private:
    static constexpr int WaitMs = 5000;

    static int listenOnLoopback(int& Port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("fake FTP site: cannot listen");
        Port = ntohs(addr.sin_port);
        return fd;
    }

    static bool waitReadable(int Fd, int TimeoutMs) {
        pollfd p{Fd, POLLIN, 0};
        return ::poll(&p, 1, TimeoutMs) > 0;
    }

    static int acceptWithin(int Listen, int TimeoutMs) {
        return waitReadable(Listen, TimeoutMs) ? ::accept(Listen, nullptr, nullptr) : -1;
    }

    static void sendAll(int Fd, const std::string& Bytes) {
        for (std::size_t done = 0; done < Bytes.size();) {
            const auto n = ::send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += std::size_t(n);
        }
    }

    void Reply(const std::string& Text) {
        std::string out;
        std::size_t start = 0;
        while (start <= Text.size()) {
            const auto nl = Text.find('\n', start);
            out += Text.substr(start, nl == std::string::npos ? nl : nl - start) + "\r\n";
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        sendAll(S().Control, out);
    }

    bool ReadLine(std::string& Line) {
        for (;;) {
            const auto nl = S().Buffer.find("\r\n");
            if (nl != std::string::npos) {
                Line = S().Buffer.substr(0, nl);
                S().Buffer.erase(0, nl + 2);
                return true;
            }
            if (FStop || FDrop || !waitReadable(S().Control, 20)) {
                if (FDrop && !DropReply.empty()) sendAll(S().Control, DropReply + "\r\n");
                if (FStop || FDrop) return false;
                continue;
            }
            char buf[4096];
            const auto n = ::recv(S().Control, buf, sizeof buf, 0);
            if (n <= 0) return false;
            S().Buffer.append(buf, std::size_t(n));
        }
    }

    // What one control connection has of its own.
    struct Session {
        int Control = -1;
        int DataListen = -1;
        std::string Buffer;
        std::string Cwd = "/";
        std::size_t Restart = 0;
        bool ModeZ = false;
        bool ListAll = true; // the listing being sent shows names starting with "."
    };
    static inline thread_local Session* tSession = nullptr;
    static Session& S() { return *tSession; }

    // Each connection on a thread of its own, so that a client may hold several at once.
    void Run() {
        std::vector<std::thread> sessions;
        while (!FStop) {
            const int control = acceptWithin(FListen, 100);
            if (control < 0) continue;
            const int open = ++FOpenSessions;
            if (MaxSessions > 0 && open > MaxSessions) {
                --FOpenSessions;
                ++FRefusedSessions;
                sendAll(control, "421 Too many connections from this IP.\r\n");
                ::close(control);
                continue;
            }
            for (int peak = FPeakSessions;
                 open > peak && !FPeakSessions.compare_exchange_weak(peak, open);) {}
            sessions.emplace_back([this, control] {
                Session session;
                session.Control = control;
                tSession = &session;
                Serve();
                ::close(control);
                if (FDrop.exchange(false)) FDropped = true;
                if (session.DataListen >= 0) ::close(session.DataListen);
                tSession = nullptr;
                --FOpenSessions;
            });
        }
        for (auto& t : sessions)
            t.join();
    }

    std::string Resolve(const std::string& Arg) const {
        std::string path = Arg.empty() ? S().Cwd : Arg[0] == '/' ? Arg : S().Cwd + "/" + Arg;
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= path.size()) {
            auto slash = path.find('/', start);
            if (slash == std::string::npos) slash = path.size();
            const std::string part = path.substr(start, slash - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = slash + 1;
        }
        std::string out;
        for (const auto& p : parts)
            out += "/" + p;
        return out.empty() ? "/" : out;
    }

    // The path with every link on the way replaced by its target.
    std::string Physical(const std::string& Path) const {
        std::string out;
        std::size_t start = 1;
        while (start <= Path.size() && Path != "/") {
            auto slash = Path.find('/', start);
            if (slash == std::string::npos) slash = Path.size();
            out += "/" + Path.substr(start, slash - start);
            const auto it = Nodes.find(out);
            if (slash < Path.size() && it != Nodes.end() && !it->second.LinkTarget.empty())
                out = it->second.LinkTarget;
            start = slash + 1;
        }
        return out.empty() ? "/" : out;
    }

    bool HasFeature(const std::string& Name) const {
        return std::any_of(Features.begin(), Features.end(),
                           [&](const std::string& F) { return F.substr(0, F.find(' ')) == Name; });
    }
    Node* FindMutable(const std::string& Path) {
        const auto it = Nodes.find(Physical(Path));
        return it == Nodes.end() ? nullptr : &it->second;
    }
    static std::string TimeVal(std::int64_t Utc) {
        const std::time_t t = std::time_t(Utc);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
        return stamp;
    }
    static std::int64_t ParseTimeVal(const std::string& Text) {
        std::tm tm{};
        if (Text.size() < 14 || !strptime(Text.substr(0, 14).c_str(), "%Y%m%d%H%M%S", &tm))
            return -1;
        return std::int64_t(timegm(&tm));
    }

    const Node* Find(const std::string& Path) const {
        const auto it = Nodes.find(Physical(Path));
        return it == Nodes.end() ? nullptr : &it->second;
    }

    // The folder a path leads to, through a link; empty when it is none.
    std::string FolderOf(const std::string& Path) const {
        const Node* n = Find(Path);
        if (!n || !n->Folder) return {};
        if (LogicalLinks) return Path;
        return n->LinkTarget.empty() ? Physical(Path) : n->LinkTarget;
    }

    std::string Listing(const std::string& Folder) const {
        std::string out;
        const auto raw = RawListings.find(Folder);
        const Node* self = Find(Folder);
        if (raw == RawListings.end() && self && !self->LinkTarget.empty())
            return Listing(self->LinkTarget);
        if (raw != RawListings.end()) {
            for (const auto& line : raw->second)
                out += line + "\r\n";
            return out;
        }
        const std::string physical = Physical(Folder);
        const std::string prefix = physical == "/" ? "/" : physical + "/";
        for (const auto& [path, node] : Nodes) {
            if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
                path.find('/', prefix.size()) != std::string::npos)
                continue;
            if (!S().ListAll && path[prefix.size()] == '.') continue;
            out += EntryLine(path.substr(prefix.size()), node) + "\r\n";
        }
        return out;
    }

    // MLSD's facts of a folder's entries, times to the second in UTC.
    std::string MachineListing(const std::string& Folder) const {
        std::string out;
        const std::string physical = Physical(Folder);
        const std::string prefix = physical == "/" ? "/" : physical + "/";
        for (const auto& [path, node] : Nodes) {
            if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
                path.find('/', prefix.size()) != std::string::npos)
                continue;
            out += std::string(node.Folder
                                   ? "type=dir;"
                                   : "type=file;size=" + std::to_string(node.Data.size()) + ";") +
                   "modify=" + TimeVal(node.Modified) + "; " + path.substr(prefix.size()) + "\r\n";
        }
        return out;
    }

    bool HasChildren(const std::string& Folder) const {
        const std::string prefix = Folder + "/";
        for (const auto& entry : Nodes)
            if (entry.first.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

    // The data connection of a data command; -1 (after a 425) when the client never came.
    int OpenData() {
        const int fd = S().DataListen >= 0 ? acceptWithin(S().DataListen, WaitMs) : -1;
        if (S().DataListen >= 0) ::close(S().DataListen);
        S().DataListen = -1;
        if (fd < 0) Reply("425 Can't open data connection.");
        return fd;
    }

    void SendOnData(const std::string& Bytes, const std::string& Final, bool Drop = false,
                    const std::string& Preliminary = {}) {
        const int fd = OpenData();
        if (fd < 0) return;
        Reply(Preliminary.empty() ? "150 Opening BINARY mode data connection." : Preliminary);
        // In MODE Z a dropped transfer ends inside the compressed stream, with what was sent
        // so far readable.
        sendAll(fd, S().ModeZ ? Deflated(Bytes, !Drop) : Bytes);
        if (Drop) ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        if (!Final.empty()) Reply(Final);
    }

    void SendHeld(const std::string& Bytes) {
        const int fd = OpenData();
        if (fd < 0) return;
        Reply("150 Opening BINARY mode data connection.");
        const std::size_t first = std::min(HeldBytes, Bytes.size());
        sendAll(fd, Bytes.substr(0, first));
        ++FHoldCount;
        bool gone = false;
        for (int waited = 0; !FReleased && !FStop && !gone && waited < 30000; waited += 10) {
            char byte;
            if (waitReadable(fd, 10) && ::recv(fd, &byte, 1, 0) <= 0) gone = true;
        }
        --FHoldCount;
        if (!gone) sendAll(fd, Bytes.substr(first));
        ::close(fd);
        Reply(gone ? "426 Connection closed; transfer aborted." : "226 Transfer complete.");
    }

    static std::string Deflated(const std::string& Bytes, bool Finish) {
        z_stream z{};
        deflateInit(&z, Z_DEFAULT_COMPRESSION);
        std::string out(deflateBound(&z, uLong(Bytes.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Bytes.data()));
        z.avail_in = uInt(Bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Finish ? Z_FINISH : Z_SYNC_FLUSH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }

    std::string ReceiveOnData() {
        const int fd = OpenData();
        if (fd < 0) return {};
        Reply("150 Ok to send data.");
        std::string data;
        char buf[65536];
        while (waitReadable(fd, WaitMs)) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, std::size_t(n));
        }
        ::close(fd);
        return data;
    }

    void OpenPassive(bool Extended) {
        if (S().DataListen >= 0) ::close(S().DataListen);
        int port = 0;
        S().DataListen = listenOnLoopback(port);
        if (Extended)
            Reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        else
            Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                  std::to_string(port % 256) + ").");
    }

    std::string Digest(const std::string& Word, const std::string& Arg) const {
        // XCRC "name" [start count]: only whole files here.
        std::string name = Arg;
        if (!name.empty() && name[0] == '"') name = name.substr(1, name.find('"', 1) - 1);
        const Node* n = Find(Resolve(name));
        if (!n || n->Folder) return "550 No such file.";
        TMemoryStream stream(n->Data);
        const auto size = std::int64_t(n->Data.size());
        if (Word == "XSHA1") return "250 " + HashSHA1Hex(stream, size);
        if (Word == "XMD5") return "250 " + HashMD5Hex(stream, size);
        return "250 " + HashCRC32Hex(stream, size);
    }

    void Serve() {
        S().Cwd = HomeFolder;
        S().ModeZ = false;
        Reply(Greeting);
        std::string line, renameFrom;
        while (ReadLine(line)) {
            {
                std::lock_guard lock(FLock);
                FCommands.push_back(line);
            }
            const auto blank = line.find(' ');
            std::string word = line.substr(0, blank);
            for (auto& c : word)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);

            std::unique_lock overrideLock(FLock);
            const auto over = Overrides.find(line);
            if (over != Overrides.end()) {
                const Override o = over->second;
                if (o.Times > 0 && --over->second.Times == 0) Overrides.erase(over);
                S().Restart = 0;
                if (word == "PASV" || word == "EPSV")
                    OpenPassive(word == "EPSV");
                else if (o.Hangup && o.Receive) {
                    std::string data = ReceiveOnData();
                    data.resize(std::min(data.size(), o.KeepBytes));
                    Nodes[Resolve(arg)] = Node{false, data, {}};
                    return;
                } else if (o.Hangup) {
                    if (o.DataCommand) SendOnData(o.Data, {}, true);
                    return;
                } else if (o.DataCommand)
                    SendOnData(o.Data, o.Reply, o.DropData, o.Preliminary);
                else
                    Reply(o.Reply);
                continue;
            }
            overrideLock.unlock();
            std::lock_guard lock(FLock);
            if (word == "USER")
                Reply("331 Please specify the password.");
            else if (word == "PASS")
                Reply("230 Login successful.");
            else if (word == "FEAT") {
                std::string text = "211-Features:";
                for (const auto& f : Features)
                    text += "\n " + f;
                Reply(text + "\n211 End");
            } else if (word == "SYST")
                Reply("215 UNIX Type: L8");
            else if (word == "TYPE" || word == "MODE") {
                if (word == "MODE") S().ModeZ = arg == "Z";
                Reply("200 Switching to mode " + arg + ".");
            } else if (word == "PWD")
                Reply("257 \"" + S().Cwd + "\" is the current directory");
            else if (word == "CWD" || word == "CDUP") {
                const std::string folder = FolderOf(Resolve(word == "CDUP" ? ".." : arg));
                if (folder.empty())
                    Reply("550 Failed to change directory.");
                else {
                    S().Cwd = folder;
                    Reply("250 Directory successfully changed.");
                }
            } else if (word == "PASV" || word == "EPSV")
                OpenPassive(word == "EPSV");
            else if (word == "LIST" || word == "NLST") {
                std::string target = arg;
                bool all = !ListOptions;
                if (ListOptions && (target == "-a" || target.rfind("-a ", 0) == 0)) {
                    all = true;
                    target = target.size() > 3 ? target.substr(3) : std::string();
                }
                S().ListAll = all;
                const std::string folder = FolderOf(Resolve(target));
                const Node* file = folder.empty() ? Find(Resolve(target)) : nullptr;
                if (file && word == "LIST")
                    SendOnData(
                        EntryLine(Resolve(target).substr(Resolve(target).rfind('/') + 1), *file) +
                            "\r\n",
                        "226 Directory send OK.");
                else if (folder.empty())
                    Reply("550 No such directory.");
                else if (UnlistableFolders.count(folder))
                    Reply("550 Permission denied.");
                else
                    SendOnData(Listing(folder), "226 Directory send OK.");
            } else if (word == "MLSD" && HasFeature("MLST")) {
                const std::string folder = FolderOf(Resolve(arg));
                if (folder.empty())
                    Reply("550 No such directory.");
                else
                    SendOnData(MachineListing(folder), "226 Directory send OK.");
            } else if (word == "RETR") {
                const Node* n = Find(Resolve(arg));
                const std::size_t from = std::exchange(S().Restart, 0);
                if (!n || n->Folder)
                    Reply("550 Failed to open file.");
                else if ((!HeldFile.empty() && Resolve(arg) == HeldFile) ||
                         HeldFiles.count(Resolve(arg))) {
                    const std::string data = n->Data.substr(std::min(from, n->Data.size()));
                    FLock.unlock();
                    SendHeld(data);
                    FLock.lock();
                } else
                    SendOnData(n->Data.substr(std::min(from, n->Data.size())),
                               "226 Transfer complete.");
            } else if (Restarts && word == "REST") {
                S().Restart = std::size_t(std::stoull(arg));
                Reply("350 Restart position accepted (" + arg + ").");
            } else if (Restarts && word == "SIZE") {
                const Node* n = Find(Resolve(arg));
                if (!n || n->Folder)
                    Reply("550 Could not get file size.");
                else
                    Reply("213 " + std::to_string(n->Data.size()));
            } else if (word == "STOR" || (Restarts && word == "APPE")) {
                const std::string path = Resolve(arg);
                const Node* parent = Find(Resolve(path + "/.."));
                if (!parent || !parent->Folder || (Find(path) && Find(path)->Folder))
                    Reply("553 Could not create file.");
                else {
                    const std::size_t from = std::exchange(S().Restart, 0);
                    FLock.unlock();
                    std::string data = ReceiveOnData();
                    FLock.lock();
                    const Node* old = Find(path);
                    std::string kept = old ? old->Data : std::string();
                    if (word == "STOR") kept.resize(std::min(from, kept.size()));
                    Nodes[path] = Node{false, kept + data, {}, StoreTime};
                    Reply("226 Transfer complete.");
                }
            } else if (word == "MKD") {
                const std::string path = Resolve(arg);
                if (Find(path) || !Find(Resolve(path + "/..")))
                    Reply("550 Create directory operation failed.");
                else {
                    Nodes[path] = Node{true, {}, {}};
                    Reply("257 \"" + path + "\" created");
                }
            } else if (word == "RMD") {
                const std::string path = Resolve(arg);
                const Node* n = Find(path);
                if (!n || !n->Folder || HasChildren(path))
                    Reply("550 Remove directory operation failed.");
                else {
                    Nodes.erase(path);
                    Reply("250 Remove directory operation successful.");
                }
            } else if (word == "DELE") {
                const std::string path = Resolve(arg);
                const Node* n = Find(path);
                if (!n || (n->Folder && n->LinkTarget.empty()))
                    Reply("550 Delete operation failed.");
                else {
                    Nodes.erase(path);
                    Reply("250 Delete operation successful.");
                }
            } else if (word == "RNFR") {
                renameFrom = Resolve(arg);
                Reply(Find(renameFrom) ? "350 Ready for RNTO." : "550 RNFR command failed.");
            } else if (word == "RNTO") {
                auto node = Nodes.extract(renameFrom);
                if (node.empty())
                    Reply("503 RNFR required first.");
                else {
                    node.key() = Resolve(arg);
                    Nodes.insert(std::move(node));
                    Reply("250 Rename successful.");
                }
            } else if (word == "MDTM" && HasFeature("MDTM")) {
                const Node* n = Find(Resolve(arg));
                if (!n || n->Folder)
                    Reply("550 Could not get file modification time.");
                else
                    Reply("213 " + TimeVal(n->Modified));
            } else if (word == "MFMT" && HasFeature("MFMT")) {
                const auto blank2 = arg.find(' ');
                Node* n = blank2 == std::string::npos
                              ? nullptr
                              : FindMutable(Resolve(arg.substr(blank2 + 1)));
                const auto t =
                    blank2 == std::string::npos ? -1 : ParseTimeVal(arg.substr(0, blank2));
                if (!n || n->Folder || t < 0)
                    Reply("550 Could not set file modification time.");
                else {
                    n->Modified = t;
                    Reply("213 Modify=" + arg.substr(0, blank2) + "; " + arg.substr(blank2 + 1));
                }
            } else if (word == "SITE" && SiteUtime && arg.rfind("UTIME ", 0) == 0) {
                const std::string rest = arg.substr(6);
                const auto blank2 = rest.find(' ');
                Node* n = blank2 == std::string::npos
                              ? nullptr
                              : FindMutable(Resolve(rest.substr(blank2 + 1)));
                const auto t =
                    blank2 == std::string::npos ? -1 : ParseTimeVal(rest.substr(0, blank2));
                if (!n || n->Folder || t < 0)
                    Reply("550 Could not set time.");
                else {
                    n->Modified = t;
                    Reply("200 UTIME OK");
                }
            } else if (word == "MLST" && HasFeature("MLST")) {
                const Node* n = Find(Resolve(arg));
                if (!n)
                    Reply("550 No such file.");
                else
                    Reply("250-Listing " + arg + "\n type=" + (n->Folder ? "dir" : "file") +
                          ";size=" + std::to_string(n->Data.size()) +
                          ";modify=" + TimeVal(n->Modified) + "; " + arg + "\n250 End");
            } else if (word == "SITE" && arg.rfind("CHMOD ", 0) == 0) {
                const std::string rest = arg.substr(6);
                const auto blank = rest.find(' ');
                const auto n = blank == std::string::npos
                                   ? Nodes.end()
                                   : Nodes.find(Physical(Resolve(rest.substr(blank + 1))));
                if (n == Nodes.end())
                    Reply("550 SITE CHMOD command failed.");
                else {
                    n->second.Mode = std::stoi(rest.substr(0, blank), nullptr, 8);
                    Reply("200 SITE CHMOD command ok.");
                }
            } else if (word == "XSHA1" || word == "XMD5" || word == "XCRC")
                Reply(Digest(word, arg));
            else if (word == "ABOR")
                Reply("225 No transfer to abort.");
            else if (word == "NOOP")
                Reply("200 NOOP ok.");
            else if (word == "QUIT") {
                Reply("221 Goodbye.");
                return;
            } else
                Reply("500 Unknown command.");
        }
    }

    int FListen = -1;
    int FPort = 0;
    std::atomic<int> FOpenSessions{0}, FPeakSessions{0}, FRefusedSessions{0}, FHoldCount{0};
    std::vector<std::string> FCommands;
    mutable std::mutex FLock;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FReleased{false}, FDrop{false}, FDropped{false};
    std::thread FThread;
};

} // namespace quillon::test
