/*
 * Checks the small text, date and attribute helpers that listing parsers are built from, mostly
 * with one call and one expected value per rule. The values chosen are the edges: empty text, a
 * missing delimiter, positions outside the text, impossible dates. Positions in these helpers
 * count from 1, with 0 for not found. Several date results depend on the current day, so the tests
 * run on a fixture with a fixed clock, and one of them sets its own days.
 */
#include "ListingTestSupport.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Exceptions.h"

using namespace quillon;
using quillon::test::At;

class ListUtils : public quillon::test::FixedClock {};

TEST_F(ListUtils, CutFieldTakesTheTextBeforeTheDelimiter) {
    std::string text = "a b c";
    EXPECT_EQ(CutField(text, " "), "a");
    EXPECT_EQ(text, "b c");
    // With false the field is only looked at and the text keeps it, so the same field can be cut
    // again.
    EXPECT_EQ(CutField(text, " ", false), "b");
    EXPECT_EQ(text, "b c");
    // When the delimiter is missing, the whole text is the field and nothing is left over.
    EXPECT_EQ(CutField(text, ";"), "b c");
    EXPECT_EQ(text, "");
    std::string spaced = " x";
    // One delimiter is removed per call, so a leading space gives an empty field.
    EXPECT_EQ(CutField(spaced, " "), "");
    EXPECT_EQ(spaced, "x");
}

TEST_F(ListUtils, SplitFieldsDropsEmptyPiecesAndRemembersColumns) {
    TStrings f;
    std::vector<int> cols;
    // Runs of spaces count as one break, and the tab stays inside its field because only the space
    // was given as delimiter. The columns count from 1: a stands third, bb seventh.
    SplitFields("  a   bb\tc  ", f, " ", &cols);
    EXPECT_EQ(f, (TStrings{"a", "bb\tc"}));
    EXPECT_EQ(cols, (std::vector<int>{3, 7}));
    SplitFieldsRaw("a  b", f, " ");
    EXPECT_EQ(f, (TStrings{"a", "", "b"}));
    // The fields of the previous call are cleared even when the text is empty.
    SplitFields("", f);
    EXPECT_TRUE(f.empty());
}

TEST_F(ListUtils, SmallTextHelpers) {
    EXPECT_TRUE(IsIntegerText("-12"));
    EXPECT_FALSE(IsIntegerText(""));
    EXPECT_FALSE(IsIntegerText("1 2"));
    EXPECT_EQ(IndexOfText("b", {"A", "B"}, false), 1);
    EXPECT_EQ(IndexOfText("b", {"A", "B"}, true), -1);
    EXPECT_TRUE(CharIsInSet("abc", 2, "xb"));
    // A position past the end is simply not in the set, while position 0 on the next line throws.
    EXPECT_FALSE(CharIsInSet("abc", 4, "c"));
    EXPECT_THROW(CharIsInSet("abc", 0, "a"), EIdException);
    EXPECT_EQ(CharSpan('a', 'd'), "abcd");
    EXPECT_EQ(CharSpan('d', 'a'), "");
    EXPECT_TRUE(TextStartsWith("total 12", "TOTAL"));
    // An empty prefix never matches, unlike with std::string::starts_with.
    EXPECT_FALSE(TextStartsWith("", ""));
    EXPECT_EQ(LastTextPos("ab", "xABxab"), 5);
    // Case is ignored and the fourth argument limits where a match may lie: ab at 5 is out of
    // reach, so AB at 2 is found.
    EXPECT_EQ(LastTextPos("ab", "xABxab", 4), 2);
    EXPECT_EQ(LastTextPos("zz", "xABxab"), 0);
    EXPECT_EQ(RightChars("abcdef", 2), "ef");
    // A negative count gives the whole text, as does one larger than the length.
    EXPECT_EQ(RightChars("abc", -1), "abc");
    EXPECT_EQ(RightChars("abc", 9), "abc");
    EXPECT_EQ(StripLeadingSpaces("    x", 2), "  x");
    EXPECT_EQ(LastField("a/b/c", "/"), "c");
    // A delimiter at the very end does not open an empty last field.
    EXPECT_EQ(LastField("a/b/", "/"), "b");
    EXPECT_EQ(CountChar('a', "banana"), 3);
    EXPECT_EQ(FirstNonDigit("12:30"), ":");
    EXPECT_EQ(FirstNonDigit("123"), "");
    // With true, commas are passed over as thousands separators; -1 on the next line means that no
    // digits lead the text.
    EXPECT_EQ(LeadingNumber("1,024K", true), 1024);
    EXPECT_EQ(LeadingNumber("K", false), -1);
    EXPECT_EQ(AfterLeadingNumber("80F"), "F");
    EXPECT_EQ(AfterLeadingNumber("80"), "");
    EXPECT_EQ(Unquote("\"a b\" rest"), "a b");
    EXPECT_EQ(Unquote("\"open"), "open");
    EXPECT_EQ(Unquote("plain"), "plain");
    EXPECT_EQ(TextInBrackets("x[ a b ]y"), "a b");
    // The closing bracket has to come after the opening one, otherwise the result is empty.
    EXPECT_EQ(TextInBrackets("x]a[b"), "");
    EXPECT_EQ(StripAngleBrackets("<DIR>"), "DIR");
    EXPECT_EQ(StripAngleBrackets("<a>b>"), "a");
}

