/*
 * Checks that a rate limiter holds transfers to a byte rate, alone, shared, and attached to real
 * loopback connections, and that connections have TCP keep-alive switched on. Limiter tests
 * replace the clock and the sleep with a FakeTime, so a transfer of many seconds finishes quickly
 * and its length is read from the sleeps requested. Attach has to come before the first Acquire,
 * or the limiter would run on its own clock. Tolerances leave room for the bucket, a tenth of a
 * second of traffic that may pass without a wait.
 */
#include "platform/RateLimiter.h"
#include "platform/LoopbackPair.h"
#include "platform/TcpClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>

using namespace quillon;
using namespace std::chrono;

namespace {

// A clock that moves only when the limiter sleeps: what a transfer would take, in no real time.
struct FakeTime {
    steady_clock::time_point Now{};
    microseconds Slept{};
    int Sleeps = 0;
    // The lambdas hold a pointer to this object, so it must stay in place and alive for as long as
    // the limiter is used.
    void Attach(TIdRateLimiter& Limiter) {
        Limiter.SetClock([this] { return Now; },
                         [this](microseconds Wait) {
                             // Moving the clock by exactly the requested wait lets the limiter see
                             // that the time has passed when it looks again.
                             Now += Wait;
                             Slept += Wait;
                             ++Sleeps;
                         });
    }
    double Seconds() const { return duration<double>(Slept).count(); }
};

// Moves Total bytes through the limiter in requests of Chunk bytes.
void Move(TIdRateLimiter& Limiter, std::int64_t Total, std::size_t Chunk) {
    // Acquire may grant less than was asked for, so the loop subtracts what was granted and asks
    // again for the rest.
    while (Total > 0) {
        const std::size_t granted =
            Limiter.Acquire(std::size_t(std::min<std::int64_t>(Total, std::int64_t(Chunk))));
        // A grant of zero would keep the loop running forever; the assertion leaves Move instead.
        ASSERT_GT(granted, 0u);
        Total -= std::int64_t(granted);
    }
}

} // namespace

struct RateCase {
    const char* Name;
    std::int64_t Rate;
    std::int64_t Bytes;
    std::size_t Chunk;
};

