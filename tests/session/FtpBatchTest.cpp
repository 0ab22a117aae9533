#include "SessionTestSupport.h"

#include "session/FtpBatchProcessing.h"

#include <filesystem>

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;

namespace {

class FtpBatchTest : public SessionFixture {
  protected:
    FtpBatchTest() {
        // Each step is kept as text such as "1/2", so a test can compare the whole sequence at
        // once, including its order and any repeated or missing step.
        FilesProgress->SetOnProgress(
            [this](IProgressIndicator&, std::int64_t Position, std::int64_t Maximum) {
                Progress.push_back(std::to_string(Position) + "/" + std::to_string(Maximum));
            });
        // The casts give the braced list a single element type. Without them the three pointers
        // have different types and the loop's list could not be deduced.
        for (IFtpFileTransporter* t : {static_cast<IFtpFileTransporter*>(&Downloader),
                                       static_cast<IFtpFileTransporter*>(&Uploader),
                                       static_cast<IFtpFileTransporter*>(&Deleter)}) {
            t->SetConnection(Connection);
            t->SetFileProgress(FileProgress);
            t->SetFilesProgress(FilesProgress);
        }
        // Zero keeps the deleter from adding waiting time to the tests.
        Deleter.Pause = std::chrono::milliseconds(0);
        Downloader.SetLocalDirectory(Local / "dl");
        std::filesystem::create_directories(Local / "dl");
    }

    // Collects the selection, then forgets the lines and commands of the walk.
    void CollectQuietly(const Strings& Folders, const Strings& Files) {
        // The command count is taken after the walk, so the commands of connecting and walking
        // both fall before the mark. Reading it earlier would put the LIST commands into the
        // batch's expected sequence.
        Collector.Collect(Folders, Files);
        Lines.clear();
        WalkCommands = Site.Commands().size();
    }
    // Returns what the server received after the mark set by CollectQuietly; with no such call the
    // mark is 0 and the login phase is included. It closes the connection, so it belongs after the
    // last transfer of a test.
    Strings CommandsSinceWalk() {
        if (Ftp.Connected()) Ftp.Disconnect();
        auto all = Site.Commands();
        Strings out(all.begin() + std::ptrdiff_t(WalkCommands), all.end());
        // The QUIT comes from the disconnect above and not from the batch, so it is dropped to
        // keep it out of the expected lists.
        if (!out.empty() && out.back() == "QUIT") out.pop_back();
        return out;
    }

    // The sizes are chosen for the totals: 2000 bytes lies between one and two units of 1024, and
    // "alpha" has 5 bytes, well below one. The file in the upper folder also shows whether a walk
    // goes level by level.
    void PubTree() {
        Site.AddFolder("/pub");
        Site.AddFolder("/pub/incoming");
        Site.AddFile("/pub/incoming/a.txt", "alpha");
        Site.AddFile("/pub/readme", std::string(2000, 'r'));
    }

