/*
 * Measures one transfer's progress and turns it into a percentage, a rate, a remaining time and a
 * display line. Start() has to run first, because it records the tick count against which
 * GetTransferStatistics() computes the average rate. A maximum must be set as well: without one,
 * or within the first millisecond, the statistics stay at zero. The Format functions then turn the
 * scaled integers and the day fraction into text.
 */
#include "session/FtpTransferProgress.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace quillon {

namespace {

std::int64_t divideRoundingUp(std::int64_t Numerator, std::int64_t Denominator) {
    return Numerator / Denominator + (Numerator % Denominator > 0 ? 1 : 0);
}

} // namespace

std::uint64_t MonotonicTickCount() {
    using namespace std::chrono;
    return std::uint64_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TProgressIndicator::TProgressIndicator() : TickCount(MonotonicTickCount) {}

void TProgressIndicator::SetPosition(std::int64_t Value) {
    if (Value == FPosition) return;
    FPosition = Value;
    if (FOnProgress) FOnProgress(*this, FPosition, FMaximum);
}

void TProgressIndicator::SetMaximum(std::int64_t Value) {
    FMaximum = Value;
    FPosition = 0;
}

void TProgressIndicator::Start() {
    ResetPosition();
    FStartTicks = TickCount();
}

void TProgressIndicator::GetTransferStatistics(std::int64_t Position, TTransferStatistics& Stats) {
    Stats = {};
    const std::uint64_t elapsed = TickCount() - FStartTicks;
    if (elapsed != 0 && FMaximum > 0 && Position >= 0) {
        // An average since Start() in whole bytes per millisecond: 1000 bytes in 300 ms give 4, so
        // the rate is 4001 bytes per second and RateKBPerSec becomes 39072.
        const std::int64_t bytesPerMs = divideRoundingUp(Position, std::int64_t(elapsed));
        const std::int64_t rate = bytesPerMs * 1000 + 1; // + 1 keeps it above 0
        Stats.Percent = int(divideRoundingUp(Position * 100, FMaximum));
        Stats.RateKBPerSec = std::llround(double(rate) * 10000.0 / 1024.0);
        const std::int64_t left = FMaximum - Position;
        Stats.RemainingTime = left > 0 ? double(divideRoundingUp(left, rate)) / 86400.0 : 0.0;
        Stats.Changed = Stats.Percent > 0 && Stats.Percent != FLastPercent;
        FLastPercent = Stats.Percent;
    }
    if (ProcessMessages) ProcessMessages();
}

std::string FormatRateKB(std::int64_t RateKBPerSec) {
    // Rounds ten-thousandths to tenths: 39072 gives 39, shown as 3.9, while 100000 gives 100 and
    // the zero decimal is dropped: 10.
    const std::int64_t tenths = (RateKBPerSec + 500) / 1000;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text;
}

std::string FormatRemainingTime(double Days) {
    const long long seconds = std::llround(Days * 86400.0);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buffer;
}

std::string FormatTransferStatistics(const TTransferStatistics& Stats) {
    return std::to_string(Stats.Percent) + "% at " + FormatRateKB(Stats.RateKBPerSec) +
           " KB/sec. (remaining time: " + FormatRemainingTime(Stats.RemainingTime) + ")";
}

} // namespace quillon
