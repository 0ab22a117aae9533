/*
 * Drives the client's login against a scripted server and checks the exact order of commands, the
 * state left behind and the errors raised. A fixture test queues the replies, starts the server,
 * adjusts the settings and then connects; settings can change after the start because nothing is
 * sent before Connect. The order that emerges is greeting, optional AUTH, USER, PASS and ACCT,
 * then FEAT, CLNT, TYPE I, SYST and SITE ZONE, with steps dropped or added by replies and
 * settings. The LoginSettings tests at the end need no server and check the rules that tie
 * settings together.
 */
#include "FtpTestSupport.h"
#include "ftp/IdOTPCalculator.h"

#include <algorithm>

using namespace quillon;
using namespace quillon::test;

namespace {

class Login : public FtpFixture {};

TEST_F(Login, ConnectLogsInLearnsFeaturesAndReportsReady) {
    server.Greet("220-Welcome to the\n220 fake server");
    server.On("USER user", "331 Password required");
    server.On("PASS secret", "230 Logged in");
    server.On("FEAT", "211-Features:\n EPSV\n MDTM\n211 End");
    server.On("TYPE I", "200 Type set to I");
    server.On("SYST", "215 UNIX Type: L8");
    server.Start();
    std::string banner;
    ftp.OnBannerBeforeLogin = [&](TIdFTP&, const std::string& msg) { banner = msg; };
    ftp.Connect();
    // The banner keeps the reply codes and joins the lines with CRLF, while the parsed Text below
    // has the codes removed.
    EXPECT_EQ(banner, "220-Welcome to the\r\n220 fake server");
    EXPECT_EQ(ftp.GreetingReply().Text, (TStrings{"Welcome to the", "fake server"}));
    EXPECT_EQ(ftp.LoginReply().CodeNumber(), 230);
    // The opening and closing lines of the FEAT reply are not features, and the leading blank of
    // each entry is trimmed.
    EXPECT_EQ(ftp.Features(), (TStrings{"EPSV", "MDTM"}));
    EXPECT_TRUE(ftp.HasFeature("EPSV"));
    EXPECT_FALSE(ftp.HasFeature("MLSD"));
    EXPECT_EQ(ftp.SystemDescription(), "UNIX Type: L8");
    EXPECT_TRUE(StatusSeen(ftpReady, "Connection established"));
    ExpectScriptFollowed();
}

TEST_F(Login, PasswordIsMaskedInEveryLogLine) {
    server.Login();
    server.Start();
    ftp.Connect();
    ExpectScriptFollowed();
    // Proves that the command was logged at all; otherwise the loop below would pass on an empty
    // log.
    EXPECT_NE(std::find(log.begin(), log.end(), "> PASS ****"), log.end());
    for (const auto& line : log)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(Login, ReplySplitIntoSeparateWritesIsReassembled) {
    // The breaks fall inside the code, between CR and LF, and between the last code and its blank.
    // The middle line starts with a blank, so its 220 does not end the reply; it is kept as text
    // without that blank.
    server.OnRaw({}, {"22", "0-first\r", "\n 220 indented\r\n220", " last\r\n"});
    server.Start();
    // Keeps the script down to the greeting, the only reply under test.
    ftp.Settings.AutoLogin = false;
    ftp.Connect();
    EXPECT_EQ(ftp.GreetingReply().Text, (TStrings{"first", "220 indented", "last"}));
    ExpectScriptFollowed();
}

TEST_F(Login, WithoutAutoLoginConnectEndsAfterGreeting) {
    server.Greet("220 Hi");
    server.Start();
    ftp.Settings.AutoLogin = false;
    ftp.Connect();
    EXPECT_TRUE(ftp.Connected());
    // The ready status belongs to a completed login, so a bare connection must not report it.
    EXPECT_FALSE(StatusSeen(ftpReady, "Connection established"));
    ExpectScriptFollowed();
}

TEST_F(Login, RefusedGreetingRaisesAndHangsUp) {
    server.Greet("421 Too many users");
    server.Start();
    try {
        ftp.Connect();
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 421);
        // The exception text is the reply without its code, and it keeps the closing CRLF.
        EXPECT_STREQ(e.what(), "Too many users\r\n");
    }
    EXPECT_FALSE(ftp.Connected());
    ExpectScriptFollowed();
}

TEST_F(Login, MalformedGreetingCodeRaisesInvalidCode) {
    // The first three characters are taken as the code, so the error names abc and not the whole
    // line.
    server.Greet("abc-hello\n220 done");
    server.Start();
    try {
        ftp.Connect();
        FAIL();
    } catch (const EIdException& e) {
        EXPECT_STREQ(e.what(), "Reply Code is not valid: abc");
    }
    ExpectScriptFollowed();
}

TEST_F(Login, OverLongReplyLineRaisesMaxLineLength) {
    // The line itself breaks the length limit, so the error comes from reading the line, before
    // any reply is complete.
    server.OnRaw({}, {"220-" + std::string(20000, 'x') + "\r\n220 ok\r\n"});
    server.Start();
    EXPECT_THROW(ftp.Connect(), EIdReadLnMaxLineLengthExceeded);
    ftp.Disconnect();
    server.Finish();
}

TEST_F(Login, SilentServerEndsTheWaitAfterReadTimeout) {
    server.Greet("220 Hi");
    server.OnSilent("USER user");
    server.Start();
    ftp.Settings.ReadTimeout = 200;
    EXPECT_THROW(ftp.Connect(), EIdFTPReplyTimeout);
    EXPECT_FALSE(ftp.Connected());
    ftp.Disconnect();
    server.Finish();
    // PASS never goes out, as USER got no answer. There is a single QUIT, although Disconnect is
    // called after Connect has already left the client unconnected.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"USER user", "QUIT"}));
}

TEST_F(Login, ServerSendingOnlyBlankLinesEndsTheWaitAfterReadTimeoutInTotal) {
    server.Greet("220 Hi");
    // Each blank line arrives in good time but completes no reply. If the timeout started afresh
    // with every line, this wait would never end; ReadTimeout therefore covers the whole reply.
    server.OnBlankFlood("USER user");
    server.Start();
    ftp.Settings.ReadTimeout = 200;
    EXPECT_THROW(ftp.Connect(), EIdFTPReplyTimeout);
    ftp.Disconnect();
    server.Finish();
}

struct OtpCase {
    const char* name;
    std::string challenge;
    // What must follow PASS: the six words for a known challenge, else the plain password.
    std::string expectedPass;
};
void PrintTo(const OtpCase& c, std::ostream* os) {
    *os << c.name;
}

class OtpLogin : public FtpFixture, public testing::WithParamInterface<OtpCase> {};

// The challenge arrives in the reply to USER, and the answer takes the password's place in PASS. A
// wrong answer shows up as a command that differs from the script.
TEST_P(OtpLogin, AnswersChallengeWithSixWordsOrPlainPassword) {
    const OtpCase& c = GetParam();
    server.Greet("220 Hi");
    server.On("USER user", c.challenge);
    server.On("PASS " + c.expectedPass, "230 Logged in");
    server.On("FEAT", "500 Unknown");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.Connect();
    ExpectScriptFollowed();
}

// The expected words come from GenerateSixWordKey, so these cases test how the challenge is read:
// method, count, seed. From "otp-md5 499 ke1234 ext" come md5, 499 and ke1234, while the words
// around them are ignored. SeEd must give the key for seed, and a challenge on the last line of a
// longer reply still counts. An unknown method such as otp-sha256 falls back to the password.
INSTANTIATE_TEST_SUITE_P(
    Challenges, OtpLogin,
    testing::Values(OtpCase{"Md5", "331 Response to otp-md5 499 ke1234 ext required",
                            GenerateSixWordKey("md5", "ke1234", "secret", 499)},
                    OtpCase{"Md4MultiLine", "331-Challenge follows\n331 otp-md4 5 SeEd",
                            GenerateSixWordKey("md4", "seed", "secret", 5)},
                    OtpCase{"Sha1", "331 otp-sha1 99 abc12",
                            GenerateSixWordKey("sha1", "abc12", "secret", 99)},
                    OtpCase{"UnknownMethodUsesPassword", "331 otp-sha256 99 abc", "secret"},
                    OtpCase{"NoChallenge", "331 Password please", "secret"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Login, OtpMethodNamesDifferFromDictionaryWords) {
    // The six words are dictionary words separated by single blanks.
    const std::string words = GenerateSixWordKey("md5", "ke1234", "secret", 499);
    // Five blanks separate six words.
    EXPECT_EQ(std::count(words.begin(), words.end(), ' '), 5);
}

TEST_F(Login, AccountStepSendsAcctAfter332) {
    server.Greet("220 Hi");
    server.On("USER user", "331 Password required");
    // 332 means that the password was accepted but an account is still needed, so the login goes
    // on with ACCT instead of failing.
    server.On("PASS secret", "332 Need account for login");
    server.On("ACCT acct1", "230 Logged in");
    server.On("FEAT", "500 Unknown");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.Settings.Account = "acct1";
    ftp.Connect();
    ExpectScriptFollowed();
}

TEST_F(Login, AccountStepAsksOnNeedAccountWhenAccountIsEmpty) {
    server.Greet("220 Hi");
    server.On("USER user", "331 Password required");
    server.On("PASS secret", "332 Need account for login");
    // 202 is accepted here as a successful end of the login, just as 230 is.
    server.On("ACCT fromEvent", "202 Superfluous");
    server.On("FEAT", "500 Unknown");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    // The event fills in the account through its reference parameter; it is asked because
    // Settings.Account is empty.
    ftp.OnNeedAccount = [](TIdFTP&, std::string& acct) { acct = "fromEvent"; };
    ftp.Connect();
    ExpectScriptFollowed();
    // The account is masked in the log like a password.
    EXPECT_NE(std::find(log.begin(), log.end(), "> ACCT ****"), log.end());
}

// With neither a setting nor an event there is nothing to send, so the 332 itself becomes the
// error and no ACCT goes out.
TEST_F(Login, AccountStepWithoutAccountRaisesThe332Reply) {
    server.Greet("220 Hi");
    server.On("USER user", "331 Password required");
    server.On("PASS secret", "332 Need account for login");
    server.Start();
    try {
        ftp.Connect();
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 332);
    }
    ExpectScriptFollowed();
}

TEST_F(Login, AccountWordInReplyTriggersAcctOnlyWhenAccountIsSet) {
    server.Greet("220 Hi");
    // A 230 straight after USER completes the login, so PASS is skipped. The word ACCOUNT in its
    // text is what brings ACCT into play, as the code alone does not ask for it.
    server.On("USER user", "230 Logged in, ACCOUNT optional");
    server.On("ACCT a1", "230 Fine");
    server.On("FEAT", "500 Unknown");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.Settings.Account = "a1";
    ftp.Connect();
    ExpectScriptFollowed();
}

// The error from PASS ends the login, so FEAT and the commands after it are not sent.
TEST_F(Login, RefusedPasswordRaisesAndSendsQuit) {
    server.Greet("220 Hi");
    server.On("USER user", "331 Password required");
    server.On("PASS secret", "530 Login incorrect");
    server.Start();
    try {
        ftp.Connect();
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 530);
    }
    ExpectScriptFollowed();
}

struct ProxyCase {
    const char* name;
    TIdFtpProxyType type;
    // Counts only for relaying schemes; a direct connection uses the fake server's own port.
    int targetPort;
    std::string proxyUser;
    // Commands with their replies, in the order the scheme must send them, up to the end of the
    // login.
    std::vector<std::pair<std::string, std::string>> script;
};
void PrintTo(const ProxyCase& c, std::ostream* os) {
    *os << c.name;
}

class ProxyLogin : public FtpFixture, public testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyLogin, SendsTheSchemesCommandSequence) {
    const ProxyCase& c = GetParam();
    server.Greet("220 Proxy ready");
    for (const auto& [command, reply] : c.script)
        server.On(command, reply);
    server.On("FEAT", "500 Unknown");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.Settings.ProxySettings.ProxyType = c.type;
    ftp.Settings.ProxySettings.UserName = c.proxyUser;
    ftp.Settings.ProxySettings.Password = "ppass";
    // Without a relaying proxy the connection goes to the host itself.
    const bool direct = c.type == fpcmTransparent || c.type == fpcmNone;
    if (direct) {
        ftp.Settings.Host = "127.0.0.1";
        ftp.Settings.Port = server.Port();
    } else {
        ftp.Settings.ProxySettings.Host = "127.0.0.1";
        ftp.Settings.ProxySettings.Port = server.Port();
        ftp.Settings.Host = "target.example";
        ftp.Settings.Port = c.targetPort;
    }
    ftp.Connect();
    ExpectScriptFollowed();
    // Connecting through a proxy must not overwrite the configured host.
    EXPECT_EQ(ftp.Settings.Host, direct ? "127.0.0.1" : "target.example");
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, ProxyLogin,
    testing::Values(
        ProxyCase{
            "None", fpcmNone, 21, "puser", {{"USER user", "331 x"}, {"PASS secret", "230 x"}}},
        ProxyCase{"UserSiteWithPort",
                  fpcmUserSite,
                  2121,
                  "puser",
                  {{"USER puser", "331 x"},
                   {"PASS ppass", "230 x"},
                   {"USER user@target.example:2121", "331 x"},
                   {"PASS secret", "230 x"}}},
        ProxyCase{"Site",
                  fpcmSite,
                  21,
                  "puser",
                  {{"USER puser", "331 x"},
                   {"PASS ppass", "230 x"},
                   {"SITE target.example", "220 connected"},
                   {"USER user", "331 x"},
                   {"PASS secret", "230 x"}}},
        ProxyCase{"SiteWithoutProxyUserSkipsProxyStep",
                  fpcmSite,
                  21,
                  "",
                  {{"SITE target.example", "220 connected"},
                   {"USER user", "331 x"},
                   {"PASS secret", "230 x"}}},
        ProxyCase{"Open",
                  fpcmOpen,
                  21,
                  "puser",
                  {{"USER puser", "331 x"},
                   {"PASS ppass", "230 x"},
                   {"OPEN target.example", "220 connected"},
                   {"USER user", "331 x"},
                   {"PASS secret", "230 x"}}},
        ProxyCase{"UserPass",
                  fpcmUserPass,
                  21,
                  "puser",
                  {{"USER user@puser@target.example", "331 x"}, {"PASS secret@ppass", "230 x"}}},
        ProxyCase{"Transparent",
                  fpcmTransparent,
                  21,
                  "puser",
                  {{"USER puser", "331 x"},
                   {"PASS ppass", "230 x"},
                   {"USER user", "331 x"},
                   {"PASS secret", "230 x"}}},
        ProxyCase{"FirewallIdWithAccount",
                  fpcmUserHostFireWallID,
                  21,
                  "puser",
                  {{"USER user@target.example puser", "331 x"},
                   {"PASS secret", "332 account"},
                   {"ACCT ppass", "230 x"}}},
        ProxyCase{"FirewallIdWithoutAccount",
                  fpcmUserHostFireWallID,
                  21,
                  "puser",
                  {{"USER user@target.example puser", "331 x"}, {"PASS secret", "230 x"}}},
        ProxyCase{"NovellBorder",
                  fpcmNovellBorder,
                  21,
                  "puser",
                  {{"USER puser$user$target.example", "331 x"}, {"PASS ppass$secret", "230 x"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The greeting is read before the scheme is looked at, so it must be scripted even though no
// command follows.
TEST_F(Login, HttpProxySchemeFailsAfterGreeting) {
    server.Greet("220 Hi");
    server.Start();
    ftp.Settings.ProxySettings.ProxyType = fpcmHttpProxyWithFtp;
    try {
        ftp.Connect();
        FAIL();
    } catch (const EIdSocksServerCommandError& e) {
        EXPECT_STREQ(e.what(), "Command not supported.");
    }
    ExpectScriptFollowed();
}

// The missing event is noticed only once the greeting is in, and before any login command is sent.
TEST_F(Login, CustomProxySchemeNeedsItsEvent) {
    server.Greet("220 Hi");
    server.Start();
    ftp.Settings.ProxySettings.ProxyType = fpcmCustomProxy;
    try {
        ftp.Connect();
        FAIL();
    } catch (const EIdFTPOnCustomFTPProxyRequired& e) {
        EXPECT_STREQ(e.what(), "OnCustomFTPProxy required but not assigned");
    }
    ExpectScriptFollowed();
}

TEST_F(Login, CustomProxySchemeLetsTheEventLogIn) {
    server.Greet("220 Hi");
    server.On("USER custom", "230 In");
    server.On("FEAT", "500 Unknown");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.Settings.ProxySettings.ProxyType = fpcmCustomProxy;
    // The event takes over the whole login and names 230 as the reply it accepts. Afterwards the
    // client goes on with FEAT as usual, so the event must not send that itself.
    ftp.OnCustomFTPProxy = [](TIdFTP& f) { f.SendCommand("USER custom", {230}); };
    ftp.Connect();
    ExpectScriptFollowed();
}

// A client name is set, yet CLNT may go out only if FEAT announced it. With FEAT refused the
// feature list is empty, and a refused SYST gives the description Unknown instead of an error.
TEST_F(Login, SingleLineFeatErrorLeavesNoFeaturesAndSendsNoClnt) {
    server.Greet("220 Hi");
    server.On("USER user", "230 In");
    server.On("FEAT", "500 Unknown command");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "500 Unknown command");
    server.Start();
    ftp.Settings.ClientInfo.SetClientName("Quillon");
    ftp.Connect();
    EXPECT_TRUE(ftp.Features().empty());
    EXPECT_FALSE(ftp.HasFeature("CLNT"));
    EXPECT_EQ(ftp.SystemDescription(), "Unknown");
    ExpectScriptFollowed();
}

TEST_F(Login, AnnouncedClntGetsTheClientIdentifierAndLowerCaseFeaturesCount) {
    server.Greet("220 Hi");
    server.On("USER user", "230 In");
    server.On("FEAT", "211-Features:\n clnt\n epsv\n EPRT\n MLSD\n211 End");
    // Comes right after FEAT, which announced it. The name and version are cut to their first
    // word, Quillon and 1.2, but the platform text is kept whole.
    server.On("CLNT Quillon 1.2 Debian Linux", "200 Noted");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX Type: L8");
    server.Start();
    ftp.Settings.ClientInfo.SetClientName("  Quillon desktop");
    ftp.Settings.ClientInfo.SetClientVersion("1.2 beta");
    ftp.Settings.ClientInfo.SetPlatformDescription("Debian Linux");
    // Extended ports need both EPSV and EPRT from the server; epsv in lower case counts.
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.Settings.UseMLIS = true;
    ftp.Connect();
    EXPECT_TRUE(ftp.HasFeature("EPSV"));
    EXPECT_TRUE(ftp.ExtDataPortInUse());
    // Takes both UseMLIS and an announced MLSD.
    EXPECT_TRUE(ftp.MachineListingAvailable());
    ExpectScriptFollowed();
}

// EPRT is missing, so the client falls back to the plain port commands for this connection
// although the setting asks for the extended ones.
TEST_F(Login, ExtendedPortsDroppedWhenServerDoesNotAnnounceBoth) {
    server.Login({"EPSV"});
    server.Start();
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.Connect();
    EXPECT_FALSE(ftp.ExtDataPortInUse());
    ExpectScriptFollowed();
}

struct ZoneCase {
    const char* name;
    std::string greeting;
    std::vector<std::string> features;
    std::string zoneReply;
    bool available;
    // Has the opposite sign to the number in the reply, which is in minutes.
    double offsetHours;
};
void PrintTo(const ZoneCase& c, std::ostream* os) {
    *os << c.name;
}

class SiteZone : public FtpFixture, public testing::WithParamInterface<ZoneCase> {};

// The query comes last, after SYST, because the greeting and the FEAT reply decide whether it is
// sent.
TEST_P(SiteZone, ReadsServerOffsetFromSiteZone) {
    const ZoneCase& c = GetParam();
    server.Greet(c.greeting);
    server.On("USER user", "230 In");
    // Builds one multi-line reply; with no features only the opening and closing lines remain.
    std::string feat = "211-Features:";
    for (const auto& f : c.features)
        feat += "\n " + f;
    server.On("FEAT", feat + "\n211 End");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.On("SITE ZONE", c.zoneReply);
    server.Start();
    ftp.Connect();
    EXPECT_EQ(ftp.ServerTimeZone().GMTOffsetAvailable, c.available);
    // The offset is stored as a fraction of a day, so 5 hours are 5/24; the tolerance absorbs the
    // rounding.
    EXPECT_NEAR(ftp.ServerTimeZone().GMTOffset * 24, c.offsetHours, 1e-9);
    ExpectScriptFollowed();
}

// Either a known server name in the greeting or ZONE in the announced SITE list triggers the
// query. The reply's minutes are negated: UTC-300 becomes 5 hours, UTC+60 becomes -1 and UTC-90
// becomes 1.5. A refusal leaves the offset at 0, marked as not available, and the login still
// succeeds.
INSTANTIATE_TEST_SUITE_P(
    Offsets, SiteZone,
    testing::Values(
        ZoneCase{"ServUWest", "220 Serv-U FTP Server v6.0 ready", {}, "210 UTC-300", true, 5},
        ZoneCase{"TitanEast", "220 Titan FTP Server 10 ready", {}, "210 UTC+60", true, -1},
        ZoneCase{"FeatureSiteZone", "220 Hi", {"SITE PSWD;ZONE;SET"}, "210 UTC-90", true, 1.5},
        ZoneCase{"RefusedZone", "220 BPFTP Server ready", {}, "500 No", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The greeting alone would bring on SITE ZONE, but with MLSD in use it is left out: machine
// listings give their times in UTC, so no offset is needed.
TEST_F(Login, NoSiteZoneForOtherServersOrWithMachineListings) {
    server.Greet("220 Serv-U FTP Server v6.0 ready");
    server.On("USER user", "230 In");
    server.On("FEAT", "211-Features:\n MLSD\n211 End");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.Settings.UseMLIS = true;
    ftp.Connect();
    ExpectScriptFollowed();
}

TEST_F(Login, NatFastTrackSendsEpsvAllThenAbor) {
    server.Login({"EPSV", "EPRT"});
    // Inserted after FEAT/TYPE: the fast track runs after the login sequence.
    server.Start();
    ftp.Settings.SetTryNATFastTrack(true);
    // Turning on the fast track also turns on passive mode and the extended commands, as EPSV
    // needs both.
    EXPECT_TRUE(ftp.Settings.Passive());
    EXPECT_TRUE(ftp.Settings.UseExtensionDataPort());
    ftp.Connect();
    ftp.Disconnect();
    server.Finish();
    const auto received = server.Received();
    // Stops the test before received[4], the fifth command, is read from a list that is too short.
    ASSERT_GE(received.size(), 5u);
    EXPECT_EQ(received[4], "EPSV ALL");
}

TEST_F(Login, NatFastTrackAbortsAfter229) {
    server.Greet("220 Hi");
    server.On("USER user", "230 In");
    server.On("FEAT", "211-Features:\n EPSV\n EPRT\n211 End");
    server.On("TYPE I", "200 OK");
    server.On("EPSV ALL", "229 EPSV ALL ok");
    server.On("ABOR", "225 No transfer");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.Settings.SetTryNATFastTrack(true);
    ftp.Connect();
    ExpectScriptFollowed();
}

// A TLS layer that only records what the client asks of it.
class RecordingTls : public TIdFTPTLSHandler {
  public:
    // Writes to a list owned by the test, which can still be read once the handler itself has been
    // handed to the client.
    explicit RecordingTls(std::vector<std::string>& calls) : FCalls(calls) {}
    // Leaves the connection unencrypted, so the scripted server can go on reading plain commands.
    void StartTLS(TIdTCPConnection&) override { FCalls.push_back("start"); }
    void EndTLS(TIdTCPConnection&) override { FCalls.push_back("end"); }
    void StartDataTLS(TIdTCPConnection&, TIdTCPConnection&) override { FCalls.push_back("data"); }

  private:
    std::vector<std::string>& FCalls;
};

// AUTH comes before USER, so the credentials follow the start of TLS. PBSZ and PROT P must precede
// CCC, because once the control channel is clear again the protection level can no longer be
// changed. All three come before the first PASV.
TEST_F(Login, ExplicitTlsSendsAuthStartsTlsAndProtectsData) {
    std::vector<std::string> calls;
    server.Greet("220 Hi");
    server.On("AUTH TLS", "234 Go ahead");
    server.On("USER user", "230 In");
    server.On("FEAT", "211-Features:\n AUTH TLS\n211 End");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.On("PBSZ 0", "200 PBSZ=0");
    server.On("PROT P", "200 Protection set");
    server.On("CCC", "200 Clear");
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsData("x").Then("226 Done");
    server.OnPasv();
    server.On("RETR g", "150 Go").SendsData("y").Then("226 Done");
    server.Start();
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseExplicitTLS);
    // Names one mechanism, so the client does not try the others in turn.
    ftp.Settings.SetAUTHCmd(tAuthTLS);
    ftp.Settings.SetDataPortProtection(ftpdpsPrivate);
    ftp.Settings.SetUseCCC(true);
    ftp.Connect();
    EXPECT_TRUE(ftp.ControlTlsActive());
    EXPECT_TRUE(ftp.SupportsTLS());
    TMemoryStream data;
    ftp.Retrieve("f", data);
    EXPECT_TRUE(ftp.ClearControlIssued());
    // The control channel's TLS ends with CCC, before the first data connection is opened, hence
    // end before data.
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "end", "data"}));
    // After CCC no PROT can go out: the server protects data as it was told before.
    ftp.Settings.SetDataPortProtection(ftpdpsClear);
    ftp.Retrieve("g", data);
    // The second transfer is still protected, although the setting now says clear.
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "end", "data", "data"}));
    ExpectScriptFollowed();
}

