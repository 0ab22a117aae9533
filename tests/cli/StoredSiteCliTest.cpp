// quillon-cli --site: the connection data of a site stored by the desktop app.

#include "../session/FakeFtpSite.h"

#include "config/SiteStore.h"
#include "platform/RegistryIniFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using quillon::test::FakeFtpSite;
namespace fs = std::filesystem;

namespace {

// Fixture that lets the real command-line client run against an in-process fake FTP server. A test
// writes a site through the same store classes the settings use, then starts the client in a shell
// and checks its exit code, its two output streams and the commands the server received. The XDG
// variables tie the two sides together: the child process inherits them and so reads the store and
// key written here. StoreSite must come before Run.
class StoredSiteCli : public ::testing::Test {
  protected:
    StoredSiteCli() {
        // The process id keeps test processes running at the same time apart. An id can come round
        // again, so leftovers under that name are removed before the folder is made.
        Home = fs::temp_directory_path() / ("quillon-site-" + std::to_string(::getpid()));
        fs::remove_all(Home);
        fs::create_directories(Home);
        // The store and the key live under these folders, for this process and the client.
        ::setenv("XDG_CONFIG_HOME", (Home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Home / "data").c_str(), 1);
    }
    ~StoredSiteCli() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(Home);
    }

    // Each call starts from an empty site list with one entry, so a repeated call leaves a single
    // "Demo" rather than adding a second. The defaults ask for no encryption, which keeps the TLS
    // warning out of tests that compare stderr exactly.
    void StoreSite(const std::string& rootDir, bool passive,
                   quillon::TSiteEncryption encryption = quillon::seNone, bool allowPlain = false) {
        quillon::TRegistryIniFile store(quillon::kSettingsKey);
        quillon::TApplicationConfig config;
        quillon::TFTPSiteList sites;
        auto& site = sites.NewEntry();
        site.Name = "Demo";
        // The port belongs to this test's running server, so the address has to be built at run
        // time.
        site.Address = "127.0.0.1:" + std::to_string(Site.Port());
        site.UserName = "alice";
        site.Password = "s3cret";
        site.RootDir = rootDir;
        site.Passive = passive;
        site.Encryption = encryption;
        site.AllowPlainFtp = allowPlain;
        quillon::SaveSettings(store, config, sites);
    }

    // Returns the client's exit code, or -1 if the shell did not exit normally. The args text goes
    // into the command unquoted, so the shell splits "--site Demo pwd" into three arguments.
    int Run(const std::string& args, std::string& out, std::string& err,
            const std::string& environment = "") {
        const fs::path o = Home / ".out", e = Home / ".err";
        // An inherited QUILLON_PASSWORD is dropped first, then the caller's own assignments are
        // applied, so a password set in the developer's shell cannot hide a store failure. setsid
        // gives the client a session without a terminal, and with stdin at /dev/null it cannot
        // stop to prompt; -w waits and passes the exit code on.
        const std::string cmd = "cd '" + Home.string() + "' && env -u QUILLON_PASSWORD " +
                                environment + " setsid -w " + QUILLON_CLI_PATH + " " + args +
                                " < /dev/null > '" + o.string() + "' 2> '" + e.string() + "'";
        const int status = std::system(cmd.c_str());
        std::ifstream so(o), se(e);
        out.assign(std::istreambuf_iterator<char>(so), {});
        err.assign(std::istreambuf_iterator<char>(se), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    FakeFtpSite Site;
    fs::path Home;
};

} // namespace

TEST_F(StoredSiteCli, TakesAddressUserPasswordRootAndPassiveModeFromTheStore) {
    Site.AddFolder("/pub");
    StoreSite("/pub", true, quillon::seExplicitIfAvailable);
    // The store never holds the password in the clear.
    std::ifstream storeFile(Home / "config" / "Orvantis" / "Quillon.conf");
    const std::string stored{std::istreambuf_iterator<char>(storeFile), {}};
    // Without this check a missing file would read as empty text, and the search for the password
    // below would pass without proving anything.
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    std::string out, err;
    ASSERT_EQ(Run("--site Demo pwd", out, err), 0) << err;
    EXPECT_EQ(out, "/pub\n");
    const auto commands = Site.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "USER alice"), commands.end());
    // Run removed the password variable, so this value can only have come from the store.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS s3cret"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "CWD /pub"), commands.end());
    // A new site asks for TLS where offered; this server offers none, so the login goes on.
    const auto auth = std::find(commands.begin(), commands.end(), "AUTH TLS");
    EXPECT_NE(auth, commands.end());
    EXPECT_LT(auth, std::find(commands.begin(), commands.end(), "USER alice"));
}

// The fake site speaks passive mode only: the active-mode request itself is what counts here.
TEST_F(StoredSiteCli, ASiteStoredWithoutPassiveModeAsksForActiveMode) {
    Site.AddFolder("/pub");
    StoreSite("/pub", false);
    std::string out, err;
    // The site is stored as "Demo" and asked for as "demo", so the test also relies on names
    // matching regardless of case. The exit code is left unchecked because the listing itself need
    // not succeed.
    Run("--site demo ls", out, err);
    const auto commands = Site.Commands();
    const bool active = std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
        // rfind with position 0 tests for a prefix only. Either command counts, as both ask for an
        // active data connection.
        return c.rfind("EPRT ", 0) == 0 || c.rfind("PORT ", 0) == 0;
    });
    EXPECT_TRUE(active);
}

