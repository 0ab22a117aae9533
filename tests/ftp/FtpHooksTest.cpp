#include "FtpTestSupport.h"

using namespace quillon;
using namespace quillon::test;

namespace {

// Stands in for a deflate codec: passes bytes through unchanged and counts its use.
class PassThroughCompressor : public TIdZLibCompressorBase {
  public:
    // The client takes ownership of the codec, so the count lives in the test and is reached by
    // reference; the codec must not be used after that variable is gone.
    explicit PassThroughCompressor(int& uses) : FUses(uses) {}
    void CompressFTPToIO(TStream& source, TIdTCPConnection& data, int level, int windowBits,
                         int memLevel, int strategy) override {
        // The test sets none of these values, so they are what the client passes for an upload
        // when left at its defaults.
        EXPECT_EQ(level, 7);
        EXPECT_EQ(windowBits, 15);
        EXPECT_EQ(memLevel, 8);
        EXPECT_EQ(strategy, 0);
        ++FUses;
        data.WriteStream(source);
    }
    void DecompressFTPFromIO(TIdTCPConnection& data, TStream& dest, int) override {
        ++FUses;
        data.ReadStream(dest);
    }

  private:
    int& FUses;
};

// Performs no handshake: both ends go on in clear text, and the order of the recorded words shows
// which connection was to be protected and when.
class RecordingTls : public TIdFTPTLSHandler {
  public:
    explicit RecordingTls(std::vector<std::string>& calls) : FCalls(calls) {}
    void StartTLS(TIdTCPConnection&) override { FCalls.push_back("start"); }
    void EndTLS(TIdTCPConnection&) override { FCalls.push_back("end"); }
    void StartDataTLS(TIdTCPConnection&, TIdTCPConnection&) override { FCalls.push_back("data"); }

  private:
    std::vector<std::string>& FCalls;
};

class Hooks : public FtpFixture {};

// Setting the mode sends MODE Z because the server announces it and a codec is present. After that
// both directions must pass through the codec, and taking the codec away has to send MODE S, or
// the server would go on expecting compressed data.
TEST_F(Hooks, ModeZIsRequestedOnlyWithACompressorAndRoutesDataThroughIt) {
    int uses = 0;
    server.Login({"MODE Z", "EPSV"});
    server.On("MODE Z", "200 MODE Z ok");
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsData("zipped?").Then("226 Done");
    server.OnPasv();
    server.On("STOR g", "150 Go").ReceivesData().Then("226 Done");
    // Sent when the codec is removed below, not by a transfer, so it comes last in the script.
    server.On("MODE S", "200 MODE S ok");
    server.Start();
    ftp.Connect();
    // The codec has to be in place before the mode is set, since the mode is requested only when
    // there is one.
    ftp.SetCompressor(std::make_unique<PassThroughCompressor>(uses));
    ftp.SetTransferMode(dmDeflate);
    EXPECT_TRUE(ftp.CompressionActive());
    TMemoryStream dest, source("up");
    ftp.Retrieve("f", dest);
    ftp.Store(source, "g");
    // One use is the download's decompression, the other the upload's compression.
    EXPECT_EQ(uses, 2);
    EXPECT_EQ(dest.DataString(), "zipped?");
    // Removing the codec while connected returns to stream mode.
    ftp.SetCompressor(nullptr);
    EXPECT_FALSE(ftp.CompressionActive());
    ExpectScriptFollowed();
    EXPECT_EQ(server.Uploaded(), "up");
}

// The login does not announce MODE Z and the script holds none, so the request for deflate must be
// dropped quietly: no command, no exception, compression off.
TEST_F(Hooks, ModeZIsNotRequestedWhenTheServerDoesNotOfferIt) {
    int uses = 0;
    server.Login({"EPSV"});
    server.Start();
    ftp.Connect();
    ftp.SetCompressor(std::make_unique<PassThroughCompressor>(uses));
    ftp.SetTransferMode(dmDeflate);
    EXPECT_FALSE(ftp.CompressionActive());
    ExpectScriptFollowed();
}

// The login is written out because AUTH comes between the greeting and USER. Data protection is
// left at its default, so PBSZ and PROT C follow the login.
TEST_F(Hooks, ClearDataProtectionSendsProtC) {
    std::vector<std::string> calls;
    server.Greet("220 Hi");
    server.On("AUTH SSL", "334 Go");
    server.On("USER user", "230 In");
    server.On("FEAT", "500 no");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.On("PBSZ 0", "200 OK");
    server.On("PROT C", "200 OK");
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsData("x").Then("226 Done");
    server.Start();
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseExplicitTLS);
    ftp.Settings.SetAUTHCmd(tAuthSSL);
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    // Just the control connection was started; a "data" entry would mean the download was wrapped
    // in spite of PROT C. This is checked before the script check, whose disconnect could add an
    // entry.
    EXPECT_EQ(calls, std::vector<std::string>{"start"});
    ExpectScriptFollowed();
}

