// Transfers whose target exists, against the fake site: the action, the two sides' sizes and
// times, and what the session did, logged and counted.

#include "SessionTestSupport.h"

#include "session/FtpBatchProcessing.h"

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;

namespace {

constexpr std::int64_t Old = 1698912930;  // 2023-11-02 08:15:30 UTC
constexpr std::int64_t New = Old + 86400; // a day later

struct ExistingCase {
    const char* Name;
    TTransferDirection Direction;
    // Source and Target hold whole file contents; their lengths are the sizes that the action
    // compares.
    const char* Source; // content
    std::int64_t SourceTime;
    const char* Target;
    std::int64_t TargetTime;
    TExistingAction Action;
    // Given without the "INFO " that the test puts in front.
    const char* Reason;     // the line logged
    const char* TargetThen; // the target's content afterwards
    const char* Renamed;    // the content of "a (1).txt" afterwards; null: none
    // 0 means that the row does not check the time. Otherwise it is the source's time after a
    // transfer, or the target's own time after a skip.
    std::int64_t TargetTimeThen = 0;
};

void PrintTo(const ExistingCase& C, std::ostream* Out) {
    *Out << C.Name;
}

constexpr auto Down = TTransferDirection::Download;
constexpr auto Up = TTransferDirection::Upload;
using A = TExistingAction;

class ExistingTarget : public SessionFixture, public ::testing::WithParamInterface<ExistingCase> {
  protected:
    // Announced before the connection is made. SIZE and MDTM give the remote side's size and time,
    // MFMT lets an upload set the time, and REST STREAM allows a start in the middle of a file.
    ExistingTarget() { Site.Features = {"EPSV", "SIZE", "MDTM", "MFMT", "REST STREAM"}; }
};

// One body serves both directions: the row speaks of source and target, and the direction decides
// which of them is the local file and which is on the site.
TEST_P(ExistingTarget, IsHandledAsTheActionDecides) {
    const ExistingCase& c = GetParam();
    Site.Restarts = true;
    const bool down = c.Direction == Down;
    const std::string local = Local / "a.txt";
    WriteLocal(local, down ? c.Target : c.Source);
    // Set after writing, because writing gives the file the current time. If this failed, the
    // comparison of times would mean nothing, so the test stops.
    ASSERT_TRUE(SetLocalModifiedTime(local, down ? c.TargetTime : c.SourceTime));
    Site.AddFile("/a.txt", down ? c.Source : c.Target);
    Site.Nodes["/a.txt"].Modified = down ? c.SourceTime : c.TargetTime;
    // Both directions get the action; the row's transfer uses the one that applies to it.
    Connection->DownloadExists = c.Action;
    Connection->UploadExists = c.Action;
    ConnectQuietly();
    // A skip also returns true, so this says only that nothing failed. Which way was taken shows
    // in the log and in the contents.
    ASSERT_TRUE(down ? Connection->GetFile("a.txt", local) : Connection->PutFile(local, "a.txt"))
        << testing::PrintToString(Lines);
    // Searched for anywhere in the log, since a transfer adds lines of its own around it.
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), std::string("INFO ") + c.Reason), Lines.end())
        << testing::PrintToString(Lines);
    Ftp.Disconnect();
    EXPECT_EQ(down ? ReadLocal(local) : Site.FileData("/a.txt"), c.TargetThen);
    // A missing file reads as empty on both sides, so rows without a renamed copy expect an empty
    // string.
    const std::string renamed = down ? ReadLocal(Local / "a (1).txt") : Site.FileData("/a (1).txt");
    EXPECT_EQ(renamed, c.Renamed ? c.Renamed : "");
    if (c.TargetTimeThen) {
        // The time is optional for a local file; it is read here only after a transfer or skip
        // that leaves the file in place.
        const std::int64_t then =
            down ? *LocalFileState(local).ModifiedUtc : Site.Nodes["/a.txt"].Modified;
        EXPECT_EQ(then, c.TargetTimeThen);
    }
}

