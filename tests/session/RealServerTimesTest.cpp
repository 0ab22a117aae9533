// Modification times kept both ways against the real servers of tests/ftp/servers: a download
// takes the server's time on every server; an upload gives the server its time by MFMT where
// announced (proftpd, pure-ftpd, pyftpdlib), and vsftpd, which offers neither MFMT nor SITE
// UTIME, keeps the time of the upload with one line in the log.

#include "RealServers.h"

#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"
#include "session/FtpLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t Past = 1698912930;  // 2023-11-02 08:15:30 UTC
constexpr std::int64_t Older = 1577934245; // 2020-01-02 03:04:05 UTC

std::int64_t MTime(const fs::path& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 ? std::int64_t(st.st_mtim.tv_sec) : -1;
}

class RealServerTimes : public testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        try {
            Server = RealServer::Start(GetParam());
        } catch (const RealServerError& e) {
            FAIL() << e.what();
        }
        Work = Server->Root().parent_path() / "times-work";
        fs::create_directories(Work);
        Ftp.Settings.Host = Server->Host();
        Ftp.Settings.Port = Server->Port();
        Ftp.Settings.Username = Server->User();
        Ftp.Settings.Password = Server->Password();
        Ftp.Settings.SetPassive(true);
        Ftp.Settings.UseMLIS = true;
        Ftp.Settings.ReadTimeout = 30000;
        Ftp.OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            Transcript += (Direction == ldSent ? "> " : "< ") + Line + "\n";
        };
        Logger.LogLevel = logDebug;
        Logger.OnLog = [this](const void*, TLogLevel, const std::string& Text) {
            Lines.push_back(Text);
        };
        ASSERT_TRUE(Connection.Connect({}));
    }
    void TearDown() override {
        if (HasFailure() && Server)
            std::cout << "Client transcript:\n" << Transcript << Server->Log() << std::endl;
        // The client outlives the members its hooks write to; its goodbye must not reach them.
        Ftp.OnLogLine = nullptr;
        Logger.OnLog = nullptr;
    }
    bool Sent(const std::string& Prefix) const {
        return Transcript.find("> " + Prefix) != std::string::npos;
    }

    std::unique_ptr<RealServer> Server;
    fs::path Work;
    TIdFTP Ftp;
    int Owner = 0;
    TLogger Logger{&Owner};
    TFtpConnection Connection{&Ftp, &Logger};
    std::vector<std::string> Lines;
    std::string Transcript;
};

TEST_P(RealServerTimes, ADownloadTakesTheServersTime) {
    const fs::path remote = Server->PutFile("t/a.txt", "some data");
    ASSERT_TRUE(SetLocalModifiedTime(remote, Past));
    ASSERT_TRUE(Connection.GetFile("t/a.txt", (Work / "a.txt").string()));
    EXPECT_EQ(MTime(Work / "a.txt"), Past);
    const TFileState state = Connection.RemoteFileState("t/a.txt");
    EXPECT_TRUE(state.Exists);
    EXPECT_EQ(state.Size, 9);
    EXPECT_EQ(state.ModifiedUtc, Past);
}

TEST_P(RealServerTimes, AnUploadGivesTheServerItsTimeWhereTheServerCanTakeIt) {
    const bool mfmt = GetParam() != ServerKind::Vsftpd;
    EXPECT_EQ(Ftp.HasFeature("MFMT"), mfmt);
    for (const char* name : {"u1.txt", "u2.txt"}) {
        std::ofstream((Work / name).string()) << "upload " << name;
        ASSERT_TRUE(SetLocalModifiedTime((Work / name).string(), Past));
        ASSERT_TRUE(Connection.PutFile((Work / name).string(), name));
    }
    const std::string told =
        "The server does not set modification times: uploaded files keep the time of the upload";
    if (mfmt) {
        EXPECT_EQ(MTime(Server->Root() / "u1.txt"), Past);
        EXPECT_EQ(MTime(Server->Root() / "u2.txt"), Past);
        EXPECT_TRUE(Sent("MFMT 20231102081530 u1.txt"));
        EXPECT_EQ(std::count(Lines.begin(), Lines.end(), told), 0);
    } else {
        EXPECT_NE(MTime(Server->Root() / "u1.txt"), Past);
        // Probed once, refused, not asked again; said once.
        EXPECT_TRUE(Sent("SITE UTIME 20231102081530 u1.txt"));
        EXPECT_FALSE(Sent("SITE UTIME 20231102081530 u2.txt"));
        EXPECT_EQ(std::count(Lines.begin(), Lines.end(), told), 1);
    }
}

// The form SetModifiedTime sends where MFMT is not announced, on the one server here that has
// SITE UTIME (proftpd would need mod_site_misc, which the test setup does not load).
TEST_P(RealServerTimes, SiteUtimeSetsTheTimeWhereTheServerOffersIt) {
    const fs::path remote = Server->PutFile("s.txt", "x");
    const int code = Ftp.SendCommand("SITE UTIME 20200102030405 s.txt");
    if (GetParam() == ServerKind::PureFtpd) {
        EXPECT_LT(code, 300);
        EXPECT_EQ(MTime(remote), Older);
    } else {
        EXPECT_GE(code, 500);
        EXPECT_NE(MTime(remote), Older);
    }
}

// "Overwrite if the source is newer" both ways: the times compared are the server's in UTC,
// whatever its listings show.
TEST_P(RealServerTimes, NewerMovesOnlyTheNewerSide) {
    const fs::path remote = Server->PutFile("n/a.txt", "remote copy");
    ASSERT_TRUE(SetLocalModifiedTime(remote, Past));
    const std::string local = (Work / "a.txt").string();
    std::ofstream(local) << "local";
    ASSERT_TRUE(SetLocalModifiedTime(local, Older));
    Connection.DownloadExists = TExistingAction::Newer;
    Connection.UploadExists = TExistingAction::Newer;
    ASSERT_TRUE(Connection.GetFile("n/a.txt", local));
    EXPECT_EQ(ReadFileBytes(local), "remote copy");
    EXPECT_EQ(MTime(local), Past);
    EXPECT_EQ(Connection.LastExisting(), TExistingOutcome::Transfer);

    // The same time both sides: neither way moves anything.
    ASSERT_TRUE(Connection.PutFile(local, "n/a.txt"));
    EXPECT_EQ(Connection.LastExisting(), TExistingOutcome::Skip);
    ASSERT_TRUE(Connection.GetFile("n/a.txt", local));
    EXPECT_EQ(Connection.LastExisting(), TExistingOutcome::Skip);

    std::ofstream(local) << "newer local";
    ASSERT_TRUE(SetLocalModifiedTime(local, Past + 60));
    ASSERT_TRUE(Connection.PutFile(local, "n/a.txt"));
    EXPECT_EQ(Connection.LastExisting(), TExistingOutcome::Transfer);
    EXPECT_EQ(ReadFileBytes(remote), "newer local");
}

INSTANTIATE_TEST_SUITE_P(AllServers, RealServerTimes, testing::ValuesIn(AllServerKinds()),
                         [](const auto& Info) { return ServerName(Info.param); });

} // namespace
