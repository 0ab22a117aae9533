// Parallel batches against the real servers of tests/ftp/servers: a tree of 500 small files
// uploaded and downloaded again on four connections, and a server that takes only two sessions.

#include "RealServers.h"

#include "ftp/IdFTP.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpConnection.h"
#include "session/FtpLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

// One server to run against. PrintTo and ParamName show only the server, so a suite may list each
// kind just once or its test names would clash.
struct Param {
    ServerKind Kind;
    int MaxSessions; // 0: the server's usual limit
};

void PrintTo(const Param& P, std::ostream* Out) {
    *Out << ServerName(P.Kind);
}

std::string ParamName(const testing::TestParamInfo<Param>& Info) {
    return ServerName(Info.param.Kind);
}

// Sizes instead of contents, for readable failure messages.
std::map<std::string, std::size_t> Sizes(const std::map<std::string, std::string>& Tree) {
    // A folder counts as 0, and so does an empty file. Sizes alone therefore cannot prove two
    // trees equal; the tests also compare the full contents.
    std::map<std::string, std::size_t> out;
    for (const auto& [path, content] : Tree)
        out[path] = content == "/" ? 0 : content.size();
    return out;
}

// Starts a server for each test, opens the first session and hands it to both the uploader and the
// downloader, which add further connections during a batch. Everything logged is kept: Lines for
// checks by level, Log for the printout after a failure.
class RealServerParallel : public testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        ServerOptions options;
        options.MaxSessions = GetParam().MaxSessions;
        try {
            Server = RealServer::Start(GetParam().Kind, options);
        } catch (const RealServerError& e) {
            // FAIL leaves SetUp and the test body is skipped, but TearDown still runs. That is why
            // TearDown checks Connection and Server for null.
            FAIL() << e.what();
        }
        // Beside the server's root, not inside it, so that local files never show up in the tree
        // the server holds.
        Work = Server->Root().parent_path() / "session-work";
        fs::create_directories(Work);

        Ftp.Settings.Host = Server->Host();
        Ftp.Settings.Port = Server->Port();
        Ftp.Settings.Username = Server->User();
        Ftp.Settings.Password = Server->Password();
        Ftp.Settings.UseMLIS = true;
        Ftp.Settings.ReadTimeout = 30000;
        Ftp.Settings.SetPassive(true);
        Ftp.Settings.SetUseExtensionDataPort(true);
        Ftp.OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            // LogMutex guards Log, which this handler and the logger's both append to.
            std::lock_guard lock(LogMutex);
            Log += (Direction == ldSent ? "> " : "< ") + Line + "\n";
        };
        Logger.LogLevel = logDebug;
        Logger.OnLog = [this](const void*, TLogLevel Level, const std::string& Text) {
            Lines.push_back({Level, Text});
            std::lock_guard lock(LogMutex);
            Log += Text + "\n";
        };
        Connection = std::make_shared<TFtpConnection>(&Ftp, &Logger);
        ASSERT_TRUE(Connection->Connect("/"));
        // The casts give both objects one common pointer type, which the braced list needs.
        for (auto* t : {static_cast<TFtpParallelTransporter*>(&Uploader),
                        static_cast<TFtpParallelTransporter*>(&Downloader)}) {
            t->SetConnection(Connection);
            // Both batches report to the same indicator. It reads 500 after the upload and 500
            // again after the download, so each batch counts from zero.
            t->SetFilesProgress(Files);
            // Four is an upper limit that includes the first connection; a server may grant fewer.
            t->SetParallelTransfers(4);
        }
    }

    void TearDown() override {
        // Disconnecting comes before the printout, so lines logged while closing are still shown.
        if (Connection) Connection->Disconnect();
        if (HasFailure() && Server)
            std::cout << "Session log:\n" << Log << "Server log:\n" << Server->Log() << std::endl;
    }

    // Files "d<k>/f<i>.txt" of a few dozen to a few hundred bytes, spread over Folders folders.
    void MakeTree(const fs::path& Root, int Count, int Folders) {
        // For i = 7 and five folders this writes d2/f7.txt with 20 + 259 = 279 bytes from seed 8.
        // Sizes run from 20 to 319, so no file is empty, and a seed per file helps to reveal
        // contents that ended up under the wrong name.
        for (int i = 0; i < Count; ++i)
            WriteFileBytes(Root / ("d" + std::to_string(i % Folders)) /
                               ("f" + std::to_string(i) + ".txt"),
                           RandomBytes(std::size_t(20 + (i * 37) % 300), std::uint32_t(i + 1)));
    }

    std::vector<std::string> LinesAt(TLogLevel Level) const {
        std::vector<std::string> out;
        for (const auto& [level, text] : Lines)
            if (level == Level) out.push_back(text);
        return out;
    }

    // Declared first and so destroyed last: the server outlives the client objects below.
    std::unique_ptr<RealServer> Server;
    fs::path Work;
    std::mutex LogMutex;
    std::string Log;
    int Owner = 0;
    // Only the address of Owner is handed over here; its value plays no part.
    TLogger Logger{&Owner};
    std::vector<std::pair<TLogLevel, std::string>> Lines;
    TIdFTP Ftp;
    // Declared after Ftp and Logger because it is given their addresses; members are destroyed in
    // reverse order, so the fixture lets go of it first.
    std::shared_ptr<TFtpConnection> Connection;
    std::shared_ptr<TProgressIndicator> Files = std::make_shared<TProgressIndicator>();
    TFtpFileUploader Uploader;
    TFtpFileDownloader Downloader;
};

