/*
 * Checks how the parsed lines of a FEAT reply answer the client's questions: which features exist,
 * which facts they carry, whether hash commands take a range, and which hash verifies a transfer.
 * Most checks are tables: a case struct holds the lines and the expected answers, a parameterized
 * test builds TIdFTPFeatures from them, and the suite instantiation lists the cases. A few plain
 * tests cover fact matching, repeated lines and hash names.
 */
#include "ftp/IdFTPFeatures.h"

#include <gtest/gtest.h>

using namespace quillon;

namespace {

using Names = std::vector<std::string>;

// The cases fill this struct by position, so the order of the members matters. Trailing members
// left out expect false or an empty list, and are still checked.
struct FeatureCase {
    const char* name;
    TStrings lines;
    Names present; // Has()
    Names absent;
    // What the named queries answer.
    bool authTLS = false;
    bool restStream = false;
    bool modeZ = false;
    bool siteZone = false;
    bool machineListings = false;
    Names mlstFacts = {};
};
// GoogleTest finds this overload by argument type and prints the case name on failure, instead of
// the raw bytes of the struct.
void PrintTo(const FeatureCase& c, std::ostream* os) {
    *os << c.name;
}

class FeatureLines : public testing::TestWithParam<FeatureCase> {};

TEST_P(FeatureLines, AnswerEveryQueryFromTheParsedLines) {
    const FeatureCase& c = GetParam();
    const TIdFTPFeatures features(c.lines);
    // The lines must come back unchanged, including the blank ones and outer spaces of the
    // OddSpacing case, although the queries ignore that spacing.
    EXPECT_EQ(features.Lines(), c.lines);
    for (const auto& name : c.present)
        EXPECT_TRUE(features.Has(name)) << name;
    for (const auto& name : c.absent)
        EXPECT_FALSE(features.Has(name)) << name;
    EXPECT_EQ(features.AuthTLS(), c.authTLS);
    EXPECT_EQ(features.RestStream(), c.restStream);
    EXPECT_EQ(features.ModeZ(), c.modeZ);
    EXPECT_EQ(features.SiteZone(), c.siteZone);
    EXPECT_EQ(features.MachineListings(), c.machineListings);
    EXPECT_EQ(features.MLSTFacts(), c.mlstFacts);
}

// The bare booleans stand for authTLS, restStream, modeZ, siteZone and machineListings, in that
// order. Machine listings are expected with MLST alone as well as with MLSD alone.
// FactsWithoutTheirFeature holds near misses: "MODEZ" is not MODE with fact Z, "REST" lacks
// STREAM, and "ZONE" stands without SITE. Case names become part of the test names, so they must
// be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Replies, FeatureLines,
    testing::Values(
        FeatureCase{"Empty", {}, {}, {"EPSV", ""}},
        FeatureCase{"vsftpdStyle",
                    {"EPRT", "EPSV", "MDTM", "PASV", "REST STREAM", "SIZE", "TVFS", "UTF8"},
                    {"EPRT", "EPSV", "MDTM", "SIZE", "UTF8", "REST"},
                    {"MLST", "MODE", "CLNT", "PRET"},
                    false,
                    true},
        FeatureCase{"ProftpdStyle",
                    {"AUTH TLS", "CCC", "PBSZ", "PROT", "MFMT", "LANG en-US*",
                     "MLST modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.mode*;", "MODE Z",
                     "REST STREAM", "SIZE"},
                    {"MLST", "LANG", "CCC"},
                    {"MLSD", "AUTH TLS"},
                    true,
                    true,
                    true,
                    false,
                    true,
                    {"modify", "perm", "size", "type", "unique", "UNIX.group", "UNIX.mode"}},
        FeatureCase{"LowerCaseNamesAndFacts",
                    {"auth tls-c", "mode z", "rest stream", "site zone;chmod", "mlsd", "epsv"},
                    {"AUTH", "MODE", "EPSV", "epsv", "Mlsd"},
                    {"MLST"},
                    true,
                    true,
                    true,
                    true,
                    true},
        FeatureCase{"OddSpacing",
                    {"  EPSV  ", "\tSIZE", "AUTH  SSL ; TLS-P", "MODE   Z",
                     "SITE PSWD;SET;ZONE;MSG", "   ", ""},
                    {"EPSV", "SIZE", "SITE"},
                    {"Z", "ZONE", ""},
                    true,
                    false,
                    true,
                    true},
        FeatureCase{
            "FactsWithoutTheirFeature",
            {"AUTH", "MODE B", "MODEZ", "REST", "SITE CHMOD", "ZONE", "STREAM", "AUTH KERBEROS"},
            {"AUTH", "MODE", "MODEZ", "REST", "ZONE"},
            {"TLS"}},
        FeatureCase{"MlstFactsAsWritten",
                    {"MLST Type*;Size;Modify*;", "MLSD"},
                    {"MLST", "MLSD"},
                    {},
                    false,
                    false,
                    false,
                    false,
                    true,
                    {"Type", "Size", "Modify"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Features, FactsMatchWithoutCaseOrSelectionMark) {
    const TIdFTPFeatures features({"HASH SHA-256;SHA-1*;MD5;CRC32", "LANG EN*;fr"});
    // Facts keeps the star that marks a selected entry, while HashAlgorithms removes it, so
    // "SHA-1*" and "SHA-1" are both right here.
    EXPECT_EQ(features.Facts("hash"), (Names{"SHA-256", "SHA-1*", "MD5", "CRC32"}));
    EXPECT_EQ(features.HashAlgorithms(), (Names{"SHA-256", "SHA-1", "MD5", "CRC32"}));
    EXPECT_TRUE(features.HasFact("HASH", "sha-1"));
    EXPECT_TRUE(features.HasFact("lang", "FR"));
    // The star may also be given in the question: both "en*" and a plain name have to match.
    EXPECT_TRUE(features.HasFact("LANG", "en*"));
    // MD5 is a fact of HASH, so asking for it under LANG must fail: facts belong to their own
    // feature.
    EXPECT_FALSE(features.HasFact("LANG", "MD5"));
    EXPECT_TRUE(features.Facts("MLST").empty());
}

// A server may spread the facts over several lines of the same name. They must be joined in line
// order, and ZONE must be found although it is not on the first line.
TEST(Features, FactsOfRepeatedFeatureLinesAddUp) {
    const TIdFTPFeatures features({"SITE CHMOD", "SITE ZONE", "SITE UTIME"});
    EXPECT_EQ(features.Facts("SITE"), (Names{"CHMOD", "ZONE", "UTIME"}));
    EXPECT_TRUE(features.SiteZone());
}

// Each case asks about both commands, so a range announced for one must not leak to the other.
struct RangeCase {
    const char* name;
    TStrings lines;
    bool sha1Range;
    bool md5Range;
};
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class HashRange : public testing::TestWithParam<RangeCase> {};

TEST_P(HashRange, OnlyAnnouncedStartAndEndCount) {
    const TIdFTPFeatures features(GetParam().lines);
    EXPECT_EQ(features.HashTakesRange("XSHA1"), GetParam().sha1Range);
    EXPECT_EQ(features.HashTakesRange("XMD5"), GetParam().md5Range);
}

// A range needs both the start and the end fact: "XSHA1 filename;start" alone is not enough. Case
// and blanks around the facts make no difference.
INSTANTIATE_TEST_SUITE_P(
    Lines, HashRange,
    testing::Values(RangeCase{"Plain", {"XSHA1", "XMD5"}, false, false},
                    RangeCase{"ServUStyle", {"XSHA1 filename;start;end", "XMD5"}, true, false},
                    RangeCase{"UpperCase", {"XMD5 FILENAME;START;END"}, false, true},
                    RangeCase{"BlanksAroundFacts", {" XSHA1 filename; start; end "}, true, false},
                    RangeCase{"StartOnly", {"XSHA1 filename;start"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct VerifyCase {
    const char* name;
    TStrings lines;
    TIdVerifyHash hash;
};
void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyChoice : public testing::TestWithParam<VerifyCase> {};

// The expected order is XSHA1, then XMD5, then XCRC, whatever the order of the lines.
TEST_P(VerifyChoice, TakesTheStrongestAnnouncedHash) {
    EXPECT_EQ(TIdFTPFeatures(GetParam().lines).VerifyHash(), GetParam().hash);
}

// The HASH feature alone yields None, since only the three X commands count here. Names must match
// in full: "XMD5X" is not XMD5. Facts behind a name, such as those in Sha1OverAll, do not affect
// the choice.
INSTANTIATE_TEST_SUITE_P(
    Lines, VerifyChoice,
    testing::Values(VerifyCase{"Nothing", {}, TIdVerifyHash::None},
                    VerifyCase{"OnlyHash", {"HASH SHA-1*;MD5", "SIZE"}, TIdVerifyHash::None},
                    VerifyCase{"Crc", {"SIZE", "XCRC"}, TIdVerifyHash::XCRC},
                    VerifyCase{"Md5", {"XMD5"}, TIdVerifyHash::XMD5},
                    VerifyCase{"Md5OverCrc", {"XCRC", "XMD5"}, TIdVerifyHash::XMD5},
                    VerifyCase{"Sha1OverCrc", {"XCRC", "XSHA1"}, TIdVerifyHash::XSHA1},
                    VerifyCase{"Sha1OverAll",
                               {"XCRC \"filename\" SP EP", "XMD5 filename;start;end",
                                "XSHA1 filename;start;end"},
                               TIdVerifyHash::XSHA1},
                    VerifyCase{"LowerCase", {"xmd5", "xcrc"}, TIdVerifyHash::XMD5},
                    VerifyCase{
                        "NamesThatOnlyStartAlike", {"XSHA256", "XMD5X"}, TIdVerifyHash::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Features, VerifyHashNamesItsCommand) {
    EXPECT_EQ(VerifyHashName(TIdVerifyHash::XSHA1), "XSHA1");
    EXPECT_EQ(VerifyHashName(TIdVerifyHash::XMD5), "XMD5");
    EXPECT_EQ(VerifyHashName(TIdVerifyHash::XCRC), "XCRC");
    // None has no command, so its name is a plain lower-case word.
    EXPECT_EQ(VerifyHashName(TIdVerifyHash::None), "none");
}

} // namespace
