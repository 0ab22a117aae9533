// Modification times kept both ways against the fake site: a download takes the server's time
// (MLST, MDTM, or a listing that shows minutes in the server's zone), an upload gives the
// server the local file's (MFMT, else SITE UTIME, else a line in the log once).

#include "SessionTestSupport.h"

#include "platform/DateTime.h"

#include <algorithm>

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;

namespace {

// A whole minute, so dropping the seconds from Served + 17 gives exactly Served, and the listing
// cases can compare for equality.
constexpr std::int64_t Served = 1710074040;    // 2024-03-10 12:34:00 UTC
constexpr std::int64_t LocalTime = 1698912930; // 2023-11-02 08:15:30 UTC

// Counts the commands that begin with Start: rfind from position 0 can match only at the very
// beginning of the line.
int count(const Strings& Sent, const std::string& Start) {
    return int(std::count_if(Sent.begin(), Sent.end(),
                             [&](const std::string& l) { return l.rfind(Start, 0) == 0; }));
}

class ModificationTimes : public SessionFixture {
  protected:
    ModificationTimes() {
        // LIST shows "Mar 10 12:34": the year comes from "today".
        Clock::SetFixed(EncodeDate(2024, 6, 1));
        Site.AddFile("/a.txt", "remote data");
        Site.Nodes["/a.txt"].Modified = Served + 17; // seconds a listing does not show
    }
    // The fixed clock is set through a static call, so it would otherwise stay in force for later
    // tests in the same process.
    ~ModificationTimes() override { Clock::ClearFixed(); }
};

struct DownloadTimeCase {
    const char* Name;
    Strings Features;
    bool ListTimes;
    int ListZone;      // minutes the listing is ahead of UTC
    // AutoServerTimeZone means no zone was configured, which is not the same as 0, a listing in
    // UTC.
    int SiteZone;      // the site's setting
    bool Keep;         // KeepModificationTimes
    std::int64_t Want; // the local file's time afterwards; 0: not the server's
};

// GoogleTest finds this by argument type and shows the case's name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const DownloadTimeCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class DownloadTime : public ModificationTimes,
                     public ::testing::WithParamInterface<DownloadTimeCase> {};

// One download per case: the server's abilities and the site's settings are put in place before
// connecting, then the local file's time is read back from disk.
TEST_P(DownloadTime, IsTheServersWhereItTellsOne) {
    const auto& c = GetParam();
    Site.Features = c.Features;
    Site.ListTimes = c.ListTimes;
    Site.ListZoneMinutes = c.ListZone;
    Ftp.Settings.ServerTimeZoneMinutes = c.SiteZone;
    Ftp.Settings.KeepModificationTimes = c.Keep;
    ConnectQuietly();
    ASSERT_TRUE(Connection->GetFile("a.txt", Local / "a.txt")) << testing::PrintToString(Lines);
    const TFileState local = LocalFileState(Local / "a.txt");
    // Has to stop the test here, since the time is dereferenced below.
    ASSERT_TRUE(local.HasTime());
    // With no time expected, the local time is cut to its minute before the comparison, so both
    // Served and Served + 17 would be recognised as the server's time and fail the case.
    if (c.Want)
        EXPECT_EQ(*local.ModifiedUtc, c.Want);
    else
        EXPECT_NE(*local.ModifiedUtc - *local.ModifiedUtc % 60, Served);
}

// MLST and MDTM give the seconds, so those cases want Served + 17; a listing gives the minute
// only, so they want Served. With a zone of 120 the listing shows 14:34, and taking off the site's
// 120 minutes leaves 12:34 UTC. The names become part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Servers, DownloadTime,
    ::testing::Values(
        DownloadTimeCase{"FromMlst",
                         {"EPSV", "MLST type*;size*;modify*;"},
                         false,
                         0,
                         AutoServerTimeZone,
                         true,
                         Served + 17},
        DownloadTimeCase{
            "FromMdtm", {"EPSV", "MDTM"}, false, 0, AutoServerTimeZone, true, Served + 17},
        DownloadTimeCase{"FromAListingInTheSitesZone", {"EPSV"}, true, 120, 120, true, Served},
        DownloadTimeCase{"FromAListingInUtc", {"EPSV"}, true, 0, 0, true, Served},
        // Without MDTM the zone of an automatic site cannot be learned: no guess.
        DownloadTimeCase{
            "NotFromAListingOfAnUnknownZone", {"EPSV"}, true, 120, AutoServerTimeZone, true, 0},
        DownloadTimeCase{"NotFromAListingOfTheDayOnly", {"EPSV"}, false, 0, 0, true, 0},
        DownloadTimeCase{
            "NotWhenSwitchedOff", {"EPSV", "MDTM"}, false, 0, AutoServerTimeZone, false, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The listing shows /a.txt at 07:34 while MDTM gives 12:34:17 UTC; the gap, with the seconds left
// aside, is the zone of -300 minutes. That zone then also turns 06:34 for /b.txt into 11:34 UTC.
TEST_F(ModificationTimes, TheListingsZoneIsLearnedOnceFromMdtm) {
    Site.Features = {"EPSV", "MDTM"};
    Site.ListTimes = true;
    Site.ListZoneMinutes = -300;
    Site.AddFile("/b.txt", "more");
    Site.Nodes["/b.txt"].Modified = Served - 3600;
    ConnectQuietly();
    Ftp.ListFolder(nullptr, {}, true);
    std::vector<TFileState> states;
    for (const auto& item : Ftp.ListingItems())
        states.push_back(ListedFileState(Ftp, *item, item->EntryName()));
    // Guards the indexing below, which takes /a.txt as the first entry and /b.txt as the second.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(Ftp.ListingTimeZoneMinutes(), -300);
    EXPECT_EQ(states[0].ModifiedUtc, Served);
    // A resolution of 60 seconds marks the time as good to the minute, which is why the 17 seconds
    // of /a.txt are absent above.
    EXPECT_EQ(states[0].TimeResolution, 60);
    EXPECT_EQ(states[1].ModifiedUtc, Served - 3600);
    // Two files were dated but only one was asked about, so the zone found for the first served
    // the second as well.
    EXPECT_EQ(count(CommandsSent(), "MDTM "), 1);
}

// The modify fact of a machine listing is in UTC by the protocol, so 20240310123400 is Served
// without any shift. MDTM is offered here as well, to show that it is not used.
TEST_F(ModificationTimes, AMachineListingNeedsNoZone) {
    Site.Features = {"EPSV", "MDTM"};
    // A canned reply with a single entry, in place of a listing of the fixture's own files.
    Site.Overrides["MLSD"] = {"226 Done", "type=file;size=3;modify=20240310123400; c.txt\r\n",
                              true};
    Site.Features.push_back("MLST type*;size*;modify*;");
    Ftp.Settings.UseMLIS = true;
    ConnectQuietly();
    Ftp.ListFolder(nullptr, {}, true);
    ASSERT_TRUE(Ftp.ListingIsMachineFormat());
    ASSERT_EQ(Ftp.ListingItems().Count(), 1);
    const TFileState state = ListedFileState(Ftp, Ftp.ListingItems()[0], "c.txt");
    EXPECT_EQ(state.ModifiedUtc, Served);
    EXPECT_EQ(state.Size, 3);
    EXPECT_EQ(count(CommandsSent(), "MDTM "), 0);
}

struct UploadTimeCase {
    const char* Name;
    Strings Features;
    bool SiteUtime;
    // In the WithNeither case this is the command that is tried and refused, so it is expected
    // among the sent commands although it sets nothing.
    const char* Command; // what sets the time ("" none)
    bool Kept;
};

void PrintTo(const UploadTimeCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class UploadTime : public ModificationTimes,
                   public ::testing::WithParamInterface<UploadTimeCase> {};

// Two files are uploaded on one connection: the first shows which command is used, the second
// whether a refusal is remembered and the log line stays single.
TEST_P(UploadTime, IsSetOnTheServerWhereItCan) {
    const auto& c = GetParam();
    Site.Features = c.Features;
    Site.SiteUtime = c.SiteUtime;
    for (const char* name : {"u1.txt", "u2.txt"}) {
        WriteLocal(Local / name, "local data");
        ASSERT_TRUE(SetLocalModifiedTime(Local / name, LocalTime));
    }
    ConnectQuietly();
    ASSERT_TRUE(Connection->PutFile(Local / "u1.txt", "u1.txt"));
    ASSERT_TRUE(Connection->PutFile(Local / "u2.txt", "u2.txt"));
    const Strings sent = CommandsSent();
    // When the time cannot be set, the file keeps StoreTime, the time the fake site gives to
    // whatever it stores.
    const std::int64_t want = c.Kept ? LocalTime : Site.StoreTime;
    EXPECT_EQ(Site.Nodes["/u1.txt"].Modified, want);
    EXPECT_EQ(Site.Nodes["/u2.txt"].Modified, want);
    // The digits are LocalTime written in UTC, 2023-11-02 08:15:30; exactly one such command must
    // name the first file.
    if (*c.Command) {
        EXPECT_EQ(count(sent, std::string(c.Command) + " 20231102081530 u1.txt"), 1)
            << testing::PrintToString(sent);
    }
    const std::string told = "INFO The server does not set modification times: uploaded files "
                             "keep the time of the upload";
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), told), c.Kept ? 0 : 1)
        << testing::PrintToString(Lines);
    // A refusal is remembered: SITE UTIME is tried once at most.
    EXPECT_LE(count(sent, "SITE UTIME"), c.SiteUtime ? 2 : 1);
    // One MFMT for each of the two uploads, and none where the server did not list it. The
    // std::string makes this a comparison of text rather than of pointers.
    EXPECT_EQ(count(sent, "MFMT"), c.Command == std::string("MFMT") ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UploadTime,
    ::testing::Values(UploadTimeCase{"WithMfmt", {"EPSV", "MFMT"}, false, "MFMT", true},
                      UploadTimeCase{"WithSiteUtime", {"EPSV"}, true, "SITE UTIME", true},
                      UploadTimeCase{"WithNeither", {"EPSV"}, false, "SITE UTIME", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// MFMT is on offer, so only the setting can be what keeps the command from being sent.
TEST_F(ModificationTimes, AnUploadSetsNoTimeWhenSwitchedOff) {
    Site.Features = {"EPSV", "MFMT"};
    Ftp.Settings.KeepModificationTimes = false;
    WriteLocal(Local / "u.txt", "x");
    ConnectQuietly();
    ASSERT_TRUE(Connection->PutFile(Local / "u.txt", "u.txt"));
    EXPECT_EQ(count(CommandsSent(), "MFMT"), 0);
    EXPECT_EQ(Site.Nodes["/u.txt"].Modified, Site.StoreTime);
}

} // namespace