void PrintTo(const RateCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class LimitedTransfer : public testing::TestWithParam<RateCase> {};

// Bytes / rate, give or take one bucket (a tenth of a second) at the start.
TEST_P(LimitedTransfer, TakesBytesOverRate) {
    const RateCase& c = GetParam();
    TIdRateLimiter limiter(c.Rate);
    FakeTime time;
    time.Attach(limiter);
    Move(limiter, c.Bytes, c.Chunk);
    // For 256 MiB at 20 MiB/s this is 12.8 seconds, with a tolerance of 0.256 + 0.11 = 0.366. The
    // fixed part covers the bucket and the 2 percent covers rounding over long runs.
    const double expected = double(c.Bytes) / double(c.Rate);
    EXPECT_NEAR(time.Seconds(), expected, expected * 0.02 + 0.11);
}

// The chunks lie on both sides of a tenth of a second of traffic: 100 bytes at 1024 B/s fit in it,
// while 256 KiB or, at 10 B/s, 64 bytes are far more than it holds.
INSTANTIATE_TEST_SUITE_P(Rates, LimitedTransfer,
                         testing::Values(RateCase{"TwentyMiBpsLargeChunks", 20 << 20,
                                                  std::int64_t(256) << 20, 256 << 10},
                                         RateCase{"OneKiBpsSmallChunks", 1024, 10 * 1024, 100},
                                         RateCase{"OneKiBpsLargeChunks", 1024, 10 * 1024,
                                                  256 << 10},
                                         RateCase{"TenBytesPerSecond", 10, 100, 64}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RateLimiter, WithoutRateGrantsEverythingAtOnce) {
    TIdRateLimiter limiter;
    FakeTime time;
    time.Attach(limiter);
    // A limiter built without a rate must grant the full GiB in one call, not in pieces.
    EXPECT_EQ(limiter.Acquire(1 << 30), std::size_t(1) << 30);
    EXPECT_EQ(time.Sleeps, 0);
}

TEST(RateLimiter, AChangedRateHoldsWithinAWaitSlice) {
    TIdRateLimiter limiter(100 << 10);
    FakeTime time;
    time.Attach(limiter);
    Move(limiter, 100 << 10, 64 << 10); // about a second at 100 KiB/s
    const double first = time.Seconds();
    EXPECT_NEAR(first, 1.0, 0.15);
    limiter.SetRate(10 << 10);
    // Under the old rate these 10 KiB would take 0.1 seconds, so a limiter that kept it would miss
    // the expected 1.0 by far.
    Move(limiter, 10 << 10, 64 << 10); // about a second at 10 KiB/s, not a tenth
    EXPECT_NEAR(time.Seconds() - first, 1.0, 0.15);
    // Every wait is short enough that a change made during one holds within a second.
    limiter.SetRate(1);
    const int before = time.Sleeps;
    const microseconds sleptBefore = time.Slept;
    limiter.Acquire(1);
    // This is the average length of a sleep, total time slept divided by the number of sleeps; max
    // keeps the divisor above zero if none was needed.
    EXPECT_LE((time.Slept - sleptBefore) / std::max(1, time.Sleeps - before),
              milliseconds(IdWaitSliceMs));
}

TEST(RateLimiter, APauseIsNotMadeUpForByABurst) {
    TIdRateLimiter limiter(1000);
    FakeTime time;
    time.Attach(limiter);
    limiter.Acquire(1);
    // An hour at 1000 B/s would be worth 3.6 million bytes of credit. If it were saved up, the
    // next 1000 bytes would pass without any wait; capped at a bucket of 100 bytes, 900 remain to
    // be waited for, hence 0.9 seconds.
    time.Now += hours(1);
    Move(limiter, 1000, 1000);
    EXPECT_NEAR(time.Seconds(), 0.9, 0.1);
}

TEST(RateLimiter, RefundedBytesMoveWithoutWaiting) {
    TIdRateLimiter limiter(1000);
    FakeTime time;
    time.Attach(limiter);
    const std::size_t granted = limiter.Acquire(50);
    const int sleeps = time.Sleeps;
    // Returning the grant must restore the credit, so that the same amount is granted again with
    // no further sleep.
    limiter.Refund(granted);
    EXPECT_EQ(limiter.Acquire(granted), granted);
    EXPECT_EQ(time.Sleeps, sleeps);
}

TEST(RateLimiter, ConnectionsSharingItShareTheRate) {
    TIdRateLimiter limiter(1000);
    FakeTime time;
    time.Attach(limiter);
    // Two transfers taking turns: 2000 bytes at 1000 B/s in all, however they interleave.
    std::int64_t a = 1000, b = 1000;
    // Each side asks for up to 100 bytes per turn. If each had an allowance of its own, the total
    // would come to about 1 second, not 2.
    while (a > 0 || b > 0) {
        if (a > 0) a -= std::int64_t(limiter.Acquire(std::size_t(std::min<std::int64_t>(a, 100))));
        if (b > 0) b -= std::int64_t(limiter.Acquire(std::size_t(std::min<std::int64_t>(b, 100))));
    }
    EXPECT_NEAR(time.Seconds(), 2.0, 0.15);
}

namespace {

using test::ConnectLoopbackPair;

// The value stays 0 when getsockopt fails, so a bad handle reads as keep-alive off and fails the
// test.
bool keepAliveOn(int Handle) {
    int on = 0;
    socklen_t length = sizeof on;
    ::getsockopt(Handle, SOL_SOCKET, SO_KEEPALIVE, &on, &length);
    return on != 0;
}

int keepIdle(int Handle) {
    int seconds = 0;
    socklen_t length = sizeof seconds;
    ::getsockopt(Handle, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, &length);
    return seconds;
}

} // namespace

TEST(TcpKeepAlive, IsOnForConnectedAndAcceptedConnections) {
    auto p = ConnectLoopbackPair();
    EXPECT_TRUE(keepAliveOn(p->client.Handle()));
    EXPECT_TRUE(keepAliveOn(p->server->Handle()));
    EXPECT_EQ(keepIdle(p->client.Handle()), IdKeepAliveIdleSeconds);
    EXPECT_EQ(keepIdle(p->server->Handle()), IdKeepAliveIdleSeconds);
}

// The limiter paces a real stream both ways: the bytes arrive whole, and the time the limiter
// waited is what the rate asks for.
TEST(LimitedConnection, PacesStreamsBothWays) {
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "write" : "read");
        auto p = ConnectLoopbackPair();
        auto limiter = std::make_shared<TIdRateLimiter>(64 << 10);
        FakeTime time;
        time.Attach(*limiter);
        // The limited side is the client when writing and the server when reading. It runs on the
        // main thread in both directions, so the unlocked FakeTime is touched by one thread.
        TIdTCPConnection& limited = upload ? p->client : *p->server;
        TIdTCPConnection& other = upload ? *p->server : p->client;
        limited.RateLimiter = limiter;
        const std::string payload(256 << 10, 'x');
        TMemoryStream received;
        std::thread reader;
        if (upload) {
            reader = std::thread([&] { other.ReadStream(received); });
            TMemoryStream source;
            source.Write(payload.data(), payload.size());
            // Writing the payload left the position at the end; going back to 0 puts the whole
            // payload ahead of it.
            source.SetPosition(0);
            limited.WriteStream(source);
            // ReadStream on the other side runs until the connection closes, so without this the
            // join below would not return.
            limited.Disconnect();
        } else {
            reader = std::thread([&] {
                other.Write(payload.data(), payload.size());
                other.Disconnect();
            });
            limited.ReadStream(received);
        }
        reader.join();
        EXPECT_EQ(received.Size(), std::int64_t(payload.size()));
        // 256 KiB at 64 KiB/s makes 4 seconds.
        EXPECT_NEAR(time.Seconds(), 4.0, 0.2);
    }
}