TEST_F(ListUtils, DelimiterCountCountsPiecesMinusOne) {
    EXPECT_EQ(DelimiterCount(":", "10:30"), 1);
    EXPECT_EQ(DelimiterCount(":", "1030"), 0);
    EXPECT_EQ(DelimiterCount(":", ""), 0);
    // A trailing delimiter has no piece after it and is not counted, while the empty piece inside
    // "1::2" is.
    EXPECT_EQ(DelimiterCount(":", "10:30:"), 1);
    EXPECT_EQ(DelimiterCount(":", "1::2"), 2);
}

TEST_F(ListUtils, LineTests) {
    EXPECT_TRUE(IsBlankLine(""));
    EXPECT_TRUE(IsBlankLine(" \t "));
    // An empty line passes as a rule as well as a blank line, so code that needs real dashes must
    // rule out blanks first.
    EXPECT_TRUE(IsRuleLine(""));
    EXPECT_TRUE(IsRuleLine("----  ----"));
    EXPECT_TRUE(IsRuleLine("+--\x96"));
    EXPECT_FALSE(IsRuleLine("- - x"));
    EXPECT_TRUE(IsTotalLine("total 12"));
    EXPECT_FALSE(IsTotalLine("total:"));
    EXPECT_TRUE(IsSubDirHeader("sub dir:"));
    // Text shaped like a mode is refused even with the closing colon, so it is not taken for a
    // directory name.
    EXPECT_FALSE(IsSubDirHeader("drwxr-xr-x:"));
    EXPECT_TRUE(IsLsErrorLine("/bin/ls: cannot access x"));
    EXPECT_TRUE(IsNovellRightsText("RWCEAFMS"));
    EXPECT_FALSE(IsNovellRightsText("rw"));
}

TEST_F(ListUtils, UnixModeTextLooseAndStrict) {
    struct Case {
        const char* text;
        // Neither test contains the other. The loose one takes links, devices and capital letters
        // that the strict one refuses; the strict one takes a blank in the last place, as in
        // "-rw-r--r- ", where the loose one does not.
        bool loose, strict;
    } cases[] = {
        {"drwxr-xr-x", true, true},   {"-rw-r--r--", true, true},   {"lrwxrwxrwx", true, false},
        {"crw-rw-rw-", true, false},  {"-rwsr-sr-t", true, true},   {"DRWXR-XR-X", true, false},
        {"-rw-r--r-", false, false},  {"drwxr-xr-x+", true, true},  {"-rw-r--r- ", false, true},
        {"xrw-r--r--", false, false}, {"-rwxr-xr-q", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUnixModeText(c.text, false), c.loose) << c.text;
        EXPECT_EQ(IsUnixModeText(c.text, true), c.strict) << c.text;
    }
}