    TFtpFileCollector Collector{Connection.get(), &Logger};
    TFtpFileDownloader Downloader;
    TFtpFileUploader Uploader;
    TFtpFileDeleter Deleter;
    std::shared_ptr<TProgressIndicator> FileProgress = std::make_shared<TProgressIndicator>();
    std::shared_ptr<TProgressIndicator> FilesProgress = std::make_shared<TProgressIndicator>();
    Strings Progress;
    std::size_t WalkCommands = 0;
};

TEST_F(FtpBatchTest, CollectingOnlyFilesGivesTheirFullPathsAndKeepsThePresetTotal) {
    Site.AddFolder("/home");
    ConnectQuietly("/home");
    Collector.SetTotalSize(7);
    // Bare file names are joined to the current folder, so "a.txt" becomes "/home/a.txt". No
    // listing is requested, which leaves the sizes unknown and the total at the 7 set beforehand.
    // The files need not exist on the site for this.
    Collector.Collect({}, {"a.txt", "b.txt"});
    EXPECT_EQ(Collector.GetFiles(), (Strings{"/home/a.txt", "/home/b.txt"}));
    EXPECT_EQ(Collector.GetDirectories(), Strings{});
    EXPECT_EQ(Collector.GetTotalSize(), 7);
    EXPECT_EQ(CommandsSent(), (Strings{"CWD /home", "PWD"}));
}

// Breadth-first shows in the file order: readme of the upper folder comes before both files of
// incoming.
TEST_F(FtpBatchTest, CollectorWalksFoldersBreadthFirstAndReturnsToTheStartFolder) {
    PubTree();
    Site.AddFile("/pub/incoming/UPPER.TXT", "u");
    ConnectQuietly();
    Collector.SetTotalSize(10);
    Collector.Collect({"pub"}, {});
    EXPECT_EQ(Collector.GetDirectories(), (Strings{"/pub", "/pub/incoming"}));
    // An all-capitals name is gathered as the server spells it: the server is case-sensitive.
    EXPECT_EQ(Collector.GetFiles(),
              (Strings{"/pub/readme", "/pub/incoming/UPPER.TXT", "/pub/incoming/a.txt"}));
    // The preset 10 is added to, not replaced. Each file counts in units of 1024 bytes rounded up:
    // 2000 bytes give 2, while 1 byte and 5 bytes give 1 each, 14 in all.
    EXPECT_EQ(Collector.GetTotalSize(), 10 + 2 + 1 + 1);
    // Each folder is entered, listed in ASCII mode and then asked for its own path with PWD; that
    // reported path is what lets the collector recognise a folder reached twice. The closing CWD /
    // restores the start folder, on which relative names in later transfers depend.
    EXPECT_EQ(CommandsSent(), (Strings{"PWD", "CWD /pub", "TYPE A", "PASV", "LIST", "TYPE I", "PWD",
                                       "CDUP", "CWD /pub/incoming", "TYPE A", "PASV", "LIST",
                                       "TYPE I", "PWD", "CDUP", "CWD /"}));
}

TEST_F(FtpBatchTest, CollectorSortsFoldersIgnoringCaseWithEveryFolderBeforeItsContents) {
    Site.AddFolder("/B");
    Site.AddFolder("/B/x");
    Site.AddFolder("/a");
    Site.AddFolder("/a/Z");
    Site.AddFolder("/a/y");
    ConnectQuietly();
    // The folders are passed in the order B, a, so the result cannot come from the input order.
    // Plain byte order would fail as well, since it puts "/B" before "/a" and "/a/Z" before
    // "/a/y". Parents must come first because the downloader creates folders in list order and the
    // deleter removes them in reverse.
    Collector.Collect({"B", "a"}, {});
    EXPECT_EQ(Collector.GetDirectories(), (Strings{"/a", "/a/y", "/a/Z", "/B", "/B/x"}));
}

// After CWD /a/loop this site reports "/a", the target of the link. That path is already known, so
// the contents are not gathered a second time as /a/loop/f.
TEST_F(FtpBatchTest, CollectorDoesNotEnterAFolderWhoseReportedPathWasVisited) {
    Site.AddFolder("/a");
    Site.AddFile("/a/f", "f");
    Site.AddFolderLink("/a/loop", "/a");
    ConnectQuietly();
    Collector.Collect({"a"}, {});
    // The link itself stays in the directory list; only its contents are left out.
    EXPECT_EQ(Collector.GetDirectories(), (Strings{"/a", "/a/loop"}));
    EXPECT_EQ(Collector.GetFiles(), Strings{"/a/f"});
    EXPECT_EQ(Lines, Strings{"WARN Skipping \"/a/loop\" (already visited as \"/a\")"});
}

TEST_F(FtpBatchTest, CollectorStopsALinkCycleOnAServerThatReportsLogicalPaths) {
    // With this set, the server answers with the path as it was entered: /a/loop, then
    // /a/loop/loop and so on. No reported path repeats, so the check for visited folders cannot
    // end the walk and the depth limit has to.
    Site.LogicalLinks = true;
    Site.AddFolder("/a");
    Site.AddFolderLink("/a/loop", "/a");
    ConnectQuietly();
    Collector.Collect({"a"}, {});
    // The cycle adds one folder per level, starting with /a as the first, so the number of folders
    // gathered equals the depth limit. The single warning belongs to the next level down.
    EXPECT_EQ(int(Collector.GetDirectories().size()), TFtpFileCollector::MaxDepth);
    ASSERT_EQ(Lines.size(), 1u);
    const std::string tail = "\" (too deep)";
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix. The middle of the path is left open because its length follows from MaxDepth.
    EXPECT_EQ(Lines[0].rfind("WARN Skipping \"/a/loop/loop/", 0), 0u);
    EXPECT_EQ(Lines[0].substr(Lines[0].size() - tail.size()), tail);
}

// The link goes into the file list and /data/keep is not reached. This matters for deleting, where
// entries of the file list are removed with DELE and a link must not be treated as a folder to
// empty.
TEST_F(FtpBatchTest, CollectorWithoutFollowingLinksGathersAFolderLinkAsAFile) {
    Site.AddFolder("/x");
    Site.AddFolder("/data");
    Site.AddFile("/data/keep", "k");
    Site.AddFolderLink("/x/link", "/data");
    ConnectQuietly();
    Collector.SetFollowLinks(false);
    Collector.Collect({"x"}, {});
    EXPECT_EQ(Collector.GetDirectories(), Strings{"/x"});
    EXPECT_EQ(Collector.GetFiles(), Strings{"/x/link"});
}

TEST_F(FtpBatchTest, CollectorTellsAFolderThatCannotBeEnteredAsTheSessionsFailure) {
    ConnectQuietly();
    EXPECT_FALSE(Collector.Collect({"missing"}, {}));
    EXPECT_EQ(Connection->LastFailure(),
              (TFtpFailure{TFtpFailure::fkReply, 550, "Failed to change directory."}));
    EXPECT_EQ(CommandsSent(), (Strings{"PWD", "CWD /missing"}));
}

TEST_F(FtpBatchTest, CollectorStopsAtASubfolderWhoseListingIsRefusedAndTellsWhy) {
    PubTree();
    Site.UnlistableFolders.insert("/pub/incoming");
    ConnectQuietly();
    EXPECT_FALSE(Collector.Collect({"pub"}, {}));
    EXPECT_EQ(Connection->LastFailure(),
              (TFtpFailure{TFtpFailure::fkReply, 550, "Permission denied."}));
    // The walk ends where it failed: nothing more is asked, not even the way back.
    EXPECT_EQ(CommandsSent(),
              (Strings{"PWD", "CWD /pub", "TYPE A", "PASV", "LIST", "TYPE I", "PWD", "CDUP",
                       "CWD /pub/incoming", "TYPE A", "PASV", "LIST", "TYPE I"}));
    EXPECT_EQ(Collector.GetFiles(), Strings{"/pub/readme"});
}

// The current folder is the root, so only the leading slash is dropped and /pub/readme lands in
// dl/pub/readme. All folders are created before the first file is fetched, since a file needs its
// parent to exist.
TEST_F(FtpBatchTest, DownloadFromTheRootRecreatesTheTreeUnderTheLocalFolder) {
    PubTree();
    ConnectQuietly();
    CollectQuietly({"pub"}, {});
    ASSERT_TRUE(Downloader.Download(Collector));
    const std::string dl = Local / "dl";
    EXPECT_EQ(Lines, (Strings{"INFO Create directory \"" + dl + "/pub\"", "INFO " + dl + "/pub",
                              "INFO Create directory \"" + dl + "/pub/incoming\"",
                              "INFO " + dl + "/pub/incoming", "INFO Get /pub/readme",
                              "INFO -> " + dl + "/pub/readme", "INFO Get /pub/incoming/a.txt",
                              "INFO -> " + dl + "/pub/incoming/a.txt", "INFO Ready"}));
    EXPECT_EQ(LocalTree(dl),
              (Strings{"pub/", "pub/incoming/", "pub/incoming/a.txt", "pub/readme"}));
    EXPECT_EQ(ReadLocal(dl + "/pub/incoming/a.txt"), "alpha");
    // Progress counts files alone: the two folders created add no step.
    EXPECT_EQ(Progress, (Strings{"1/2", "2/2"}));
    EXPECT_EQ(DescribeDownload(Downloader.GetTally()), "Downloaded 2 files.");
}

TEST_F(FtpBatchTest, DownloadBelowTheCurrentFolderDropsTheFolderPrefix) {
    Site.AddFolder("/home");
    Site.AddFolder("/home/u");
    Site.AddFolder("/home/u/docs");
    Site.AddFile("/home/u/docs/d.txt", "d");
    ConnectQuietly("/home/u");
    CollectQuietly({"docs"}, {});
    ASSERT_TRUE(Downloader.Download(Collector));
    EXPECT_EQ(LocalTree(Local / "dl"), (Strings{"docs/", "docs/d.txt"}));
}

TEST_F(FtpBatchTest, DownloadSkipsExistingFilesCountsThemAndGoesOn) {
    PubTree();
    ConnectQuietly();
    CollectQuietly({"pub"}, {});
    WriteLocal(Local / "dl/pub/readme", "mine");
    ASSERT_TRUE(Downloader.Download(Collector));
    EXPECT_EQ(ReadLocal(Local / "dl/pub/readme"), "mine");
    EXPECT_EQ(ReadLocal(Local / "dl/pub/incoming/a.txt"), "alpha");
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), "INFO Skipped readme: it exists here"),
              Lines.end());
    EXPECT_EQ(Progress, (Strings{"1/2", "2/2"}));
    const TBatchTally tally = Downloader.GetTally();
    EXPECT_EQ(tally.Transferred, 1);
    EXPECT_EQ(tally.Skipped, 1);
    EXPECT_EQ(DescribeDownload(tally), "Downloaded 1 file, skipped 1 that exists here.");

    // Again: nothing is downloaded, and the count says so.
    CollectQuietly({"pub"}, {});
    ASSERT_TRUE(Downloader.Download(Collector));
    EXPECT_EQ(DescribeDownload(Downloader.GetTally()),
              "Downloaded 0 files, skipped 2 that exist here.");
}

