/*
 * Checks one-time password results against known answers. Each parameterised case sends one pass
 * phrase, seed and count through ComputeOTP, then renders the single 64-bit key in two ways, so a
 * failure in one form but not the other points at the rendering rather than the hashing. The two
 * plain tests cover what the vectors reach only in part: the order of the word table behind the
 * six-word form, and the choice of hash by method name. The tests share no state and may run in
 * any order.
 */
#include "ftp/IdFTPCommon.h"
#include "ftp/IdOTPCalculator.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quillon;

namespace {

// One row of the table below. The pointers refer to string literals, which live for the whole run,
// so copying a row is cheap and leaves nothing dangling.
struct Vector {
    TIdOTPHash hash;
    const char* passPhrase;
    const char* seed;
    // Number of further hash rounds after the first one: 0 gives the key of the initial step
    // alone, while 99 also exercises the repetition.
    int count;
    const char* hex;
    const char* words;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Vector. Without it a failing case would be shown as raw bytes.
void PrintTo(const Vector& v, std::ostream* os) {
    *os << v.passPhrase << " / " << v.seed << " / " << v.count;
}

class OneTimePassword : public testing::TestWithParam<Vector> {};

TEST_P(OneTimePassword, MatchesPublishedTestVector) {
    const Vector& v = GetParam();
    // The seed comes before the pass phrase here, but after it in Vector. Both are text, so
    // swapping them would still compile and merely give wrong keys.
    const std::uint64_t key = ComputeOTP(v.hash, v.seed, v.passPhrase, v.count);
    EXPECT_EQ(OTPToHex(key), v.hex);
    // Six words of 11 bits make 66 bits: the 64-bit key plus a 2-bit checksum. The last word
    // therefore holds the low 9 key bits and the checksum, and a wrong checksum alone changes just
    // that word.
    EXPECT_EQ(OTPToSixWords(key), v.words);
}

// RFC 2289, appendix C (the first MD4 hex value as corrected by the RFC's errata; its six words
// were right all along).
INSTANTIATE_TEST_SUITE_P(
    Rfc2289, OneTimePassword,
    testing::Values(Vector{otpMD4, "This is a test.", "TeSt", 0, "D1854218EBBB0B51",
                           "ROME MUG FRED SCAN LIVE LACE"},
                    Vector{otpMD4, "This is a test.", "TeSt", 1, "63473EF01CD0B444",
                           "CARD SAD MINI RYE COL KIN"},
                    Vector{otpMD4, "This is a test.", "TeSt", 99, "C5E612776E6C237A",
                           "NOTE OUT IBIS SINK NAVE MODE"},
                    Vector{otpMD4, "AbCdEfGhIjK", "alpha1", 0, "50076F47EB1ADE4E",
                           "AWAY SEN ROOK SALT LICE MAP"},
                    Vector{otpMD4, "AbCdEfGhIjK", "alpha1", 1, "65D20D1949B5F7AB",
                           "CHEW GRIM WU HANG BUCK SAID"},
                    Vector{otpMD4, "AbCdEfGhIjK", "alpha1", 99, "D150C82CCE6F62D1",
                           "ROIL FREE COG HUNK WAIT COCA"},
                    Vector{otpMD4, "OTP's are good", "correct", 0, "849C79D4F6F55388",
                           "FOOL STEM DONE TOOL BECK NILE"},
                    Vector{otpMD4, "OTP's are good", "correct", 1, "8C0992FB250847B1",
                           "GIST AMOS MOOT AIDS FOOD SEEM"},
                    Vector{otpMD4, "OTP's are good", "correct", 99, "3F3BF4B4145FD74B",
                           "TAG SLOW NOV MIN WOOL KENO"},
                    Vector{otpMD5, "This is a test.", "TeSt", 0, "9E876134D90499DD",
                           "INCH SEA ANNE LONG AHEM TOUR"},
                    Vector{otpMD5, "This is a test.", "TeSt", 1, "7965E05436F5029F",
                           "EASE OIL FUM CURE AWRY AVIS"},
                    Vector{otpMD5, "This is a test.", "TeSt", 99, "50FE1962C4965880",
                           "BAIL TUFT BITS GANG CHEF THY"},
                    Vector{otpMD5, "AbCdEfGhIjK", "alpha1", 0, "87066DD9644BF206",
                           "FULL PEW DOWN ONCE MORT ARC"},
                    Vector{otpMD5, "AbCdEfGhIjK", "alpha1", 1, "7CD34C1040ADD14B",
                           "FACT HOOF AT FIST SITE KENT"},
                    Vector{otpMD5, "AbCdEfGhIjK", "alpha1", 99, "5AA37A81F212146C",
                           "BODE HOP JAKE STOW JUT RAP"},
                    Vector{otpMD5, "OTP's are good", "correct", 0, "F205753943DE4CF9",
                           "ULAN NEW ARMY FUSE SUIT EYED"},
                    Vector{otpMD5, "OTP's are good", "correct", 1, "DDCDAC956F234937",
                           "SKIM CULT LOB SLAM POE HOWL"},
                    Vector{otpMD5, "OTP's are good", "correct", 99, "B203E28FA525BE47",
                           "LONG IVY JULY AJAR BOND LEE"},
                    Vector{otpSHA1, "This is a test.", "TeSt", 0, "BB9E6AE1979D8FF4",
                           "MILT VARY MAST OK SEES WENT"},
                    Vector{otpSHA1, "This is a test.", "TeSt", 1, "63D936639734385B",
                           "CART OTTO HIVE ODE VAT NUT"},
                    Vector{otpSHA1, "This is a test.", "TeSt", 99, "87FEC7768B73CCF9",
                           "GAFF WAIT SKID GIG SKY EYED"},
                    Vector{otpSHA1, "AbCdEfGhIjK", "alpha1", 0, "AD85F658EBE383C9",
                           "LEST OR HEEL SCOT ROB SUIT"},
                    Vector{otpSHA1, "AbCdEfGhIjK", "alpha1", 1, "D07CE229B5CF119B",
                           "RITE TAKE GELD COST TUNE RECK"},
                    Vector{otpSHA1, "AbCdEfGhIjK", "alpha1", 99, "27BC71035AAF3DC6",
                           "MAY STAR TIN LYON VEDA STAN"},
                    Vector{otpSHA1, "OTP's are good", "correct", 0, "D51F3E99BF8E6F0B",
                           "RUST WELT KICK FELL TAIL FRAU"},
                    Vector{otpSHA1, "OTP's are good", "correct", 1, "82AEB52D943774E4",
                           "FLIT DOSE ALSO MEW DRUM DEFY"},
                    Vector{otpSHA1, "OTP's are good", "correct", 99, "4F296A74FE1567EC",
                           "AURA ALOE HURL WING BERG WAIT"}));

// Six-word output takes 11 bits at a time as an index, so the table needs 2048 entries at fixed
// positions. The four literal checks pin both ends of the two parts, and the loop covers what lies
// between.
TEST(OtpDictionary, HoldsShortThenFourLetterWordsEachPartSorted) {
    const char* const* words = OTPDictionary();
    EXPECT_STREQ(words[0], "A");
    EXPECT_STREQ(words[570], "YOU");
    EXPECT_STREQ(words[571], "ABED");
    EXPECT_STREQ(words[2047], "YOKE");
    for (int i = 1; i < 2048; ++i) {
        // The order starts afresh here: "ABED" sorts before "YOU" at index 570, so comparing
        // across the border would fail. The length of this entry is already settled by the literal
        // check above.
        if (i == 571) continue;
        // Strictly less, so a repeated word fails as well as a misplaced one.
        EXPECT_LT(std::strcmp(words[i - 1], words[i]), 0) << i;
        EXPECT_EQ(std::strlen(words[i]) == 4, i >= 571) << words[i];
    }
}

// Reuses the count 0 rows of the table for "This is a test.", one for each named method, so a name
// tied to the wrong hash shows up as another method's words.
TEST(OtpMethod, NamedMethodsComputeAndOthersRaise) {
    EXPECT_EQ(GenerateSixWordKey("md5", "TeSt", "This is a test.", 0),
              "INCH SEA ANNE LONG AHEM TOUR");
    EXPECT_EQ(GenerateSixWordKey("md4", "TeSt", "This is a test.", 0),
              "ROME MUG FRED SCAN LIVE LACE");
    EXPECT_EQ(GenerateSixWordKey("sha1", "TeSt", "This is a test.", 0),
              "MILT VARY MAST OK SEES WENT");
    try {
        GenerateSixWordKey("sha256", "seed", "pass", 1);
        // Reached only if nothing was thrown. An exception of another type is not caught below and
        // is reported by GoogleTest as a failure too.
        FAIL();
    } catch (const EIdFTPUnknownOTPMethodException& e) {
        EXPECT_STREQ(e.what(), "Unknown OTP method");
    }
}

} // namespace