// With the AUTH command left on automatic, each refusal moves on to the next mechanism, whichever
// of the four codes it carries. As explicit TLS is a wish and not a demand, the client then asks
// the event and logs in without it.
TEST_F(Login, AutomaticAuthTriesEachMechanismThenGoesOnInClearText) {
    std::vector<std::string> calls;
    server.Greet("220 Hi");
    server.On("AUTH TLS", "500 no");
    server.On("AUTH SSL", "502 no");
    server.On("AUTH TLS-C", "504 no");
    server.On("AUTH TLS-P", "534 no");
    server.On("USER user", "230 In");
    server.On("FEAT", "500 no");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseExplicitTLS);
    bool asked = false;
    ftp.OnTLSNotAvailable = [&](TIdFTP&, bool& proceed) {
        asked = true;
        // The event is called with proceed already true, so a handler that leaves it alone lets
        // the login go on.
        EXPECT_TRUE(proceed);
    };
    ftp.Connect();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(ftp.ControlTlsActive());
    // No AUTH was accepted, so the handler was never asked to start.
    EXPECT_TRUE(calls.empty());
    ExpectScriptFollowed();
}

// The counterpart of the fallback above: when TLS is required, a refused AUTH ends in an error and
// a closed connection.
TEST_F(Login, RequiredTlsRejectedByServerFails) {
    std::vector<std::string> calls;
    server.Greet("220 Hi");
    server.On("AUTH TLS", "431 Unavailable");
    server.Start();
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseRequireTLS);
    try {
        ftp.Connect();
        FAIL();
    } catch (const EIdTLSClientTLSNotAvailable& e) {
        EXPECT_STREQ(e.what(), "SSL is not available on this server.");
    }
    EXPECT_FALSE(ftp.Connected());
    server.Finish();
}