// The walk yields readme and zlast before the file in incoming, so the refused readme is the first
// of three. One failed and two not started add up to the three collected, and "Ready" is missing
// because the run ended early.
TEST_F(FtpBatchTest, FailedFileStopsTheDownloadWithoutReady) {
    PubTree();
    Site.AddFile("/pub/zlast", "z");
    Site.On("RETR /pub/readme", "550 Permission denied.");
    ConnectQuietly();
    CollectQuietly({"pub"}, {});
    EXPECT_FALSE(Downloader.Download(Collector));
    EXPECT_EQ(Lines.back(), "INFO Failed to get /pub/readme");
    // The server's reply is logged without its numeric code, just before the line that names the
    // file.
    EXPECT_EQ(Lines[Lines.size() - 2], "INFO Permission denied.");
    const Strings sent = CommandsSinceWalk();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "RETR /pub/zlast"), 0);
    // A failed transfer leaves no empty or partial file behind, which a later run would otherwise
    // skip as already existing.
    EXPECT_FALSE(std::filesystem::exists(Local / "dl/pub/readme"));
    EXPECT_EQ(DescribeDownload(Downloader.GetTally()),
              "Downloaded 0 files, 1 failed, 2 not started.");
}

TEST_F(FtpBatchTest, HostileNamesFromTheServerNeverLeaveTheLocalFolder) {
    Site.AddFolder("/h");
    Site.AddFile("/h/ok.txt", "ok");
    Site.RawListings["/h"] = {
        "-rw-r--r--   1 o  g  2 Jan  5  2024 ok.txt",
        "-rw-r--r--   1 o  g  3 Jan  5  2024 ..",
        "-rw-r--r--   1 o  g  3 Jan  5  2024 back\\slash.txt",
        "-rw-r--r--   1 o  g  3 Jan  5  2024 *",
        "-rw-r--r--   1 o  g  3 Jan  5  2024 ../../escape.txt",
        "-rw-r--r--   1 o  g  3 Jan  5  2024 /tmp/absolute.txt",
        "drwxr-xr-x   2 o  g  4096 Jan  5  2024 ../..",
        "drwxr-xr-x   2 o  g  4096 Jan  5  2024 .",
    };
    ConnectQuietly();
    Collector.Collect({"h"}, {});
    EXPECT_EQ(Lines, (Strings{"WARN Skipping \"/h/../../escape.txt\" (unsafe name)",
                              "WARN Skipping \"/h//tmp/absolute.txt\" (unsafe name)",
                              "WARN Skipping \"/h/../..\" (unsafe name)"}));
    Lines.clear();
    ASSERT_TRUE(Downloader.Download(Collector));
    EXPECT_EQ(LocalTree(Local.Path()), (Strings{"dl/", "dl/h/", "dl/h/ok.txt"}));
    // Names this side will not store are left out, each with a warning, and counted apart.
    for (const char* skipped : {"WARN Skipping \"/h/back\\slash.txt\" (unsafe name)",
                                "WARN Skipping \"/h/*\" (unsafe name)"})
        EXPECT_EQ(std::count(Lines.begin(), Lines.end(), skipped), 1)
            << skipped << "\n"
            << ::testing::PrintToString(Lines);
    const Strings sent = CommandsSinceWalk();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "RETR /h/*"), 0);
    EXPECT_EQ(DescribeDownload(Downloader.GetTally()),
              "Downloaded 1 file, skipped 2 whose names cannot be used here.");
}

