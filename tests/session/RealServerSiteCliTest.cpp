// quillon-cli --site connects as the desktop app does: with the stored site's encryption and the
// certificate the user trusted for it, against proftpd with a self-signed certificate.

#include "RealServers.h"

#include "../platform/TempUserDirs.h"

#include "config/SiteStore.h"
#include "platform/RegistryIniFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

// Runs quillon-cli as a child process against a TLS server and judges it by exit code, output and
// the protocol lines in its debug log. Site and trusted fingerprint reach the client through the
// settings store, so a test has to save them before it calls Run. The expected fingerprint is read
// from the server's certificate with openssl, independently of the client's own code.
struct CliResult {
    int ExitCode = -1;
    std::string Out, Err;
};

class RealServerSiteCli : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerOptions options;
        options.Tls = true;
        try {
            Server = RealServer::Start(ServerKind::Proftpd, options);
        } catch (const RealServerError& e) {
            FAIL() << e.what();
        }
        // Gives the listing a known name, by which a test can tell that ls really got through.
        Server->PutFile("hello.txt", "hello\n");
        Work = Dirs.root / "work";
        fs::create_directories(Work);
    }

    // Loads the settings, adds one site and saves the whole again, so what was stored before is
    // kept. The entry is a reference into the list, so its fields have to be filled in before
    // SaveSettings.
    void StoreSite(const std::string& Name, TSiteEncryption Encryption) {
        TRegistryIniFile store(kSettingsKey);
        TApplicationConfig config;
        TFTPSiteList sites;
        LoadSettings(store, config, sites);
        TFTPSiteInfo& site = sites.NewEntry();
        site.Name = Name;
        site.Address = Server->Host() + ":" + std::to_string(Server->Port());
        site.UserName = Server->User();
        site.Password = Server->Password();
        site.Passive = true;
        site.Encryption = Encryption;
        SaveSettings(store, config, sites);
    }

    // Keeps what follows the equals sign, without the line end: "sha256 Fingerprint=AB:CD" gives
    // "AB:CD". Output without that sign is kept whole, as npos + 1 wraps to 0. The result is empty
    // when openssl could not be run or printed nothing.
    std::string Fingerprint() const {
        // "sha256 Fingerprint=AB:CD:..."
        const std::string cmd =
            "openssl x509 -noout -fingerprint -sha256 -in '" + Server->Certificate().string() + "'";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        std::array<char, 512> buf{};
        // The pipe is tested before each read, so a failed popen skips the loop.
        for (std::size_t n; p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
            out.append(buf.data(), n);
        if (p) ::pclose(p);
        out = out.substr(out.find('=') + 1);
        // The value is searched for inside log lines and put into a command line, where a line
        // break would spoil both.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // The password comes from the store only: none in the environment, none on the terminal.
    CliResult Run(const std::string& Args) {
        // Separate files keep the listing apart from the log, so a test can require that one is
        // empty while the other is not. Each run overwrites them.
        const fs::path out = Work / "cli.out", err = Work / "cli.err";
        const std::string cmd = "cd '" + Work.string() + "' && env -u QUILLON_PASSWORD '" +
                                std::string(QUILLON_CLI_PATH) + "' " + Args + " < /dev/null > '" +
                                out.string() + "' 2> '" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        // system returns a wait status, not the exit code, so it has to be unpacked; -1 stands for
        // a shell that did not exit normally.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(out),
                ReadFileBytes(err)};
    }

    // Declared first, so it is set up before a store is opened and removed last, after the server
    // has stopped.
    TempUserDirs Dirs;
    std::unique_ptr<RealServer> Server;
    fs::path Work;
};

} // namespace

TEST_F(RealServerSiteCli, ASiteThatRequiresTlsLogsInOverTlsWithTheCertificateTrustedForIt) {
    StoreSite("Secure", seRequireExplicit);
    const std::string fingerprint = Fingerprint();
    ASSERT_FALSE(fingerprint.empty());

    // No fingerprint is trusted yet: the client has to ask for TLS, reject the certificate and
    // stop before it sends the user name.
    CliResult r = Run("--site Secure --log-level debug ls");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find(fingerprint), std::string::npos) << "names the fingerprint: " << r.Err;
    EXPECT_NE(r.Err.find("> AUTH TLS"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("> USER"), std::string::npos) << "nothing of the login in clear text";
    EXPECT_EQ(r.Out, "");

    {
        // The block ends this store's life before the client process opens its own.
        TRegistryIniFile store(kSettingsKey);
        WriteTrustedFingerprint(store, Server->Host(), Server->Port(), fingerprint);
    }
    r = Run("--site Secure --log-level debug ls");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("hello.txt"), std::string::npos) << r.Out;
    const auto auth = r.Err.find("> AUTH TLS");
    ASSERT_NE(auth, std::string::npos) << r.Err;
    EXPECT_LT(auth, r.Err.find("> USER")) << "the login only after the handshake";
    EXPECT_NE(r.Err.find("> PROT P"), std::string::npos) << "the listing crosses encrypted too";

    // A fingerprint trusted for another port is not this server's.
    {
        TRegistryIniFile store(kSettingsKey);
        // The entry for the real port is overwritten first; left in place, it would let the next
        // run succeed and show nothing about the port.
        WriteTrustedFingerprint(store, Server->Host(), Server->Port(), "");
        WriteTrustedFingerprint(store, Server->Host(), Server->Port() + 1, fingerprint);
    }
    r = Run("--site Secure ls");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find(fingerprint), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("--accept-fingerprint"), std::string::npos) << r.Err;
}

TEST_F(RealServerSiteCli, TheCommandLinesTlsModeOverridesTheSites) {
    StoreSite("Plain", seNone);
    const std::string fingerprint = Fingerprint();
    // Succeeds with no fingerprint stored, which shows that this server takes a plain login too.
    // The failure of the next run therefore comes from the option, not from the server.
    CliResult r = Run("--site Plain --log-level debug ls");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("hello.txt"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Err.find("> AUTH"), std::string::npos) << "a site without encryption asks for none";

    r = Run("--site Plain --tls require --log-level debug ls");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find(fingerprint), std::string::npos) << r.Err;

    // Accepting the fingerprint on the command line is enough here: the test writes none to the
    // store.
    r = Run("--site Plain --tls require --accept-fingerprint " + fingerprint +
            " --log-level debug ls");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("> PROT P"), std::string::npos) << r.Err;
}
