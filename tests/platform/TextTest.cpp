/*
 * Pins down the edge cases of the text helpers: line splitting, hex digits, trimming and strict
 * integer parsing. Line splitting and 64-bit parsing run from tables, where each row becomes a
 * test named by its Name field; the rest are plain tests. Rejected numbers are expected as
 * nullopt, bad hex digits as -1.
 */
#include "platform/Text.h"
#include "platform/Convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon {
namespace {

struct LinesCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Lines;
};

class SplitLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SplitLinesTest, CutsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
    EXPECT_EQ(SplitLines(GetParam().Text), GetParam().Lines);
}

// A final line feed ends the last line and opens no empty one, so "a\n\n\nb\n" gives four lines,
// not five. The NUL case passes its lengths, 4 and 3, because a string built from a bare literal
// would stop at "a".
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitLinesTest,
    ::testing::Values(LinesCase{"Empty", "", {}}, LinesCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                      LinesCase{"LastLineWithoutBreak", "a\nb", {"a", "b"}},
                      LinesCase{"EmptyLinesKept", "a\n\n\nb\n", {"a", "", "", "b"}},
                      LinesCase{"LoneCarriageReturnStaysInTheLine", "a\rb\n", {"a\rb"}},
                      LinesCase{"OnlyTheLastCarriageReturnGoes", "a\r\r\n", {"a\r"}},
                      LinesCase{
                          "NulBytesAreText", std::string("a\0b\n", 4), {std::string("a\0b", 3)}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HexTest, EncodesEveryByteAsTwoDigitsAndReadsThemBack) {
    // The length is needed because the first byte is NUL.
    const std::string bytes("\x00\x7f\x80\xff\xe9", 5);
    EXPECT_EQ(HexEncode(bytes), "007f80ffe9");
    EXPECT_EQ(HexEncode(bytes, true), "007F80FFE9");
    for (const char c : std::string("0123456789abcdefABCDEF"))
        EXPECT_GE(HexDigitValue(c), 0) << c;
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // '/' and ':' sit just outside '0' to '9' in ASCII, and 'g' follows 'f'. \x80 is negative
    // where char is signed.
    for (const char c : std::string("g/: \x80"))
        EXPECT_EQ(HexDigitValue(c), -1) << int(c);
}

TEST(TrimTest, RemovesControlCharactersAndSpacesAtBothEndsOnly) {
    EXPECT_EQ(Trim(" \t\r\n a b \x01\x1f "), "a b");
    EXPECT_EQ(TrimLeft("  a  "), "a  ");
    EXPECT_EQ(TrimRight("  a  "), "  a");
    EXPECT_EQ(Trim("\xc3\xa9"), "\xc3\xa9"); // bytes above 127 are text
    EXPECT_EQ(Trim(" \t "), "");
}

struct IntegerCase {
    const char* Name;
    const char* Text;
    std::optional<std::int64_t> Value;
};

class IntegerTextTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTextTest, TakesASignAndDigitsAndNothingElse) {
    EXPECT_EQ(TryStrToInt64(GetParam().Text), GetParam().Value);
}

// The smallest value has a magnitude one above INT64_MAX, so negating a parsed positive number
// would not reach it.
INSTANTIATE_TEST_SUITE_P(
    Texts, IntegerTextTest,
    ::testing::Values(
        IntegerCase{"Plain", "42", 42}, IntegerCase{"Plus", "+7", 7},
        IntegerCase{"Minus", "-7", -7}, IntegerCase{"LeadingZeros", "007", 7},
        IntegerCase{"Largest", "9223372036854775807", INT64_MAX},
        IntegerCase{"Smallest", "-9223372036854775808", INT64_MIN},
        IntegerCase{"JustTooLarge", "9223372036854775808", std::nullopt},
        IntegerCase{"JustTooSmall", "-9223372036854775809", std::nullopt},
        IntegerCase{"Empty", "", std::nullopt}, IntegerCase{"SignAlone", "-", std::nullopt},
        IntegerCase{"TwoSigns", "+-1", std::nullopt}, IntegerCase{"MinusPlus", "-+1", std::nullopt},
        IntegerCase{"Space", " 1", std::nullopt}, IntegerCase{"TrailingText", "1k", std::nullopt},
        IntegerCase{"Hex", "0x10", std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(IntegerRangeTest, ThirtyTwoBitsKeepTheirRange) {
    EXPECT_EQ(TryStrToInt("2147483647"), INT32_MAX);
    // This fits in 64 bits, so it must be refused here rather than wrapped to -2147483648.
    EXPECT_EQ(TryStrToInt("2147483648"), std::nullopt);
    EXPECT_EQ(TryStrToInt("-2147483648"), INT32_MIN);
}

} // namespace
} // namespace quillon
