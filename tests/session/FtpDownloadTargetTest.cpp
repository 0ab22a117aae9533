// What a recursive download finds in the local target folder: links on the way, names this
// file system cannot hold, a file where a folder goes and the other way round. Each fails its own
// item, named, and nothing is ever written outside the folder the user chose; the other files
// still arrive, on one connection or several.

#include "SessionTestSupport.h"

#include "session/FtpBatchProcessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace quillon;
using namespace quillon::test;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

const std::string LongName = std::string(300, 'n') + ".txt";

struct TargetCase {
    const char* Name;
    // Sets up the target folder "dl" and the folder "outside" beside it.
    std::function<void(const std::string& Dl, const std::string& Outside)> Prepare;
    TExistingAction Exists;
    const char* FailedRemote; // the one item that fails
    const char* Says;         // what its line says, after the local path it names
    const char* NamedLocal;   // that local path, below the test's folder; null: the target
};

void PrintTo(const TargetCase& C, std::ostream* Out) {
    *Out << C.Name;
}

void linkTo(const std::string& Target, const std::string& Link) {
    fs::create_directories(fs::path(Link).parent_path());
    fs::create_symlink(Target, Link);
}

const std::vector<TargetCase>& TargetCases() {
    static const std::vector<TargetCase> cases{
        {"LinkToAFolderOnTheWay",
         [](const std::string& Dl, const std::string& Outside) {
             linkTo(Outside, Dl + "/pub/linkdir");
         },
         TExistingAction::Skip, "/pub/linkdir/inner.txt", "is a symbolic link", "dl/pub/linkdir"},
        {"DanglingLinkOnTheWay",
         [](const std::string& Dl, const std::string& Outside) {
             linkTo(Outside + "/nowhere", Dl + "/pub/linkdir");
         },
         TExistingAction::Skip, "/pub/linkdir/inner.txt", "is a symbolic link", "dl/pub/linkdir"},
        {"LinkAsTheTargetFile",
         [](const std::string& Dl, const std::string& Outside) {
             WriteLocal(Outside + "/a.txt", "kept");
             linkTo(Outside + "/a.txt", Dl + "/pub/a.txt");
         },
         TExistingAction::Overwrite, "/pub/a.txt", "is a symbolic link", "dl/pub/a.txt"},
        {"DanglingLinkAsTheTargetFile",
         [](const std::string& Dl, const std::string& Outside) {
             linkTo(Outside + "/made.txt", Dl + "/pub/a.txt");
         },
         TExistingAction::Overwrite, "/pub/a.txt", "is a symbolic link", "dl/pub/a.txt"},
        {"NameTooLongForTheFileSystem", [](const std::string&, const std::string&) {},
         TExistingAction::Skip, nullptr, "is too long a name here (304 bytes", nullptr},
        {"FolderWhereTheFileGoes",
         [](const std::string& Dl, const std::string&) {
             fs::create_directories(Dl + "/pub/a.txt");
         },
         TExistingAction::Skip, "/pub/a.txt", "is a folder", "dl/pub/a.txt"},
        {"FileWhereTheFolderGoes",
         [](const std::string& Dl, const std::string&) {
             WriteLocal(Dl + "/pub/linkdir", "a file");
         },
         TExistingAction::Skip, "/pub/linkdir/inner.txt", "is a file, not a folder",
         "dl/pub/linkdir"},
    };
    return cases;
}

class DownloadTargetFolder : public SessionFixture {
  protected:
    DownloadTargetFolder() {
        Site.AddFolder("/pub");
        Site.AddFile("/pub/a.txt", "alpha");
        Site.AddFolder("/pub/linkdir");
        Site.AddFile("/pub/linkdir/inner.txt", "inner");
        for (const char* name : {"/pub/z1", "/pub/z2", "/pub/z3", "/pub/z4"})
            Site.AddFile(name, name);
        Downloader.SetConnection(Connection);
        Downloader.SetLocalDirectory(Local / "dl");
        fs::create_directories(Local / "dl");
        fs::create_directories(Local / "outside");
    }

    TFtpFileCollector Collector{Connection.get(), &Logger};
    TFtpFileDownloader Downloader;
};

