#include "RealServers.h"

#include "platform/ScratchDirs.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// The environment of this process, which Spawn copies for the child before adding its own entries.
extern char** environ;

namespace quillon::testservers {

namespace fs = std::filesystem;

namespace {

// Created by install.sh; vsftpd checks the password through PAM, the others get the same
// credentials as virtual users mapped to this user's uid.
const std::string kUser = "quillon-test";
// It has to match the hash below and the account the install script creates. Changing one of them
// alone makes logins fail on some of the servers.
const std::string kPassword = "quillon-test-pass";
// SHA-512 crypt of kPassword (openssl passwd -6 -salt quillontestsalt): pure-pw's own hashing
// (argon2id) costs seconds of CPU per login.
const std::string kPasswordHash = "$6$quillontestsalt$vANerds3htbciKTs9SIKCv4Wz4ji9ItPYYwuNs8goYvjT"
                                  "9qu7sACSqg9WAd/8R9w3aWFH7XgNGKxcGV22ydBW.";
// Debian's interpreter, where python3-pyftpdlib lives (another python3 may come first on PATH).
const char* const kPython = "/usr/bin/python3";
constexpr int kPassivePortCount = 16;
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr int kStartAttempts = 3;

// An empty variable counts as unset, so the default folder is used in that case too.
fs::path CacheDir() {
    const char* Dir = std::getenv("QUILLON_TEST_SERVERS_DIR");
    return Dir && *Dir ? fs::path(Dir) : fs::path("/var/cache/quillon-test-servers");
}

fs::path ScriptDir() {
    return fs::path(QUILLON_TEST_SERVERS_SOURCE_DIR);
}

// Being noreturn, it can end a function that must return a value, as in FreePassiveRange and
// RealServer::Start.
[[noreturn]] void Fail(const std::string& Message) {
    throw RealServerError(Message);
}

// Replaces the whole file and then sets the mode with chmod, so the result does not depend on the
// umask.
void WriteText(const fs::path& Path, const std::string& Text, mode_t Mode = 0644) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
    // Closing before the check flushes the buffer, so an error such as a full disk shows in the
    // stream's state.
    Out.close();
    if (!Out) Fail("cannot write " + Path.string());
    ::chmod(Path.c_str(), Mode);
}

// Binds 127.0.0.1:Port (0: any) and reports the bound port, or 0 when the port is taken.
int BindablePort(int Port) {
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) Fail(std::string("socket: ") + std::strerror(errno));
    // Lets a port count as free while old connections on it are still in TIME_WAIT.
    int On = 1;
    ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(uint16_t(Port));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays 0 for whatever reason the bind fails, and callers treat that as a port they cannot
    // use.
    int Result = 0;
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0) {
        // For port 0 the kernel chooses the port at the bind, so the number has to be asked for
        // afterwards.
        socklen_t Len = sizeof Addr;
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len);
        Result = ntohs(Addr.sin_port);
    }
    ::close(Fd);
    // The socket is closed by now, so the port has been probed and not reserved. Another process
    // can take it before the server binds, which is why Start tries again.
    return Result;
}

// A run of consecutive free ports outside the kernel's ephemeral range, so that the passive
// ranges of servers running side by side rarely meet (and a server copes when they do).
int FreePassiveRange() {
    // One generator serves the whole process and is seeded from the system, so test processes
    // running side by side start their search at different places.
    static std::mt19937 Random{std::random_device{}()};
    // Both bounds are included: the highest start is 29984, whose 16 ports end at 29999.
    std::uniform_int_distribution<int> Base(20000, 30000 - kPassivePortCount);
    for (int Attempt = 0; Attempt < 200; ++Attempt) {
        int First = Base(Random);
        bool AllFree = true;
        // The loop ends at the first port that is taken, and the next attempt draws a new start
        // instead of moving on by one.
        for (int P = First; P < First + kPassivePortCount && AllFree; ++P)
            AllFree = BindablePort(P) != 0;
        if (AllFree) return First;
    }
    Fail("no free passive port range on 127.0.0.1");
}