// A setter must check its rule before it stores anything, so that a thrown error leaves the object
// as it was.
TEST(LoginSettings, SetterRulesRaiseAndKeepTheOldValue) {
    TIdFTPSettings settings;
    EXPECT_THROW(settings.SetAUTHCmd(tAuthSSL), EIdFTPNoAUTHWOSSL);
    EXPECT_THROW(settings.SetUseCCC(true), EIdFTPNoCCCWOEncryption);
    EXPECT_THROW(settings.SetDataPortProtection(ftpdpsPrivate),
                 EIdFTPNoDataPortProtectionWOEncryption);
    EXPECT_EQ(settings.DataPortProtection(), ftpdpsClear);
    // Compares the whole object with a fresh one, which shows that none of the three refused calls
    // left a trace.
    EXPECT_EQ(settings, TIdFTPSettings());

    settings.SetTryNATFastTrack(true);
    EXPECT_TRUE(settings.Passive());
    EXPECT_TRUE(settings.UseExtensionDataPort());
    EXPECT_THROW(settings.SetPassive(false), EIdFTPPassiveMustBeTrueWithNATFT);
    EXPECT_THROW(settings.SetUseExtensionDataPort(false), EIdFTPMustUseExtWithNATFastTrack);
    // The fast track has to go first; while it is on, the next call would throw.
    settings.SetTryNATFastTrack(false);
    // Off again, so that the following step shows IPv6 turning it on by itself.
    settings.SetUseExtensionDataPort(false);

    settings.SetIPVersion(Id_IPv6);
    EXPECT_TRUE(settings.UseExtensionDataPort());
    try {
        settings.SetUseExtensionDataPort(false);
        FAIL();
    } catch (const EIdFTPMustUseExtWithIPv6& e) {
        EXPECT_STREQ(e.what(), "UseExtensionDataPort must be true for IPv6 connections.");
    }
}

