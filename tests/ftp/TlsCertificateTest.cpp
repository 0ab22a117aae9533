// What the OpenSSL handler makes of certificates that do not verify: each problem named, a
// fingerprint that covers a self-signed certificate or another host's, and a certificate out of
// its validity period accepted only when that is accepted too.

#include "TlsTestServer.h"

#include "ftp/IdFTP.h"
#include "ftp/IdSSLOpenSSL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon::test {
namespace {

// Has the shape of a real SHA-256 fingerprint, 32 byte pairs with colons, so it is turned down for
// not matching the certificate and not for its form.
constexpr const char* kOtherFingerprint =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:"
    "EE:FF";

// How the user's consent reaches the handler: ItsFingerprint and AnotherOne go through the list
// given to ConfigureTls, while ItsFingerprintEvenOutsideValidity calls AcceptFingerprint on the
// handler with its last argument true. Nothing leaves the list empty.
enum class Accept { Nothing, ItsFingerprint, ItsFingerprintEvenOutsideValidity, AnotherOne };

struct CertificateCase {
    const char* Name;
    const char* SubjectAltName;
    // Days from the moment the test runs, negative for the past: -30 and -1 give a certificate
    // that ended yesterday, 2 and 30 one that starts the day after tomorrow. The gap of a day or
    // more keeps the result independent of the time of day.
    long NotBeforeDays, NotAfterDays;
    Accept Acceptance;
    bool Connects;
    std::vector<TIdCertificateProblem> Problems; // of the refused certificate, in order
    // Looked up as substrings. The validity dates move with each run, so those cases give just the
    // beginning of the date.
    std::vector<std::string> Named;              // parts of its Problem text
};

void PrintTo(const CertificateCase& c, std::ostream* os) {
    *os << c.Name;
}

class TlsCertificate : public testing::TestWithParam<CertificateCase> {};

// Each case gets its own certificate, server and client, so no accepted fingerprint or login count
// carries over. Connect either returns or throws the rejection, and the checks then split on
// Connects.
TEST_P(TlsCertificate, IsRefusedForEachProblemNamedOrAcceptedAsTheUserSaid) {
    const CertificateCase& c = GetParam();
    const TestCertificate certificate(c.SubjectAltName, c.NotBeforeDays, c.NotAfterDays);
    TlsFtpTestServer server(certificate);
    TIdFTP ftp;
    ftp.Settings.Host = "127.0.0.1";
    ftp.Settings.Username = "user";
    ftp.Settings.Password = "secret";
    ftp.Settings.ReadTimeout = 5000;
    ftp.Settings.ConnectTimeout = 5000;
    std::vector<std::string> accepted;
    if (c.Acceptance == Accept::ItsFingerprint) accepted.push_back(certificate.Fingerprint());
    if (c.Acceptance == Accept::AnotherOne) accepted.push_back(kOtherFingerprint);
    ConfigureTls(ftp, utUseRequireTLS, accepted);
    ftp.Settings.Port = server.Port();
    auto* handler = dynamic_cast<TIdSSLIOHandlerOpenSSL*>(ftp.TLSHandler());
    // The cast gives null for another kind of handler; the ASSERT leaves the test before the
    // pointer is used below.
    ASSERT_NE(handler, nullptr);
    // The host has to be the one in Settings.Host, because the fingerprint is accepted for a host
    // and not for the certificate alone.
    if (c.Acceptance == Accept::ItsFingerprintEvenOutsideValidity)
        handler->AcceptFingerprint("127.0.0.1", certificate.Fingerprint(), true);

    // Stays empty when Connect succeeds. Other exception types are not caught here, so they fail
    // the test instead of passing for a refusal.
    std::optional<std::string> refusal;
    try {
        ftp.Connect();
    } catch (const EIdTLSCertificateRejected& e) {
        refusal = e.what();
    }
    if (c.Connects) {
        // The streamed text is evaluated only when the check fails, which is when refusal holds a
        // value to dereference.
        EXPECT_FALSE(refusal) << *refusal;
        EXPECT_TRUE(ftp.ControlTlsActive());
        // The server counts a login before it sends the 230 reply, so a client that has read the
        // reply finds the count already at 1.
        EXPECT_EQ(server.Logins(), 1);
        EXPECT_TRUE(handler->RejectedCertificate().Empty());
        return;
    }
    ASSERT_TRUE(refusal) << "connected";
    // No login means the refusal came before the user's password was sent.
    EXPECT_EQ(server.Logins(), 0);
    const TIdCertificateInfo& refused = handler->RejectedCertificate();
    EXPECT_EQ(refused.Fingerprint, certificate.Fingerprint());
    EXPECT_EQ(refused.Problems, c.Problems) << refused.Problem;
    for (const auto& part : c.Named)
        EXPECT_NE(refused.Problem.find(part), std::string::npos) << refused.Problem;
    // Of the cases that get this far, those with ItsFingerprint are the expired and the not yet
    // valid certificate. The other ItsFingerprint cases connect and have returned above.
    EXPECT_EQ(refused.AcceptedButOutsideValidity, c.Acceptance == Accept::ItsFingerprint);
    EXPECT_NE(refusal->find("The certificate of 127.0.0.1:" + std::to_string(server.Port()) +
                            " was refused: " + refused.Problem),
              std::string::npos)
        << *refusal;
    EXPECT_NE(refusal->find("SHA-256 fingerprint: " + certificate.Fingerprint()), std::string::npos)
        << *refusal;
}

// The certificates are all signed with their own key, so cpSelfSigned closes each list of
// problems, after the more specific one. It is listed even where the fingerprint was accepted but
// the dates were not: the expired certificate still reports cpExpired, then cpSelfSigned.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsCertificate,
    testing::Values(
        CertificateCase{"SelfSigned",
                        "IP:127.0.0.1",
                        -1,
                        30,
                        Accept::Nothing,
                        false,
                        {cpSelfSigned},
                        {"self-signed"}},
        CertificateCase{
            "SelfSignedAndTrusted", "IP:127.0.0.1", -1, 30, Accept::ItsFingerprint, true, {}, {}},
        CertificateCase{"Expired",
                        "IP:127.0.0.1",
                        -30,
                        -1,
                        Accept::Nothing,
                        false,
                        {cpExpired, cpSelfSigned},
                        {"expired on 20", "; self-signed"}},
        CertificateCase{"ExpiredWithOnlyItsFingerprint",
                        "IP:127.0.0.1",
                        -30,
                        -1,
                        Accept::ItsFingerprint,
                        false,
                        {cpExpired, cpSelfSigned},
                        {"expired on 20"}},
        CertificateCase{"ExpiredAndAcceptedSo",
                        "IP:127.0.0.1",
                        -30,
                        -1,
                        Accept::ItsFingerprintEvenOutsideValidity,
                        true,
                        {},
                        {}},
        CertificateCase{"NotYetValid",
                        "IP:127.0.0.1",
                        2,
                        30,
                        Accept::Nothing,
                        false,
                        {cpNotYetValid, cpSelfSigned},
                        {"not valid before 20"}},
        CertificateCase{"NotYetValidWithOnlyItsFingerprint",
                        "IP:127.0.0.1",
                        2,
                        30,
                        Accept::ItsFingerprint,
                        false,
                        {cpNotYetValid, cpSelfSigned},
                        {"not valid before 20"}},
        CertificateCase{"ForAnotherHost",
                        "DNS:other.example",
                        -1,
                        30,
                        Accept::Nothing,
                        false,
                        {cpWrongHost, cpSelfSigned},
                        {"issued for other.example, not for 127.0.0.1"}},
        CertificateCase{"ForAnotherHostAndTrusted",
                        "DNS:other.example",
                        -1,
                        30,
                        Accept::ItsFingerprint,
                        true,
                        {},
                        {}},
        CertificateCase{
            "ChangedSinceTrusted",
            "IP:127.0.0.1",
            -1,
            30,
            Accept::AnotherOne,
            false,
            {cpChanged, cpSelfSigned},
            {std::string("changed since it was trusted (trusted: ") + kOtherFingerprint + ")"}}),
    [](const testing::TestParamInfo<CertificateCase>& info) {
        // GoogleTest takes letters, digits and underscores here and needs each name to be unique
        // within the suite.
        return std::string(info.param.Name);
    });

} // namespace
} // namespace quillon::test