void GiveTo(const fs::path& Path, uid_t Uid, gid_t Gid) {
    if (::chown(Path.c_str(), Uid, Gid) != 0)
        Fail("chown " + Path.string() + ": " + std::strerror(errno));
}

// Makes a real connection and drops it at once, so the server sees a short session without a
// login. A failure to create the socket counts as not accepting, and Launch then simply probes
// again.
bool Accepts(int Port) {
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return false;
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(uint16_t(Port));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool Ok = ::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
    ::close(Fd);
    return Ok;
}

// Reads the whole file but holds no more than MaxLines lines: with a limit of 2 and the lines a,
// b, c, the a is dropped when c arrives. A missing file and an empty one give different notes,
// which helps when reading a failure report.
std::string TailOf(const fs::path& Path, std::size_t MaxLines) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return "(no file)\n";
    std::deque<std::string> Lines;
    std::string Line;
    while (std::getline(In, Line)) {
        Lines.push_back(Line);
        if (Lines.size() > MaxLines) Lines.pop_front();
    }
    std::string Text;
    for (auto& L : Lines)
        Text += L + "\n";
    return Text.empty() ? "(empty)\n" : Text;
}

// Takes a status as filled in by waitpid, not an exit code.
std::string DescribeStatus(int Status) {
    if (WIFEXITED(Status)) return "exited with status " + std::to_string(WEXITSTATUS(Status));
    if (WIFSIGNALED(Status)) return std::string("killed by signal ") + strsignal(WTERMSIG(Status));
    return "stopped";
}

