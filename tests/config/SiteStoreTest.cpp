/*
 * Checks how sites, program settings and trusted fingerprints travel between memory and the
 * settings file, including what happens when the file or the password key is damaged. A typical
 * test puts text in the file or fills the shared config and sites, calls load or save, and
 * compares memory or the raw text. Tests of a damaged store keep one TRegistryIniFile open
 * instead, because the record of what was wrong, and the refusal to write, belong to that object.
 * Those of a missing key build on a fixture that has already saved passwords and moved their key
 * away.
 */
#include "platform/TempUserDirs.h"

#include "config/SiteStore.h"
#include "platform/ProtectedData.h"
#include "platform/RegistryIniFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quillon;

namespace {

// The file, config and sites are the state the helpers share: save writes the two members out,
// load replaces them. Nothing reaches the disk until save is called.
class SiteStoreTest : public ::testing::Test {
  protected:
    TempUserDirs dirs;
    // Relies on dirs being built first, as members are in the order declared.
    std::filesystem::path file = TRegistryIniFile::PathForKey(kSettingsKey);

    // Replaces the whole file with the text byte for byte, so a test can write what save would not
    // produce. The folder may not exist yet in a new set of user directories.
    void store(const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // A file that does not exist reads as an empty string.
    std::string fileText() const {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A failed ASSERT leaves just this helper, not the test that called it. Checking LoadError
    // first reports a mistake in the test's own text as such, before it shows up as wrong values.
    void load() {
        TRegistryIniFile ini(file);
        ASSERT_EQ(ini.LoadError(), "");
        LoadSettings(ini, config, sites);
    }
    // Opens the file afresh, so values on disk that the settings do not cover are known to the
    // store and stay there.
    void save() {
        TRegistryIniFile ini(file);
        SaveSettings(ini, config, sites);
    }
    // Returns the entry in the list itself, so a test can set a further field in the same
    // statement, as in addSite("s", "h").Password = "secret".
    TFTPSiteInfo& addSite(const std::string& name, const std::string& address) {
        TFTPSiteInfo& site = sites.NewEntry();
        site.Name = name;
        site.Address = address;
        return site;
    }

    TApplicationConfig config;
    TFTPSiteList sites;
};

} // namespace

TEST_F(SiteStoreTest, AMissingStoreGivesNoSitesAndTheDefaults) {
    // The values follow the field order of TApplicationConfig: port, host, proxy, binary, last
    // site. They all differ from the defaults, so the checks below show that a load resets what
    // the file does not hold.
    config = {99, "x", true, false, "stale"};
    addSite("stale", "stale");
    load();
    EXPECT_EQ(sites.Count(), 0);
    EXPECT_EQ(config.Port, 0);
    EXPECT_EQ(config.Host, "");
    EXPECT_FALSE(config.Proxy);
    EXPECT_TRUE(config.Binary);
    EXPECT_EQ(config.LastSite, "");
    EXPECT_FALSE(std::filesystem::exists(file)) << "reading creates nothing";
}

TEST_F(SiteStoreTest, SitesAndSettingsRoundTripInTheirLayout) {
    config = {8080, "proxy.local", true, false, "Work"};
    TFTPSiteInfo& a = addSite("Home", "ftp.home.example");
    a.UserName = "anna";
    // The quote in the password makes the test cover escaping as well.
    a.Password = "pa\"ss";
    a.RootDir = "/pub";
    a.Passive = true;
    a.Encryption = seImplicit;
    a.AllowPlainFtp = true;
    addSite("Work", "10.0.0.1");
    save();

    // The fragments fix the order and the kind of the values, which existing files depend on:
    // numbers as int, yes and no as the strings "1" and "0", the password as hex. The first
    // fragment stops at "hex:" because the protected bytes are not foreseeable.
    const std::string text = fileText();
    for (const char* line :
         {"[SITES]\n\"Site0.Name\"=\"Home\"\n\"Site0.Address\"=\"ftp.home.example\"\n"
          "\"Site0.UserName\"=\"anna\"\n\"Site0.Password\"=hex:",
          "\"Site0.RootDir\"=\"/pub\"\n\"Site0.Passive\"=\"1\"\n\"Site0.Encryption\"=int:3\n"
          "\"Site0.AllowPlainFtp\"=\"1\"\n",
          "\"Site1.Passive\"=\"0\"\n\"Site1.Encryption\"=int:1\n\"Site1.AllowPlainFtp\"=\"0\"\n",
          "[GENERAL]\n\"Host\"=\"proxy.local\"\n\"Port\"=int:8080\n\"Proxy\"=\"1\"\n"
          "\"Binary\"=\"0\"\n\"LastSite\"=\"Work\"\n",
          "\"Count\"=int:2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    // Looks for the form a plain password would have in the file, with its quote escaped by a
    // backslash.
    EXPECT_EQ(text.find("pa\\\"ss"), std::string::npos) << "no plain password in the store";

    // Memory is emptied before the load, so the values compared below can have come from the file
    // alone.
    TApplicationConfig before = config;
    config = {};
    sites.Clear();
    load();
    EXPECT_EQ(config.Port, before.Port);
    EXPECT_EQ(config.Host, before.Host);
    EXPECT_EQ(config.Proxy, before.Proxy);
    EXPECT_EQ(config.Binary, before.Binary);
    EXPECT_EQ(config.LastSite, "Work");
    ASSERT_EQ(sites.Count(), 2);
    const TFTPSiteInfo& home = sites.Items(0);
    EXPECT_EQ(home.Name, "Home");
    EXPECT_EQ(home.Address, "ftp.home.example");
    EXPECT_EQ(home.UserName, "anna");
    EXPECT_EQ(home.Password, "pa\"ss");
    EXPECT_EQ(home.RootDir, "/pub");
    EXPECT_TRUE(home.Passive);
    EXPECT_EQ(home.Encryption, seImplicit);
    EXPECT_TRUE(home.AllowPlainFtp);
    EXPECT_FALSE(sites.Items(1).Passive);
    EXPECT_EQ(sites.Items(1).Encryption, seExplicitIfAvailable);
    EXPECT_FALSE(sites.Items(1).AllowPlainFtp);
}

// Encryption protects the password from the first connection on, but a site stored before the
// choice existed keeps connecting as it always did.
TEST_F(SiteStoreTest, ANewSiteAsksForTlsWhereOfferedAndAnOldOneStaysAsStored) {
    // Two defaults differ on purpose: a site made now starts with seExplicitIfAvailable, while a
    // stored one without the value reads as seNone. Using one for both would change how existing
    // sites connect.
    EXPECT_EQ(TFTPSiteInfo{}.Encryption, seExplicitIfAvailable);
    EXPECT_EQ(sites.NewEntry().Encryption, seExplicitIfAvailable);
    EXPECT_FALSE(TFTPSiteInfo{}.AllowPlainFtp);

    store("[GENERAL]\n\"Binary\"=\"1\"\n[SITES]\n\"Count\"=int:1\n\"Site0.Name\"=\"old\"\n");
    load();
    ASSERT_EQ(sites.Count(), 1);
    EXPECT_EQ(sites.Items(0).Encryption, seNone);
    EXPECT_FALSE(sites.Items(0).AllowPlainFtp);
    EXPECT_EQ(config.LastSite, "");
    // The save turns the missing value into a written one, and the second load has to give the
    // same choice.
    save();
    load();
    EXPECT_EQ(sites.Items(0).Encryption, seNone) << "a save writes the value it read";
}

// The empty RootDir of Site1 is enough for the site to exist, so two sites are read and agree with
// Count.
TEST_F(SiteStoreTest, MissingSiteValuesReadAsEmptyAndPassive) {
    // A site is there when the file holds any value of it.
    store("[SITES]\n\"Count\"=int:2\n\"Site0.Name\"=\"only name\"\n\"Site1.RootDir\"=\"\"\n");
    load();
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.Items(0).Name, "only name");
    EXPECT_TRUE(sites.Items(0).Passive);
    EXPECT_EQ(sites.Items(1).Name, "");
    EXPECT_EQ(sites.Items(1).Password, "");
    EXPECT_TRUE(sites.Items(1).Passive);
    EXPECT_EQ(sites.Items(1).Encryption, seNone);
    EXPECT_FALSE(sites.Items(1).AllowPlainFtp);
}

// Numbers are accepted as decimal strings and yes or no as integers: "21" reads as port 21, int:5
// as true. On saving, Port remains a string because it was one, whereas Proxy and Binary are
// written as strings whatever they were, so int:5 comes back as "1".
TEST_F(SiteStoreTest, StoredKindsAreKeptAcrossALoadAndSave) {
    store("[GENERAL]\n\"Port\"=\"21\"\n\"Proxy\"=int:5\n\"Binary\"=int:0\n");
    load();
    EXPECT_EQ(config.Port, 21);
    EXPECT_TRUE(config.Proxy);
    EXPECT_FALSE(config.Binary);
    save();
    const std::string text = fileText();
    EXPECT_NE(text.find("\"Port\"=\"21\"\n\"Proxy\"=\"1\"\n\"Binary\"=\"0\"\n"), std::string::npos)
        << text;
}

// A kind that cannot be converted, such as hex for a port, is an error and not a default, and the
// message names the value so that the user can find it.
TEST_F(SiteStoreTest, AValueOfAnUnexpectedKindRaisesAClearError) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[GENERAL]\n\"Port\"=hex:15\n", "Invalid data type for 'Port'"},
        {"[GENERAL]\n\"Host\"=int:1\n", "Invalid data type for 'Host'"},
        {"[SITES]\n\"Count\"=int:1\n\"Site0.Name\"=hex:00\n", "Invalid data type for 'Site0.Name'"},
        {"[SITES]\n\"Count\"=int:1\n\"Site0.Password\"=int:3\n",
         "Invalid data type for 'Site0.Password'"},
    };
    for (const auto& c : cases) {
        store(c.text);
        TRegistryIniFile ini(file);
        // ADD_FAILURE does not throw, so reaching it means that the load accepted the value, and
        // the loop goes on to the next case.
        try {
            LoadSettings(ini, config, sites);
            ADD_FAILURE() << c.text;
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(SiteStoreTest, DeletingASiteLeavesItsOldValuesUnread) {
    addSite("one", "a");
    addSite("two", "b");
    addSite("three", "c");
    save();
    // Index 2 is the last site, so the others keep their numbers and only the count tells that
    // "three" is gone. Its values stay in the file, and a reader that ignored a lower count would
    // bring the site back.
    sites.Delete(2);
    save();
    const std::string text = fileText();
    EXPECT_NE(text.find("\"Count\"=int:2"), std::string::npos);
    EXPECT_NE(text.find("\"Site2.Name\"=\"three\""), std::string::npos) << "saving never deletes";
    load();
    EXPECT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.Items(1).Name, "two");
}

// A password stored as a string is taken literally, and the next save converts it. The value
// changes its kind from string to binary under the same name, which is why it can be read back
// below with ReadBinaryData.
TEST_F(SiteStoreTest, APlainPasswordIsReadAsItStandsAndWrittenProtected) {
    store("[SITES]\n\"Count\"=int:1\n\"Site0.Password\"=\"old plain secret\"\n");
    load();
    EXPECT_EQ(sites.Items(0).Password, "old plain secret");
    save();
    const std::string text = fileText();
    EXPECT_EQ(text.find("old plain secret"), std::string::npos) << text;
    TRegistryIniFile ini(file);
    const auto protectedForm = ini.ReadBinaryData("SITES", "Site0.Password");
    ASSERT_TRUE(protectedForm);
    EXPECT_TRUE(IsProtectedForm(*protectedForm));
    load();
    EXPECT_EQ(sites.Items(0).Password, "old plain secret");
}

TEST_F(SiteStoreTest, APasswordOfALostKeyReadsAsEmpty) {
    addSite("s", "h").Password = "secret";
    save();
    // Without the key the password cannot be opened. That costs the site its password and nothing
    // else: the load succeeds and the name is still read.
    std::filesystem::remove(ProtectionKeyPath());
    load();
    EXPECT_EQ(sites.Items(0).Password, "");
    EXPECT_EQ(sites.Items(0).Name, "s");
}

namespace {

// Sites "kept" and "other" saved with passwords, then the key file moved aside.
class LostKeyTest : public SiteStoreTest {
  protected:
    // The base class is complete by now, so its temporary directories already determine this path.
    std::filesystem::path key = ProtectionKeyPath();
    std::filesystem::path aside = key.string() + ".aside";

    // The order matters: the first save makes the key, the rename takes it away, and the load then
    // replaces the plain passwords in memory with empty ones and their problem.
    LostKeyTest() {
        addSite("kept", "h1").Password = "secret";
        addSite("other", "h2").Password = "another";
        save();
        std::filesystem::rename(key, aside);
        load();
    }
    // Removes a key that a test may have caused to be made meanwhile; removing one that is not
    // there does no harm.
    void restoreKey() {
        std::filesystem::remove(key);
        std::filesystem::rename(aside, key);
    }
};

} // namespace

TEST_F(LostKeyTest, PasswordsWithoutTheirKeySayWhyAndSurviveASaveUntilTheKeyIsBack) {
    const std::string missing =
        "the key file " + key.string() + " is missing: stored passwords cannot be opened";
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.Items(0).Password, "");
    EXPECT_EQ(sites.Items(0).PasswordProblem, missing);
    // The summary starts like the single message but with a capital letter, and lists the sites
    // concerned. A result of 0 from rfind with position 0 means that the text begins with the
    // given words.
    const std::string told = SealedPasswordsProblem(sites);
    EXPECT_EQ(told.rfind("The key file " + key.string() + " is missing", 0), 0u) << told;
    EXPECT_NE(told.find("\"kept\", \"other\""), std::string::npos) << told;

    // Another order and a changed setting: each password stays with its own site.
    sites.Items(0).RootDir = "/changed";
    // The copy has to carry the unopened password with it. Moving "kept" from index 0 to 1 means
    // that its protected bytes must be written as Site1.Password; leaving them where they were
    // would give each site the password of the other.
    auto first = std::make_unique<TFTPSiteInfo>(sites.Items(0));
    sites.Delete(0);
    sites.Add(std::move(first));
    save();
    EXPECT_FALSE(std::filesystem::exists(key)) << "no new key over the old one's passwords";

    // With the old key back, both passwords open again under their new indexes, which shows that
    // the save neither emptied nor protected them a second time.
    restoreKey();
    load();
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.Items(0).Name, "other");
    EXPECT_EQ(sites.Items(0).Password, "another");
    EXPECT_EQ(sites.Items(1).Password, "secret");
    EXPECT_EQ(sites.Items(1).RootDir, "/changed");
    EXPECT_EQ(sites.Items(1).PasswordProblem, "");
    EXPECT_EQ(SealedPasswordsProblem(sites), "");
}

