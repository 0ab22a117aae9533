// The batch objects and quillon-cli end to end against real servers (vsftpd, proftpd, pure-ftpd,
// pyftpdlib) started on 127.0.0.1 by the fixture: a tree of folders and files is uploaded,
// listed, downloaded into a new folder and compared byte for byte, then deleted, in passive and
// active mode.

#include "RealServerCli.h"
#include "RealServers.h"

#include "ftp/IdFTP.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpConnection.h"
#include "session/FtpLogger.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

struct Param {
    ServerKind Kind;
    bool Passive;
};

void PrintTo(const Param& P, std::ostream* Out) {
    *Out << ServerName(P.Kind) << (P.Passive ? " passive" : " active");
}

std::string ParamName(const testing::TestParamInfo<Param>& Info) {
    return ServerName(Info.param.Kind) + (Info.param.Passive ? "Passive" : "Active");
}

std::vector<Param> AllParams() {
    std::vector<Param> out;
    for (auto kind : AllServerKinds())
        for (bool passive : {true, false})
            out.push_back({kind, passive});
    return out;
}

void WriteFile(const fs::path& Path, const std::string& Bytes) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// Relative path -> content ("/" for a folder) of everything below Root.
std::map<std::string, std::string> Tree(const fs::path& Root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Root)) {
        const std::string rel = fs::relative(e.path(), Root).string();
        out[rel] = e.is_directory() ? "/" : ReadFileBytes(e.path());
    }
    return out;
}

// Sizes instead of contents, for readable failure messages.
std::map<std::string, std::size_t> Sizes(const std::map<std::string, std::string>& Tree) {
    std::map<std::string, std::size_t> out;
    for (const auto& [path, content] : Tree)
        out[path] = content == "/" ? 0 : content.size();
    return out;
}

class RealServerBatch : public testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        try {
            Server = RealServer::Start(GetParam().Kind);
        } catch (const RealServerError& e) {
            FAIL() << e.what();
        }
        Work = Server->Root().parent_path() / "session-work";
        fs::create_directories(Work);
        // Binary data of awkward sizes, an empty file, a name with a blank, three levels.
        WriteFile(Work / "src/tree/a.bin", RandomBytes(300 * 1024 + 7, 1));
        WriteFile(Work / "src/tree/empty.txt", "");
        WriteFile(Work / "src/tree/with space.txt", "blank in the name\r\n");
        WriteFile(Work / "src/tree/sub/b.txt", "line one\nline two\n");
        WriteFile(Work / "src/tree/sub/deeper/c.bin", RandomBytes(1024 * 1024 + 1, 2));
        fs::create_directories(Work / "src/tree/sub/hollow");
    }

    void TearDown() override {
        if (HasFailure() && Server)
            std::cout << "Session log:\n" << Log << "Server log:\n" << Server->Log() << std::endl;
    }

    std::unique_ptr<RealServer> Server;
    fs::path Work;
    std::string Log;
};