// A transfer gives the target the source's time, even an older one: fetching "remote!" over a
// newer local file leaves it at Old. A resume with "0123" present starts at byte 4, adds "456789"
// and ends with all ten digits. A rename leaves the existing target as it was and puts the
// source's content in "a (1).txt".
INSTANTIATE_TEST_SUITE_P(
    Table, ExistingTarget,
    ::testing::Values(
        ExistingCase{"DownloadNewerFetchesANewerRemote", Down, "new remote", New, "old", Old,
                     A::Newer, "Overwriting a.txt: the remote copy is newer", "new remote", nullptr,
                     New},
        ExistingCase{"DownloadNewerKeepsANewerLocal", Down, "old remote", Old, "new local", New,
                     A::Newer, "Skipped a.txt: the local copy is newer", "new local", nullptr, New},
        ExistingCase{"DownloadSizeFetchesADifferentSize", Down, "remote!", Old, "local", New,
                     A::Size, "Overwriting a.txt: the sizes differ (7 bytes on the server, 5 here)",
                     "remote!", nullptr, Old},
        ExistingCase{"DownloadSizeOrNewerKeepsTheSame", Down, "same", Old, "same", Old,
                     A::SizeOrNewer,
                     "Skipped a.txt: both copies have 4 bytes and the local copy is as new", "same",
                     nullptr},
        ExistingCase{"DownloadResumesASmallerLocal", Down, "0123456789", Old, "0123", New,
                     A::Resume, "Resuming a.txt at byte 4", "0123456789", nullptr, Old},
        ExistingCase{"DownloadRenames", Down, "remote", Old, "local", New, A::Rename,
                     "Saving a.txt as a (1).txt: a.txt exists here", "local", "remote"},
        ExistingCase{"DownloadOverwrites", Down, "remote", Old, "local", New, A::Overwrite,
                     "Overwriting a.txt: it exists here", "remote", nullptr, Old},
        ExistingCase{"UploadNewerSendsANewerLocal", Up, "new local", New, "old", Old, A::Newer,
                     "Overwriting a.txt: the local copy is newer", "new local", nullptr, New},
        ExistingCase{"UploadNewerKeepsANewerRemote", Up, "old local", Old, "new remote", New,
                     A::Newer, "Skipped a.txt: the remote copy is newer", "new remote", nullptr,
                     New},
        ExistingCase{"UploadResumesASmallerRemote", Up, "0123456789", Old, "0123", New, A::Resume,
                     "Resuming a.txt at byte 4", "0123456789", nullptr, Old},
        ExistingCase{"UploadRenames", Up, "local", Old, "remote", New, A::Rename,
                     "Uploading a.txt as a (1).txt: a.txt exists on the server", "remote", "local"},
        ExistingCase{"UploadSkips", Up, "local", Old, "remote", New, A::Skip,
                     "Skipped a.txt: it exists on the server", "remote", nullptr}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class ExistingTargetAsked : public SessionFixture {};

// Covers three ways to settle Ask, one after the other on the same session: a hook that decides, a
// hook that does not, and no hook at all.
TEST_F(ExistingTargetAsked, AskIsAnsweredThroughTheHookAndAnUndecidedOneSkips) {
    Site.Features = {"EPSV", "SIZE", "MDTM"};
    Site.Restarts = true; // SIZE
    Site.AddFile("/a.txt", "remote");
    WriteLocal(Local / "a.txt", "local");
    Connection->DownloadExists = A::Ask;
    std::vector<TExistingTarget> asked;
    // Records what it is shown, then answers with an action that is carried out in place of Ask.
    Connection->OnTargetExists = [&](const TExistingTarget& Target) {
        asked.push_back(Target);
        return A::Overwrite;
    };
    ConnectQuietly();
    ASSERT_TRUE(Connection->GetFile("a.txt", Local / "a.txt"));
    // Exactly one question per file; the lines below read the first record, so the test stops if
    // there is none.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Name, "a.txt");
    // "remote" has 6 bytes and "local" has 5: the hook sees both sides' values and not only the
    // name.
    EXPECT_EQ(asked[0].Source.Size, 6);
    EXPECT_EQ(asked[0].Source.ModifiedUtc, Site.Nodes["/a.txt"].Modified);
    EXPECT_EQ(asked[0].Target.Size, 5);
    EXPECT_EQ(ReadLocal(Local / "a.txt"), "remote");
    EXPECT_EQ(Connection->LastExisting(), TExistingOutcome::Transfer);

    // The transfer above replaced the local content, so it is written again to make a skip
    // visible.
    WriteLocal(Local / "a.txt", "local");
    // Answering Ask with Ask decides nothing. The file is skipped instead of the question being
    // repeated, and the call still returns true.
    Connection->OnTargetExists = [](const TExistingTarget&) { return A::Ask; };
    ASSERT_TRUE(Connection->GetFile("a.txt", Local / "a.txt"));
    EXPECT_EQ(ReadLocal(Local / "a.txt"), "local");
    EXPECT_EQ(Lines.back(), "INFO Skipped a.txt: not decided");
    EXPECT_EQ(Connection->LastExisting(), TExistingOutcome::Skip);

    // With nobody to ask, the target is kept as well, but the log gives the reason of an ordinary
    // skip instead of "not decided".
    Connection->OnTargetExists = nullptr;
    ASSERT_TRUE(Connection->GetFile("a.txt", Local / "a.txt"));
    EXPECT_EQ(Lines.back(), "INFO Skipped a.txt: it exists here");
}

// A server that tells no times: "newer" cannot judge, so it asks.
TEST_F(ExistingTargetAsked, NewerAsksWhenTheServerTellsNoTime) {
    // MDTM is left out, so the remote time stays unknown while the size is still available.
    Site.Features = {"EPSV", "SIZE"};
    Site.AddFile("/a.txt", "remote");
    WriteLocal(Local / "a.txt", "local");
    Connection->DownloadExists = A::Newer;
    int asked = 0;
    Connection->OnTargetExists = [&](const TExistingTarget&) {
        ++asked;
        // The answer differs from the configured action, so the unchanged local file shows that
        // the hook's choice was followed.
        return A::Skip;
    };
    ConnectQuietly();
    ASSERT_TRUE(Connection->GetFile("a.txt", Local / "a.txt"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadLocal(Local / "a.txt"), "local");
}

} // namespace