// Making a new key here would leave the file with passwords under two keys and put the new one
// where the old belongs. The save therefore fails while protected passwords from the lost key
// remain.
TEST_F(LostKeyTest, ANewPasswordIsRefusedRatherThanProtectedUnderANewKey) {
    const std::string before = fileText();
    addSite("new", "h3").Password = "fresh";
    // The exception has to come before the first write: the text is compared with the copy taken
    // above, not merely searched for the new site.
    try {
        save();
        ADD_FAILURE() << "saved";
    } catch (const EProtectionKeyError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("the key file " + key.string() +
                                                  " is missing: stored passwords cannot be opened",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(key));
    EXPECT_EQ(fileText(), before) << "nothing written";

    // Typed again, the passwords need the old key no more.
    sites.Items(0).Password = "secret2";
    sites.Items(1).Password = "another2";
    save();
    EXPECT_TRUE(std::filesystem::exists(key));
    load();
    EXPECT_EQ(sites.Items(0).Password, "secret2");
    EXPECT_EQ(sites.Items(2).Password, "fresh");
}

TEST_F(LostKeyTest, ADamagedKeyIsNamedAndStopsASaveBeforeAnythingIsWritten) {
    restoreKey();
    // Five bytes instead of 32: the key file exists but cannot be used, which gets a message
    // different from that of a missing file.
    std::ofstream(key, std::ios::trunc) << "short";
    load();
    EXPECT_EQ(sites.Items(0).PasswordProblem,
              "the key file " + key.string() +
                  " is damaged (it must hold exactly 32 bytes): stored passwords cannot be opened");
    const std::string before = fileText();
    // Site 1 still has a password under the damaged key, and the one typed here has no usable key
    // to be protected with. The save must not replace the damaged file by a new key, nor change
    // the store.
    sites.Items(0).Password = "typed again";
    EXPECT_THROW(save(), EProtectionKeyError);
    EXPECT_EQ(fileText(), before);
}

TEST_F(LostKeyTest, AnotherKeyOpensNewPasswordsAndKeepsTheOldOnesAsStored) {
    restoreKey();
    // Has the right length, so the key itself is accepted, and the mismatch shows only when a
    // stored password is opened with it.
    std::ofstream(key, std::ios::trunc | std::ios::binary) << std::string(32, 'k');
    load();
    EXPECT_EQ(sites.Items(0).Password, "");
    EXPECT_NE(
        sites.Items(0).PasswordProblem.find("does not open with the key file " + key.string()),
        std::string::npos)
        << sites.Items(0).PasswordProblem;
    // After this save the file holds passwords under two keys: site 1 opens with the present one,
    // while site 0 was written back as it was read and still reports its problem after the load.
    sites.Items(1).Password = "typed again";
    save();
    load();
    EXPECT_EQ(sites.Items(1).Password, "typed again");
    EXPECT_NE(sites.Items(0).PasswordProblem, "") << "still the old key's";
}

// The counterpart of the lost key: a plain password and a site with none depend on no earlier key,
// so there is no problem to report, and the save may make the key it needs.
TEST_F(SiteStoreTest, WithoutStoredPasswordsAMissingKeyIsMadeForTheFirstOne) {
    store("[SITES]\n\"Count\"=int:2\n\"Site0.Name\"=\"plain\"\n\"Site0.Password\"=\"old\"\n"
          "\"Site1.Name\"=\"anonymous\"\n");
    load();
    EXPECT_EQ(SealedPasswordsProblem(sites), "");
    save();
    EXPECT_TRUE(std::filesystem::exists(ProtectionKeyPath()));
    load();
    EXPECT_EQ(sites.Items(0).Password, "old");
    EXPECT_EQ(sites.Items(1).Password, "");
}

// The first two names differ only in case, so the search has to choose, and it takes the lower
// index. A name and an address are separate searches in the list, whereas FindStoredSite accepts
// either.
TEST_F(SiteStoreTest, SitesAreFoundByNameOrAddressIgnoringCase) {
    addSite("mysite", "ftp.one.example");
    addSite("MySite", "ftp.two.example");
    addSite("Ärger", "FTP.Three.Example");
    EXPECT_EQ(sites.FindByName("MYSITE"), 0) << "the lower index wins";
    EXPECT_EQ(sites.FindByName("nosite"), -1);
    EXPECT_EQ(sites.FindByAddress("ftp.three.example"), 2);
    EXPECT_EQ(sites.FindByAddress("mysite"), -1);
    // IndexOf looks for the object by its address in memory, so an entry that is not in the list
    // gives -1.
    EXPECT_EQ(sites.IndexOf(&sites.Items(1)), 1);
    TFTPSiteInfo other;
    EXPECT_EQ(sites.IndexOf(&other), -1);
    // FindStoredSite reads the file and not this list, so the sites have to be saved first.
    save();
    const auto byName = FindStoredSite("MYSITE");
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->Address, "ftp.one.example");
    const auto byAddress = FindStoredSite("ftp.two.example");
    ASSERT_TRUE(byAddress);
    EXPECT_EQ(byAddress->Name, "MySite");
    EXPECT_FALSE(FindStoredSite("unknown"));
}

