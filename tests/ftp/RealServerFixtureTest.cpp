// Checks the real-server fixture itself with curl as the peer client, so that a failure of the
// client's own tests can be told apart from a server that is set up wrong.

#include "RealServers.h"
#include "platform/ScratchDirs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillon::testservers;

namespace {

// Moves files through each real server with curl, or with lftp where TLS is used, and compares
// them byte for byte with what lies under the server's root. Both programs run through a shell,
// and their exit status and mixed output come back in a CurlResult, which the tests check before
// they look at files. Further tests fork a process that starts a server, kill it, and wait until
// its port, its child processes and its folder are gone. The last one checks the error raised when
// the servers are not installed.
struct CurlResult {
    // Stays -1 when the command could not be started, so a test for 0 fails then too.
    int Status = -1;
    std::string Output;
};

// Runs one transfer or listing and waits for it to end. Arguments go through the shell unquoted,
// so they must not contain blanks or special characters beyond those meant for it.
CurlResult Curl(const RealServer& Server, bool Passive, const std::string& Arguments) {
    std::string Command =
        "curl -sS --max-time 60 " + std::string(Passive ? "--ftp-pasv" : "--ftp-port 127.0.0.1") +
        " --user " + Server.User() + ":" + Server.Password() + " " + Arguments + " 2>&1";
    CurlResult Result;
    // Closes the pipe if appending to the output throws.
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(::popen(Command.c_str(), "r"), ::pclose);
    if (!Pipe) return Result;
    std::array<char, 4096> Buffer;
    // fread returns 0 at the end of the output, which ends the loop.
    while (std::size_t N = std::fread(Buffer.data(), 1, Buffer.size(), Pipe.get()))
        Result.Output.append(Buffer.data(), N);
    // release() hands the pipe over, so it is closed once and the status is not lost. It is a wait
    // status: 0 means success, while exit code 7 would show as 1792.
    Result.Status = ::pclose(Pipe.release());
    return Result;
}

std::string Url(const RealServer& Server, const std::string& Path) {
    return "ftp://127.0.0.1:" + std::to_string(Server.Port()) + "/" + Path;
}

struct Param {
    ServerKind Kind;
    bool Passive;
};

void PrintTo(const Param& P, std::ostream* Out) {
    *Out << ServerName(P.Kind) << (P.Passive ? " passive" : " active");
}

// Test names allow no blanks, so the words are joined, unlike in PrintTo.
std::string ParamName(const testing::TestParamInfo<Param>& Info) {
    return ServerName(Info.param.Kind) + (Info.param.Passive ? "Passive" : "Active");
}

// Gives each server two entries in a row, passive first.
std::vector<Param> AllParams() {
    std::vector<Param> Params;
    for (auto Kind : AllServerKinds())
        for (bool Passive : {true, false})
            Params.push_back({Kind, Passive});
    return Params;
}

class RealServerFixture : public testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        try {
            Server = RealServer::Start(GetParam().Kind);
        } catch (const RealServerError& E) {
            // A fatal failure in SetUp keeps the test body from running with a null Server.
            FAIL() << E.what();
        }
    }

    std::unique_ptr<RealServer> Server;
};

TEST_P(RealServerFixture, ServesItsRootToTheTestUserThroughAPeerClient) {
    const bool Passive = GetParam().Passive;
    const std::string Content = RandomBytes(300000, 7);
    Server->PutFile("sub/served.bin", Content);

    // The slash at the end makes curl list the folder; without it curl would try to fetch a file
    // named sub.
    CurlResult Listing = Curl(*Server, Passive, "--list-only " + Url(*Server, "sub/"));
    ASSERT_EQ(Listing.Status, 0) << Listing.Output << Server->Log();
    EXPECT_NE(Listing.Output.find("served.bin"), std::string::npos) << Listing.Output;

    // Next to the served root, not in it, so the download cannot overwrite or join the served
    // files.
    const std::string Local = Server->Root().parent_path() / "downloaded.bin";
    CurlResult Download =
        Curl(*Server, Passive, "-o " + Local + " " + Url(*Server, "sub/served.bin"));
    ASSERT_EQ(Download.Status, 0) << Download.Output << Server->Log();
    EXPECT_TRUE(ReadFileBytes(Local) == Content);

    // Sends back the copy just downloaded, so the bytes make the full round trip.
    CurlResult Upload = Curl(*Server, Passive, "-T " + Local + " " + Url(*Server, "uploaded.bin"));
    ASSERT_EQ(Upload.Status, 0) << Upload.Output << Server->Log();
    EXPECT_TRUE(ReadFileBytes(Server->Root() / "uploaded.bin") == Content);
}

INSTANTIATE_TEST_SUITE_P(AllServers, RealServerFixture, testing::ValuesIn(AllParams()), ParamName);

