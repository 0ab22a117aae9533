// quillon-cli against a TLS server whose certificate does not verify: the message names what is
// wrong, and a certificate out of its validity period needs --accept-expired besides its
// fingerprint.

#include "../ftp/TlsTestServer.h"

#include "config/SiteStore.h"
#include "platform/RegistryIniFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using quillon::test::TestCertificate;
using quillon::test::TlsFtpTestServer;
namespace fs = std::filesystem;

namespace {

// A complete SHA-256 fingerprint, 32 colon-separated hex pairs, so it passes as a real one while
// belonging to none of the certificates made here.
constexpr const char* kOtherFingerprint =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:"
    "EE:FF";

// ExitCode keeps -1 when there is no normal exit status, which differs from the 0, 1 and 2 that
// the tests expect.
struct CliRun {
    int ExitCode = -1;
    std::string Out, Err;
};

// The fixture points the XDG variables into a directory of its own. A store written inside the
// test process and the quillon-cli started by Run, which inherits the environment, thus meet in
// the same settings.
class TlsCertificateCli : public ::testing::Test {
  protected:
    TlsCertificateCli() {
        // The process id keeps test programs running side by side apart. Tests in one process
        // share the path, so what an earlier one left is removed first.
        Home = fs::temp_directory_path() / ("quillon-tlscli-" + std::to_string(::getpid()));
        fs::remove_all(Home);
        fs::create_directories(Home);
        ::setenv("XDG_CONFIG_HOME", (Home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Home / "data").c_str(), 1);
    }
    ~TlsCertificateCli() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(Home);
    }

    // quillon-cli ARGS with the password in the environment and no terminal.
    CliRun Run(const std::string& Args) {
        const fs::path o = Home / ".out", e = Home / ".err";
        // setsid -w takes away the controlling terminal, so a prompt has none to open, and waits
        // so that the exit status is that of quillon-cli. Args goes to the shell unquoted: it
        // splits at spaces, and a value with shell characters would need its own quoting.
        const std::string cmd = "cd '" + Home.string() + "' && QUILLON_PASSWORD=p setsid -w " +
                                QUILLON_CLI_PATH + " " + Args + " < /dev/null > '" + o.string() +
                                "' 2> '" + e.string() + "'";
        const int status = std::system(cmd.c_str());
        std::ifstream so(o), se(e);
        CliRun r;
        // std::system returns a wait status, not an exit code: the code has to be unpacked before
        // it can be compared with 1 or 2.
        r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Out.assign(std::istreambuf_iterator<char>(so), {});
        r.Err.assign(std::istreambuf_iterator<char>(se), {});
        return r;
    }
    static std::string Url(const TlsFtpTestServer& Server) {
        return "ftp://127.0.0.1:" + std::to_string(Server.Port());
    }
    // Output belongs on standard error alone, since a script may read standard output as the
    // answer. The parts are searched one by one, so their order in the message is not checked.
    static void ExpectRefused(const CliRun& R, const std::vector<std::string>& Parts) {
        EXPECT_EQ(R.ExitCode, 1) << R.Err;
        EXPECT_TRUE(R.Out.empty()) << R.Out;
        for (const auto& part : Parts)
            EXPECT_NE(R.Err.find(part), std::string::npos) << "no \"" << part << "\" in " << R.Err;
    }

    fs::path Home;
};

} // namespace

// The validity bounds count from now: -30 and -1 both lie in the past. The three runs add one
// option at a time, and the last alone gets in. Dates are matched by "20", the start of the year,
// so the test does not depend on the day it runs.
TEST_F(TlsCertificateCli, AnExpiredCertificateNeedsItsFingerprintAndAcceptExpired) {
    const TestCertificate expired("IP:127.0.0.1", -30, -1);
    TlsFtpTestServer server(expired);
    const std::string base = "--user u --tls require ";
    ExpectRefused(Run(base + Url(server) + " pwd"),
                  {"was refused: expired on 20", "; self-signed.",
                   "SHA-256 fingerprint: " + expired.Fingerprint(),
                   "(check it, then trust it with --accept-fingerprint and --accept-expired)\n"});

    const std::string fingerprint = "--accept-fingerprint " + expired.Fingerprint() + " ";
    ExpectRefused(Run(base + fingerprint + Url(server) + " pwd"),
                  {"expired on 20", "its fingerprint is accepted",
                   "(trust it even so with --accept-expired)\n"});
    // Counted after both refused runs: neither the missing fingerprint nor the fingerprint alone
    // may lead to a login.
    EXPECT_EQ(server.Logins(), 0);

    const CliRun r = Run(base + fingerprint + "--accept-expired " + Url(server) + " pwd");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "/\n");
    EXPECT_EQ(server.Logins(), 1);
}