TEST_F(Hooks, ImplicitTlsStartsBeforeTheGreeting) {
    std::vector<std::string> calls;
    server.Login();
    server.Start();
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(ftp.Settings.Port, server.Port()) << "only port 21 moves to 990";
    // Taken inside the banner event, because after Connect has returned the list would no longer
    // show whether TLS or the greeting came first.
    bool startedBeforeGreeting = false;
    ftp.OnBannerBeforeLogin = [&](TIdFTP&, const std::string&) {
        startedBeforeGreeting = calls == std::vector<std::string>{"start"};
    };
    ftp.Connect();
    EXPECT_TRUE(startedBeforeGreeting);
    EXPECT_TRUE(ftp.ControlTlsActive());
    ExpectScriptFollowed();
    EXPECT_FALSE(ftp.ControlTlsActive()) << "after the disconnect";
}

// A handshake that fails leaves a client without a connection, and so without TLS on it.
TEST_F(Hooks, FailedImplicitTlsLeavesNoTlsState) {
    class FailingTls : public TIdFTPTLSHandler {
      public:
        void StartTLS(TIdTCPConnection&) override {
            throw EIdTLSClientTLSHandShakeFailed("handshake refused");
        }
        void EndTLS(TIdTCPConnection&) override {}
        void StartDataTLS(TIdTCPConnection&, TIdTCPConnection&) override {}
    };
    // Scripted but not read: with implicit TLS the handshake comes first, and its failure ends
    // Connect.
    server.Greet("220 Never read");
    server.Start();
    ftp.SetTLSHandler(std::make_unique<FailingTls>());
    ftp.Settings.SetUseTLS(utUseImplicitTLS);
    EXPECT_THROW(ftp.Connect(), EIdTLSClientTLSHandShakeFailed);
    EXPECT_FALSE(ftp.Connected());
    EXPECT_FALSE(ftp.ControlTlsActive());
    server.Finish();
}

// The script has no PBSZ or PROT: once the event lets the login go on after the 431, the session
// is an ordinary clear text one.
TEST_F(Hooks, RejectedAuthMayContinueInClearTextWhenTheEventAllowsIt) {
    std::vector<std::string> calls;
    server.Greet("220 Hi");
    server.On("AUTH TLS", "431 Not now");
    server.On("USER user", "230 In");
    server.On("FEAT", "500 no");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.Start();
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseExplicitTLS);
    ftp.OnAuthCommandRejected = [](TIdFTP&, bool& proceed) { proceed = true; };
    ftp.Connect();
    EXPECT_FALSE(ftp.ControlTlsActive());
    ExpectScriptFollowed();
}

// A server without TLS speaks clear text on its data connections too, in every transfer path.
TEST_F(Hooks, ClearTextFallbackKeepsDataConnectionsClearWhateverTheProtectionSetting) {
    std::vector<std::string> calls;
    server.Greet("220 Hi");
    server.On("AUTH TLS", "431 Not now");
    server.On("USER user", "230 In");
    server.On("FEAT", "500 no");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsData("x").Then("226 Done");
    server.OnPasv();
    server.On("STOR g", "150 Go").ReceivesData().Then("226 Done");
    server.Start();
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseExplicitTLS);
    // Asks for encrypted data connections, which would call the handler for each transfer if the
    // setting were followed without looking at the control connection.
    ftp.Settings.SetDataPortProtection(ftpdpsPrivate);
    ftp.Settings.SetPassive(true);
    ftp.OnAuthCommandRejected = [](TIdFTP&, bool& proceed) { proceed = true; };
    ftp.Connect();
    TMemoryStream dest, source("up");
    ftp.Retrieve("f", dest);
    ftp.Store(source, "g");
    EXPECT_EQ(dest.DataString(), "x");
    EXPECT_TRUE(calls.empty());
    ExpectScriptFollowed();
}

