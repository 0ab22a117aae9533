// quillon-cli --continue against the real servers of tests/ftp/servers: downloads go on from
// part files an earlier run left, uploads from truncated remote files, one at a time and on
// several connections, and end byte for byte identical; a part file that does not belong to the
// remote file is caught by the check afterwards.

#include "RealServerCli.h"
#include "RealServers.h"

#include "ftp/IdFTP.h"
#include "ftp/IdZLibCompressor.h"
#include "session/FtpConnection.h"
#include "session/FtpLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/wait.h>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& Path, const std::string& Bytes) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Bytes;
}

class RealServerResume : public testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        try {
            Server = RealServer::Start(GetParam());
        } catch (const RealServerError& e) {
            FAIL() << e.what();
        }
        Work = Server->Root().parent_path() / "resume-work";
        fs::create_directories(Work);
    }

    void TearDown() override {
        if (HasFailure() && Server)
            std::cout << "Client log:\n" << Log << "Server log:\n" << Server->Log() << std::endl;
    }

    CliRun Run(const std::string& Args) {
        CliRun r = RunCliAgainst(*Server, Work, "--log-level info", Args);
        Log += "$ quillon-cli " + Args + "\n" + r.Out + r.Err;
        return r;
    }

    std::unique_ptr<RealServer> Server;
    fs::path Work;
    std::string Log;
};

TEST_P(RealServerResume, DownloadsGoOnFromTheirPartFiles) {
    const std::string one = RandomBytes(300 * 1024 + 7, 11);
    const std::string two = RandomBytes(200 * 1024 + 3, 12);
    const std::string three = RandomBytes(100 * 1024, 13);
    Server->PutFile("one.bin", one);
    Server->PutFile("set/two.bin", two);
    Server->PutFile("set/three.bin", three);

    WriteFile(Work / "one.bin.quillon-part", one.substr(0, 123 * 1024 + 5));
    CliRun r = Run("get one.bin --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(ReadFileBytes(Work / "one.bin") == one);
    EXPECT_FALSE(fs::exists(Work / "one.bin.quillon-part"));
    EXPECT_NE(r.Err.find("Resuming \"one.bin\" at byte " + std::to_string(123 * 1024 + 5)),
              std::string::npos)
        << r.Err;

    WriteFile(Work / "dl/set/two.bin.quillon-part", two.substr(0, 1));
    WriteFile(Work / "dl/set/three.bin.quillon-part", three.substr(0, three.size() - 1));
    r = Run("download set --to dl --continue --parallel 2");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(ReadFileBytes(Work / "dl/set/two.bin") == two);
    EXPECT_TRUE(ReadFileBytes(Work / "dl/set/three.bin") == three);
    EXPECT_FALSE(fs::exists(Work / "dl/set/two.bin.quillon-part"));
    EXPECT_FALSE(fs::exists(Work / "dl/set/three.bin.quillon-part"));
    // Each connection of the batch resumes.
    EXPECT_NE(r.Err.find("Resuming \"/set/two.bin\" at byte 1"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Resuming \"/set/three.bin\" at byte " + std::to_string(three.size() - 1)),
              std::string::npos)
        << r.Err;

    // A part file longer than the remote file is no beginning of it: fetched from the start.
    WriteFile(Work / "long.bin.quillon-part", one + "more");
    r = Run("get one.bin long.bin --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(ReadFileBytes(Work / "long.bin") == one);

    // Other bytes: the digest check afterwards fails the download, where the server has one.
    if (Server->OffersDigests()) {
        std::string wrong = one.substr(0, 1000);
        wrong[500] = char(~wrong[500]);
        WriteFile(Work / "bad.bin.quillon-part", wrong);
        r = Run("get one.bin bad.bin --continue");
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find("verification FAILED"), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(Work / "bad.bin"));
        EXPECT_FALSE(fs::exists(Work / "bad.bin.quillon-part"));
    }
}

// The data connection cut under a download: the session goes on from what arrived, on a new
// connection when the server's reply does not come or calls it a broken transfer, else on the
// next attempt. Where the server offers MODE Z, compressed too.
TEST_P(RealServerResume, ADownloadCutShortGoesOnFromWhatArrived) {
    const std::string big = RandomBytes(24 << 20, 31);
    Server->PutFile("big.bin", big);
    for (const bool compressed : {false, true}) {
        if (compressed && GetParam() != ServerKind::Proftpd) continue;
        SCOPED_TRACE(compressed ? "MODE Z" : "stream");
        TIdFTP ftp;
        ftp.Settings.Host = Server->Host();
        ftp.Settings.Port = Server->Port();
        ftp.Settings.Username = Server->User();
        ftp.Settings.Password = Server->Password();
        ftp.Settings.SetPassive(true);
        if (compressed) AttachCompressor(ftp);
        // A cut that the server does not notice ends by this timeout.
        ftp.Settings.ReadTimeout = 2000;
        ftp.OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            Log += (Direction == ldSent ? "> " : "< ") + Line + "\n";
        };
        bool cut = false;
        ftp.OnWork = [&](TIdFTP& Client, TIdWorkMode, std::int64_t Count) {
            if (!cut && Count > 0 && Client.DataChannel()) {
                cut = true;
                Client.DataChannel()->Abort();
            }
        };
        int owner = 0;
        TLogger logger(&owner);
        logger.LogLevel = logDebug;
        std::vector<std::string> lines;
        logger.OnLog = [&](const void*, TLogLevel, const std::string& Text) {
            lines.push_back(Text);
            Log += Text + "\n";
        };
        TFtpConnection connection(&ftp, &logger);
        connection.SetContinue(true);
        connection.ReconnectDelay = std::chrono::milliseconds(0);
        ASSERT_TRUE(connection.Connect({}));
        if (compressed) {
            ftp.SetTransferMode(dmDeflate);
            ASSERT_TRUE(ftp.CompressionActive());
        }
        const std::string local = (Work / "big.bin").string();
        fs::remove(local);
        if (!connection.GetFile("big.bin", local)) {
            EXPECT_TRUE(fs::exists(PartFileName(local))) << "what arrived is kept";
            ASSERT_TRUE(connection.GetFile("big.bin", local));
        }
        EXPECT_TRUE(cut);
        EXPECT_TRUE(ReadFileBytes(local) == big);
        EXPECT_FALSE(fs::exists(PartFileName(local)));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& Line) {
            return Line.rfind("Resuming \"big.bin\" at byte ", 0) == 0;
        }));
        EXPECT_EQ(ftp.CompressionActive(), compressed);
        connection.Disconnect();
    }
}