// lftp, because curl 7.88 cannot do active mode over TLS and stalls on pyftpdlib's TLS.
CurlResult Lftp(const RealServer& Server, bool Passive, const std::string& Commands) {
    // The script is put between single quotes for the shell, so neither the paths nor Commands may
    // contain a single quote. The server's own certificate serves as the trusted authority, which
    // lets lftp verify it.
    std::string Script = "set ssl:ca-file " + Server.Certificate().string() +
                         "; set ftp:ssl-force true; set ftp:ssl-protect-data true" +
                         // proftpd's MODE Z uploads crawl (its own fault).
                         "; set ftp:use-mode-z false" +
                         "; set net:max-retries 1; set net:timeout 30; set ftp:passive-mode " +
                         (Passive ? "on" : "off") + "; open -u " + Server.User() + "," +
                         Server.Password() + " -p " + std::to_string(Server.Port()) +
                         " 127.0.0.1; " + Commands;
    CurlResult Result;
    // Input comes from /dev/null, so lftp cannot wait for something typed at the test's terminal.
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(
        ::popen(("lftp -c '" + Script + "' 2>&1 </dev/null").c_str(), "r"), ::pclose);
    if (!Pipe) return Result;
    std::array<char, 4096> Buffer;
    while (std::size_t N = std::fread(Buffer.data(), 1, Buffer.size(), Pipe.get()))
        Result.Output.append(Buffer.data(), N);
    // Closed by hand for the status, as in Curl.
    Result.Status = ::pclose(Pipe.release());
    return Result;
}

// Has no SetUp: the test starts the server itself, because it needs options with TLS switched on.
class RealServerTlsFixture : public testing::TestWithParam<Param> {};

// TLS on control and data connections, with the data connection resuming the control
// connection's session as vsftpd and proftpd demand.
TEST_P(RealServerTlsFixture, OffersExplicitTlsWithItsOwnCertificate) {
    std::unique_ptr<RealServer> Server;
    ServerOptions Options;
    Options.Tls = true;
    try {
        Server = RealServer::Start(GetParam().Kind, Options);
    } catch (const RealServerError& E) {
        FAIL() << E.what();
    }
    const std::string Content = RandomBytes(200000, 8);
    const std::string Local = Server->Root().parent_path() / "local.bin";
    Server->PutFile("seed.bin", Content);
    // The upload reads the file that the download has just written, so the order of the two
    // commands matters.
    CurlResult Run = Lftp(*Server, GetParam().Passive,
                          "get seed.bin -o " + Local + "; put " + Local + " -o up.bin");
    ASSERT_EQ(Run.Status, 0) << Run.Output << Server->Log();
    EXPECT_TRUE(ReadFileBytes(Local) == Content);
    EXPECT_TRUE(ReadFileBytes(Server->Root() / "up.bin") == Content);
}

INSTANTIATE_TEST_SUITE_P(AllServers, RealServerTlsFixture, testing::ValuesIn(AllParams()),
                         ParamName);

// Tells whether something listens on the port of 127.0.0.1. Nothing is sent; the connection is
// closed at once.
bool Accepts(int Port) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return false;
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    // Port and address must be in network byte order.
    Addr.sin_port = htons(uint16_t(Port));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Ok = ::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
    ::close(Fd);
    return Ok;
}

// Neither gone nor a zombie (one the machine's init has not reaped yet).
bool Runs(pid_t Pid) {
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    // No stat file to read means that the process is gone.
    if (!std::getline(Stat, Line)) return false;
    // The program's name stands in parentheses and may itself contain one, so the last one is
    // searched for: in "12 (a) b) S 1" the state is S.
    const auto Close = Line.rfind(')');
    // The state letter comes one blank after the parenthesis, hence the + 2, and the length is
    // checked before it is read.
    return Close != std::string::npos && Close + 2 < Line.size() && Line[Close + 2] != 'Z';
}

// Tries the condition at once and then about every 10 ms for up to 30 seconds. The time is checked
// only after a failed try, so a condition that already holds never times out.
bool WaitFor(const std::function<bool()>& Condition) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > Deadline) return false;
        ::poll(nullptr, 0, 10);
    }
    return true;
}

// A forked copy of this test process that starts a server, reports its port and folder, and
// waits to be killed (and dies with this process should it go first).
class ServerStartingChild {
  public:
    // Returns once the child has reported or its pipe has ended. It does not throw when the start
    // fails; callers check that Port() is above 0 and find the reason in Report().
    explicit ServerStartingChild(ServerKind Kind) {
        int Report[2];
        // Leaves the port at 0 and no child to kill.
        if (::pipe(Report) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(Report[0]);
            std::string Line;
            try {
                auto Server = RealServer::Start(Kind);
                Line = std::to_string(Server->Port()) + " " +
                       Server->Root().parent_path().string() + "\n";
                (void)!::write(Report[1], Line.data(), Line.size());
                // Never leaves this scope, so the server's destructor does not run: the kill finds
                // the server and its folder just as a crash would.
                while (true)
                    ::pause();
            } catch (const std::exception& E) {
                // Goes through the same pipe. It does not begin with a number, so the parent reads
                // port 0 from it.
                Line = std::string("failed: ") + E.what() + "\n";
            }
            (void)!::write(Report[1], Line.data(), Line.size());
            ::_exit(1);
        }
        ::close(Report[1]);
        char Buffer[4096];
        ssize_t N;
        // Reads until the line is complete, since it may arrive in pieces. The parent has closed
        // its own writing end, so read can return 0 once no other process holds that end; an
        // interrupted read is repeated.
        while (FReport.find('\n') == std::string::npos &&
               ((N = ::read(Report[0], Buffer, sizeof Buffer)) > 0 || (N < 0 && errno == EINTR)))
            if (N > 0) FReport.append(Buffer, std::size_t(N));
        ::close(Report[0]);
        // "2121 /tmp/x" gives port 2121 and folder /tmp/x. The folder is read up to the first
        // blank, so its path must have none.
        std::istringstream(FReport) >> FPort >> FDir;
    }
    ~ServerStartingChild() { Kill(); }
    // Two copies would both kill and wait for the same process.
    ServerStartingChild(const ServerStartingChild&) = delete;
    ServerStartingChild& operator=(const ServerStartingChild&) = delete;

