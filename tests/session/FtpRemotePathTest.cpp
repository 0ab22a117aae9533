// Remote paths a user names: split into folder and name, told apart as file or folder by probing
// with CWD, and gathered from their folder.

#include "SessionTestSupport.h"

#include "session/FtpRemotePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;

namespace {

// Folder and Entry count only when NamesEntry is true; for a refused path the test says nothing
// about what is left in the result.
struct SplitCase {
    const char* Name;
    const char* Path;
    bool NamesEntry;
    const char* Folder;
    const char* Entry;
};

void PrintTo(const SplitCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class SplitRemotePathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRemotePathTest, GivesTheFolderAndTheName) {
    const SplitCase& c = GetParam();
    TFtpRemotePath path;
    EXPECT_EQ(SplitRemotePath(c.Path, path), c.NamesEntry);
    if (c.NamesEntry) {
        EXPECT_EQ(path.Folder, c.Folder);
        EXPECT_EQ(path.Name, c.Entry);
    }
}

// An empty folder stands for the current one, so "/a.txt" must give "/" and not "". Trailing
// slashes are dropped before the split: "/pub/sub/" gives "/pub" and "sub". The root, "." and ".."
// name no entry in a folder and are refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitRemotePathTest,
    ::testing::Values(SplitCase{"NameInTheCurrentFolder", "a.txt", true, "", "a.txt"},
                      SplitCase{"TrailingSlashes", "sub//", true, "", "sub"},
                      SplitCase{"Relative", "pub/sub/b.bin", true, "pub/sub", "b.bin"},
                      SplitCase{"Absolute", "/pub/sub/", true, "/pub", "sub"},
                      SplitCase{"InTheRoot", "/a.txt", true, "/", "a.txt"},
                      SplitCase{"Empty", "", false, "", ""},
                      SplitCase{"TheRoot", "/", false, "", ""},
                      SplitCase{"Dot", "pub/.", false, "", ""},
                      SplitCase{"DotDot", "/pub/..", false, "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The test framework builds a new fixture for each test, so the constructor gives every test this
// same small tree, whatever an earlier one did.
class FtpRemotePathTest : public SessionFixture {
  protected:
    FtpRemotePathTest() {
        Site.AddFolder("/pub");
        Site.AddFolder("/pub/sub");
        Site.AddFile("/pub/a.txt", "alpha");
        Site.AddFile("/pub/sub/b.bin", "bin");
        Site.AddFolderLink("/pub/link", "/pub/sub");
    }
};

TEST_F(FtpRemotePathTest, AFolderOrALinkToOneIsEnteredAndLeftAgain) {
    ConnectQuietly("/pub");
    EXPECT_TRUE(IsRemoteFolder(*Connection, "sub"));
    EXPECT_TRUE(IsRemoteFolder(*Connection, "link"));
    EXPECT_FALSE(IsRemoteFolder(*Connection, "a.txt"));
    // A missing name also gives false, so false does not prove that a file exists.
    EXPECT_FALSE(IsRemoteFolder(*Connection, "missing"));
    // Probing changes the folder on the server. Unless it goes back, the next relative name would
    // be looked up in the wrong place.
    EXPECT_EQ(Ftp.QueryPwd(), "/pub");
}

TEST_F(FtpRemotePathTest, SelectsFilesAndFoldersWhereverTheyAreAndReturns) {
    ConnectQuietly();
    // Covers an absolute folder with a trailing slash, a relative file and a name that does not
    // exist, all in one call. The results keep the order of the request.
    const auto selected =
        SelectRemotePaths(*Connection, &Logger, {"/pub/sub/", "pub/a.txt", "a.txt"}, true);
    EXPECT_EQ(Ftp.QueryPwd(), "/");
    ASSERT_EQ(selected.size(), 3u);

    EXPECT_EQ(selected[0].Path.Folder, "/pub");
    EXPECT_EQ(selected[0].Path.Name, "sub");
    EXPECT_TRUE(selected[0].IsFolder);
    // The selected folder itself is among the directories, ahead of anything below it.
    EXPECT_EQ(selected[0].Collector->GetDirectories(), Strings{"/pub/sub"});
    EXPECT_EQ(selected[0].Collector->GetFiles(), Strings{"/pub/sub/b.bin"});

    // Path.Folder stays relative as the user typed it, while the collector gives absolute paths,
    // here "/pub/a.txt".
    EXPECT_EQ(selected[1].Path.Folder, "pub");
    EXPECT_FALSE(selected[1].IsFolder);
    EXPECT_EQ(selected[1].Collector->GetDirectories(), Strings{});
    EXPECT_EQ(selected[1].Collector->GetFiles(), Strings{"/pub/a.txt"});

    // Not there: a file as far as anyone can tell; the transfer reports it.
    EXPECT_EQ(selected[2].Path.Folder, "");
    EXPECT_FALSE(selected[2].IsFolder);
    EXPECT_EQ(selected[2].Collector->GetFiles(), Strings{"/a.txt"});
}

TEST_F(FtpRemotePathTest, ASelectedLinkToAFolderIsTheLinkItselfWhenLinksAreNotFollowed) {
    ConnectQuietly();
    const auto deleted = SelectRemotePaths(*Connection, &Logger, {"/pub/link", "/pub/sub"}, false);
    ASSERT_EQ(deleted.size(), 2u);
    // Treated as a file, the link is what a deletion would act on, and the contents of /pub/sub
    // are not gathered through it.
    EXPECT_FALSE(deleted[0].IsFolder);
    EXPECT_EQ(deleted[0].Collector->GetFiles(), Strings{"/pub/link"});
    EXPECT_EQ(deleted[0].Collector->GetDirectories(), Strings{});
    EXPECT_TRUE(deleted[1].IsFolder);
    EXPECT_EQ(deleted[1].Collector->GetFiles(), Strings{"/pub/sub/b.bin"});

    const auto copied = SelectRemotePaths(*Connection, &Logger, {"/pub/link"}, true);
    EXPECT_TRUE(copied[0].IsFolder);
    // The path runs through the link and not through its target: "/pub/link/b.bin", not
    // "/pub/sub/b.bin".
    EXPECT_EQ(copied[0].Collector->GetFiles(), Strings{"/pub/link/b.bin"});
    EXPECT_EQ(Ftp.QueryPwd(), "/");
}

TEST_F(FtpRemotePathTest, APathNamingNoEntryIsRefusedBeforeAnyCommand) {
    ConnectQuietly();
    // The first path is valid and the second is not. Since nothing was sent even for the first,
    // all paths must be split before the first probe.
    EXPECT_THROW(SelectRemotePaths(*Connection, &Logger, {"/pub/sub", "/pub/.."}, true),
                 EFtpRemotePathError);
    EXPECT_EQ(CommandsSent(), Strings{});
}

TEST_F(FtpRemotePathTest, AFolderThatCannotBeListedRaisesTheSessionsFailure) {
    // Both listing commands are refused, so the outcome does not depend on which one the client
    // picks.
    Site.On("LIST", "550 Permission denied.");
    Site.On("MLSD", "550 Permission denied.");
    ConnectQuietly();
    try {
        SelectRemotePaths(*Connection, &Logger, {"/pub/sub"}, true);
        ADD_FAILURE() << "no failure raised";
    } catch (const EFtpSelectionFailed& e) {
        // The failure carries the reply code as a number, and the text comes without it.
        EXPECT_EQ(e.Failure, (TFtpFailure{TFtpFailure::fkReply, 550, "Permission denied."}));
    }
}

} // namespace