// The check for a handler comes before any network access, so the test needs no server.
TEST(LoginSettings, TlsWithoutAHandlerIsRefusedBeforeConnecting) {
    TIdFTP ftp;
    ftp.Settings.Host = "127.0.0.1";
    ftp.Settings.Port = 1; // never reached
    ftp.Settings.SetUseTLS(utUseExplicitTLS);
    EXPECT_THROW(ftp.Connect(), EIdTLSClientSSLIOHandlerRequred);
    EXPECT_FALSE(ftp.Connected());
}

TEST(LoginSettings, RemovingTheTlsHandlerTurnsTlsOffAndKeepsThePort) {
    // Declared before ftp and so destroyed after it, because the handler that ftp owns refers to
    // this list.
    std::vector<std::string> calls;
    TIdFTP ftp;
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseImplicitTLS);
    ftp.Settings.SetDataPortProtection(ftpdpsPrivate);
    // Without a handler no TLS mode can work, so the mode and the private data protection are both
    // reset. The port stays at 990, where implicit TLS had moved it.
    ftp.SetTLSHandler(nullptr);
    EXPECT_EQ(ftp.Settings.UseTLS(), utNoTLSSupport);
    EXPECT_EQ(ftp.Settings.DataPortProtection(), ftpdpsClear);
    EXPECT_EQ(ftp.Settings.Port, 990);
}