TEST_P(RealServerResume, UploadsGoOnFromTheRemoteSize) {
    const std::string one = RandomBytes(300 * 1024 + 7, 21);
    const std::string two = RandomBytes(200 * 1024 + 3, 22);
    const std::string three = RandomBytes(100 * 1024, 23);
    WriteFile(Work / "one.bin", one);
    WriteFile(Work / "set/two.bin", two);
    WriteFile(Work / "set/three.bin", three);
    Server->PutFile("one.bin", one.substr(0, 77 * 1024 + 1));
    Server->PutFile("set/two.bin", two.substr(0, 4096));

    CliRun r = Run("put one.bin --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(ReadFileBytes(Server->Root() / "one.bin") == one);
    EXPECT_NE(r.Err.find("Resuming upload of \"one.bin\" at byte " + std::to_string(77 * 1024 + 1)),
              std::string::npos)
        << r.Err;

    r = Run("upload set --continue --parallel 2");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(ReadFileBytes(Server->Root() / "set/two.bin") == two);
    EXPECT_TRUE(ReadFileBytes(Server->Root() / "set/three.bin") == three);

    // Complete already: nothing is sent.
    r = Run("put one.bin --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("is complete on the server: nothing to send"), std::string::npos) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerResume, testing::ValuesIn(AllServerKinds()),
                         [](const auto& Info) { return ServerName(Info.param); });

} // namespace
