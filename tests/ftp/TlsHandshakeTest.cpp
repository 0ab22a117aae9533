// The OpenSSL handler against servers that do not speak TLS where they should: each gets a clear
// error within the read timeout and the connection is closed.

#include "FtpTestSupport.h"

#include "ftp/IdSSLOpenSSL.h"

namespace quillon::test {
namespace {

// One misbehaving server and the error it must lead to. AfterAuth matters only in the explicit
// modes and HangsUp only in the implicit one.
struct Case {
    const char* Name;
    TIdUseTLS Mode;
    std::vector<std::string> AfterAuth; // explicit TLS: raw bytes after "234"
    const char* Reason;                 // part of the error message
    bool HangsUp;                       // implicit TLS: the server closes at once
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

class TlsHandshake : public FtpFixture, public testing::WithParamInterface<Case> {};

TEST_P(TlsHandshake, FailsWithAClearErrorAndClosesTheConnection) {
    const Case& c = GetParam();
    // HangsUp is tested first because that case also uses implicit TLS and would otherwise get the
    // plain greeting.
    if (c.HangsUp) {
        server.OnHangup({});
    } else if (c.Mode == utUseImplicitTLS) {
        // With implicit TLS the client starts the handshake right after connecting, so this text
        // arrives where it expects a TLS record.
        server.Greet("220 Plain text where a TLS handshake belongs");
    } else {
        server.Greet("220 Hi");
        std::vector<std::string> chunks{"234 Go ahead\r\n"};
        // The extra bytes follow the 234 reply, so the client meets them as the server's answer to
        // its handshake.
        chunks.insert(chunks.end(), c.AfterAuth.begin(), c.AfterAuth.end());
        server.OnRaw("AUTH TLS", chunks);
    }
    server.Start();
    ConfigureTls(ftp, c.Mode, {});
    // This must come after ConfigureTls, which sets the port to the usual one for the mode and
    // would overwrite the test server's port.
    ftp.Settings.Port = server.Port();
    try {
        ftp.Connect();
        ADD_FAILURE() << "connected";
    } catch (const EIdTLSClientTLSHandShakeFailed& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("TLS handshake with 127.0.0.1:" + std::to_string(server.Port())),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
    }
    EXPECT_FALSE(ftp.Connected());
    EXPECT_FALSE(ftp.ControlTlsActive()) << "no connection, so no TLS on it";
    server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TlsHandshake,
    testing::Values(
        Case{"ImplicitPlainGreeting", utUseImplicitTLS, {}, "wrong version number", false},
        Case{"ImplicitHangUp", utUseImplicitTLS, {}, "closed", true},
        Case{"ExplicitGarbage",
             utUseRequireTLS,
             {"HTTP/1.1 400 Bad Request\r\n\r\n"},
             "wrong version number",
             false},
        // The start of a server hello, then nothing.
        Case{"ExplicitCutOff", utUseExplicitTLS, {"\x16\x03\x03\x00\x40\x02"}, "timed out", false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

TEST(TlsFingerprints, AreNormalisedAndMalformedOnesRefused) {
    const std::string normal =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:"
        "45:67:89";
    // A SHA-256 fingerprint has 32 bytes, hence 64 digits. Below, cutting two digits makes it too
    // short, and "zz" restores the length with characters that are not hex.
    const std::string hex = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    EXPECT_EQ(NormalizeFingerprint(hex), normal);
    EXPECT_EQ(NormalizeFingerprint(normal), normal);
    EXPECT_EQ(NormalizeFingerprint(hex.substr(2)), "");
    EXPECT_EQ(NormalizeFingerprint("zz" + hex.substr(2)), "");
    TIdSSLIOHandlerOpenSSL handler;
    // Normalising answers a bad fingerprint with an empty string, but accepting one throws, so a
    // typing error cannot pass unnoticed.
    EXPECT_THROW(handler.AcceptFingerprint("127.0.0.1", "not-a-fingerprint"), EIdException);
}

TEST(TlsConfiguration, SetsTheModeAndProtectsDataConnections) {
    TIdFTP ftp;
    ftp.Settings.Host = "127.0.0.1";
    ConfigureTls(ftp, utUseImplicitTLS, {});
    EXPECT_EQ(ftp.Settings.UseTLS(), utUseImplicitTLS);
    EXPECT_EQ(ftp.Settings.Port, 990);
    EXPECT_EQ(ftp.Settings.DataPortProtection(), ftpdpsPrivate);
    // Turning TLS off again drops the handler and takes the port from 990 back to 21.
    ConfigureTls(ftp, utNoTLSSupport, {});
    EXPECT_EQ(ftp.TLSHandler(), nullptr);
    EXPECT_EQ(ftp.Settings.UseTLS(), utNoTLSSupport);
    EXPECT_EQ(ftp.Settings.Port, 21);
}

} // namespace
} // namespace quillon::test