// Starts Argv in a process group of its own, standard output and error to OutputPath.
pid_t Spawn(const std::vector<std::string>& Argv, const std::vector<std::string>& ExtraEnv,
            const fs::path& OutputPath) {
    // execve wants null-terminated arrays of pointers. They point into Argv and ExtraEnv, which
    // outlive the call, and are built before the fork so that the child has nothing to allocate.
    std::vector<char*> Args;
    for (auto& A : Argv)
        Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    std::vector<char*> Env;
    for (char** E = environ; *E; ++E)
        Env.push_back(*E);
    for (auto& E : ExtraEnv)
        Env.push_back(const_cast<char*>(E.c_str()));
    Env.push_back(nullptr);

    // Appending keeps the output of earlier attempts and of the time before a restart. The
    // close-on-exec flag affects this descriptor, while the copies made by dup2 stay open in the
    // new program.
    int Out = ::open(OutputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int In = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (Out < 0 || In < 0) Fail("cannot open " + OutputPath.string());
    pid_t Pid = ::fork();
    // Argv[0] has to be a full path, because execve does not search PATH.
    if (Pid == 0) {
        ::setpgid(0, 0);
        ::dup2(In, 0);
        ::dup2(Out, 1);
        ::dup2(Out, 2);
        ::execve(Args[0], Args.data(), Env.data());
        // Reached only when execve fails. The message lands in the output file, and _exit ends the
        // child without flushing buffers or running exit handlers it inherited from the tests. The
        // parent sees exit status 127.
        const char Msg[] = "exec failed\n";
        (void)!::write(2, Msg, sizeof Msg - 1);
        ::_exit(127);
    }
    ::close(Out);
    ::close(In);
    // Checked after both descriptors are closed, so a failed fork does not leak them.
    if (Pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
    // Also from this side, so that a kill of the group cannot race the child's own setpgid.
    ::setpgid(Pid, Pid);
    return Pid;
}

// A process that waits for the end of the test process and then kills the group Server leads
// (the server's own kill takes it along, as it joins that group). It reads the pipe whose write
// end only the test process holds, so the end of the test process, however it comes (a crash,
// a sanitizer's abort, SIGKILL), ends the server too: no server left running with its port.
// A parent-death signal would not do: it follows the thread that forked, and a server that
// changes its user (proftpd, vsftpd) loses it.
pid_t StartWatchdog(pid_t Server, int& WriteEnd) {
    int Fds[2];
    if (::pipe2(Fds, O_CLOEXEC) != 0) Fail(std::string("pipe: ") + std::strerror(errno));
    pid_t Pid = ::fork();
    if (Pid == 0) {
        // Only async-signal-safe calls: the test process may have threads.
        ::setpgid(0, Server);
        ::dup2(Fds[0], 0);
        // The write end, and every other server's, must not stay open here.
        ::close_range(1, ~0U, 0);
        char Byte;
        while (true) {
            const ssize_t N = ::read(0, &Byte, 1);
            if (N == 0 || (N < 0 && errno != EINTR)) break;
        }
        ::kill(-Server, SIGKILL);
        ::_exit(0);
    }
    ::close(Fds[0]);
    if (Pid < 0) {
        ::close(Fds[1]);
        Fail(std::string("fork: ") + std::strerror(errno));
    }
    ::setpgid(Pid, Server);
    WriteEnd = Fds[1];
    return Pid;
}

// Runs a helper program to completion; its output goes to OutputPath.
void RunTool(const std::vector<std::string>& Argv, const fs::path& OutputPath) {
    // There is no time limit here: the call returns when the tool ends.
    pid_t Pid = Spawn(Argv, {}, OutputPath);
    int Status = 0;
    // A signal can interrupt the wait, which is then repeated. Without this Status could be read
    // before it has been filled in.
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        Fail(Argv[0] + " " + DescribeStatus(Status) + ":\n" + TailOf(OutputPath, 40));
}

// Three servers are unpacked below the cache folder. For pyftpdlib the program is the interpreter,
// which gets the script as an argument.
fs::path ServerProgram(ServerKind Kind) {
    switch (Kind) {
    case ServerKind::Vsftpd:
        return CacheDir() / "vsftpd/usr/sbin/vsftpd";
    case ServerKind::Proftpd:
        return CacheDir() / "proftpd/usr/sbin/proftpd";
    case ServerKind::PureFtpd:
        return CacheDir() / "pure-ftpd/usr/sbin/pure-ftpd";
    case ServerKind::Pyftpdlib:
        return kPython;
    }
    return {};
}

} // namespace

// The name also becomes part of GoogleTest case names, which allow letters, digits and
// underscores, hence "pureftpd" without a hyphen. It appears in the folder name as well.
std::string ServerName(ServerKind Kind) {
    switch (Kind) {
    case ServerKind::Vsftpd:
        return "vsftpd";
    case ServerKind::Proftpd:
        return "proftpd";
    case ServerKind::PureFtpd:
        return "pureftpd";
    case ServerKind::Pyftpdlib:
        return "pyftpdlib";
    }
    return "unknown";
}

// The list is a static object, so the reference stays valid while test suites are being registered
// and run.
const std::vector<ServerKind>& AllServerKinds() {
    static const std::vector<ServerKind> Kinds{ServerKind::Vsftpd, ServerKind::Proftpd,
                                               ServerKind::PureFtpd, ServerKind::Pyftpdlib};
    return Kinds;
}

const std::string& RealServer::User() const {
    return kUser;
}
const std::string& RealServer::Password() const {
    return kPassword;
}

bool RealServer::OffersMachineListing() const {
    return FKind != ServerKind::Vsftpd;
}
// This goes with the settings Launch writes: proftpd is the one that loads mod_digest.
bool RealServer::OffersDigests() const {
    return FKind == ServerKind::Proftpd;
}

RealServer::RealServer(ServerKind Kind, const ServerOptions& Options)
    : FKind(Kind), FOptions(Options) {}

RealServer::~RealServer() {
    // The server has to be gone before its folder is removed, or it could go on writing files
    // there. Stop does nothing when no server is running.
    Stop();
    if (!FDir.empty() && !std::getenv("QUILLON_KEEP_SERVER_DIRS")) {
        // With an error code remove_all reports a failure without throwing, which a destructor
        // must not do.
        std::error_code Ignored;
        fs::remove_all(FDir, Ignored);
    }
}

std::unique_ptr<RealServer> RealServer::Start(ServerKind Kind, const ServerOptions& Options) {
    // The object is owned before Prepare runs, so an exception thrown there still removes the
    // folder that was made.
    std::unique_ptr<RealServer> Server(new RealServer(Kind, Options));
    Server->Prepare();
    std::string Failure;
    // The folder, certificate and passive ports from Prepare are shared by up to three launches.
    for (int Attempt = 1; Attempt <= kStartAttempts; ++Attempt) {
        if (Server->Launch(Failure)) return Server;
        // Another process may have taken the free port between the probe and the server's
        // bind; anything else will not get better by trying again.
        std::string Log = Server->Log();
        if (Log.find("in use") == std::string::npos &&
            Log.find("could not bind") == std::string::npos)
            break;
    }
    // The logs are copied into the message now, because the exception destroys Server and with it
    // the folder they are in.
    Fail(ServerName(Kind) + " did not start: " + Failure +
         "\nServer folder: " + Server->FDir.string() + "\n" + Server->Log());
}

void RealServer::Prepare() {
    const std::string Name = ServerName(FKind);
    if (::geteuid() != 0)
        Fail(Name + ": the real-server tests must run as root (servers switch users, vsftpd "
                    "logs in a system user through PAM)");
    fs::path Program = ServerProgram(FKind);
    if (!fs::exists(Program))
        Fail(Name + ": " + Program.string() +
             " is missing: run tests/ftp/servers/install.sh as root (./test does)");
    const passwd* Pw = ::getpwnam(kUser.c_str());
    if (!Pw)
        Fail(Name + ": the test user " + kUser +
             " is missing: run tests/ftp/servers/install.sh as root (./test does)");
    FUid = Pw->pw_uid;
    FGid = Pw->pw_gid;

    // The servers switch to the test user and to "nobody": they must be able to walk in.
    try {
        FDir = testdirs::MakeScratchDir(Name, 0755);
    } catch (const std::exception& E) {
        Fail(Name + ": " + E.what());
    }
    FRoot = FDir / "root";
    fs::create_directory(FRoot);
    GiveTo(FRoot, FUid, FGid);
    fs::permissions(FRoot, fs::perms(0755));
    fs::create_directory(FDir / "empty"); // vsftpd's secure_chroot_dir: root's, not writable
    FLogFiles.push_back(FDir / "output.log");

    FPassiveMin = FreePassiveRange();
    FPassiveMax = FPassiveMin + kPassivePortCount - 1;

    if (FOptions.Tls) {
        FCertificate = FDir / "cert.pem";
        FKey = FDir / "key.pem";
        RunTool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                 FKey.string(), "-out", FCertificate.string(), "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                FDir / "openssl.log");
        ::chmod(FKey.c_str(), 0600);
        // vsftpd under TLS 1.3 loses uploads now and then ("426 Failure reading network
        // stream"): it sends session tickets on each data connection, the uploading client
        // never reads them, and its close turns into a reset that discards the end of the
        // upload. TLS 1.2 has no such tickets.
        WriteText(FDir / "openssl.cnf", "openssl_conf = openssl_init\n"
                                        "[openssl_init]\nssl_conf = ssl_sect\n"
                                        "[ssl_sect]\nsystem_default = system_default_sect\n"
                                        "[system_default_sect]\nMaxProtocol = TLSv1.2\n");
    }

    const std::string Dir = FDir.string();
    const std::string Passwd = kUser + ":" + kPasswordHash + ":" + std::to_string(FUid) + ":" +
                               std::to_string(FGid) + "::";
    switch (FKind) {
    case ServerKind::Vsftpd:
        FLogFiles.push_back(FDir / "vsftpd.log");
        break;
    case ServerKind::Proftpd:
        if (FOptions.Tls) FLogFiles.push_back(FDir / "tls.log");
        // proftpd refuses world-readable or world-writable user files.
        WriteText(FDir / "passwd", Passwd + FRoot.string() + ":/usr/sbin/nologin\n", 0600);
        WriteText(FDir / "group", kUser + ":x:" + std::to_string(FGid) + ":\n", 0600);
        break;
    case ServerKind::PureFtpd: {
        // The "/./" marks the home as the user's chroot.
        WriteText(FDir / "pureftpd.passwd", Passwd + FRoot.string() + "/./::::::::::::\n", 0600);
        fs::path PurePw = CacheDir() / "pure-ftpd/usr/bin/pure-pw";
        RunTool({PurePw.string(), "mkdb", Dir + "/pureftpd.pdb", "-f", Dir + "/pureftpd.passwd"},
                FDir / "pure-pw.log");
        break;
    }
    case ServerKind::Pyftpdlib:
        // pyftpdlib serves as root: the folder stays root's.
        break;
    }
}

// Uses the ports and paths set before it, so FPort must be known by now. For vsftpd and proftpd it
// names a settings file that Launch has to write first.
std::vector<std::string> RealServer::CommandLine() const {
    const std::string Dir = FDir.string();
    const std::string Port = std::to_string(FPort);
    const std::string Pasv = std::to_string(FPassiveMin);
    const std::string PasvMax = std::to_string(FPassiveMax);
    switch (FKind) {
    case ServerKind::Vsftpd:
        return {ServerProgram(FKind).string(), Dir + "/vsftpd.conf"};
    case ServerKind::Proftpd:
        return {ServerProgram(FKind).string(), "--nodaemon", "--config", Dir + "/proftpd.conf"};
    case ServerKind::PureFtpd: {
        // pure-ftpd gets all its settings as arguments. The value after -c limits the sessions in
        // total and the one after -C those from one address, which is the limit that MaxSessions
        // sets.
        std::vector<std::string> Args{
            ServerProgram(FKind).string(), "-S", "127.0.0.1," + Port,
            "-4", // IPv4 only
            "-l", "puredb:" + Dir + "/pureftpd.pdb",
            "-E", // no anonymous logins
            "-A", // chroot everyone
            "-H", // no reverse lookups
            "-p", Pasv + ":" + PasvMax, "-P", "127.0.0.1",
            // Without it LIST stops at 10,000 entries.
            "-L", "2000000:50", "-c", "50", "-C",
            FOptions.MaxSessions > 0 ? std::to_string(FOptions.MaxSessions) : std::string("50")};
        if (FOptions.Tls) {
            // Level 1 accepts TLS and clear sessions alike, so the client decides. The value after
            // -2 is the certificate and the key, joined by a comma.
            Args.insert(Args.end(), {"-Y", "1", "-2", FCertificate.string() + "," + FKey.string()});
        }
        return Args;
    }
    case ServerKind::Pyftpdlib: {
        // The -u switch turns off Python's output buffering, so messages reach output.log at once
        // and are still there after the process is killed.
        std::vector<std::string> Args{
            kPython,        "-u",         (ScriptDir() / "pyftpd_server.py").string(),
            "--port",       Port,         "--root",
            FRoot.string(), "--user",     kUser,
            "--password",   kPassword,    "--pasv-min",
            Pasv,           "--pasv-max", PasvMax};
        if (FOptions.Tls)
            Args.insert(Args.end(), {"--cert", FCertificate.string(), "--key", FKey.string()});
        return Args;
    }
    }
    return {};
}

bool RealServer::Launch(std::string& Failure, int OnPort) {
    FPort = OnPort > 0 ? OnPort : BindablePort(0);
    const std::string Dir = FDir.string();
    const std::string Port = std::to_string(FPort);
    const std::string Pasv = std::to_string(FPassiveMin);
    const std::string PasvMax = std::to_string(FPassiveMax);
    std::vector<std::string> Env;

    if (FKind == ServerKind::Vsftpd) {
        std::string Conf = "listen=YES\n"
                           "listen_ipv6=NO\n"
                           "listen_address=127.0.0.1\n"
                           "listen_port=" +
                           Port +
                           "\n"
                           // Stay in the foreground so that the pid is the server's.
                           "background=NO\n"
                           // The seccomp sandbox kills sessions in containers.
                           "seccomp_sandbox=NO\n"
                           "anonymous_enable=NO\n"
                           "local_enable=YES\n"
                           "write_enable=YES\n"
                           "local_umask=022\n"
                           "chroot_local_user=YES\n"
                           "allow_writeable_chroot=YES\n"
                           "secure_chroot_dir=" +
                           Dir +
                           "/empty\n"
                           // The user's home is shared by all tests; each server has its root.
                           "local_root=" +
                           FRoot.string() +
                           "\n"
                           "pasv_enable=YES\n"
                           "pasv_address=127.0.0.1\n"
                           "pasv_min_port=" +
                           Pasv +
                           "\n"
                           "pasv_max_port=" +
                           PasvMax +
                           "\n"
                           "port_enable=YES\n"
                           "connect_from_port_20=NO\n"
                           // No file of this name in /etc/pam.d: PAM falls back to "other"
                           // (pam_unix), without Debian's ftpusers and shell checks.
                           "pam_service_name=quillon-test-ftp\n"
                           "userlist_enable=NO\n"
                           "tcp_wrappers=NO\n"
                           "syslog_enable=NO\n"
                           "xferlog_enable=YES\n"
                           "log_ftp_protocol=YES\n"
                           "vsftpd_log_file=" +
                           Dir +
                           "/vsftpd.log\n"
                           "max_clients=0\n"
                           "max_per_ip=" +
                           std::to_string(std::max(FOptions.MaxSessions, 0)) +
                           "\n"
                           // Refused logins answer at once (a test checks them).
                           "delay_failed_login=0\n"
                           "local_max_rate=" +
                           std::to_string(std::max(FOptions.MaxRate, 0)) + "\n";
        if (FOptions.IdleSessionTimeout > 0)
            Conf += "idle_session_timeout=" + std::to_string(FOptions.IdleSessionTimeout) + "\n";
        if (FOptions.Tls) {
            Conf += "ssl_enable=YES\n"
                    "rsa_cert_file=" +
                    FCertificate.string() +
                    "\n"
                    "rsa_private_key_file=" +
                    FKey.string() +
                    "\n"
                    "ssl_ciphers=HIGH\n"
                    "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n"
                    "allow_anon_ssl=NO\n"
                    "force_local_logins_ssl=NO\n"
                    "force_local_data_ssl=NO\n";
            Conf += std::string("require_ssl_reuse=") +
                    (FOptions.TlsSessionReuseRequired ? "YES" : "NO") + "\n";
            Env.push_back("OPENSSL_CONF=" + Dir + "/openssl.cnf");
        }
        WriteText(FDir / "vsftpd.conf", Conf, 0600);
    } else if (FKind == ServerKind::Proftpd) {
        std::string Conf = "ServerType standalone\n"
                           "ServerName \"Quillon test\"\n"
                           "DefaultServer on\n"
                           "Port " +
                           Port +
                           "\n"
                           "DefaultAddress 127.0.0.1\n"
                           "SocketBindTight on\n"
                           "UseIPv6 off\n"
                           "User nobody\n"
                           "Group nogroup\n"
                           "ScoreboardFile " +
                           Dir +
                           "/proftpd.scoreboard\n"
                           "PidFile " +
                           Dir +
                           "/proftpd.pid\n"
                           // With --nodaemon the log goes to standard error: output.log.
                           "TransferLog NONE\n"
                           "WtmpLog off\n"
                           // Otherwise failed and successful logins are padded with delays.
                           "DelayEngine off\n"
                           "UseReverseDNS off\n"
                           "RequireValidShell off\n"
                           "AuthOrder mod_auth_file.c\n"
                           "AuthUserFile " +
                           Dir +
                           "/passwd\n"
                           "AuthGroupFile " +
                           Dir +
                           "/group\n"
                           "DefaultRoot ~\n"
                           "PassivePorts " +
                           Pasv + " " + PasvMax +
                           "\n"
                           "AllowOverwrite on\n"
                           "AllowStoreRestart on\n"
                           "AllowRetrieveRestart on\n"
                           "ListOptions \"\" maxfiles 10000000 maxdirs 10000000\n"
                           "Umask 022\n"
                           "ModulePath " +
                           (CacheDir() / "proftpd/usr/lib/proftpd").string() +
                           "\n"
                           "LoadModule mod_digest.c\n"
                           "LoadModule mod_deflate.c\n"
                           // XCRC, XMD5, XSHA1, XSHA256, XSHA512 and HASH.
                           "DigestEngine on\n"
                           "DigestAlgorithms " +
                           FOptions.ProftpdDigests +
                           "\n"
                           "DeflateEngine on\n";
        if (FOptions.MaxRate > 0)
            Conf += "TransferRate RETR,STOR " + std::to_string(FOptions.MaxRate / 1024) + "\n";
        if (FOptions.Tls) {
            Conf += "LoadModule mod_tls.c\n"
                    "TLSEngine on\n"
                    "TLSLog " +
                    Dir +
                    "/tls.log\n"
                    "TLSProtocol TLSv1.2 TLSv1.3\n"
                    "TLSRSACertificateFile " +
                    FCertificate.string() +
                    "\n"
                    "TLSRSACertificateKeyFile " +
                    FKey.string() +
                    "\n"
                    "TLSRequired off\n"
                    "TLSVerifyClient off\n";
            if (!FOptions.TlsSessionReuseRequired) Conf += "TLSOptions NoSessionReuseRequired\n";
        }
        WriteText(FDir / "proftpd.conf", Conf, 0600);
    }

    FPid = Spawn(CommandLine(), Env, FDir / "output.log");
    try {
        FWatchdog = StartWatchdog(FPid, FWatchdogFd);
    } catch (const RealServerError&) {
        Stop();
        throw;
    }
    const auto Deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (true) {
        int Status = 0;
        if (::waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = -1;
            EndWatchdog();
            Failure = "the server " + DescribeStatus(Status) + " before accepting connections";
            return false;
        }
        if (Accepts(FPort)) return true;
        if (std::chrono::steady_clock::now() > Deadline) {
            Stop();
            Failure = "port " + Port + " did not accept connections within " +
                      std::to_string(kStartTimeout.count()) + " s";
            return false;
        }
        ::poll(nullptr, 0, 10); // next probe of the port
    }
}

// Comes back on the same port with the same folder, files and passive ports, so a client can
// reconnect with its settings unchanged. If the launch fails, it throws and the object is left
// without a running server.
void RealServer::Restart() {
    Stop();
    std::string Failure;
    if (!Launch(Failure, FPort))
        Fail(Name() + " did not start again on port " + std::to_string(FPort) + ": " + Failure +
             "\n" + Log());
}

// The processes below Root (children, grandchildren, ...), by their parent ids in /proc.
static std::vector<pid_t> Descendants(pid_t Root) {
    // One pass over /proc records the children of each parent, and the walk below then needs no
    // further reads.
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Processes are the entries whose names are all digits. The others, such as "self", are
        // skipped, which also keeps stoi from failing.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the folder listing and this read, so a missing or empty file
        // is passed over.
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Starting after the last parenthesis leaves the state and then the parent id: "12 (a) b)
        // S 7" is read as state S and parent 7.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent) children[parent].push_back(pid_t(std::stoi(name)));
    }
    std::vector<pid_t> out;
    // Root is where the walk begins but is not part of the result. If 10 has the children 11 and
    // 12, and 12 has 13, then Descendants(10) gives 11, 12, 13.
    std::vector<pid_t> todo{Root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        for (const pid_t child : children[pid]) {
            out.push_back(child);
            todo.push_back(child);
        }
    }
    return out;
}