TEST_F(SiteStoreTest, TheListRefusesIndexesOutOfBounds) {
    addSite("a", "a");
    // With one site, index 1 equals the count and is the first one out of bounds. Negative numbers
    // are refused in the same way.
    for (int index : {-1, 1, 5}) {
        try {
            sites.Items(index);
            ADD_FAILURE() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    EXPECT_THROW(sites.Delete(1), EListError);
    // The refused Delete changed nothing, so the added entry gets index 1. The list takes over
    // ownership of it.
    EXPECT_EQ(sites.Add(std::make_unique<TFTPSiteInfo>()), 1);
    sites.Clear();
    EXPECT_EQ(sites.Count(), 0);
}

TEST_F(SiteStoreTest, AStoreThatCannotBeParsedStopsTheLookupWithItsLine) {
    store("[SITES]\n\"Count\"=int:x\n");
    try {
        FindStoredSite("any");
        ADD_FAILURE();
    } catch (const ERegistryException& e) {
        EXPECT_NE(std::string(e.what()).find(file.string() + ", line 2:"), std::string::npos);
    }
}

// The choices are stored as the numbers 0 to 3, which the names "site0" to "site3" repeat.
// Reordering the enumeration would change the meaning of files already written, and the cast in
// the loop below would notice.
TEST_F(SiteStoreTest, EveryEncryptionChoiceSurvivesASaveAndLoad) {
    for (TSiteEncryption e : {seNone, seExplicitIfAvailable, seRequireExplicit, seImplicit})
        addSite("site" + std::to_string(e), "h").Encryption = e;
    save();
    load();
    ASSERT_EQ(sites.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sites.Items(i).Encryption, static_cast<TSiteEncryption>(i)) << i;
}

// Falls back without an error, unlike a value of the wrong kind: int:4 and int:-1 lie outside 0 to
// 3 and read as seNone, as does text that is no number. Within the range a decimal string counts
// like an integer.
TEST_F(SiteStoreTest, AStoredEncryptionOutsideTheKnownChoicesReadsAsNone) {
    const struct {
        const char* name;
        const char* value;
        TSiteEncryption expected;
    } cases[] = {
        {"missing, as in stores written before the choice", nullptr, seNone},
        {"an integer", "int:2", seRequireExplicit},
        {"a decimal string", "\"1\"", seExplicitIfAvailable},
        {"one past the last choice", "int:4", seNone},
        {"negative", "int:-1", seNone},
        {"a string that is no number", "\"tls\"", seNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "[SITES]\n\"Count\"=int:1\n\"Site0.Name\"=\"s\"\n";
        // A null value leaves the line out altogether, which is not the same as an empty string.
        if (c.value) text += std::string("\"Site0.Encryption\"=") + c.value + "\n";
        store(text);
        load();
        ASSERT_EQ(sites.Count(), 1);
        EXPECT_EQ(sites.Items(0).Encryption, c.expected);
        EXPECT_TRUE(sites.Items(0).Passive);
    }
}

// The key is the host in lower case, a colon and the port. An IPv6 address gets brackets, since
// its own colons would otherwise run into the port: "2001:DB8::1" with 21 becomes
// "[2001:db8::1]:21". Host and port both count, so port 990 has its own fingerprint and 2121 has
// none.
TEST_F(SiteStoreTest, TrustedFingerprintsAreKeptPerServerAndPort) {
    {
        TRegistryIniFile ini(file);
        WriteTrustedFingerprint(ini, "FTP.Example.COM", 21, "AB:CD");
        WriteTrustedFingerprint(ini, "ftp.example.com", 990, "EF:01");
        WriteTrustedFingerprint(ini, "2001:DB8::1", 21, "23:45");
    }
    for (const char* line :
         {"[TRUST]\n\"ftp.example.com:21\"=\"AB:CD\"\n", "\"[2001:db8::1]:21\"=\"23:45\"\n"})
        EXPECT_NE(fileText().find(line), std::string::npos) << line << "\nin\n" << fileText();

    TRegistryIniFile ini(file);
    const struct {
        const char* host;
        int port;
        const char* expected;
    } cases[] = {
        {"ftp.example.com", 21, "AB:CD"},  {"FTP.EXAMPLE.COM", 21, "AB:CD"},
        {"ftp.example.com", 990, "EF:01"}, {"ftp.example.com", 2121, ""},
        {"other.example.com", 21, ""},     {"2001:db8::1", 21, "23:45"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadTrustedFingerprint(ini, c.host, c.port), c.expected)
            << c.host << " port " << c.port;

    WriteTrustedFingerprint(ini, "ftp.example.com", 21, "99:88");
    // Read through a second store opened on the file, which shows that the write has reached the
    // disk without a separate save.
    EXPECT_EQ(ReadTrustedFingerprint(TRegistryIniFile(file), "ftp.example.com", 21), "99:88")
        << "a new certificate replaces the old one";
}

// openedAtStart read the file before the fingerprint was written, as a program that has been open
// for a while would have. Its save must bring in what others wrote since; writing back its own old
// picture would lose the fingerprint.
TEST_F(SiteStoreTest, SavingTheSitesKeepsTrustedFingerprints) {
    TRegistryIniFile openedAtStart(file);
    TRegistryIniFile trust(file);
    WriteTrustedFingerprint(trust, "ftp.example.com", 21, "AB:CD");
    addSite("s", "ftp.example.com");
    SaveSettings(openedAtStart, config, sites);
    load();
    EXPECT_EQ(sites.Count(), 1);
    EXPECT_EQ(ReadTrustedFingerprint(TRegistryIniFile(file), "ftp.example.com", 21), "AB:CD");
}

// The sites are those the file holds: a count is never a measure of what to make. One that says
// fewer is a deletion (its values stay behind); any other disagreement means sites went missing.
TEST_F(SiteStoreTest, TheSitesReadAreThoseStoredWhateverTheCountSays) {
    // Three sites, the second with a further value, shared by the cases so that the count is what
    // varies.
    const std::string abc = "\"Site0.Name\"=\"a\"\n\"Site1.Name\"=\"b\"\n\"Site1.Passive\"=\"0\"\n"
                            "\"Site2.Name\"=\"c\"\n";
    // A count of 2 with three sites stored is a normal deletion and gives a and b. The opposite, 3
    // with two stored, means a loss: a and c are both kept, although index 1 is missing, and the
    // problem is reported. The huge count must not lead to that many entries.
    const struct {
        const char* name;
        std::string sites;
        std::vector<std::string> expected;
        const char* problem; // null: read whole
    } cases[] = {
        {"a count that matches", "\"Count\"=int:3\n" + abc, {"a", "b", "c"}, nullptr},
        {"a count as a decimal string", "\"Count\"=\"3\"\n" + abc, {"a", "b", "c"}, nullptr},
        {"a count below, after a deletion", "\"Count\"=int:2\n" + abc, {"a", "b"}, nullptr},
        {"no sites and no count", "", {}, nullptr},
        {"a huge count",
         "\"Count\"=int:2147483647\n" + abc,
         {"a", "b", "c"},
         "Count says 2147483647 sites, but the file holds 3"},
        {"no count", abc, {"a", "b", "c"}, "the number of sites (Count) is missing"},
        {"a negative count",
         "\"Count\"=int:-1\n" + abc,
         {"a", "b", "c"},
         "the number of sites (Count) is negative (-1)"},
        {"a count that is no number",
         "\"Count\"=\"many\"\n" + abc,
         {"a", "b", "c"},
         "the number of sites (Count) is not a number"},
        {"a site missing in between",
         "\"Count\"=int:3\n\"Site0.Name\"=\"a\"\n\"Site2.Name\"=\"c\"\n",
         {"a", "c"},
         "Count says 3 sites, but the file holds 2"},
        {"names the reader never asks for",
         "\"Site01.Name\"=\"x\"\n\"Site-1.Name\"=\"x\"\n\"Site3.\"=\"x\"\n\"Sitex.Name\"=\"x\"\n"
         "\"Site\"=\"x\"\n\"site1.name\"=\"b\"\n",
         {"b"},
         "the number of sites (Count) is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The section after the sites shows, through Host, that a wrong count does not stop the
        // rest from being read.
        store("[SITES]\n" + c.sites + "[GENERAL]\n\"Host\"=\"h\"\n");
        TRegistryIniFile ini(file);
        // Called directly and not through load, because Incomplete is asked of this same object
        // afterwards.
        LoadSettings(ini, config, sites);
        std::vector<std::string> names;
        for (int i = 0; i < sites.Count(); ++i)
            names.push_back(sites.Items(i).Name);
        EXPECT_EQ(names, c.expected);
        // The text is searched and not compared whole, so further remarks may stand beside the
        // expected one.
        if (c.problem) {
            EXPECT_NE(ini.Incomplete().find("Settings file " + file.string() +
                                            " is incomplete: " + c.problem),
                      std::string::npos)
                << ini.Incomplete();
        } else {
            EXPECT_EQ(ini.Incomplete(), "");
        }
        EXPECT_EQ(config.Host, "h");
    }
}

// The next save replaces the file: what could not be read stays in a copy beside it.
TEST_F(SiteStoreTest, AnIncompleteStoreIsCopiedBeforeASaveReplacesIt) {
    const std::string home = "[SITES]\n\"Site0.Name\"=\"Home\"\n\"Site0.Address\"=\"h\"\n"
                             "\"Site1.Name\"=\"Work\"\n\"Site1.Address\"=\"w\"\n";
    const struct {
        const char* name;
        std::string text;
        const char* alsoTold; // besides the sites missing
    } cases[] = {
        {"cut off before Count", home, nullptr},
        {"cut off in a line", home + "\"Count\"=in", "line 6: the last line is cut off"},
        {"a negative count", home + "\"Count\"=int:-5\n[GENERAL]\n\"Host\"=\"\"\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the copy from the case before, so that the name ending in .bak is free
        // again.
        std::filesystem::remove_all(file.parent_path());
        store(c.text);
        {
            // Load and save go through one object on purpose: it remembers that the file was
            // incomplete and therefore makes the copy before replacing it.
            TRegistryIniFile ini(file);
            LoadSettings(ini, config, sites);
            ASSERT_EQ(sites.Count(), 2);
            EXPECT_EQ(sites.Items(1).Name, "Work");
            EXPECT_NE(ini.Incomplete().find("Settings file " + file.string() + " is incomplete: "),
                      std::string::npos)
                << ini.Incomplete();
            if (c.alsoTold) {
                EXPECT_NE(ini.Incomplete().find(c.alsoTold), std::string::npos) << ini.Incomplete();
            }
            addSite("Local demo", "127.0.0.1:2121");
            SaveSettings(ini, config, sites);
            // After the save the object tells where the copy went, and no longer calls the store
            // incomplete.
            EXPECT_EQ(ini.Backup(), file.string() + ".bak");
            EXPECT_EQ(ini.Incomplete(), "");
        }
        // The copy must match the damaged text to the byte, including the cut-off line, since that
        // is what could not be carried over.
        std::ifstream in(file.string() + ".bak", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
        TRegistryIniFile ini(file);
        LoadSettings(ini, config, sites);
        EXPECT_EQ(ini.Incomplete(), "") << "the saved file is whole";
        ASSERT_EQ(sites.Count(), 3);
        EXPECT_EQ(sites.Items(0).Name, "Home");
        EXPECT_EQ(sites.Items(1).Name, "Work");
        EXPECT_EQ(sites.Items(2).Name, "Local demo");
        // The file is whole now, so this save makes no second copy; one would appear as .bak.1
        // beside the first.
        SaveSettings(ini, config, sites);
        EXPECT_EQ(ini.Backup(), "");
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".bak.1"));
    }
}

// A NUL would cut a host name, user name or path short where it goes on ("cannot enter" with
// no name); the store keeps any byte, the sites refuse it.
TEST_F(SiteStoreTest, ANulByteInAStoredTextIsRefusedNamingTheSiteAndTheValue) {
    // The doubled backslash puts the escape \x00 as text into the file, and the store turns it
    // into a NUL byte when reading. The message names the site where its name is known; if the
    // name itself holds the NUL, the value's name has to do.
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"a root folder",
         "[SITES]\n\"Count\"=int:1\n\"Site0.Name\"=\"Home\"\n\"Site0.RootDir\"=\"/a\\x00\\x00b\"\n",
         "A NUL byte in the value of 'Site0.RootDir' of the site \"Home\""},
        {"a user name",
         "[SITES]\n\"Count\"=int:2\n\"Site0.Name\"=\"a\"\n\"Site1.Name\"=\"Work\"\n"
         "\"Site1.UserName\"=\"me\\x00\"\n",
         "A NUL byte in the value of 'Site1.UserName' of the site \"Work\""},
        {"a site's name", "[SITES]\n\"Count\"=int:1\n\"Site0.Name\"=\"\\x00\"\n",
         "A NUL byte in the value of 'Site0.Name'"},
        {"a plain password",
         "[SITES]\n\"Count\"=int:1\n\"Site0.Name\"=\"s\"\n\"Site0.Password\"=\"p\\x00\"\n",
         "A NUL byte in the value of 'Site0.Password' of the site \"s\""},
        {"the proxy host", "[GENERAL]\n\"Host\"=\"proxy\\x00\"\n",
         "A NUL byte in the value of 'Host'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.text);
        TRegistryIniFile ini(file);
        try {
            LoadSettings(ini, config, sites);
            ADD_FAILURE();
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The refusal outlives the exception: the object stays unusable with the reason and the
        // file's path, so the save after it throws too, and the half-read settings cannot replace
        // the file.
        EXPECT_EQ(ini.Unusable(), "Cannot read settings file " + file.string() + ": " + c.message);
        EXPECT_THROW(SaveSettings(ini, config, sites), ERegistryException);
        EXPECT_EQ(fileText(), c.text);
    }
}

// What the window does at start: a value of the wrong kind stops the load, and the update
// reminder's date must not then be written into the file that could not be read.
TEST_F(SiteStoreTest, AValueOfTheWrongKindKeepsTheFileFromAnyWrite) {
    const std::string text = "[GENERAL]\n\"Port\"=hex:01\n[SITES]\n\"Count\"=int:1\n"
                             "\"Site0.Name\"=\"Home\"\n";
    store(text);
    // Kept open across the checks, since it is this object that has to remember the failed load.
    TRegistryIniFile ini(file);
    EXPECT_THROW(LoadSettings(ini, config, sites), ERegistryException);
    EXPECT_EQ(ini.Unusable(),
              "Cannot read settings file " + file.string() + ": Invalid data type for 'Port'");
    // Writes that have nothing to do with the bad value are refused as well, whether they go to
    // the store directly or through the function for fingerprints.
    EXPECT_THROW(ini.WriteInteger("GENERAL", "Year", 2027), ERegistryException);
    EXPECT_THROW(WriteTrustedFingerprint(ini, "h", 21, "AB"), ERegistryException);
    EXPECT_EQ(fileText(), text);
}

// Two [SITES] headers are one section, as most INI readers take them: the values of both.
TEST_F(SiteStoreTest, ASecondSitesSectionAddsItsSitesToTheFirst) {
    // Count stands in the first section and Site1 in the second: read apart, they would not agree.
    store("[SITES]\n\"Count\"=int:2\n\"Site0.Name\"=\"Home\"\n"
          "[GENERAL]\n\"Host\"=\"h\"\n"
          "[SITES]\n\"Site1.Name\"=\"Work\"\n\"Site1.Address\"=\"w\"\n");
    load();
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.Items(0).Name, "Home");
    EXPECT_EQ(sites.Items(1).Name, "Work");
    EXPECT_EQ(sites.Items(1).Address, "w");
    save();
    const std::string text = fileText();
    // The first and the last occurrence being the same means that the save joined the two sections
    // under one header.
    EXPECT_EQ(text.find("[SITES]"), text.rfind("[SITES]")) << text;
    load();
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.Items(1).Name, "Work");
}

namespace {

// The settings of transfers whose target exists, and of times, as stored.
TEST_F(SiteStoreTest, TransferSettingsAndTheServerTimeZoneRoundTrip) {
    load();
    EXPECT_TRUE(config.KeepModificationTimes);
    // 0 stands for asking the user, here as the default when the file has no such value.
    EXPECT_EQ(config.DownloadExistsAction, 0) << "ask";
    EXPECT_EQ(config.UploadExistsAction, 0) << "ask";
    config.KeepModificationTimes = false;
    config.DownloadExistsAction = 2;
    config.UploadExistsAction = 7;
    // The time zone is optional and "Auto" leaves it unset, which has to stay distinct from the 0
    // of "Utc". The others are minutes from UTC: 330 is five and a half hours ahead, -300 five
    // hours behind.
    addSite("Auto", "ftp.auto.example");
    addSite("East", "ftp.east.example").ServerTimeZoneMinutes = 330;
    addSite("West", "ftp.west.example").ServerTimeZoneMinutes = -300;
    addSite("Utc", "ftp.utc.example").ServerTimeZoneMinutes = 0;
    save();
    const std::string text = fileText();
    EXPECT_NE(text.find("\"KeepModificationTimes\"=\"0\"\n\"DownloadExistsAction\"=int:2\n"
                        "\"UploadExistsAction\"=int:7\n"),
              std::string::npos)
        << text;
    config = {};
    sites.Clear();
    load();
    EXPECT_FALSE(config.KeepModificationTimes);
    EXPECT_EQ(config.DownloadExistsAction, 2);
    EXPECT_EQ(config.UploadExistsAction, 7);
    ASSERT_EQ(sites.Count(), 4);
    // An unset zone must come back as no value; read as 0 it would turn the automatic choice into
    // UTC.
    EXPECT_EQ(sites.Items(0).ServerTimeZoneMinutes, std::nullopt);
    EXPECT_EQ(sites.Items(1).ServerTimeZoneMinutes, 330);
    EXPECT_EQ(sites.Items(2).ServerTimeZoneMinutes, -300);
    EXPECT_EQ(sites.Items(3).ServerTimeZoneMinutes, 0);
}

// A number of the right kind but outside the known actions is no error. It falls back to asking,
// so that nothing is overwritten or skipped on the strength of a value the program does not know.
TEST_F(SiteStoreTest, AnUnknownExistsActionReadsAsAsk) {
    store("[GENERAL]\n\"DownloadExistsAction\"=int:42\n\"UploadExistsAction\"=int:-1\n");
    load();
    EXPECT_EQ(config.DownloadExistsAction, 0);
    EXPECT_EQ(config.UploadExistsAction, 0);
}

TEST_F(SiteStoreTest, NameCharsetKeepAliveHiddenFilesAndSpeedLimitsRoundTrip) {
    // The program and the site each have a keep-alive and two limits of their own. The numbers
    // differ, 2048 and 100 against 500 and 64, so a mix-up of the two levels or of the two
    // directions would show.
    config.KeepAlive = false;
    config.DownloadLimit = 2048;
    config.UploadLimit = 100;
    TFTPSiteInfo& a = addSite("Moscow", "ftp.example.ru");
    a.NameCharset = "Windows-1251";
    a.KeepAlive = false;
    a.ShowHiddenFiles = true;
    a.DownloadLimit = 500;
    a.UploadLimit = 64;
    addSite("Plain", "ftp.example.org");
    save();
    config = {};
    sites.Clear();
    load();
    EXPECT_FALSE(config.KeepAlive);
    EXPECT_EQ(config.DownloadLimit, 2048);
    EXPECT_EQ(config.UploadLimit, 100);
    ASSERT_EQ(sites.Count(), 2);
    const TFTPSiteInfo& moscow = sites.Items(0);
    EXPECT_EQ(moscow.NameCharset, "Windows-1251");
    EXPECT_FALSE(moscow.KeepAlive);
    EXPECT_TRUE(moscow.ShowHiddenFiles);
    EXPECT_EQ(moscow.DownloadLimit, 500);
    EXPECT_EQ(moscow.UploadLimit, 64);
    // The defaults of a site stored before these existed.
    const TFTPSiteInfo& plain = sites.Items(1);
    EXPECT_EQ(plain.NameCharset, "");
    // The program's keep-alive is off and its download limit is 2048, yet this site has true and
    // 0: the program's values do not leak into the fields of a site that sets none.
    EXPECT_TRUE(plain.KeepAlive);
    EXPECT_FALSE(plain.ShowHiddenFiles);
    EXPECT_EQ(plain.DownloadLimit, 0);
}

} // namespace