// No event is set here, so the refusal stands: Connect raises, and USER is not scripted because no
// credentials may follow in clear text.
TEST_F(Hooks, RejectedAuthWithoutPermissionFailsWithNegotiationError) {
    std::vector<std::string> calls;
    server.Greet("220 Hi");
    server.On("AUTH TLS", "431 Not now");
    server.Start();
    ftp.SetTLSHandler(std::make_unique<RecordingTls>(calls));
    ftp.Settings.SetUseTLS(utUseExplicitTLS);
    try {
        ftp.Connect();
        FAIL();
    } catch (const EIdTLSClientTLSNotAvailable& e) {
        EXPECT_STREQ(e.what(), "Start SSL negotiation command failed.");
    }
    server.Finish();
}

// Two logins run over one connection: first the proxy's own, then the target's, with the host
// added to the user name. The features come from the second login, and the extended data port
// setting makes the client try EPSV.
TEST_F(Hooks, ProxySchemeAsksForExtendedPassiveWithTheAddressFamily) {
    server.Greet("220 Proxy");
    server.On("USER puser", "331 x");
    server.On("PASS ppass", "230 x");
    server.On("USER user@127.0.0.1", "331 x");
    server.On("PASS secret", "230 x");
    server.On("FEAT", "211-Features:\n EPSV\n EPRT\n211 End");
    server.On("TYPE I", "200 OK");
    server.On("SYST", "215 UNIX");
    // The 1 names IPv4. A 522 refuses that form, and the client must then retry with the plain
    // EPSV scripted next instead of giving up the transfer.
    server.On("EPSV 1", "522 Use EPSV");
    server.OnEpsv();
    server.On("RETR f", "150 Go").SendsData("p").Then("226 Done");
    server.Start();
    ftp.Settings.Host = "127.0.0.1";
    // The target's port, not the one connected to: the socket goes to the proxy's port below. With
    // 21 the USER line carries the host alone.
    ftp.Settings.Port = 21;
    ftp.Settings.ProxySettings.ProxyType = fpcmUserSite;
    ftp.Settings.ProxySettings.Host = "127.0.0.1";
    ftp.Settings.ProxySettings.Port = server.Port();
    ftp.Settings.ProxySettings.UserName = "puser";
    ftp.Settings.ProxySettings.Password = "ppass";
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    EXPECT_EQ(dest.DataString(), "p");
    ExpectScriptFollowed();
}

} // namespace

namespace {

// Has its own setup because server and client must both use the IPv6 loopback address. The server
// is declared first, since the constructor needs its port.
class OverIPv6 : public testing::Test {
  protected:
    FakeFtpServer server{true};
    TIdFTP ftp;
    OverIPv6() {
        ftp.Settings.Host = "::1";
        ftp.Settings.Port = server.Port();
        ftp.Settings.Username = "user";
        ftp.Settings.Password = "secret";
        ftp.Settings.ReadTimeout = 2000;
        ftp.Settings.AcceptTimeout = 2000;
        ftp.Settings.SetIPVersion(Id_IPv6);
    }
};

TEST_F(OverIPv6, PassiveAndActiveTransfersUseTheExtendedCommands) {
    server.Login({"EPSV", "EPRT"});
    server.OnEpsv();
    server.On("RETR f", "150 Go").SendsData("six").Then("226 Done");
    server.OnPort("EPRT |2|::1|*");
    server.On("STOR g", "150 Go").ReceivesData().Then("226 Done");
    server.Start();
    EXPECT_TRUE(ftp.Settings.UseExtensionDataPort());
    ftp.Settings.SetPassive(true);
    ftp.Connect();
    TMemoryStream dest, source("up6");
    ftp.Retrieve("f", dest);
    ftp.Settings.SetPassive(false);
    ftp.Store(source, "g");
    ftp.Disconnect();
    server.Finish();
    EXPECT_EQ(dest.DataString(), "six");
    EXPECT_EQ(server.Uploaded(), "up6");
    const auto received = server.Received();
    const auto expected = server.Expected();
    // The one extra command is the QUIT from Disconnect, which is not scripted. This must be an
    // ASSERT: with fewer commands received, the loop below would read past the end of the list.
    ASSERT_EQ(received.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(FakeFtpServer::CommandMatches(received[i], expected[i])) << received[i];
    }
}

} // namespace