void RealServer::Stop() {
    if (FPid <= 0) return;
    // The session processes too, also those that left the server's group (vsftpd's do), so
    // that a stop is what a crash of the machine's server would be.
    for (const pid_t pid : Descendants(FPid))
        ::kill(pid, SIGKILL);
    // The whole group: the session processes the server forked too, and the watchdog.
    ::kill(-FPid, SIGKILL);
    int Status = 0;
    while (::waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {}
    FPid = -1;
    EndWatchdog();
}

void RealServer::EndWatchdog() {
    if (FWatchdogFd >= 0) ::close(std::exchange(FWatchdogFd, -1));
    if (FWatchdog <= 0) return;
    int Status = 0;
    while (::waitpid(FWatchdog, &Status, 0) < 0 && errno == EINTR) {}
    FWatchdog = -1;
}

// Creates the missing folders one by one, so that each new one can be given to the test user.
// Folders that exist keep their owner, and for pyftpdlib the root itself stays root's.
fs::path RealServer::PutFolder(const std::string& RelativePath) const {
    fs::path Path = FRoot;
    // relative_path drops a leading slash. Without that, appending "/a" to the root would replace
    // the root, since an absolute path wins in a join.
    for (const auto& Part : fs::path(RelativePath).relative_path()) {
        Path /= Part;
        if (!fs::exists(Path)) {
            fs::create_directory(Path);
            GiveTo(Path, FUid, FGid);
        }
    }
    return Path;
}

fs::path RealServer::PutFile(const std::string& RelativePath, std::string_view Content) const {
    fs::path Relative = fs::path(RelativePath).relative_path();
    // Parents are created first because opening a file for writing does not create folders. A
    // plain name such as "a.txt" has no parent and goes straight into the root.
    if (Relative.has_parent_path()) PutFolder(Relative.parent_path().string());
    fs::path Path = FRoot / Relative;
    // Existing content is replaced and the mode becomes 0644. The file belongs to root until the
    // next line gives it to the test user.
    WriteText(Path, std::string(Content));
    GiveTo(Path, FUid, FGid);
    return Path;
}

// MaxLines applies to each file separately, so the text can hold that many lines for every log
// listed.
std::string RealServer::Log(std::size_t MaxLines) const {
    std::string Text;
    for (const auto& File : FLogFiles)
        Text += "---- " + File.filename().string() + " ----\n" + TailOf(File, MaxLines);
    return Text;
}

// The standard fixes the output of mt19937 for a given seed, so the same Size and Seed give the
// same bytes on each run. A test can make the expected content again instead of keeping it.
std::string RandomBytes(std::size_t Size, std::uint32_t Seed) {
    std::mt19937 Random(Seed);
    std::string Bytes(Size, '\0');
    for (auto& B : Bytes)
        B = char(Random() & 0xFF);
    return Bytes;
}

// A file that cannot be opened gives the same empty string as an empty file, so a test that must
// tell them apart has to check that the file exists.
std::string ReadFileBytes(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return {};
    std::ostringstream Buffer;
    Buffer << In.rdbuf();
    return Buffer.str();
}

void WriteFileBytes(const fs::path& Path, std::string_view Bytes) {
    fs::create_directories(Path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the data has left its
    // buffer when the function returns.
    std::ofstream(Path, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
}

// Flattens a folder tree into a map, so that two trees can be compared with one equality check. A
// folder "a" holding "b.txt" with the text "x" gives "a" with "/" and "a/b.txt" with "x". Empty
// folders therefore count too, while the root itself is not listed.
std::map<std::string, std::string> TreeOf(const fs::path& Root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Root))
        out[fs::relative(e.path(), Root).string()] =
            e.is_directory() ? "/" : ReadFileBytes(e.path());
    return out;
}

} // namespace quillon::testservers
