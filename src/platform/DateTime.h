#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quillon {

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

inline constexpr TDateTime UnixEpochDate = 25569.0; // 1970-01-01
inline constexpr double MSecsPerDay = 86400000.0;

struct DateParts {
    int year = 0, month = 0, day = 0;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Raise EConvertError "Invalid argument to date encode" / "... time encode" on impossible values.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);

DateParts DecodeDate(TDateTime value);
// Rounds to the nearest millisecond.
TimeParts DecodeTime(TDateTime value);
// Both at once, rounding the whole value to the millisecond so 23:59:59.9996 rolls into the next
// day.
void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time);

// "YYYY-MM-DDTHH:MM:SS.mmm"
std::string FormatIsoDateTime(TDateTime value);

TDateTime UnixTimeToDateTime(std::int64_t seconds);

// The local clock. Everything that needs "now" or "today" reads it, so tests and the command
// line can fix it.
class Clock {
  public:
    // Local date-time now (the fixed value when one is set).
    static TDateTime Now();
    static TDateTime Today();
    static void SetFixed(TDateTime localNow);
    static void ClearFixed();
    static bool IsFixed();
};

// Local offset from GMT in days, east positive, as in force now.
double LocalGmtOffsetDays();
// GMT minus local time, in days (the negated offset).
double LocalTimeBias();

} // namespace quillon