class DownloadTarget : public DownloadTargetFolder,
                       public ::testing::WithParamInterface<std::tuple<TargetCase, int>> {};

TEST_P(DownloadTarget, FailsOnlyItsItemAndWritesNothingOutsideTheTarget) {
    const auto& [c, connections] = GetParam();
    c.Prepare(Local / "dl", Local / "outside");
    const Strings outsideBefore = LocalTree(Local / "outside");
    const std::string failed = c.FailedRemote ? c.FailedRemote : "/pub/" + LongName;
    if (!c.FailedRemote) Site.AddFile(failed, "long");
    const std::string named = c.NamedLocal ? Local / c.NamedLocal : Local / "dl" + failed;
    Connection->DownloadExists = c.Exists;
    ConnectQuietly();
    Collector.Collect({"pub"}, {});
    Lines.clear();

    Downloader.SetParallelTransfers(connections);
    EXPECT_TRUE(Downloader.Download(Collector)) << ::testing::PrintToString(Lines);

    EXPECT_EQ(LocalTree(Local / "outside"), outsideBefore);
    if (fs::exists(Local / "outside/a.txt")) {
        EXPECT_EQ(ReadLocal(Local / "outside/a.txt"), "kept");
    }
    for (const auto& [path, node] : Site.Nodes) {
        if (node.Folder || path == failed) continue;
        EXPECT_EQ(ReadLocal(Local / "dl" + path), node.Data) << path;
    }
    // One line says why, naming the item and the local path in the way.
    const auto line = std::find_if(Lines.begin(), Lines.end(), [&](const std::string& L) {
        return L.rfind("ERROR Failed to get " + failed + ": \"" + named + "\" " + c.Says, 0) == 0;
    });
    EXPECT_NE(line, Lines.end()) << ::testing::PrintToString(Lines);
    // Refused before asking the server for it.
    const Strings sent = Site.Commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "RETR " + failed), 0);
    const auto files = std::count_if(Site.Nodes.begin(), Site.Nodes.end(),
                                     [](const auto& Entry) { return !Entry.second.Folder; });
    EXPECT_EQ(DescribeDownload(Downloader.GetTally()),
              "Downloaded " + std::to_string(files - 1) + " files, 1 failed.");
    EXPECT_EQ(Downloader.GetFailedItems(), Strings{failed});
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadTarget,
                         ::testing::Combine(::testing::ValuesIn(TargetCases()),
                                            ::testing::Values(1, 3)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) == 1 ? "_OneConnection"
                                                                  : "_ThreeConnections");
                         });

// The selected folder itself is a link in the target: every item below it fails.
TEST_F(DownloadTargetFolder, ALinkInPlaceOfTheSelectedFolderFailsEveryItemBelowIt) {
    linkTo(Local / "outside", Local / "dl/pub");
    ConnectQuietly();
    Collector.Collect({"pub"}, {});
    Lines.clear();
    EXPECT_TRUE(Downloader.Download(Collector));
    EXPECT_EQ(LocalTree(Local / "outside"), Strings{});
    const TBatchTally tally = Downloader.GetTally();
    EXPECT_EQ(tally.Failed, 6);
    EXPECT_EQ(tally.Transferred, 0);
    EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                        "INFO Failed to create directory \"" + Local / "dl/pub" + "\": \"" +
                            Local / "dl/pub" + "\" is a symbolic link (not followed)"),
              Lines.end())
        << ::testing::PrintToString(Lines);
}

// The folder the user chose may be reached through a link: it is the user's choice.
TEST_F(DownloadTargetFolder, TheChosenFolderMayBeALink) {
    linkTo(Local / "outside", Local / "chosen");
    Downloader.SetLocalDirectory(Local / "chosen");
    ConnectQuietly();
    Collector.Collect({"pub"}, {});
    EXPECT_TRUE(Downloader.Download(Collector)) << ::testing::PrintToString(Lines);
    EXPECT_EQ(ReadLocal(Local / "outside/pub/linkdir/inner.txt"), "inner");
    EXPECT_EQ(Downloader.GetTally().Failed, 0);
}

} // namespace
