#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quillon {

// A token bucket: the bytes of every connection that shares it move at Rate bytes per second
// together. The rate may change at any time, from any thread; a waiting transfer follows it
// within a wait slice. Waits run in slices of at most IdWaitSliceMs and call the thread's
// network wait hook, so a window stays responsive and a cancel gets through.
class TIdRateLimiter {
  public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    using TSleep = std::function<void(std::chrono::microseconds)>;

    explicit TIdRateLimiter(std::int64_t BytesPerSecond = 0);

    // 0 or less: no limit.
    void SetRate(std::int64_t BytesPerSecond);
    std::int64_t Rate() const { return FRate.load(); }

    // How many of Wanted bytes (at least one) may move now; waits until some may. Without a
    // limit: Wanted, at once.
    std::size_t Acquire(std::size_t Wanted);
    // Gives back what an Acquire granted but did not move (a receive that got less).
    void Refund(std::size_t Unused);

    // For tests: a clock and a sleep of their own, so that waits take no real time.
    void SetClock(TClock Clock, TSleep Sleep);

  private:
    std::chrono::steady_clock::time_point Now() const;
    void Refill(std::int64_t Rate, std::chrono::steady_clock::time_point Now);

    std::atomic<std::int64_t> FRate{0};
    std::mutex FMutex;
    double FTokens = 0;
    bool FStarted = false;
    std::chrono::steady_clock::time_point FLast{};
    TClock FClock;
    TSleep FSleep;
};

} // namespace quillon
