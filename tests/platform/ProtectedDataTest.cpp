/*
 * Encrypts text for the current user and reads it back, then damages the data or the key to see
 * that decryption gives nothing. The key is a file made by the first ProtectForUser call, so tests
 * that look at or spoil it protect something first. The fixture puts the user's folders under a
 * root of its own.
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

// std::search finds an empty needle at the very start, so without the first test the empty plain
// text would count as visible in the bytes.
bool contains(const std::vector<std::uint8_t>& haystack, const std::string& needle) {
    return !needle.empty() && std::search(haystack.begin(), haystack.end(), needle.begin(),
                                          needle.end()) != haystack.end();
}

} // namespace

TEST_F(ProtectedDataTest, ProtectedTextComesBackAndNeverShowsInTheBytes) {
    // The explicit length of 10 keeps the nul and what follows; a bare literal would end at "nul".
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
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat(ProtectionKeyPath().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProtectedDataTest, DataThatIsNotThisUsersProtectedFormDoesNotDecrypt) {
    const auto good = ProtectForUser("secret");
    auto tampered = good;
    // A single flipped bit in the middle must be enough to spoil the whole.
    tampered[tampered.size() / 2] ^= 1;
    const std::string text = "QPW1 but just a plain password of some length";
    const std::vector<std::uint8_t> plainBytes(text.begin(), text.end());
    EXPECT_EQ(UnprotectForUser(tampered), std::nullopt);
    EXPECT_EQ(UnprotectForUser({}), std::nullopt);
    EXPECT_EQ(UnprotectForUser(plainBytes), std::nullopt);

    std::filesystem::remove(ProtectionKeyPath());
    EXPECT_EQ(UnprotectForUser(good), std::nullopt) << "without the key";
    ProtectForUser("makes a new key");
    EXPECT_EQ(UnprotectForUser(good), std::nullopt) << "under another key";
}

TEST_F(ProtectedDataTest, ADamagedKeyFileRefusesToProtect) {
    ProtectForUser("x");
    // Leaves five bytes where the key has 32; protecting must throw instead of working with them.
    std::ofstream(ProtectionKeyPath(), std::ios::trunc) << "short";
    EXPECT_THROW(ProtectForUser("secret"), Exception);
}
