/*
 * Converts between calendar fields and a day count held in a double, and supplies the local clock.
 * Encoding counts days from year 1; decoding goes through the Unix epoch and 400-year cycles. Both
 * single decoders and the formatter pass through DecodeDateTime, so they share its rounding. The
 * clock answers from a process-wide fixed value when one is set, otherwise from system time, and
 * each thread keeps its last zone conversion for as long as the second lasts.
 */
#include "platform/DateTime.h"

#include "platform/Exceptions.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace quillon {

namespace {

// Days from 0001-01-01 to 1899-12-30.
constexpr int DateDelta = 693594;

std::atomic<bool> g_fixed{false};
std::atomic<double> g_fixedNow{0.0};

} // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    static constexpr int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int dayOfYear = before[month - 1] + day;
    // The table holds a common year, so the leap day is added from March on; in February it is
    // already part of day.
    if (month > 2 && IsLeapYear(year)) ++dayOfYear;
    const int y = year - 1;
    // For 1970-01-01: 1969 * 365 + 492 - 19 + 4 + 1 = 719163, less 693594 gives 25569, which is
    // UnixEpochDate.
    const long days = long(y) * 365 + y / 4 - y / 100 + y / 400 + dayOfYear;
    result = double(days - DateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        msec < 0 || msec >= 1000)
        return false;
    // 06:00 gives 21600000 / 86400000 = 0.25. The range check keeps the fraction below 1, so
    // adding it to a date stays within that day.
    result = (double(hour) * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, msec, r))
        throw EConvertError("Invalid argument to time encode");
    return r;
}

namespace {

// Years run from March here, which puts the leap day last. Day 0 gives z 719468, era 4, doe
// 135080, yoe 369, doy 306 and mp 10: the first of January in the year after 1969.
DateParts decodeDays(long days) {
    // Civil-from-days (proleptic Gregorian), days relative to 1970-01-01.
    long z = days + 719468;
    // Integer division truncates toward zero; the shift for negative z turns it into a floor, so
    // doe stays within 0..146096.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The leap days passed so far come off before the division by 365, or the last day of a leap
    // year would count into the next.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March take 153 days (31, 30, 31, 30, 31) and the pattern repeats, so month
    // and day follow without a table.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return DateParts{int(y + (m <= 2)), int(m), int(d)};
}

} // namespace

void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time) {
    const double totalMs = std::round(value * MSecsPerDay);
    long long ms = static_cast<long long>(totalMs);
    // Quotient and remainder both truncate toward zero: -1.25 gives day -1 and rest -21600000,
    // read below as 06:00 on 1899-12-29.
    long long days = ms / 86400000LL;
    long long rest = ms % 86400000LL;
    if (rest < 0) {
        // Before 1899-12-30 the fraction still counts forward from midnight.
        rest = -rest;
    }
    date = decodeDays(long(days) - long(UnixEpochDate));
    time.hour = int(rest / 3600000);
    time.minute = int(rest / 60000 % 60);
    time.second = int(rest / 1000 % 60);
    time.msec = int(rest % 1000);
}

DateParts DecodeDate(TDateTime value) {
    DateParts d;
    TimeParts t;
    DecodeDateTime(value, d, t);
    return d;
}

TimeParts DecodeTime(TDateTime value) {
    DateParts d;
    TimeParts t;
    DecodeDateTime(value, d, t);
    return t;
}

std::string FormatIsoDateTime(TDateTime value) {
    DateParts d;
    TimeParts t;
    DecodeDateTime(value, d, t);
    // The fixed layout below has room for four year digits and no sign.
    if (d.year < 0 || d.year > 9999) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year, d.month, d.day,
                      t.hour, t.minute, t.second, t.msec);
        return buf;
    }
    // By hand: listings format a time for every entry, and printf's parsing of the format
    // outweighed the rest.
    std::string out = "0000-00-00T00:00:00.000";
    // Fills from the last digit backwards over the zeros, so put(20, 7, 3) leaves "007"; digits
    // beyond the width would be dropped.
    auto put = [&out](std::size_t At, int Value, int Digits) {
        for (int i = Digits - 1; i >= 0; --i, Value /= 10)
            out[At + std::size_t(i)] = char('0' + Value % 10);
    };
    put(0, d.year, 4);
    put(5, d.month, 2);
    put(8, d.day, 2);
    put(11, t.hour, 2);
    put(14, t.minute, 2);
    put(17, t.second, 2);
    put(20, t.msec, 3);
    return out;
}

// No zone shift is applied: 86400 gives 25570.0, midnight GMT of 1970-01-02.
TDateTime UnixTimeToDateTime(std::int64_t seconds) {
    return UnixEpochDate + double(seconds) / 86400.0;
}

TDateTime Clock::Now() {
    if (g_fixed.load()) return g_fixedNow.load();
    timespec ts{};
    // The coarse clock (a few milliseconds) is read without a system call even in a VM, and
    // parsers ask for today once a line.
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    // localtime_r takes a lock and walks the zone's rules; parsers ask once a line.
    thread_local std::time_t lastSecond = -1;
    thread_local std::tm local{};
    if (ts.tv_sec != lastSecond) {
        localtime_r(&ts.tv_sec, &local);
        lastSecond = ts.tv_sec;
    }
    // tm_sec can be 60 in a leap second, which EncodeTime would refuse. The milliseconds come from
    // the fresh reading, not from the cached fields.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                      int(ts.tv_nsec / 1000000));
}

TDateTime Clock::Today() {
    return std::floor(Now());
}

void Clock::SetFixed(TDateTime localNow) {
    // Value before flag: a thread that sees the flag must not still read the initial 0.0.
    g_fixedNow.store(localNow);
    g_fixed.store(true);
}

void Clock::ClearFixed() {
    g_fixed.store(false);
}

bool Clock::IsFixed() {
    return g_fixed.load();
}

double LocalGmtOffsetDays() {
    // Reads system time, not Clock, so a fixed clock leaves the offset as it is.
    const std::time_t now = std::time(nullptr);
    // Asked for every time of a machine listing; the zone rules change nothing within a second.
    thread_local std::time_t lastSecond = -1;
    thread_local double offset = 0;
    if (now != lastSecond) {
        std::tm local{};
        if (!localtime_r(&now, &local)) throw EOSError(std::strerror(errno));
        offset = double(local.tm_gmtoff) / 86400.0;
        // Set only after the conversion succeeded, so a failure is tried again on the next call.
        lastSecond = now;
    }
    return offset;
}

double LocalTimeBias() {
    return -LocalGmtOffsetDays();
}

} // namespace quillon
