#include "platform/RateLimiter.h"

#include "platform/TcpClient.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace quillon {

namespace {

// The bytes one grant hands out at most, and the least a waiting transfer waits for: about a
// twentieth of a second's worth, so that a transfer moves in steady steps at any rate.
std::size_t quantum(std::int64_t rate) {
    return std::size_t(std::clamp<std::int64_t>(rate / 20, 1, 1 << 20));
}

// What the bucket holds at most: a tenth of a second's worth, so a pause is not made up for by
// a burst.
double capacity(std::int64_t rate) {
    return std::max<double>(double(rate) / 10, double(quantum(rate)));
}

} // namespace

TIdRateLimiter::TIdRateLimiter(std::int64_t BytesPerSecond) {
    SetRate(BytesPerSecond);
}

void TIdRateLimiter::SetRate(std::int64_t BytesPerSecond) {
    FRate = std::max<std::int64_t>(0, BytesPerSecond);
}

void TIdRateLimiter::SetClock(TClock Clock, TSleep Sleep) {
    std::lock_guard lock(FMutex);
    FClock = std::move(Clock);
    FSleep = std::move(Sleep);
}

std::chrono::steady_clock::time_point TIdRateLimiter::Now() const {
    return FClock ? FClock() : std::chrono::steady_clock::now();
}

void TIdRateLimiter::Refill(std::int64_t Rate, std::chrono::steady_clock::time_point Now) {
    if (!FStarted) {
        FStarted = true;
        FLast = Now;
        return;
    }
    const double elapsed = std::chrono::duration<double>(Now - FLast).count();
    FLast = Now;
    if (elapsed > 0) FTokens = std::min(FTokens + elapsed * double(Rate), capacity(Rate));
    // A lower rate set meanwhile holds from now on.
    FTokens = std::min(FTokens, capacity(Rate));
}

std::size_t TIdRateLimiter::Acquire(std::size_t Wanted) {
    if (Wanted == 0) return 0;
    for (;;) {
        std::chrono::microseconds wait{};
        TSleep sleep;
        {
            std::lock_guard lock(FMutex);
            const std::int64_t rate = FRate;
            if (rate <= 0) {
                FStarted = false;
                FTokens = 0;
                return Wanted;
            }
            Refill(rate, Now());
            const double least = double(std::min(Wanted, quantum(rate)));
            if (FTokens >= least) {
                const std::size_t granted =
                    std::min(Wanted, std::max(std::size_t(FTokens), std::size_t(least)));
                FTokens -= double(granted);
                return granted;
            }
            const double seconds = (least - FTokens) / double(rate);
            wait = std::chrono::microseconds(std::int64_t(std::ceil(seconds * 1e6)));
            wait = std::clamp(wait, std::chrono::microseconds(1),
                              std::chrono::microseconds(IdWaitSliceMs * 1000));
            sleep = FSleep;
        }
        if (sleep) {
            sleep(wait);
        } else {
            CallNetworkWaitHook();
            std::this_thread::sleep_for(wait);
        }
    }
}

void TIdRateLimiter::Refund(std::size_t Unused) {
    if (Unused == 0) return;
    std::lock_guard lock(FMutex);
    const std::int64_t rate = FRate;
    if (rate > 0) FTokens = std::min(FTokens + double(Unused), capacity(rate));
}

} // namespace quillon
