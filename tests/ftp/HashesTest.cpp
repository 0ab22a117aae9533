/*
 * Checks the SHA-1, MD5 and CRC-32 text functions against known digests, then two details the
 * table leaves open: how CRC text is padded and where in a stream hashing starts.
 */
#include "ftp/IdHashes.h"

#include <gtest/gtest.h>

using namespace quillon;

namespace {

struct HashCase {
    const char* name;
    std::string data;
    std::string sha1, md5, crc;
};

void PrintTo(const HashCase& c, std::ostream* os) {
    *os << c.name;
}

class Digests : public testing::TestWithParam<HashCase> {};

TEST_P(Digests, MatchPublishedValuesInUpperCaseHex) {
    const HashCase& c = GetParam();
    // Hashing reads from the stream's current position, so each digest gets its own stream at the
    // start of the data.
    TMemoryStream a(c.data), b(c.data), d(c.data);
    EXPECT_EQ(HashSHA1Hex(a, a.Size()), c.sha1);
    EXPECT_EQ(HashMD5Hex(b, b.Size()), c.md5);
    EXPECT_EQ(HashCRC32Hex(d, d.Size()), c.crc);
}

// The CRC of no data is zero, which comes out as "0000": zeros are kept only up to four digits.
INSTANTIATE_TEST_SUITE_P(
    Known, Digests,
    testing::Values(HashCase{"Abc", "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D",
                             "900150983CD24FB0D6963F7D28E17F72", "352441C2"},
                    HashCase{"Digits", "123456789", "F7C3BC1D808E04732ADF679965CCC34CA7AE3441",
                             "25F9E794323B453885F5181F1B624D0B", "CBF43926"},
                    HashCase{"Empty", "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709",
                             "D41D8CD98F00B204E9800998ECF8427E", "0000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Crc32Text, LeadingZeroNibblesAreNotPaddedBeyondFourDigits) {
    TMemoryStream s("665"); // CRC-32 0x00081566
    EXPECT_EQ(HashCRC32Hex(s, s.Size()), "81566");
}

TEST(DigestRange, CoversOnlyCountBytesFromThePosition) {
    TMemoryStream s("xxabcyy");
    s.SetPosition(2);
    EXPECT_EQ(HashMD5Hex(s, 3), "900150983CD24FB0D6963F7D28E17F72");
}

} // namespace
