/*
 * Checks FTP client behaviour that depends on login features or session settings by running the
 * client against a scripted server. A test queues the expected commands with their replies, starts
 * the server, connects and makes its calls. The closing check then compares the commands received
 * with the script, so one that is missing, extra or out of order fails the test. Settings are
 * changed before the connect, and script entries have to be queued in the order the client will
 * send them.
 */
#include "FtpTestSupport.h"

#include <chrono>

using namespace quillon;
using namespace quillon::test;

namespace {

// ---- OPTS UTF8 ON ----

struct Utf8Case {
    const char* Name;
    std::vector<std::string> Features;
    // Commands expected between the FEAT reply and TYPE I, in sending order.
    std::vector<std::pair<std::string, std::string>> AfterFeat; // command, reply
};

void PrintTo(const Utf8Case& C, std::ostream* Out) {
    *Out << C.Name;
}

class Utf8Option : public FtpFixture, public testing::WithParamInterface<Utf8Case> {};

// The login is scripted by hand because the commands after FEAT differ from case to case. An OPTS
// UTF8 ON sent in the NotAnnounced case would have no place in the script and fail the comparison.
TEST_P(Utf8Option, IsAskedForWhenAnnouncedAndBeforeClnt) {
    const Utf8Case& c = GetParam();
    server.Greet("220 Hi");
    server.On("USER user", "331 Password");
    server.On("PASS secret", "230 In");
    // Builds a multi-line reply with each feature on its own line after a space: UTF8 and EPSV
    // give "211-Features:\n UTF8\n EPSV\n211 End".
    std::string feat = "211-Features:";
    for (const auto& f : c.Features)
        feat += "\n " + f;
    server.On("FEAT", feat + "\n211 End");
    for (const auto& [command, reply] : c.AfterFeat)
        server.On(command, reply);
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX Type: L8");
    server.Start();
    // The name is set in every case, yet CLNT is expected only where the feature list contains it.
    ftp.Settings.ClientInfo.SetClientName("Quillon");
    ftp.Connect();
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    Login, Utf8Option,
    testing::Values(
        Utf8Case{"Announced", {"UTF8", "EPSV"}, {{"OPTS UTF8 ON", "200 Always in UTF8 mode."}}},
        Utf8Case{"AnnouncedWithClnt",
                 {"CLNT", "UTF8"},
                 {{"OPTS UTF8 ON", "200 OK"}, {"CLNT Quillon", "200 Noted"}}},
        // A refusal is no reason to give up the session: names then come as the server sends.
        Utf8Case{"AnnouncedButRefused", {"UTF8"}, {{"OPTS UTF8 ON", "501 Invalid argument"}}},
        Utf8Case{"NotAnnounced", {"EPSV", "CLNT"}, {{"CLNT Quillon", "200 Noted"}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- SITE CHMOD ----

struct ChmodCase {
    const char* Name;
    // The permission bits as a number, written below as octal literals: 0755 is 493 in decimal,
    // and the command must carry 755.
    int Mode;
    std::string Path;
    std::string Command;
    std::string Reply;
};

void PrintTo(const ChmodCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class SiteChmod : public FtpFixture, public testing::WithParamInterface<ChmodCase> {};

TEST_P(SiteChmod, SendsTheModeInOctal) {
    const ChmodCase& c = GetParam();
    server.Login();
    server.On(c.Command, c.Reply);
    server.Start();
    ftp.Connect();
    ftp.SiteChmod(c.Mode, c.Path);
    ExpectScriptFollowed();
}

// Mode 0 has to be padded to three digits, 000, while the set-uid bit adds a fourth, 4755. A blank
// in the path goes out unquoted, and both 200 and 250 count as success.
INSTANTIATE_TEST_SUITE_P(
    Commands, SiteChmod,
    testing::Values(ChmodCase{"Executable", 0755, "run.sh", "SITE CHMOD 755 run.sh",
                              "200 SITE CHMOD command ok."},
                    ChmodCase{"PrivateWithBlank", 0600, "my notes.txt",
                              "SITE CHMOD 600 my notes.txt", "200 OK"},
                    ChmodCase{"NoneAtAll", 0, "x", "SITE CHMOD 000 x", "250 Done"},
                    ChmodCase{"SetUid", 04755, "/bin/tool", "SITE CHMOD 4755 /bin/tool", "200 OK"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FtpFixture, RefusedSiteChmodRaisesTheServersReply) {
    server.Login();
    server.On("SITE CHMOD 644 locked", "550 locked: Operation not permitted");
    server.Start();
    ftp.Connect();
    try {
        ftp.SiteChmod(0644, "locked");
        FAIL() << "no exception";
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 550);
        // The reply code is split off into ReplyCode, and the text keeps its line end.
        EXPECT_STREQ(e.what(), "locked: Operation not permitted\r\n");
    }
    // Octal 010000 is one above 07777, the most that four octal digits hold. The line break in the
    // next path would start a second command, DELE b. Neither call has a script entry, so both
    // must throw before sending anything.
    EXPECT_THROW(ftp.SiteChmod(010000, "x"), EIdException);
    EXPECT_THROW(ftp.SiteChmod(0644, "a\r\nDELE b"), EIdFTPIllegalCommandCharacter);
    ExpectScriptFollowed();
}

// ---- LIST -a ----

const std::string hiddenListing = "drwxr-xr-x 2 u g 4096 Jan 01 2020 .config\r\n"
                                  "-rw-r--r-- 1 u g 12 Jan 01 2020 visible.txt\r\n";

class HiddenFiles : public FtpFixture {
  protected:
    // Queues one complete successful listing, including the return to binary type afterwards. Call
    // it once per expected ListFolder, in the same order.
    void ScriptList(const std::string& Command, const std::string& Listing) {
        server.On("TYPE A", "200 OK");
        server.OnPasv();
        server.On(Command, "150 Here").SendsData(Listing).Then("226 Done");
        server.On("TYPE I", "200 OK");
    }
};

TEST_F(HiddenFiles, AreAskedForWithListAOnEveryListing) {
    server.Login();
    ScriptList("LIST -a", hiddenListing);
    ScriptList("LIST -a /pub", hiddenListing);
    server.Start();
    ftp.Settings.ListHiddenFiles = true;
    ftp.Connect();
    ftp.ListFolder();
    ASSERT_EQ(ftp.ListingItems().Count(), 2);
    EXPECT_EQ(ftp.ListingItems()[0].EntryName(), ".config");
    ftp.ListFolder(nullptr, "/pub");
    EXPECT_FALSE(ftp.ListAllRefused());
    ExpectScriptFollowed();
}

// Refused once, never asked again in the session; a note says why the dot files may be missing.
TEST_F(HiddenFiles, ARefusedListAFallsBackToListForTheSession) {
    // The refusal uses up the first passive connection, so the retry needs a second one, but TYPE
    // A is sent only once for both attempts.
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST -a", "501 Unknown option");
    server.OnPasv();
    server.On("LIST", "150 Here")
        .SendsData("-rw-r--r-- 1 u g 12 Jan 01 2020 visible.txt\r\n")
        .Then("226 Done");
    server.On("TYPE I", "200 OK");
    // The second listing is scripted as plain LIST, so asking with -a again would break the
    // script.
    ScriptList("LIST /pub", hiddenListing);
    server.Start();
    std::vector<std::string> notes;
    // Replaces the fixture's status handler, so the fixture's own list gets nothing from this
    // session.
    ftp.OnStatus = [&](TIdFTP&, TIdStatus Status, const std::string& Text) {
        if (Status == hsStatusText) notes.push_back(Text);
    };
    ftp.Settings.ListHiddenFiles = true;
    ftp.Connect();
    ftp.ListFolder();
    EXPECT_EQ(ftp.ListingItems().Count(), 1);
    EXPECT_TRUE(ftp.ListAllRefused());
    ftp.ListFolder(nullptr, "/pub");
    // Two listings ran without -a, but only the refusal itself produces a note.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("LIST -a"), std::string::npos);
    ExpectScriptFollowed();
}

// A passing trouble of the server is no answer about LIST -a.
TEST_F(HiddenFiles, ATemporaryFailureOfListAIsRaised) {
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST -a", "450 Try again later");
    server.On("TYPE I", "200 OK");
    server.Start();
    ftp.Settings.ListHiddenFiles = true;
    ftp.Connect();
    EXPECT_THROW(ftp.ListFolder(), EIdReplyRFCError);
    EXPECT_FALSE(ftp.ListAllRefused());
    ExpectScriptFollowed();
}

// MLSD must go out without -a even though the option is on. No TYPE commands are scripted around
// it, so this listing leaves the transfer type alone.
TEST_F(HiddenFiles, MachineListingsAndNameListsAreLeftAsTheyAre) {
    server.Login({"MLSD"});
    server.OnPasv();
    server.On("MLSD", "150 Here").SendsData("type=file;size=1; .profile\r\n").Then("226 Done");
    server.Start();
    ftp.Settings.ListHiddenFiles = true;
    ftp.Settings.UseMLIS = true;
    ftp.Connect();
    ftp.ListFolder();
    EXPECT_EQ(ftp.ListingItems()[0].EntryName(), ".profile");
    ExpectScriptFollowed();
}

TEST_F(HiddenFiles, WithoutTheOptionListIsPlain) {
    server.Login();
    ScriptList("LIST", hiddenListing);
    server.Start();
    ftp.Connect();
    ftp.ListFolder();
    ExpectScriptFollowed();
}

// ---- Speed limits ----

struct FakeTime {
    // A clock that moves only when the limiter sleeps, so pacing can be measured without real
    // waiting. Advancing Now by each wait lets the limiter see that its pause has passed. Attach
    // captures this object's address, so the object must stay alive and in place for as long as
    // the limiter may call it.
    std::chrono::steady_clock::time_point Now{};
    std::chrono::microseconds Slept{};
    void Attach(TIdRateLimiter& Limiter) {
        Limiter.SetClock([this] { return Now; },
                         [this](std::chrono::microseconds Wait) {
                             Now += Wait;
                             Slept += Wait;
                         });
    }
    double Seconds() const { return std::chrono::duration<double>(Slept).count(); }
};

// Each direction is paced by its own limiter, and only the data connection: the limiter's clock
// says how long the transfer would have taken.
TEST_F(FtpFixture, DownloadsAndUploadsArePacedByTheirOwnLimiter) {
    // At 100 KiB per second these 200 KiB take 2 seconds down, and at 50 KiB per second 4 seconds
    // up. The checks allow 0.15 seconds either way.
    const std::string payload(200 * 1024, 'q');
    server.Login();
    server.OnPasv();
    server.On("RETR big", "150 Here").SendsData(payload).Then("226 Done");
    server.OnPasv();
    server.On("STOR copy", "150 Go").ReceivesData().Then("226 Done");
    server.Start();
    ftp.Settings.DownloadLimiter = std::make_shared<TIdRateLimiter>(100 * 1024);
    ftp.Settings.UploadLimiter = std::make_shared<TIdRateLimiter>(50 * 1024);
    FakeTime down, up;
    down.Attach(*ftp.Settings.DownloadLimiter);
    up.Attach(*ftp.Settings.UploadLimiter);
    ftp.Connect();
    TMemoryStream data;
    ftp.Retrieve("big", data);
    EXPECT_EQ(data.DataString().size(), payload.size());
    EXPECT_NEAR(down.Seconds(), 2.0, 0.15);
    EXPECT_EQ(up.Seconds(), 0.0);
    // Rewinds the stream the download has just filled, so that the upload starts from its first
    // byte.
    data.SetPosition(0);
    ftp.Store(data, "copy");
    EXPECT_NEAR(up.Seconds(), 4.0, 0.15);
    // Still 2 seconds: the upload added nothing to the download's clock.
    EXPECT_NEAR(down.Seconds(), 2.0, 0.15);
    ExpectScriptFollowed();
}

} // namespace