TEST_P(RealServerBatch, TreeIsUploadedListedDownloadedIdenticallyAndDeleted) {
    TIdFTP ftp;
    ftp.Settings.Host = Server->Host();
    ftp.Settings.Port = Server->Port();
    ftp.Settings.Username = Server->User();
    ftp.Settings.Password = Server->Password();
    ftp.Settings.UseMLIS = true;
    ftp.Settings.ReadTimeout = 30000;
    ftp.Settings.AcceptTimeout = 30000;
    ftp.Settings.SetPassive(GetParam().Passive);
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
        Log += (Direction == ldSent ? "> " : "< ") + Line + "\n";
    };
    int owner = 0;
    TLogger logger(&owner);
    logger.LogLevel = logDebug;
    Strings lines;
    logger.OnLog = [&](const void*, TLogLevel, const std::string& Text) {
        lines.push_back(Text);
        Log += Text + "\n";
    };
    auto connection = std::make_shared<TFtpConnection>(&ftp, &logger);
    ASSERT_TRUE(connection->Connect("/"));

    TFtpFileUploader uploader;
    TFtpFileDownloader downloader;
    TFtpFileDeleter deleter;
    auto files = std::make_shared<TProgressIndicator>();
    for (IFtpFileTransporter* t : {static_cast<IFtpFileTransporter*>(&uploader),
                                   static_cast<IFtpFileTransporter*>(&downloader),
                                   static_cast<IFtpFileTransporter*>(&deleter)}) {
        t->SetConnection(connection);
        t->SetFileProgress(std::make_shared<TProgressIndicator>());
        t->SetFilesProgress(files);
    }

    ASSERT_TRUE(uploader.Upload({(Work / "src/tree").string()}));
    const auto source = Tree(Work / "src/tree");
    EXPECT_EQ(Sizes(Tree(Server->Root() / "tree")), Sizes(source));
    EXPECT_TRUE(Tree(Server->Root() / "tree") == source);

    TFtpFileCollector collector(connection.get(), &logger);
    collector.Collect({"tree"}, {});
    EXPECT_EQ(collector.GetDirectories(),
              (Strings{"/tree", "/tree/sub", "/tree/sub/deeper", "/tree/sub/hollow"}));
    Strings gathered = collector.GetFiles();
    std::sort(gathered.begin(), gathered.end());
    EXPECT_EQ(gathered, (Strings{"/tree/a.bin", "/tree/empty.txt", "/tree/sub/b.txt",
                                 "/tree/sub/deeper/c.bin", "/tree/with space.txt"}));
    EXPECT_EQ(connection->GetWorkingDirectory(), "/");

    downloader.SetLocalDirectory((Work / "dl").string());
    fs::create_directories(Work / "dl");
    ASSERT_TRUE(downloader.Download(collector));
    EXPECT_EQ(Sizes(Tree(Work / "dl/tree")), Sizes(source));
    EXPECT_TRUE(Tree(Work / "dl/tree") == source);
    EXPECT_EQ(files->GetPosition(), 5);

    TFtpFileCollector doomed(connection.get(), &logger);
    doomed.SetFollowLinks(false);
    doomed.Collect({"tree"}, {});
    ASSERT_TRUE(deleter.DeleteItems(doomed));
    EXPECT_FALSE(fs::exists(Server->Root() / "tree"));

    for (const auto& line : lines)
        EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
    // Every upload and download is verified when the server offers a digest. Whether the digests
    // agree is the client's matter (proftpd answers in two lines, an empty file not at all).
    const auto verified =
        std::count(lines.begin(), lines.end(), "Verifying transfer integrity ...");
    EXPECT_EQ(verified, connection->CanVerify() ? 10 : 0);
    connection->Disconnect();
}

TEST_P(RealServerBatch, CommandLineClientRoundTripsTheTree) {
    const std::string mode = GetParam().Passive ? "" : "--active";
    const auto run = [&](const std::string& Args) {
        CliRun r = RunCliAgainst(*Server, Work, mode, Args);
        Log += "$ quillon-cli " + Args + "\n" + r.Out + r.Err;
        return r;
    };

    CliRun r = run("upload src/tree");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto source = Tree(Work / "src/tree");
    EXPECT_TRUE(Tree(Server->Root() / "tree") == source);

    r = run("ls tree");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("dir"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(std::to_string(300 * 1024 + 7) + "  "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("with space.txt\n"), std::string::npos) << r.Out;

    r = run("download tree --to dl-cli");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(Tree(Work / "dl-cli/tree") == source);

    r = run("get tree/sub/deeper/c.bin single.bin");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFileBytes(Work / "single.bin"), source.at("sub/deeper/c.bin"));

    r = run("get tree/missing.bin");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("55"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(Work / "missing.bin"));

    r = run("delete tree");
    EXPECT_EQ(r.ExitCode, 2) << r.Err; // no terminal and no --yes
    EXPECT_NE(r.Err.find("Delete 5 files and 4 directories?"), std::string::npos) << r.Err;
    EXPECT_TRUE(fs::exists(Server->Root() / "tree"));

    r = run("delete tree --yes");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_FALSE(fs::exists(Server->Root() / "tree"));

    // The same tree over several connections at once. pyftpdlib in active mode, with several
    // sessions opening data connections at once, sometimes loses track of the connection it made
    // for an EPRT: it answers "421 Active data channel timed out" after 30 s, or not before the
    // client gives up (the client then fails the file, as it should). Its passive mode and the
    // other servers' active mode do not.
    if (GetParam().Kind == ServerKind::Pyftpdlib && !GetParam().Passive) return;
    r = run("upload src/tree --parallel 3");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(Tree(Server->Root() / "tree") == source);
    r = run("download tree --to dl-parallel --parallel 3");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(Tree(Work / "dl-parallel/tree") == source);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerBatch, testing::ValuesIn(AllParams()), ParamName);

} // namespace