TEST_F(StoredSiteCli, AnUnknownSiteIsAUsageError) {
    StoreSite("", true);
    std::string out, err;
    EXPECT_EQ(Run("--site Nowhere pwd", out, err), 2);
    EXPECT_NE(err.find("no stored site named \"Nowhere\""), std::string::npos) << err;
}

TEST_F(StoredSiteCli, ASiteThatHopedForTlsSaysOnceThatTheServerHasNone) {
    Site.AddFolder("/pub");
    const struct {
        const char* name;
        quillon::TSiteEncryption encryption;
        bool allowPlain;
        const char* authReply; // null: the site's own 500
        bool warned;
    } cases[] = {
        {"if available", quillon::seExplicitIfAvailable, false, nullptr, true},
        {"if available, AUTH refused with 4xx", quillon::seExplicitIfAvailable, false,
         "431 Unable to accept security mechanism.", true},
        {"if available, plain allowed", quillon::seExplicitIfAvailable, true, nullptr, false},
        {"none", quillon::seNone, false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the 431 reply set by the second case, which would otherwise still answer AUTH in
        // the later ones.
        Site.Overrides.clear();
        if (c.authReply) Site.On("AUTH TLS", c.authReply);
        StoreSite("/pub", true, c.encryption, c.allowPlain);
        std::string out, err;
        ASSERT_EQ(Run("--site Demo pwd", out, err), 0) << err;
        EXPECT_EQ(out, "/pub\n");
        const std::string warning = "warning: 127.0.0.1 does not offer encryption; the password "
                                    "and files cross the network in clear\n";
        // Comparing the whole of stderr proves that the warning appears exactly once, and that
        // nothing at all is printed when plain FTP was allowed or no encryption was asked for.
        EXPECT_EQ(err, c.warned ? warning : "");
    }
}

// The desktop app copies such a store before its next save; the command line only reads it, and
// says what is missing.
TEST_F(StoredSiteCli, AStoreWithSitesMissingIsReadWithAWarningNamingTheFile) {
    Site.AddFolder("/pub");
    StoreSite("/pub", true);
    const fs::path file = Home / "config" / "Orvantis" / "Quillon.conf";
    {
        quillon::TRegistryIniFile store(file);
        // Raises the count to the largest 32-bit signed value while one site remains in the file.
        // The enclosing block ends this store object's life before the client starts reading.
        store.WriteInteger("SITES", "Count", 2147483647);
    }
    std::string out, err;
    ASSERT_EQ(Run("--site Demo pwd", out, err), 0) << err;
    EXPECT_EQ(out, "/pub\n");
    EXPECT_NE(err.find("warning: Settings file " + file.string() +
                       " is incomplete: Count says 2147483647 sites, but the file holds 1"),
              std::string::npos)
        << err;
}

TEST_F(StoredSiteCli, AStoredPasswordThatDoesNotOpenIsNamedAndNoKeyIsMade) {
    Site.AddFolder("/pub");
    StoreSite("/pub", true);
    const fs::path key = Home / "data" / "Orvantis" / "Quillon" / "protection.key";
    // Saving a site with a password has created the key; the cases below depend on having a real
    // one to take away.
    ASSERT_TRUE(fs::exists(key));
    const fs::path aside = Home / "protection.key.aside";
    fs::rename(key, aside);
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::string problem;
    } cases[] = {
        {"missing", [] {}, "the key file " + key.string() + " is missing"},
        {"damaged", [&] { std::ofstream(key, std::ios::trunc) << "short"; },
         "the key file " + key.string() + " is damaged (it must hold exactly 32 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Does nothing in the first round, where the key is already moved aside; it makes each
        // case start without a key file.
        fs::remove(key);
        c.prepare();
        // False for the missing case and true for the damaged one, where 5 bytes stand in place of
        // 32. The check after the run expects the same answer, so the client must neither create a
        // key nor delete the bad one.
        const bool existed = fs::exists(key);
        std::string out, err;
        EXPECT_EQ(Run("--site Demo pwd", out, err), 1);
        EXPECT_EQ(err, "quillon-cli: " + c.problem +
                           ": stored passwords cannot be opened (give the password with "
                           "QUILLON_PASSWORD, or restore the key file)\n");
        EXPECT_EQ(fs::exists(key), existed) << "no key made";
    }
    // Covers both rounds, and has to stand before the next run, which does log in.
    EXPECT_TRUE(Site.Commands().empty()) << "nothing sent without a password";

    // The password of the environment needs no key.
    std::string out, err;
    // The damaged key from the last case is still in place here, so success shows that a supplied
    // password bypasses it.
    ASSERT_EQ(Run("--site Demo pwd", out, err, "QUILLON_PASSWORD=s3cret"), 0) << err;
    EXPECT_EQ(out, "/pub\n");
    fs::remove(key);
    fs::rename(aside, key);
    // With the original key back, the stored password opens again, so the failed runs left the
    // store usable.
    ASSERT_EQ(Run("--site Demo pwd", out, err), 0) << err;
}
