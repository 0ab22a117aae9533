// quillon --add-site-if-absent: a script's server becomes a site once, its address's path the
// site's root folder as quillon-cli reads it.

#include "platform/TempUserDirs.h"

#include "config/SiteStore.h"
#include "platform/RegistryIniFile.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quillon;

namespace {

// add and load open the store anew on each call, so what a test sees in the list has been through
// the file.
class AddSiteIfAbsentTest : public ::testing::Test {
  protected:
    // The user name is fixed to "demo". A password of std::nullopt stands for a script that gives
    // none, which differs from giving an empty one.
    TAddSiteOutcome add(const std::string& name, const std::string& address,
                        std::optional<std::string> password = "pw") {
        TRegistryIniFile store(file);
        return AddSiteIfAbsent(store, name, address, "demo", password);
    }
    TFTPSiteList load() {
        TRegistryIniFile store(file);
        TApplicationConfig config;
        TFTPSiteList sites;
        LoadSettings(store, config, sites);
        return sites;
    }

    // Members are built in the order declared: dirs has to be in place before the path of file is
    // worked out.
    TempUserDirs dirs;
    std::filesystem::path file = TRegistryIniFile::PathForKey(kSettingsKey);
};

} // namespace

TEST_F(AddSiteIfAbsentTest, ThePathOfTheAddressBecomesTheRootFolder) {
    // The slash after the host only separates, so "/pub" gives "pub", relative to the login
    // folder. A second slash, plain or as %2F, makes the folder absolute: "//srv/ftp" gives
    // "/srv/ftp". A slash at the end is dropped, escapes are decoded, and the scheme stays as
    // typed.
    const struct {
        const char* address;
        const char* storedAddress;
        const char* rootDir;
    } cases[] = {
        {"127.0.0.1:2121", "127.0.0.1:2121", ""},
        {"ftp://127.0.0.1:2121", "ftp://127.0.0.1:2121", ""},
        {"ftp://127.0.0.1:2121/", "ftp://127.0.0.1:2121", ""},
        {"ftp://127.0.0.1:2121/pub", "ftp://127.0.0.1:2121", "pub"},
        {"FTP://host/pub/sub/", "FTP://host", "pub/sub"},
        {"ftp://host//srv/ftp", "ftp://host", "/srv/ftp"},
        {"ftp://host/%2Fsrv/a%20b", "ftp://host", "/srv/a b"},
        {"host:2121/pub", "host:2121", "pub"},
        {"ftp://[::1]:2121/x", "ftp://[::1]:2121", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Without this the name from the case before would be found, and the outcome would be an
        // update instead of akAdded.
        std::filesystem::remove(file);
        EXPECT_EQ(add("Local demo", c.address).Kind, TAddSiteOutcome::akAdded);
        const TFTPSiteList sites = load();
        ASSERT_EQ(sites.Count(), 1);
        const TFTPSiteInfo& site = sites.Items(0);
        EXPECT_EQ(site.Address, c.storedAddress);
        EXPECT_EQ(site.RootDir, c.rootDir);
        EXPECT_EQ(site.UserName, "demo");
        EXPECT_EQ(site.Password, "pw");
        EXPECT_TRUE(site.Passive);
        // The stored address has lost its path, so comparing it with the argument as typed would
        // see a change here; the path has to be split off before the comparison.
        EXPECT_EQ(add("Local demo", c.address).Kind, TAddSiteOutcome::akUnchanged)
            << "the same address again changes nothing";
    }
}

TEST_F(AddSiteIfAbsentTest, ALaterRunFollowsTheServerAndKeepsTheUsersRootFolder) {
    ASSERT_EQ(add("Local demo", "ftp://127.0.0.1:2121/pub").Kind, TAddSiteOutcome::akAdded);
    {
        // Stands for the user editing the root folder between two runs of the script.
        TFTPSiteList sites = load();
        sites.Items(0).RootDir = "/mine";
        TRegistryIniFile store(file);
        SaveSettings(store, TApplicationConfig{}, sites);
    }
    // The name is matched without regard to case, and a different path alone is no change, because
    // the root folder belongs to the user once the site exists.
    EXPECT_EQ(add("LOCAL DEMO", "ftp://127.0.0.1:2121/other").Kind, TAddSiteOutcome::akUnchanged);
    // Port 2122 instead of 2121 is a change of server, then "new" a change of password. Each is
    // reported as an update of the same site.
    EXPECT_EQ(add("Local demo", "ftp://127.0.0.1:2122/pub").Kind, TAddSiteOutcome::akUpdated);
    EXPECT_EQ(add("Local demo", "ftp://127.0.0.1:2122/pub", "new").Kind,
              TAddSiteOutcome::akUpdated);
    // No password given means leave the stored one alone, so "new" must survive this call.
    EXPECT_EQ(add("Local demo", "ftp://127.0.0.1:2122/pub", std::nullopt).Kind,
              TAddSiteOutcome::akUnchanged);
    const TFTPSiteList sites = load();
    ASSERT_EQ(sites.Count(), 1);
    EXPECT_EQ(sites.Items(0).Address, "ftp://127.0.0.1:2122");
    EXPECT_EQ(sites.Items(0).RootDir, "/mine");
    EXPECT_EQ(sites.Items(0).Password, "new");
}

// The addresses fail for different reasons: empty, a port that is no number, a port above 65535, a
// scheme other than ftp, and a user name and password inside the address. The file must not even
// be created, so the refusal has to come before the store is written.
TEST_F(AddSiteIfAbsentTest, AnAddressThatCannotBeUsedIsRefusedAndNothingWritten) {
    for (const char* address :
         {"", "host:port", "ftp://host:70000/pub", "http://host/pub", "ftp://me:pw@host/"}) {
        SCOPED_TRACE(address);
        const TAddSiteOutcome outcome = add("Local demo", address);
        EXPECT_EQ(outcome.Kind, TAddSiteOutcome::akRefused);
        EXPECT_NE(outcome.Problem, "");
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(AddSiteIfAbsentTest, ANewSiteAsksForTlsUnlessTheScriptSaysTheServerHasNone) {
    {
        // One open store serves the three calls, so the third must find the site that the first
        // added through the same object.
        TRegistryIniFile store(file);
        ASSERT_EQ(AddSiteIfAbsent(store, "Asks", "h:21", "demo", "pw").Kind,
                  TAddSiteOutcome::akAdded);
        ASSERT_EQ(AddSiteIfAbsent(store, "Plain", "h:2121", "demo", "pw", seNone).Kind,
                  TAddSiteOutcome::akAdded);
        // A site already there keeps the encryption the user gave it.
        ASSERT_EQ(AddSiteIfAbsent(store, "Asks", "h:2222", "demo", "pw", seNone).Kind,
                  TAddSiteOutcome::akUpdated);
    }
    const TFTPSiteList sites = load();
    ASSERT_EQ(sites.Count(), 2);
    // The last call passed seNone for "Asks" and changed its port, yet the encryption is still the
    // one given when the site was added.
    EXPECT_EQ(sites.Items(0).Encryption, seExplicitIfAvailable);
    EXPECT_EQ(sites.Items(1).Encryption, seNone);
}

// The script's site is added to the sites that are there, never written over them.
TEST_F(AddSiteIfAbsentTest, AStoreWithoutItsCountKeepsItsSitesAndACopy) {
    // Without Count the file looks cut off, though the values of one site are there. Taking the
    // missing count for zero would let the script's site overwrite "Home" as Site0.
    const std::string text = "[SITES]\n\"Site0.Name\"=\"Home\"\n\"Site0.Address\"=\"h\"\n";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    const TAddSiteOutcome outcome = add("Local demo", "127.0.0.1:2121");
    EXPECT_EQ(outcome.Kind, TAddSiteOutcome::akAdded);
    // The caller is told which file was incomplete and where the copy is, and the copy must hold
    // the former bytes exactly.
    EXPECT_NE(outcome.Incomplete.find(file.string()), std::string::npos) << outcome.Incomplete;
    EXPECT_EQ(outcome.Backup, file.string() + ".bak");
    std::ifstream in(outcome.Backup, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    const TFTPSiteList sites = load();
    // "Home" keeps index 0 and the new site goes behind it.
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.Items(0).Name, "Home");
    EXPECT_EQ(sites.Items(0).Address, "h");
    EXPECT_EQ(sites.Items(1).Name, "Local demo");

    // The first run wrote a count, so the store is whole now: nothing to tell and nothing to copy.
    const TAddSiteOutcome again = add("Local demo", "127.0.0.1:2121");
    EXPECT_EQ(again.Kind, TAddSiteOutcome::akUnchanged);
    EXPECT_EQ(again.Incomplete, "");
    EXPECT_EQ(again.Backup, "");
}