// Adds nothing to the fixture. A separate class gives this test its own suite name and with it its
// own list of servers.
class FourConnections : public RealServerParallel {};

TEST_P(FourConnections, MoveATreeOf500FilesBothWaysIdentically) {
    // 100 files in each of the five folders.
    MakeTree(Work / "src/tree", 500, 5);
    const auto source = TreeOf(Work / "src/tree");

    ASSERT_TRUE(Uploader.Upload({(Work / "src/tree").string()}));
    EXPECT_EQ(Uploader.GetConnectionsUsed(), 4);
    EXPECT_EQ(Files->GetPosition(), 500);
    // Read from the server's disk, not through the client, so a fault in listing or downloading
    // cannot hide one in the upload.
    const auto uploaded = TreeOf(Server->Root() / "tree");
    EXPECT_EQ(Sizes(uploaded), Sizes(source));
    // EXPECT_TRUE on the comparison keeps the contents of 500 files out of a failure message; the
    // sizes above show where the trees differ.
    EXPECT_TRUE(uploaded == source);

    TFtpFileCollector collector(Connection.get(), &Logger);
    collector.Collect({"tree"}, {});
    // Stops here if the listing is incomplete, since the download takes its files from this
    // collector.
    ASSERT_EQ(collector.GetFiles().size(), 500u);
    fs::create_directories(Work / "dl");
    Downloader.SetLocalDirectory((Work / "dl").string());
    ASSERT_TRUE(Downloader.Download(collector));
    EXPECT_EQ(Downloader.GetConnectionsUsed(), 4);
    EXPECT_EQ(Files->GetPosition(), 500);
    const auto downloaded = TreeOf(Work / "dl/tree");
    EXPECT_EQ(Sizes(downloaded), Sizes(source));
    EXPECT_TRUE(downloaded == source);

    // A batch that has to make do with fewer connections logs a warning, so an empty list also
    // shows that none was refused.
    EXPECT_TRUE(LinesAt(logWarn).empty()) << testing::PrintToString(LinesAt(logWarn));
    EXPECT_TRUE(LinesAt(logError).empty()) << testing::PrintToString(LinesAt(logError));
    // The first connection is still in order for what comes after the batch.
    EXPECT_EQ(Connection->GetWorkingDirectory(), "/");
}

INSTANTIATE_TEST_SUITE_P(Servers, FourConnections,
                         testing::Values(Param{ServerKind::Vsftpd, 0},
                                         Param{ServerKind::Proftpd, 0},
                                         Param{ServerKind::PureFtpd, 0},
                                         Param{ServerKind::Pyftpdlib, 0}),
                         ParamName);

class TwoSessionsAllowed : public RealServerParallel {};

// vsftpd and pure-ftpd greet the third session with 421.
TEST_P(TwoSessionsAllowed, TheBatchGoesOnWithTwoConnectionsAndOneWarning) {
    // Written straight into the server's folder, so the download is the only transfer in this
    // test.
    MakeTree(Server->Root() / "tree", 40, 2);
    const auto source = TreeOf(Server->Root() / "tree");
    // Collecting uses the first connection, which stays open and takes one of the two sessions.
    TFtpFileCollector collector(Connection.get(), &Logger);
    collector.Collect({"tree"}, {});
    fs::create_directories(Work / "dl");
    Downloader.SetLocalDirectory((Work / "dl").string());

    ASSERT_TRUE(Downloader.Download(collector));
    // Four were asked for; the first connection and one more are what the limit leaves.
    EXPECT_EQ(Downloader.GetConnectionsUsed(), 2);
    EXPECT_TRUE(TreeOf(Work / "dl/tree") == source);
    const auto warnings = LinesAt(logWarn);
    // Exactly one warning for the whole batch, although two of the four connections could not be
    // had.
    ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("accepts no more connections"), std::string::npos) << warnings[0];
    EXPECT_TRUE(LinesAt(logError).empty()) << testing::PrintToString(LinesAt(logError));
}

INSTANTIATE_TEST_SUITE_P(Servers, TwoSessionsAllowed,
                         testing::Values(Param{ServerKind::Vsftpd, 2},
                                         Param{ServerKind::PureFtpd, 2}),
                         ParamName);

} // namespace