    // Can be called again without effect, as the destructor does after a test has called it.
    // Port() and Dir() keep their values.
    void Kill() {
        // Passing 0 or -1 on to kill would signal a whole group of processes, this one among them.
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        // Collects the dead child, which would otherwise remain as a zombie.
        while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {}
        FPid = -1;
    }
    pid_t Pid() const { return FPid; }
    int Port() const { return FPort; }
    const std::string& Dir() const { return FDir; }
    const std::string& Report() const { return FReport; }

  private:
    pid_t FPid = -1;
    std::string FReport;
    int FPort = 0;
    std::string FDir;
};

// The processes whose parent is Parent.
std::vector<pid_t> ChildrenOf(pid_t Parent) {
    std::vector<pid_t> Children;
    for (const auto& Entry : std::filesystem::directory_iterator("/proc")) {
        const std::string Name = Entry.path().filename().string();
        // Only the folders in /proc with a number for a name are processes.
        if (Name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream Stat(Entry.path() / "stat");
        std::string Line;
        std::getline(Stat, Line);
        const auto Close = Line.rfind(')');
        // A process that ended since the folder was read gives an empty line and is passed over.
        if (Close == std::string::npos) continue;
        // After the name come the state and the parent's number, as in " S 4711".
        std::istringstream Rest(Line.substr(Close + 1));
        char State = 0;
        pid_t Of = 0;
        if (Rest >> State >> Of && Of == Parent) Children.push_back(pid_t(std::stol(Name)));
    }
    return Children;
}

class RealServerOfADeadTest : public testing::TestWithParam<ServerKind> {};

// A test process that dies (a crash, a sanitizer's abort, ctest's timeout) takes its server
// along, and the next test removes the folder it left.
TEST_P(RealServerOfADeadTest, EndsWithItsTestProcessAndItsFolderIsSweptAway) {
    ServerStartingChild Test(GetParam());
    ASSERT_GT(Test.Port(), 0) << Test.Report();
    // What the dead test leaves: the processes it started (the server, its watchdog), the
    // folder the server runs in.
    const std::vector<pid_t> Children = ChildrenOf(Test.Pid());
    ASSERT_FALSE(Children.empty()) << "the server runs as a child of the test";
    ASSERT_TRUE(Accepts(Test.Port()));
    ASSERT_TRUE(std::filesystem::exists(Test.Dir()));

    Test.Kill();
    // The server ends some time after its test process, not together with it, so this waits
    // instead of checking once.
    EXPECT_TRUE(WaitFor([&] { return !Accepts(Test.Port()); }))
        << "port " << Test.Port() << " still open";
    for (const pid_t Pid : Children)
        EXPECT_TRUE(WaitFor([&] { return !Runs(Pid); })) << "process " << Pid << " still runs";
    // Called here in place of the next test; by now the folder's owner is dead.
    quillon::testdirs::SweepScratchDirs();
    EXPECT_FALSE(std::filesystem::exists(Test.Dir())) << Test.Dir();
}

INSTANTIATE_TEST_SUITE_P(AllServers, RealServerOfADeadTest, testing::ValuesIn(AllServerKinds()),
                         [](const testing::TestParamInfo<ServerKind>& Info) {
                             return ServerName(Info.param);
                         });

TEST(RealServerStart, FailsWithTheReasonWhenTheServersAreNotInstalled) {
    const char* Old = std::getenv("QUILLON_TEST_SERVERS_DIR");
    // Copied because setenv may invalidate the pointer from getenv; from here on Old only tells
    // whether the variable was set.
    std::string Saved = Old ? Old : "";
    ::setenv("QUILLON_TEST_SERVERS_DIR", "/nonexistent/quillon-test-servers", 1);
    try {
        RealServer::Start(ServerKind::Vsftpd);
        ADD_FAILURE() << "started without the server installed";
    } catch (const RealServerError& E) {
        // The message has to name the script that installs the servers.
        EXPECT_NE(std::string(E.what()).find("install.sh"), std::string::npos) << E.what();
    }
    // Later tests in this process need the old setting back. A variable that was not set is
    // removed again, as an empty one is not the same.
    if (Old)
        ::setenv("QUILLON_TEST_SERVERS_DIR", Saved.c_str(), 1);
    else
        ::unsetenv("QUILLON_TEST_SERVERS_DIR");
}

} // namespace
