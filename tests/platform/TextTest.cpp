/*
 * Checks the text helpers for cutting lines, escaping control bytes, hex, trimming and reading
 * integers, partly through tables of named cases and partly through direct tests. A table consists
 * of a case struct, a fixture parameterised by it, one TEST_P body that compares results with the
 * expected values, and an instantiation whose lambda turns the case's name into the test's name. A
 * new case therefore needs only a new row, its name unique within the table and made of letters
 * and digits. The cases share no state, so their order does not matter.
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinesCase; without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const LinesCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class SplitLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SplitLinesTest, CutsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
    EXPECT_EQ(SplitLines(GetParam().Text), GetParam().Lines);
}

// A line feed ends a line instead of opening another, so "a\r\nb\r\n" gives two lines and no empty
// third. The NUL case passes its lengths because a plain literal would stop at the NUL and leave
// just "a".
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

struct EscapeCase {
    const char* Name;
    std::string Text;
    std::string Shown;
};

void PrintTo(const EscapeCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class EscapeControlsTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlsTest, ShowsControlsAndBrokenBytesVisiblyAndKeepsText) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(EscapeControls(c.Text), c.Shown);
    // This holds because a backslash is not escaped itself. The price is that the four characters
    // \x1b and the byte 0x1b look the same once shown, so the result cannot be turned back.
    EXPECT_EQ(EscapeControls(c.Shown), c.Shown) << "escaping twice changes nothing";
    // Starting from a non-empty string shows that the appending form keeps what is already there.
    std::string appended = "> ";
    AppendEscapedControls(appended, c.Text);
    EXPECT_EQ(appended, "> " + c.Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeControlsTest,
    ::testing::Values(
        EscapeCase{"Empty", "", ""}, EscapeCase{"PlainAscii", "report 2026.txt", "report 2026.txt"},
        EscapeCase{"BackslashStays", "a\\x1b", "a\\x1b"},
        EscapeCase{"TitleSequence", "esc\x1b]0;PWNED\x07title", "esc\\x1b]0;PWNED\\x07title"},
        EscapeCase{"Nul", std::string("a\0b", 3), "a\\x00b"},
        EscapeCase{"TabAndLineBreaks", "a\tb\r\nc", "a\\x09b\\x0d\\x0ac"},
        EscapeCase{"UnitSeparator", "\x1f", "\\x1f"}, EscapeCase{"Delete", "a\x7f", "a\\x7f"},
        EscapeCase{"C1First", "\xc2\x80", "\\u0080"},
        EscapeCase{"C1ControlSequenceIntroducer",
                   "x\xc2\x9b"
                   "31m",
                   "x\\u009b31m"},
        EscapeCase{"C1Last", "\xc2\x9f", "\\u009f"},
        EscapeCase{"NoBreakSpaceIsText", "\xc2\xa0", "\xc2\xa0"},
        EscapeCase{"AccentsKept", "caf\xc3\xa9 \xd0\xbf\xd1\x80\xd0\xb8",
                   "caf\xc3\xa9 \xd0\xbf\xd1\x80\xd0\xb8"},
        EscapeCase{"ThreeAndFourBytesKept", "\xe2\x98\x83\xf0\x9f\x93\x81",
                   "\xe2\x98\x83\xf0\x9f\x93\x81"},
        EscapeCase{"Latin1Byte", "caf\xe9", "caf\\xe9"},
        EscapeCase{"LoneEightBitCsi",
                   "a\x9b"
                   "31m",
                   "a\\x9b31m"},
        EscapeCase{"CutSequence", "t\xe2\x82", "t\\xe2\\x82"},
        EscapeCase{"OverlongSlash", "o\xc0\xaf", "o\\xc0\\xaf"},
        EscapeCase{"Surrogate", "s\xed\xa0\x80", "s\\xed\\xa0\\x80"},
        EscapeCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"BrokenThenValid", "\xff\xc3\xa9", "\\xff\xc3\xa9"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HexTest, EncodesEveryByteAsTwoDigitsAndReadsThemBack) {
    const std::string bytes("\x00\x7f\x80\xff\xe9", 5);
    EXPECT_EQ(HexEncode(bytes), "007f80ffe9");
    EXPECT_EQ(HexEncode(bytes, true), "007F80FFE9");
    for (const char c : std::string("0123456789abcdefABCDEF"))
        EXPECT_GE(HexDigitValue(c), 0) << c;
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // The neighbours of the valid ranges: '/' and ':' enclose the digits in ASCII and 'g' follows
    // 'f'. \x80 is negative where char is signed.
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

void PrintTo(const IntegerCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class IntegerTextTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTextTest, TakesASignAndDigitsAndNothingElse) {
    EXPECT_EQ(TryStrToInt64(GetParam().Text), GetParam().Value);
}

// The two limits differ in size: 9223372036854775808 is refused, yet the same digits after a minus
// are INT64_MIN, so negating a value first read as positive would not do.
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
    // One past the limit still fits 64 bits, so it must be refused here and not narrowed to a
    // negative number.
    EXPECT_EQ(TryStrToInt("2147483648"), std::nullopt);
    EXPECT_EQ(TryStrToInt("-2147483648"), INT32_MIN);
}

} // namespace
} // namespace quillon
