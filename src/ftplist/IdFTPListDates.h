#pragma once

// Dates and times as listings write them. Helpers never raise unless stated.

#include "platform/DateTime.h"

#include <string_view>

namespace quillon {

// While a trap is alive on this thread, a date or time that cannot exist reads as 0 in the
// helpers below and is noted in the innermost trap instead of raising: one impossible date in a
// listing then costs only that entry's time. Without a trap the helpers raise EConvertError.
class TIdDateFaultTrap {
  public:
    TIdDateFaultTrap() : FOuter(FCurrent) { FCurrent = this; }
    ~TIdDateFaultTrap() { FCurrent = FOuter; }
    TIdDateFaultTrap(const TIdDateFaultTrap&) = delete;
    TIdDateFaultTrap& operator=(const TIdDateFaultTrap&) = delete;

    bool Caught() const { return FCaught; }
    void Note() { FCaught = true; }
    // Notes a fault in the innermost trap; false when there is none (the caller raises).
    static bool Take() {
        if (!FCurrent) return false;
        FCurrent->FCaught = true;
        return true;
    }

  private:
    static inline thread_local TIdDateFaultTrap* FCurrent = nullptr;
    TIdDateFaultTrap* FOuter;
    bool FCaught = false;
};

// EncodeDate and EncodeTime that yield to a TIdDateFaultTrap.
TDateTime ListEncodeDate(int Year, int Month, int Day);
TDateTime ListEncodeTime(int Hour, int Minute, int Second, int MSec);

int MonthNumber(std::string_view Text);
int CurrentYear();
int ExpandYear(int Year);
// Today's date from the clock every parser reads; kept for the day, as lines ask for it often.
DateParts TodayParts();
int InferYear(int Day, int Month);
int InferYear(int Day, int Month, const DateParts& Today);
bool IsNumericDate(std::string_view Text);
bool IsDayMonthNameYear(std::string_view Text, std::string_view Delim);
bool IsMonthDayYear(std::string_view Text, std::string_view Delim);
bool IsTimeOfDay(std::string_view Text, std::string_view Delim);
TDateTime ParseDateYMD(std::string_view Text);
TDateTime ParseDateMDY(std::string_view Text);
TDateTime ParseDateMonthDY(std::string_view Text, std::string_view Delim, bool InferMissingYear);
TDateTime ParseDateDMonY(std::string_view Text, std::string_view Delim);
TDateTime ParseDateYMonD(std::string_view Text, std::string_view Delim);
TDateTime ParseTimeOfDay(std::string_view Text);
TDateTime MachineTimeToUtc(std::string_view Text);
TDateTime MachineTimeToLocal(std::string_view Text);
TDateTime UnixSecondsToUtc(std::string_view Text);
TDateTime UnixSecondsToLocal(std::string_view Text);
// LocalTimeBias() comes from the platform layer.

} // namespace quillon