struct LocalPathCase {
    const char* Name;
    const char* Remote;
    const char* Base;
    const char* Expected; // null: left out
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, a case would be
// shown as the raw bytes of its four pointers.
void PrintTo(const LocalPathCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class LocalPathTest : public ::testing::TestWithParam<LocalPathCase> {};

TEST_P(LocalPathTest, MapsARemotePathBelowTheBaseOrLeavesItOut) {
    const auto& c = GetParam();
    std::string local;
    // The local folder is passed with a trailing slash, and the expected results contain a single
    // one at the joint.
    const bool ok = LocalPathFor(c.Remote, c.Base, "/dl/", local);
    EXPECT_EQ(ok, c.Expected != nullptr);
    // Both conditions are needed: Expected is null for the refused cases, and comparing a string
    // with a null pointer is undefined.
    if (ok && c.Expected) {
        EXPECT_EQ(local, c.Expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LocalPathTest,
    ::testing::Values(
        LocalPathCase{"BelowTheRoot", "/pub/incoming/a.txt", "/", "/dl/pub/incoming/a.txt"},
        LocalPathCase{"FolderBelowTheBase", "/home/u/docs", "/home/u", "/dl/docs"},
        LocalPathCase{"FolderTwoBelowTheBase", "/home/u/docs", "/home", "/dl/u/docs"},
        LocalPathCase{"SiblingWithACommonPrefix", "/home/user/x", "/home/u", nullptr},
        LocalPathCase{"OutsideTheBase", "/elsewhere/x", "/home/u", nullptr},
        LocalPathCase{"TheBaseItself", "/home/u", "/home/u", nullptr},
        LocalPathCase{"DotDotClimbsOut", "/home/u/../../etc/passwd", "/home/u", nullptr},
        LocalPathCase{"DotDotAtTheEnd", "/home/u/a/..", "/home/u", nullptr},
        LocalPathCase{"DotSegment", "/home/u/./a", "/home/u", nullptr},
        LocalPathCase{"DoubleSlash", "/home/u//etc/passwd", "/home/u", nullptr},
        LocalPathCase{"BackslashDotDot", "/home/u/a\\..\\..\\x", "/home/u", nullptr},
        LocalPathCase{"Backslash", "/home/u/back\\slash", "/home/u", nullptr},
        LocalPathCase{"AsteriskAlone", "/home/u/*/c", "/home/u", nullptr},
        LocalPathCase{"AsteriskInsideAName", "/home/u/a*b", "/home/u", "/dl/a*b"},
        LocalPathCase{"DoubleSlashBelowTheRoot", "//etc/passwd", "/", nullptr},
        LocalPathCase{"RelativePath", "relative", "/", nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

// Said once a session by a server that sets no modification times, as the fake one.
const std::string TimesNotKept =
    "INFO The server does not set modification times: uploaded files keep the time of the upload";

// One connection: the batch runs on the session's own connection and asks nothing else of the
// server than the files themselves.
TEST_F(FtpBatchTest, ABatchOnOneConnectionSendsOnlyWhatItsFilesNeed) {
    PubTree();
    WriteLocal(Local / "src/proj/a.txt", "A");
    WriteLocal(Local / "src/single.txt", "S");
    ASSERT_TRUE(SetLocalModifiedTime(Local / "src/proj/a.txt", 1700000000));
    ConnectQuietly();
    CollectQuietly({"pub"}, {});
    ASSERT_TRUE(Downloader.Download(Collector));
    ASSERT_TRUE(Uploader.Upload({Local / "src/proj", Local / "src/single.txt"}));
    EXPECT_EQ(CommandsSinceWalk(),
              (Strings{"PWD", "PASV", "RETR /pub/readme",
                       // The walk's listing told the size and no time: one
                       // MDTM asks the time, refused once for the session.
                       "MDTM /pub/readme", "PASV", "RETR /pub/incoming/a.txt", "MKD proj/", "PASV",
                       "STOR proj/a.txt", "SITE UTIME 20231114221320 proj/a.txt", "PASV",
                       "STOR single.txt"}));
    EXPECT_EQ(Site.PeakSessions(), 1);
    EXPECT_EQ(Downloader.GetConnectionsUsed(), 1);
    EXPECT_EQ(Uploader.GetConnectionsUsed(), 1);
}

TEST_F(FtpBatchTest, UploadCreatesTheFolderTreeAndStoresEveryFile) {
    WriteLocal(Local / "src/proj/a.txt", "A");
    WriteLocal(Local / "src/proj/sub/b.txt", "B");
    WriteLocal(Local / "src/single.txt", "S");
    // The link points back to its own ancestor, so following it would never end. It is not entered
    // and adds neither a folder nor a file to the counts.
    std::filesystem::create_directory_symlink(Local / "src/proj", Local / "src/proj/sub/up");
    ConnectQuietly();
    ASSERT_TRUE(Uploader.Upload({Local / "src/proj", Local / "src/single.txt"}));
    // Remote names are relative to the current remote folder and start with the name of the
    // uploaded folder, not with its local path. A parent precedes its child because MKD needs the
    // parent to exist.
    EXPECT_EQ(Uploader.RemoteDirs(), (Strings{"proj/", "proj/sub/"}));
    EXPECT_EQ(Lines, (Strings{"INFO Create 2 directories", "INFO Start upload of 3 files",
                              "INFO Put proj/a.txt", TimesNotKept, "INFO Put proj/sub/b.txt",
                              "INFO Put single.txt", "INFO Ready"}));
    EXPECT_EQ(Site.Nodes["/proj/sub/b.txt"].Data, "B");
    EXPECT_EQ(Site.Nodes["/single.txt"].Data, "S");
    EXPECT_EQ(Progress, (Strings{"1/3", "2/3", "3/3"}));
    // Only MKD and STOR are kept, which checks that every folder is made before the first file is
    // stored without fixing the commands in between.
    Strings stores;
    for (const auto& c : CommandsSent())
        if (c.rfind("MKD", 0) == 0 || c.rfind("STOR", 0) == 0) stores.push_back(c);
    EXPECT_EQ(stores, (Strings{"MKD proj/", "MKD proj/sub/", "STOR proj/a.txt",
                               "STOR proj/sub/b.txt", "STOR single.txt"}));
}

TEST_F(FtpBatchTest, RefusedFolderStopsFurtherFoldersAndARefusedFileStopsTheUpload) {
    WriteLocal(Local / "src/proj/a.txt", "A");
    WriteLocal(Local / "src/proj/sub/b.txt", "B");
    Site.AddFolder("/proj"); // MKD proj/ is refused: it exists
    ConnectQuietly();
    // The refused MKD proj/ ends the creation of folders, but the files are still attempted.
    // proj/a.txt succeeds because /proj was there already, while proj/sub/b.txt fails because
    // proj/sub/ was not made. The result is false although the log ends with "Ready".
    EXPECT_FALSE(Uploader.Upload({Local / "src/proj"}));
    EXPECT_EQ(Lines,
              (Strings{"INFO Create 2 directories", "INFO Create directory operation failed.",
                       "INFO Failed to create directory \"proj/\"", "INFO Start upload of 2 files",
                       "INFO Put proj/a.txt", TimesNotKept, "INFO Put proj/sub/b.txt",
                       "INFO Could not create file.", "INFO Failed to put proj/sub/b.txt",
                       "INFO Ready"}));
    const Strings sent = CommandsSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "MKD proj/sub/"), 0);
    EXPECT_EQ(DescribeUpload(Uploader.GetTally()), "Uploaded 1 file, 1 failed.");
}

TEST_F(FtpBatchTest, AnUploadOverAFileThatIsThereSaysSoInTheLogAndTheCount) {
    WriteLocal(Local / "src/proj/a.txt", "A");
    WriteLocal(Local / "src/proj/b.txt", "B");
    WriteLocal(Local / "src/single.txt", "S");
    Site.AddFile("/single.txt", "old");
    ConnectQuietly();
    // The uploader goes by the names given here: proj/b.txt is not on the site, yet it is logged
    // and counted as replaced. The names take the same relative form as the remote names of the
    // upload.
    Uploader.SetExistingRemoteNames({"single.txt", "proj/b.txt"});
    ASSERT_TRUE(Uploader.Upload({Local / "src/proj", Local / "src/single.txt"}));
    EXPECT_EQ(Site.Nodes["/single.txt"].Data, "S");
    EXPECT_EQ(Lines, (Strings{"INFO Create 1 directories", "INFO Start upload of 3 files",
                              "INFO Put proj/a.txt", TimesNotKept, "INFO Put proj/b.txt",
                              "INFO Replacing \"proj/b.txt\" on the server (file already exists)",
                              "INFO Put single.txt",
                              "INFO Replacing \"single.txt\" on the server (file already exists)",
                              "INFO Ready"}));
    EXPECT_EQ(DescribeUpload(Uploader.GetTally()),
              "Uploaded 3 files, 2 of them replacing files on the server.");
}

TEST(BatchDescriptionTest, CountsWhatHappenedNotWhatWasAsked) {
    const struct {
        const char* name;
        // The values are, in order, files asked for, transferred, replaced, skipped and failed,
        // then resumed and renamed, which may be omitted. What was not started is the remainder:
        // {5, 2, 0, 1, 1} gives 5 - 2 - 1 - 1 = 1.
        TBatchTally tally;
        const char* download;
        const char* upload;
    } cases[] = {
        {"all moved", {3, 3, 0, 0, 0}, "Downloaded 3 files.", "Uploaded 3 files."},
        {"one", {1, 1, 0, 0, 0}, "Downloaded 1 file.", "Uploaded 1 file."},
        {"nothing to do", {0, 0, 0, 0, 0}, "Downloaded 0 files.", "Uploaded 0 files."},
        {"all skipped",
         {3, 0, 0, 3, 0},
         "Downloaded 0 files, skipped 3 that exist here.",
         "Uploaded 0 files, skipped 3 that exist on the server."},
        {"one replaced",
         {1, 1, 1, 0, 0},
         "Downloaded 1 file, replacing the file here.",
         "Uploaded 1 file, replacing the file on the server."},
        {"overwritten, resumed and renamed",
         {6, 5, 2, 1, 0, 1, 2},
         "Downloaded 5 files, 2 of them replacing files here, 1 of them resuming files here, 2 of "
         "them under new names, skipped 1 that exists here.",
         "Uploaded 5 files, 2 of them replacing files on the server, 1 of them resuming files on "
         "the server, 2 of them under new names, skipped 1 that exists on the server."},
        {"stopped by a failure",
         {5, 2, 0, 1, 1},
         "Downloaded 2 files, skipped 1 that exists here, 1 failed, 1 not started.",
         "Uploaded 2 files, skipped 1 that exists on the server, 1 failed, 1 not started."},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure message, as all cases share the same two checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribeDownload(c.tally), c.download);
        EXPECT_EQ(DescribeUpload(c.tally), c.upload);
    }
}

TEST_F(FtpBatchTest, DeleterRemovesFilesFirstThenFoldersDeepestFirst) {
    Site.AddFolder("/x");
    Site.AddFolder("/x/y");
    Site.AddFolder("/x/y/z");
    Site.AddFile("/x/f1", "1");
    Site.AddFile("/x/y/f2", "2");
    Site.AddFile("/x/y/z/f3", "3");
    ConnectQuietly();
    CollectQuietly({"x"}, {});
    // The walk yields /x, /x/y, /x/y/z, and the folders are removed in reverse. RMD works on empty
    // folders, so all files have to go first and each child before its parent.
    ASSERT_TRUE(Deleter.DeleteItems(Collector));
    EXPECT_EQ(Lines,
              (Strings{"DEBUG Delete /x/f1", "DEBUG Delete /x/y/f2", "DEBUG Delete /x/y/z/f3",
                       "DEBUG Delete /x/y/z", "DEBUG Delete /x/y", "DEBUG Delete /x"}));
    EXPECT_EQ(CommandsSinceWalk(), (Strings{"DELE /x/f1", "DELE /x/y/f2", "DELE /x/y/z/f3",
                                            "RMD /x/y/z", "RMD /x/y", "RMD /x"}));
    // The six nodes added above are gone, leaving the root alone.
    EXPECT_EQ(Site.Nodes.size(), 1u);
}

TEST_F(FtpBatchTest, DeleterSkipsARefusedFileAndAbortsAtTheFirstRefusedFolder) {
    Site.AddFolder("/x");
    Site.AddFolder("/x/y");
    Site.AddFile("/x/f1", "1");
    Site.AddFile("/x/y/f2", "2");
    // Only this one refusal is scripted. It leaves f1 in place, so /x/y can still be emptied and
    // removed, but the later RMD /x is refused by the site because the folder is not empty.
    Site.On("DELE /x/f1", "550 Permission denied.");
    ConnectQuietly();
    CollectQuietly({"x"}, {});
    EXPECT_FALSE(Deleter.DeleteItems(Collector));
    EXPECT_EQ(
        Lines,
        (Strings{"DEBUG Delete /x/f1", "INFO Permission denied.", "INFO \"/x/f1\" not deleted",
                 "DEBUG Delete /x/y/f2", "DEBUG Delete /x/y", "DEBUG Delete /x",
                 "INFO Remove directory operation failed.", "INFO \"/x\" not deleted, aborted"}));
}

TEST_F(FtpBatchTest, DeletingATreeWithAFolderLinkRemovesTheLinkNotItsTarget) {
    Site.AddFolder("/x");
    Site.AddFolder("/data");
    Site.AddFile("/data/keep", "k");
    Site.AddFolderLink("/x/link", "/data");
    ConnectQuietly();
    // Must be set before the walk, which decides how the link is listed. If links were followed,
    // /x/link would be entered as a folder and the contents of /data would be gathered for
    // deletion.
    Collector.SetFollowLinks(false);
    CollectQuietly({"x"}, {});
    ASSERT_TRUE(Deleter.DeleteItems(Collector));
    EXPECT_EQ(CommandsSinceWalk(), (Strings{"DELE /x/link", "RMD /x"}));
    EXPECT_EQ(Site.Nodes.count("/data/keep"), 1u);
}

} // namespace