TEST_F(ListUtils, YearsExpandAroundTheCurrentCentury) {
    // Up to 50 the year falls in the 2000s, from 51 to 99 in the 1900s. From 100 it counts from
    // 1900, so 103 gives 2003, and a full year such as 1999 stays.
    const std::pair<int, int> cases[] = {{0, 2000},  {50, 2050},  {51, 1951},
                                         {99, 1999}, {100, 2000}, {103, 2003},
                                         {7, 2007},  {98, 1998},  {1999, 1999}};
    for (auto [in, out] : cases)
        EXPECT_EQ(ExpandYear(in), out) << in;
}

TEST_F(ListUtils, InferYearPutsFutureDatesInLastYear) {
    Clock::SetFixed(EncodeDate(2026, 12, 30));
    // The day comes before the month in the arguments. On 30 December the 31st still lies ahead,
    // so it must be last year's; the current day itself belongs to this year.
    EXPECT_EQ(InferYear(31, 12), 2025);
    EXPECT_EQ(InferYear(30, 12), 2026);
    Clock::SetFixed(EncodeDate(2026, 12, 31));
    EXPECT_EQ(InferYear(31, 12), 2026);
    EXPECT_EQ(InferYear(1, 1), 2026);
}

TEST_F(ListUtils, DateShapeTests) {
    EXPECT_TRUE(IsNumericDate("2001-01-05"));
    EXPECT_TRUE(IsNumericDate("01/05/21"));
    EXPECT_FALSE(IsNumericDate("2001.01.05"));
    EXPECT_FALSE(IsNumericDate("01/05"));
    EXPECT_TRUE(IsDayMonthNameYear("5-Jan-2001", "-"));
    EXPECT_FALSE(IsDayMonthNameYear("32-Jan-2001", "-"));
    EXPECT_FALSE(IsDayMonthNameYear("5-Foo-2001", "-"));
    EXPECT_TRUE(IsMonthDayYear("12-31-99", "-"));
    EXPECT_FALSE(IsMonthDayYear("13-01-99", "-"));
    EXPECT_FALSE(IsMonthDayYear("12-32-99", "-"));
    EXPECT_TRUE(IsTimeOfDay("23:59", ":"));
    EXPECT_FALSE(IsTimeOfDay("24:00", ":"));
    // Seconds end at 59, so a leap second is refused.
    EXPECT_FALSE(IsTimeOfDay("23:59:60", ":"));
    EXPECT_TRUE(IsTimeOfDay("0:00:59", ":"));
    EXPECT_FALSE(IsTimeOfDay("1200", ":"));
}

TEST_F(ListUtils, DateParsers) {
    EXPECT_EQ(ParseDateYMD("2001-02-03"), At(2001, 2, 3));
    EXPECT_EQ(ParseDateYMD("98/02/03"), At(1998, 2, 3));
    EXPECT_EQ(ParseDateMDY("02-03-01"), At(2001, 2, 3));
    EXPECT_EQ(ParseDateMonthDY("Feb-03-2001", "-", false), At(2001, 2, 3));
    // The last argument says that the text has no year. The date lies ahead of the fixture's
    // clock, so it falls in the year before.
    EXPECT_EQ(ParseDateMonthDY("12-31", "-", true), At(2025, 12, 31));
    EXPECT_EQ(ParseDateDMonY("3-Feb-01", "-"), At(2001, 2, 3));
    EXPECT_EQ(ParseDateYMonD("2001-FEB-03", "-"), At(2001, 2, 3));
    EXPECT_THROW(ParseDateYMD("2001-13-03"), EConvertError);
    EXPECT_THROW(ParseDateYMD("20010203"), EConvertError);
    EXPECT_EQ(MonthNumber("dec"), 12);
    // Only the three-letter names are known, in any case; a full name gives 0.
    EXPECT_EQ(MonthNumber("December"), 0);
}

