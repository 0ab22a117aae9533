#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillon {

class IProgressIndicator;

// (Sender, position, maximum).
using TFtpProgressEvent =
    std::function<void(IProgressIndicator& Sender, std::int64_t Position, std::int64_t Maximum)>;

struct TTransferStatistics {
    int Percent = 0;               // rounded up
    std::int64_t RateKBPerSec = 0; // ten-thousandths of a KB per second
    double RemainingTime = 0;      // fraction of a day
    bool Changed = false;          // Percent is positive and differs from the one before
};

// One quantity's progress: the bytes of a file or the files of a batch.
class IProgressIndicator {
  public:
    virtual ~IProgressIndicator() = default;
    // Raises the progress event when the position changes.
    virtual void SetPosition(std::int64_t Value) = 0;
    // Also sets the position to 0, without an event.
    virtual void SetMaximum(std::int64_t Value) = 0;
    virtual std::int64_t GetMaximum() const = 0;
    virtual void SetOnProgress(TFtpProgressEvent Event) = 0;
    virtual TFtpProgressEvent GetOnProgress() const = 0;
    virtual void ResetPosition() = 0;
    // Resets the position and starts the clock of the rate measurement.
    virtual void Start() = 0;
    virtual void GetTransferStatistics(std::int64_t Position, TTransferStatistics& Stats) = 0;
};

class TProgressIndicator : public IProgressIndicator {
  public:
    // Milliseconds of a monotonic clock; replaceable so that rates are testable.
    std::function<std::uint64_t()> TickCount;
    // Runs at the end of every statistics computation: the GUI processes its pending messages
    // there so that the window stays live during a blocking transfer. Empty elsewhere.
    std::function<void()> ProcessMessages;

    TProgressIndicator();

    void SetPosition(std::int64_t Value) override;
    void SetMaximum(std::int64_t Value) override;
    std::int64_t GetMaximum() const override { return FMaximum; }
    void SetOnProgress(TFtpProgressEvent Event) override { FOnProgress = std::move(Event); }
    TFtpProgressEvent GetOnProgress() const override { return FOnProgress; }
    void ResetPosition() override { FPosition = 0; }
    void Start() override;
    void GetTransferStatistics(std::int64_t Position, TTransferStatistics& Stats) override;

    std::int64_t GetPosition() const { return FPosition; }

  private:
    std::int64_t FPosition = 0;
    std::int64_t FMaximum = 0;
    TFtpProgressEvent FOnProgress;
    int FLastPercent = 0;
    std::uint64_t FStartTicks = 0;
};

// Milliseconds of the steady clock.
std::uint64_t MonotonicTickCount();

// "42% at 123.4 KB/sec. (remaining time: 0:01:23)".
std::string FormatTransferStatistics(const TTransferStatistics& Stats);
// The rate with at most one decimal: "123.4", "10".
std::string FormatRateKB(std::int64_t RateKBPerSec);
// h:mm:ss of a fraction of a day; hours go past 23 instead of wrapping.
std::string FormatRemainingTime(double Days);

} // namespace quillon