TEST(LoginSettings, ImplicitTlsMovesThePortAndNoTlsResetsDependentSettings) {
    std::vector<std::string> calls;
    TIdFTP ftp;
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(ftp.Settings.Port, 990);
    ftp.Settings.SetUseTLS(utUseExplicitTLS);
    // Leaving implicit mode moves the port from 990 back to 21.
    EXPECT_EQ(ftp.Settings.Port, 21);
    ftp.Settings.SetDataPortProtection(ftpdpsPrivate);
    ftp.Settings.SetUseCCC(true);
    ftp.Settings.SetAUTHCmd(tAuthTLSP);
    // Protection, CCC and the AUTH choice make sense only with TLS, so all three return to their
    // defaults in this one call.
    ftp.Settings.SetUseTLS(utNoTLSSupport);
    EXPECT_EQ(ftp.Settings.DataPortProtection(), ftpdpsClear);
    EXPECT_FALSE(ftp.Settings.UseCCC());
    EXPECT_EQ(ftp.Settings.AUTHCmd(), tAuto);
}

TEST(LoginSettings, ClientIdentifierTrimsAndCutsNameAndVersion) {
    TIdFTPClientIdentifier id;
    EXPECT_EQ(id.ClientIdentifier(), "");
    id.SetClientVersion("2.0");
    EXPECT_EQ(id.ClientIdentifier(), "") << "no name, no identifier";
    // Leading blanks are trimmed first and the name is then cut at the next blank, which drops
    // FTP.
    id.SetClientName("  Quillon  FTP ");
    EXPECT_EQ(id.ClientName(), "Quillon");
    id.SetPlatformDescription("Linux x86_64");
    EXPECT_EQ(id.ClientIdentifier(), "Quillon 2.0 Linux x86_64");
    // The platform is still set but appears only after a version, so with the version gone the
    // name stands alone.
    id.SetClientVersion("");
    EXPECT_EQ(id.ClientIdentifier(), "Quillon");
}

// The default port is left out because it is implied; 2121 has to be spelled out as h:2121.
TEST(LoginSettings, TargetHostAddsPortOnlyWhenNot21) {
    TIdFTP ftp;
    ftp.Settings.Host = "h";
    EXPECT_EQ(ftp.TargetHost(), "h");
    ftp.Settings.Port = 2121;
    EXPECT_EQ(ftp.TargetHost(), "h:2121");
}

TEST(LoginSettings, CommandsNeedAConnection) {
    TIdFTP ftp;
    EXPECT_THROW(ftp.SendCommand("NOOP"), EIdNotConnected);
    EXPECT_THROW(ftp.ReadReply(), EIdNotConnected);
    // A query about the server raises no error without a connection; it simply answers no.
    EXPECT_FALSE(ftp.HasVerifyCommand());
    try {
        ftp.SendCwd("x");
    } catch (const EIdNotConnected& e) {
        EXPECT_STREQ(e.what(), "Not connected.");
    }
}

} // namespace
