/*
 * Checks dates held as a count of days with the time as the fraction, and the strict conversion of
 * text to integers. Encoding, decoding and ISO formatting are compared with known days, and bad
 * input must raise EConvertError with a fixed message. The clock is shared by the whole process,
 * so a test that fixes it has to clear it again.
 */
#include "platform/DateTime.h"
#include "platform/Convert.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <array>

using namespace quillon;

TEST(DateTime, EncodesDaysSince18991230) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // The Unix epoch lies 25569 days after day 0.
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(EncodeDate(2000, 3, 1), 36586.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
}

TEST(DateTime, RefusesImpossibleDatesAndTimesWithTheirMessages) {
    struct Case {
        int y, m, d;
    } badDates[] = {{2001, 2, 29}, {2000, 13, 1}, {2000, 0, 1}, {2000, 1, 0},
                    {0, 1, 1},     {10000, 1, 1}, {1900, 2, 29}};
    for (auto c : badDates) {
        try {
            EncodeDate(c.y, c.m, c.d);
            ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        }
    }
    // 2000 is divisible by 400 and so a leap year; 1900, in the list above, is divisible by 100
    // alone and is not.
    EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
    // One value past the end of each field in turn, then a negative hour.
    for (auto t : {std::array{24, 0, 0, 0}, std::array{0, 60, 0, 0}, std::array{0, 0, 60, 0},
                   std::array{0, 0, 0, 1000}, std::array{-1, 0, 0, 0}}) {
        try {
            EncodeTime(t[0], t[1], t[2], t[3]);
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to time encode");
        }
    }
}

TEST(DateTime, DecodesAndFormatsToTheMillisecond) {
    const TDateTime v = EncodeDate(2002, 9, 24) + EncodeTime(9, 45, 0, 123);
    EXPECT_EQ(FormatIsoDateTime(v), "2002-09-24T09:45:00.123");
    EXPECT_EQ(FormatIsoDateTime(EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 999)),
              "2024-02-29T23:59:59.999");
    EXPECT_EQ(FormatIsoDateTime(UnixTimeToDateTime(824255902)), "1996-02-13T23:58:22.000");
}

TEST(DateTime, FixedClockServesNowAndToday) {
    // Half a day makes it noon, so Today has to drop the fraction.
    Clock::SetFixed(EncodeDate(2026, 12, 30) + 0.5);
    EXPECT_EQ(Clock::Today(), EncodeDate(2026, 12, 30));
    Clock::ClearFixed();
    EXPECT_GT(Clock::Now(), EncodeDate(2020, 1, 1));
}

TEST(DateTime, LocalOffsetFollowsTheZone) {
    // The tests run with TZ=Europe/Berlin: one or two hours east of GMT.
    const double hours = LocalGmtOffsetDays() * 24;
    EXPECT_TRUE(hours == 1.0 || hours == 2.0) << hours;
    // The bias counts the other way: -1/24 of a day where the offset is one hour east.
    EXPECT_EQ(LocalTimeBias(), -LocalGmtOffsetDays());
}

TEST(Convert, IntegerConversionIsStrictDecimal) {
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt("-7"), -7);
    EXPECT_EQ(StrToInt("+7"), 7);
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_FALSE(TryStrToInt64("9223372036854775808"));
    // 2147483648 is one more than a 32-bit int holds.
    EXPECT_FALSE(TryStrToInt("2147483648"));
    for (const char* bad : {"", "-", "1a", " 1", "0x10", "1.0"})
        EXPECT_FALSE(TryStrToInt64(bad)) << bad;
    try {
        StrToInt("abc");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}
