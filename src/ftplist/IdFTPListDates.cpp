/*
 * Recognises and converts the date and time columns of listings. The Is functions test a text's
 * shape, so a parser can decide whether a column is a date before it calls a Parse function. Both
 * kinds mostly work by cutting fields off the front of their own view, so the order of the cuts is
 * the order of the fields. Unreadable numbers become 0 or -1, values chosen to fail later, and the
 * results go through ListEncodeDate and ListEncodeTime, where an impossible value either raises or
 * is noted in the thread's trap. Short and missing years are settled against today's date.
 */
#include "ftplist/IdFTPListDates.h"

#include "ftplist/IdFTPListText.h"
#include "platform/Convert.h"

#include <cmath>

namespace quillon {

// Returns 1 to 12, or 0 for anything but a three-letter English abbreviation in either case. Since
// 0 is no valid month, callers can pass it on and let the encoder refuse it.
int MonthNumber(std::string_view Text) {
    if (Text.size() != 3) return 0;
    // The three letters, upper-cased, as one number: a line asks for a month several times.
    constexpr auto key = [](char a, char b, char c) {
        // Each letter fills its own byte, so "Jan" becomes 0x4A414E. Going through uint8_t first
        // stops a negative char from spreading into the higher bytes.
        return std::uint32_t(std::uint8_t(a)) << 16 | std::uint32_t(std::uint8_t(b)) << 8 |
               std::uint8_t(c);
    };
    static constexpr std::uint32_t names[12] = {
        key('J', 'A', 'N'), key('F', 'E', 'B'), key('M', 'A', 'R'), key('A', 'P', 'R'),
        key('M', 'A', 'Y'), key('J', 'U', 'N'), key('J', 'U', 'L'), key('A', 'U', 'G'),
        key('S', 'E', 'P'), key('O', 'C', 'T'), key('N', 'O', 'V'), key('D', 'E', 'C')};
    const std::uint32_t k = key(UpCase(Text[0]), UpCase(Text[1]), UpCase(Text[2]));
    for (int i = 0; i < 12; ++i)
        if (names[i] == k) return i + 1;
    return 0;
}

// The date is decoded again only when the whole-day part of the clock changes, so a run past
// midnight picks up the new day. The cache is per thread and needs no lock.
DateParts TodayParts() {
    thread_local double lastDay = -1;
    thread_local DateParts today;
    const double day = std::floor(Clock::Now());
    if (day != lastDay) {
        today = DecodeDate(day);
        lastDay = day;
    }
    return today;
}

int CurrentYear() {
    return TodayParts().year;
}

// Years from 1000 up stand. With a clock in the 2000s, 24 gives 2024, 50 gives 2050, 51 gives 1951
// and 99 gives 1999; a three-digit 124 gives 124 + 2000 - 100 = 2024.
int ExpandYear(int Year) {
    if (Year >= 1000) return Year;
    const int base = (CurrentYear() / 100) * 100;
    return Year > 50 ? Year + base - 100 : Year + base;
}

int InferYear(int Day, int Month) {
    return InferYear(Day, Month, TodayParts());
}

// A day later in the year than today must belong to last year. With today at 10 March 2024, 10
// March gives 2024 and 11 March gives 2023.
int InferYear(int Day, int Month, const DateParts& Today) {
    if (Today.month < Month || (Today.month == Month && Today.day < Day)) return Today.year - 1;
    return Today.year;
}

namespace {

// Start counts from 1. The length test comes first because substr throws when it starts beyond the
// end.
bool isIntAt(std::string_view Text, int Start, int Count) {
    if (std::size_t(Start - 1 + Count) > Text.size()) return false;
    return IsIntegerText(Text.substr(std::size_t(Start - 1), std::size_t(Count)));
}

bool isDateSep(std::string_view Text, int Pos) {
    return std::size_t(Pos) <= Text.size() &&
           (Text[std::size_t(Pos - 1)] == '/' || Text[std::size_t(Pos - 1)] == '-');
}

} // namespace

// Accepts "2024-03-15" or "03/15/24" by position alone. Ranges are not checked, and text after the
// last tested digit is ignored, so "03-15-2024" passes as well.
bool IsNumericDate(std::string_view Text) {
    if (isDateSep(Text, 5) && isDateSep(Text, 8) && isIntAt(Text, 1, 4) && isIntAt(Text, 6, 2) &&
        isIntAt(Text, 9, 2))
        return true;
    return isDateSep(Text, 3) && isDateSep(Text, 6) && isIntAt(Text, 1, 2) && isIntAt(Text, 4, 2) &&
           isIntAt(Text, 7, 2);
}

// Matches the shape "15-Mar-2024". Each CutField removes a field from Text, so the tests must stay
// in day, month, year order. An unreadable day becomes 0 and fails the range test.
bool IsDayMonthNameYear(std::string_view Text, std::string_view Delim) {
    if (DelimiterCount(Delim, Text) != 2) return false;
    const int day = IntegerOf(CutField(Text, Delim), 0);
    if (day < 1 || day > 31) return false;
    if (MonthNumber(CutField(Text, Delim)) == 0) return false;
    return IsIntegerText(CutField(Text, Delim));
}

bool IsMonthDayYear(std::string_view Text, std::string_view Delim) {
    if (DelimiterCount(Delim, Text) != 2) return false;
    const int month = IntegerOf(CutField(Text, Delim), 0);
    if (month < 1 || month > 12) return false;
    const int day = IntegerOf(CutField(Text, Delim), 0);
    if (day < 1 || day > 31) return false;
    // The two cuts above leave only the year in Text.
    return IsIntegerText(Text);
}

bool IsTimeOfDay(std::string_view Text, std::string_view Delim) {
    if (DelimiterCount(Delim, Text) < 1) return false;
    // The default is -1 because 0 is a valid hour and minute; a field that is no number must fail
    // the range test.
    const int hour = IntegerOf(CutField(Text, Delim), -1);
    if (hour < 0 || hour > 23) return false;
    const int minute = IntegerOf(CutField(Text, Delim), -1);
    if (minute < 0 || minute > 59) return false;
    std::string_view third = CutField(Text, Delim);
    // Seconds are optional: "14:05" passes, "14:05:60" does not.
    if (!third.empty()) {
        const int second = IntegerOf(third, -1);
        if (second < 0 || second > 59) return false;
    }
    return true;
}

TDateTime ListEncodeDate(int Year, int Month, int Day) {
    TDateTime result = 0;
    // Take() runs only when encoding failed, so a valid date never marks the trap. With no trap,
    // the call below repeats the encoding just to raise its error.
    if (TryEncodeDate(Year, Month, Day, result) || TIdDateFaultTrap::Take()) return result;
    return EncodeDate(Year, Month, Day); // raises
}

TDateTime ListEncodeTime(int Hour, int Minute, int Second, int MSec) {
    TDateTime result = 0;
    if (TryEncodeTime(Hour, Minute, Second, MSec, result) || TIdDateFaultTrap::Take())
        return result;
    return EncodeTime(Hour, Minute, Second, MSec); // raises
}

namespace {

// A year piece that is missing or no number: -1, so that no year is made up for it.
int listedYear(std::string_view Piece) {
    return IntegerOf(Piece, -1);
}

// A date whose year was not listed is no date (an impossible one, so the entry's time is unknown).
TDateTime encodeListedDate(int Year, int Month, int Day) {
    // Must come before ExpandYear, which would turn -1 into a plausible 1999 in the 2000s. Month 0
    // and day 0 make the encoder fail on purpose.
    if (Year < 0) return ListEncodeDate(0, 0, 0);
    return ListEncodeDate(ExpandYear(Year), Month, Day);
}

} // namespace

TDateTime ParseDateYMD(std::string_view Text) {
    // Whatever first follows the leading digits separates all the fields, so "2024-03-15" and
    // "2024/03/15" both work.
    const std::string delim = FirstNonDigit(Text);
    // The cuts are separate statements because each one shortens Text, and C++ leaves the order of
    // evaluating call arguments open.
    const int y = listedYear(CutField(Text, delim));
    const int m = IntegerOf(CutField(Text, delim), 0);
    const int d = IntegerOf(CutField(Text, delim), 0);
    return encodeListedDate(y, m, d);
}

TDateTime ParseDateMDY(std::string_view Text) {
    const std::string delim = FirstNonDigit(Text);
    const int m = IntegerOf(CutField(Text, delim), 0);
    const int d = IntegerOf(CutField(Text, delim), 0);
    const int y = listedYear(CutField(Text, delim));
    return encodeListedDate(y, m, d);
}

TDateTime ParseDateMonthDY(std::string_view Text, std::string_view Delim, bool InferMissingYear) {
    std::string_view monthText = CutField(Text, Delim);
    int m = IntegerOf(monthText, 0);
    // The month may be a number or a name: "3" is read above, while "Mar" gives 0 there and 3
    // here.
    if (m == 0) m = MonthNumber(monthText);
    const int d = IntegerOf(CutField(Text, Delim), 0);
    const std::string_view yearText = CutField(Text, Delim);
    int y = listedYear(yearText);
    // A layout that lists recent dates without a year means the last such day up to today.
    if (InferMissingYear && TrimView(yearText).empty()) y = InferYear(d, m);
    return encodeListedDate(y, m, d);
}

TDateTime ParseDateDMonY(std::string_view Text, std::string_view Delim) {
    const int d = IntegerOf(CutField(Text, Delim), 0);
    const int m = MonthNumber(CutField(Text, Delim));
    const int y = listedYear(CutField(Text, Delim));
    return encodeListedDate(y, m, d);
}

TDateTime ParseDateYMonD(std::string_view Text, std::string_view Delim) {
    const int y = listedYear(CutField(Text, Delim));
    const int m = MonthNumber(CutField(Text, Delim));
    const int d = IntegerOf(CutField(Text, Delim), 0);
    return encodeListedDate(y, m, d);
}

TDateTime ParseTimeOfDay(std::string_view Text) {
    // Taken before the AM or PM mark is cut off, from the text as listed.
    const std::string delim = FirstNonDigit(Text);
    std::string s = UpperCase(Text);
    bool pm = false, am = false;
    // Erases from the marker to the end, so nothing after it reaches the number fields.
    auto cutAt = [&s](std::string_view marker) {
        auto p = s.find(marker);
        if (p == std::string::npos) return false;
        s.erase(p);
        return true;
    };
    if (cutAt("PM")) pm = true;
    if (cutAt("AM")) am = true;
    // Catches the short forms, such as "2:05p"; after a full "PM" the letter is already gone.
    if (cutAt("P")) pm = true;
    if (cutAt("A")) am = true;
    // This view points into s, so s must not change from here on.
    std::string_view t = TrimView(s);
    int hour = IntegerOf(CutField(t, delim), 0);
    const int minute = IntegerOf(CutField(t, delim), 0);
    const int second = IntegerOf(CutField(t, delim), 0);
    const int msec = IntegerOf(CutField(t, delim), 0);
    // 2:05 PM becomes 14:05 and 12:30 PM stays 12:30, while 12:30 AM becomes 0:30. An hour already
    // written as 14 is left alone.
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    return ListEncodeTime(hour, minute, second, msec);
}

// Reads fixed positions, counted from 1: "20240315140533.250" is 15 March 2024, 14:05:33 and 250
// ms. Empty text means no time and gives 0 without marking a trap.
TDateTime MachineTimeToUtc(std::string_view Text) {
    if (Text.empty()) return 0;
    const int year = IntegerOf(CopyView(Text, 1, 4), 0);
    const int month = IntegerOf(CopyView(Text, 5, 2), 0);
    const int day = IntegerOf(CopyView(Text, 7, 2), 0);
    const int hour = IntegerOf(CopyView(Text, 9, 2), 0);
    const int minute = IntegerOf(CopyView(Text, 11, 2), 0);
    const int second = IntegerOf(CopyView(Text, 13, 2), 0);
    int msec = 0;
    auto dot = Text.find('.');
    if (dot != std::string_view::npos) msec = IntegerOf(Text.substr(dot + 1), 0);
    return ListEncodeDate(year, month, day) + ListEncodeTime(hour, minute, second, msec);
}

TDateTime MachineTimeToLocal(std::string_view Text) {
    // Tested here too, since adding the offset to the 0 for "no time" would make it look like a
    // real one.
    if (Text.empty()) return 0;
    return MachineTimeToUtc(Text) + LocalGmtOffsetDays();
}

TDateTime UnixSecondsToUtc(std::string_view Text) {
    const auto seconds = TryStrToInt64(Text);
    // The trap is asked only after the text failed to convert; without one, the second conversion
    // is there to raise the error.
    if (!seconds && !TIdDateFaultTrap::Take()) StrToInt64(Text); // raises
    // A TDateTime counts days, so 43200 seconds add 0.5, which is noon on the epoch's day.
    return UnixEpochDate + double(seconds.value_or(0)) / 86400.0;
}

// The bias is subtracted where MachineTimeToLocal adds its offset, so the two platform values need
// opposite signs for both functions to agree on local time.
TDateTime UnixSecondsToLocal(std::string_view Text) {
    return UnixSecondsToUtc(Text) - LocalTimeBias();
}

} // namespace quillon