TEST_F(ListUtils, TimesOfDayWithTheirMarkers) {
    // A marker may be one letter or two. Hour 12 is the special one: 12:05a is five past midnight,
    // 12:05PM stays at 12. Without a marker the hour is read on a 24-hour clock.
    const std::pair<const char*, TDateTime> cases[] = {
        {"10:30PM", EncodeTime(22, 30, 0, 0)}, {"12:05a", EncodeTime(0, 5, 0, 0)},
        {"12:05PM", EncodeTime(12, 5, 0, 0)},  {"09:15:07", EncodeTime(9, 15, 7, 0)},
        {"1:02p", EncodeTime(13, 2, 0, 0)},    {"10.30", EncodeTime(10, 30, 0, 0)},
    };
    for (auto [text, want] : cases)
        EXPECT_EQ(ParseTimeOfDay(text), want) << text;
    EXPECT_THROW(ParseTimeOfDay("25:00"), EConvertError);
}

TEST_F(ListUtils, MachineAndUnixTimes) {
    EXPECT_EQ(MachineTimeToUtc("20020924094500.123"), At(2002, 9, 24, 9, 45, 0, 123));
    // Empty text gives 0 without an exception, whereas a month of 13 or a fraction of 1000 throws.
    EXPECT_EQ(MachineTimeToUtc(""), 0);
    EXPECT_THROW(MachineTimeToUtc("20021324094500"), EConvertError);
    EXPECT_THROW(MachineTimeToUtc("20020924094500.1000"), EConvertError);
    // Berlin in September: two hours east of GMT.
    EXPECT_NEAR(MachineTimeToLocal("20020924094500") - MachineTimeToUtc("20020924094500"),
                LocalGmtOffsetDays(), 1e-9);
    // A tolerance of 1e-9 days is about 0.09 milliseconds, enough for the rounding of fractions of
    // a day.
    EXPECT_NEAR(UnixSecondsToUtc("824255902"), At(1996, 2, 13, 23, 58, 22), 1e-9);
    // 25569 is the TDateTime of 1 January 1970; the local bias is subtracted from it.
    EXPECT_NEAR(UnixSecondsToLocal("0"), 25569 - LocalTimeBias(), 1e-9);
    try {
        UnixSecondsToUtc("12x");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
    }
}

TEST_F(ListUtils, PermissionTexts) {
    // The modes are decimal integers whose digits are read as octal ones: 755, not 0755. A leading
    // fourth digit sets s or t, which stay lower case even without the execute bit, as 7000 shows.
    const std::pair<int, const char*> cases[] = {
        {755, "rwxr-xr-x"},  {4755, "rwsr-xr-x"}, {1777, "rwxrwxrwt"}, {644, "rw-r--r--"},
        {2755, "rwxr-sr-x"}, {0, "---------"},    {7000, "--s--s--t"},
    };
    for (auto [mode, text] : cases)
        EXPECT_EQ(OctalModeToText(mode), text) << mode;
}

TEST_F(ListUtils, AttributeSets) {
    TIdWin32ea ea;
    ea.SetArchive(true);
    ea.SetDirectory(true);
    // Each attribute has a fixed column and unset ones are blanks: archive is fourth, directory
    // fifth.
    EXPECT_EQ(ea.AsString(), "   AD        ");
    TIdDOSAttributes dos;
    // Letters count in either case and a dash is passed over. D is accepted too, though the text
    // on the next line has no place for it.
    EXPECT_TRUE(dos.AddAttributeLetters("rash-D"));
    EXPECT_EQ(dos.AsString(), "A  SHR");
    // The letter w takes the read-only attribute away again.
    EXPECT_TRUE(dos.AddAttributeLetters("w"));
    EXPECT_FALSE(dos.Read_Only());
    // X is not a known letter, which makes the result false although R is known.
    EXPECT_FALSE(dos.AddAttributeLetters("RX"));
    TIdDOSAttributes copy;
    copy.Assign(dos);
    EXPECT_EQ(copy.FileAttributes, dos.FileAttributes);
}
