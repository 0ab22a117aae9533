/*
 * Checks how text is encrypted for one user under a key file, and what happens when that file is
 * absent or damaged. Each test runs inside its own TempUserDirs, where the first ProtectForUser
 * call creates the key that later calls share. Tests that damage the key therefore protect
 * something first, then change the file and look at the outcome. The parameterized suite at the
 * end runs one test body over a table of key file states and compares the reported status with the
 * error that protecting raises.
 */
#include "TempUserDirs.h"

#include "platform/Exceptions.h"
#include "platform/ProtectedData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace quillon;

namespace {

class ProtectedDataTest : public ::testing::Test {
  protected:
    TempUserDirs dirs;
};

// An empty needle counts as absent: std::search finds an empty sequence at the very start, so the
// "" case would otherwise look like a leak.
bool contains(const std::vector<std::uint8_t>& haystack, const std::string& needle) {
    return !needle.empty() && std::search(haystack.begin(), haystack.end(), needle.begin(),
                                          needle.end()) != haystack.end();
}

} // namespace

TEST_F(ProtectedDataTest, ProtectedTextComesBackAndNeverShowsInTheBytes) {
    // The explicit length 10 (3 letters, the NUL, 6 letters) keeps the text behind the NUL;
    // without it the string would end after "nul".
    const std::string cases[] = {"", "secret", "pässwörd ☃", std::string("nul\0inside", 10),
                                 std::string(5000, 'p')};
    for (const auto& plain : cases) {
        const auto data = ProtectForUser(plain);
        EXPECT_TRUE(IsProtectedForm(data));
        EXPECT_FALSE(contains(data, plain));
        EXPECT_EQ(UnprotectForUser(data), plain);
    }
    EXPECT_NE(ProtectForUser("same"), ProtectForUser("same")) << "a fresh nonce each time";
}

TEST_F(ProtectedDataTest, TheKeyIsARandomFileOnlyTheUserCanRead) {
    EXPECT_EQ(ProtectionKeyPath(),
              dirs.root / ".local" / "share" / "Orvantis" / "Quillon" / "protection.key");
    ProtectForUser("x");
    struct stat st {};
    ASSERT_EQ(stat(ProtectionKeyPath().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving just the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat(ProtectionKeyPath().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProtectedDataTest, DataThatIsNotThisUsersProtectedFormDoesNotDecrypt) {
    const auto good = ProtectForUser("secret");
    auto tampered = good;
    // One flipped bit in the middle must be enough for the whole text to be refused, not returned
    // with a wrong character.
    tampered[tampered.size() / 2] ^= 1;
    const std::string text = "QPW1 but just a plain password of some length";
    const std::vector<std::uint8_t> plainBytes(text.begin(), text.end());
    EXPECT_EQ(UnprotectForUser(tampered), std::nullopt);
    EXPECT_EQ(UnprotectForUser({}), std::nullopt);
    EXPECT_EQ(UnprotectForUser(plainBytes), std::nullopt);

    std::filesystem::remove(ProtectionKeyPath());
    EXPECT_EQ(UnprotectForUser(good), std::nullopt) << "without the key";
    // With the key file gone, protecting creates another random key, so the file exists again but
    // cannot open what the first key sealed.
    ProtectForUser("makes a new key");
    EXPECT_EQ(UnprotectForUser(good), std::nullopt) << "under another key";
}

TEST_F(ProtectedDataTest, ADamagedKeyFileRefusesToProtect) {
    ProtectForUser("x");
    std::ofstream(ProtectionKeyPath(), std::ios::trunc) << "short";
    // A damaged key has to raise here, unlike a missing one, which is replaced silently.
    EXPECT_THROW(ProtectForUser("secret"), Exception);
}

namespace {

struct KeyFileCase {
    const char* Name;
    // Runs after a good key was made and gets its path; a plain function pointer is enough because
    // the lambdas in the table capture nothing.
    void (*Prepare)(const std::filesystem::path& Key);
    TProtectionKeyStatus::TState State;
    const char* Problem; // after "the key file PATH "
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in place of the
// struct's raw bytes.
void PrintTo(const KeyFileCase& c, std::ostream* os) {
    *os << c.Name;
}

class ProtectionKeyStatusTest : public ProtectedDataTest,
                                public ::testing::WithParamInterface<KeyFileCase> {};

} // namespace

TEST_P(ProtectionKeyStatusTest, NamesWhatIsWrongWithTheKeyFileAndNeverMakesOne) {
    const KeyFileCase& c = GetParam();
    // The Prepare steps remove, rename or append to an existing key, so one has to be there first.
    ProtectForUser("makes the key");
    const auto key = ProtectionKeyPath();
    c.Prepare(key);
    // symlink_status looks at the link itself, so a link counts as existing whatever its target
    // is.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(key));
    const TProtectionKeyStatus status = ProtectionKeyStatus();
    EXPECT_EQ(status.State, c.State);
    EXPECT_EQ(status.Problem,
              *c.Problem ? "the key file " + key.string() + " " + c.Problem : std::string());
    // Matters most for the Missing case: asking for the status must leave the key missing.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(key)), existed);
    // ksMissing is left out because protecting would then create a key and succeed.
    if (c.State == TProtectionKeyStatus::ksUnusable) {
        try {
            ProtectForUser("secret");
            ADD_FAILURE() << "protected under an unusable key";
        } catch (const EProtectionKeyError& e) {
            EXPECT_EQ(std::string(e.what()), status.Problem);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyFiles, ProtectionKeyStatusTest,
    ::testing::Values(
        KeyFileCase{"Usable", [](const std::filesystem::path&) {}, TProtectionKeyStatus::ksUsable,
                    ""},
        KeyFileCase{"Missing", [](const std::filesystem::path& k) { std::filesystem::remove(k); },
                    TProtectionKeyStatus::ksMissing, "is missing"},
        KeyFileCase{
            "Short",
            [](const std::filesystem::path& k) { std::ofstream(k, std::ios::trunc) << "short"; },
            TProtectionKeyStatus::ksUnusable, "is damaged (it must hold exactly 32 bytes)"},
        KeyFileCase{"Empty",
                    [](const std::filesystem::path& k) { std::ofstream(k, std::ios::trunc); },
                    TProtectionKeyStatus::ksUnusable, "is damaged (it must hold exactly 32 bytes)"},
        KeyFileCase{"OneByteTooMany",
                    [](const std::filesystem::path& k) { std::ofstream(k, std::ios::app) << "x"; },
                    TProtectionKeyStatus::ksUnusable, "is damaged (it must hold exactly 32 bytes)"},
        KeyFileCase{"AFolderInItsPlace",
                    [](const std::filesystem::path& k) {
                        // The file has to go first, as a folder cannot be created under a name
                        // that a file holds.
                        std::filesystem::remove(k);
                        std::filesystem::create_directory(k);
                    },
                    TProtectionKeyStatus::ksUnusable, "is damaged (it is not a file)"},
        KeyFileCase{"ASymbolicLink",
                    [](const std::filesystem::path& k) {
                        // The genuine 32 bytes live on under ".real", so the link alone is the
                        // reason for the refusal, not the content behind it.
                        std::filesystem::rename(k, k.string() + ".real");
                        std::filesystem::create_symlink(k.string() + ".real", k);
                    },
                    TProtectionKeyStatus::ksUnusable,
                    "cannot be opened: Too many levels of symbolic links"}),
    [](const auto& Info) { return std::string(Info.param.Name); });