TEST_F(TlsCertificateCli, EachProblemIsNamed) {
    // Each certificate isolates a problem: bounds 2 and 30 lie in the future, the second is in
    // date but for another name, and the third matches host and date, which leaves just the
    // self-signature.
    const TestCertificate notYet("IP:127.0.0.1", 2, 30);
    const TestCertificate otherHost("DNS:other.example", -1, 30);
    const TestCertificate selfSigned("IP:127.0.0.1", -1, 30);
    // The certificate is held by reference, so the three objects above must outlive the table. The
    // parts include the advice at the end, which has to name the options still lacking: with the
    // fingerprint given, --accept-expired is what remains.
    const struct {
        const char* name;
        const TestCertificate& certificate;
        std::string options;
        std::vector<std::string> parts;
    } cases[] = {
        {"not yet valid",
         notYet,
         "",
         {"not valid before 20", "--accept-fingerprint and --accept-expired)"}},
        {"not yet valid, fingerprint alone",
         notYet,
         "--accept-fingerprint " + notYet.Fingerprint(),
         {"not valid before 20", "--accept-expired)"}},
        {"another host",
         otherHost,
         "",
         {"issued for other.example, not for 127.0.0.1; self-signed.",
          "(check it, then trust it with --accept-fingerprint)"}},
        {"self-signed", selfSigned, "", {"was refused: self-signed."}},
        {"changed",
         selfSigned,
         std::string("--accept-fingerprint ") + kOtherFingerprint,
         {std::string("was refused: changed since it was trusted (trusted: ") + kOtherFingerprint +
          "); self-signed."}},
    };
    // A new server per case starts the login count at 0 again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsFtpTestServer server(c.certificate);
        ExpectRefused(Run("--user u --tls require " + c.options + " " + Url(server) + " pwd"),
                      c.parts);
        EXPECT_EQ(server.Logins(), 0);
    }
}

TEST_F(TlsCertificateCli, ACertificateThatChangedSinceTheSiteTrustedItSaysSo) {
    const TestCertificate now("IP:127.0.0.1", -1, 30);
    TlsFtpTestServer server(now);
    {
        // The block closes the store before quillon-cli opens the same file from another process.
        quillon::TRegistryIniFile store(quillon::kSettingsKey);
        quillon::TApplicationConfig config;
        quillon::TFTPSiteList sites;
        auto& site = sites.NewEntry();
        site.Name = "Secure";
        site.Address = "127.0.0.1:" + std::to_string(server.Port());
        site.UserName = "u";
        site.Passive = true;
        site.Encryption = quillon::seRequireExplicit;
        quillon::SaveSettings(store, config, sites);
        // The fingerprint is filed under host and port, apart from the site, so both must match
        // the address stored above or the run would report no change.
        quillon::WriteTrustedFingerprint(store, "127.0.0.1", server.Port(), kOtherFingerprint);
    }
    ExpectRefused(Run("--site Secure pwd"),
                  {std::string("changed since it was trusted (trusted: ") + kOtherFingerprint +
                   "); self-signed."});
    // Given on the command line, the fingerprint of the present certificate prevails over the one
    // stored for the server.
    const CliRun r = Run("--site Secure --accept-fingerprint " + now.Fingerprint() + " pwd");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "/\n");
}

// No server is started: the options are refused as they stand, with 2 for wrong usage instead of
// the 1 of a failed connection.
TEST_F(TlsCertificateCli, AcceptExpiredAloneIsAUsageError) {
    const CliRun r = Run("--user u --tls require --accept-expired ftp://127.0.0.1:1 pwd");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("--accept-expired goes with --accept-fingerprint"), std::string::npos)
        << r.Err;
}
