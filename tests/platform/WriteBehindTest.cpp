// A download written behind its reading: in order, a failed write stops the reading, a cancel or
// a dropped connection keeps what came.

#include "platform/WriteBehind.h"
#include "platform/Exceptions.h"
#include "platform/LoopbackPair.h"
#include "platform/TcpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace quillon;

namespace {

std::string pattern(std::size_t Size, std::size_t From = 0) {
    std::string data(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i)
        data[i] = char((From + i) * 7 % 251);
    return data;
}

// Records each write and the thread it came on; fails as a full disk does once FailAfter bytes
// are written; can hold a write until released, to fill the ring.
class TRecordingStream : public TStream {
  public:
    std::int64_t FailAfter = -1;

    std::size_t Read(void*, std::size_t) override { return 0; }
    void Write(const void* Buffer, std::size_t Count) override {
        {
            std::unique_lock lock(FMutex);
            FHeld.wait(lock, [&] { return !FHolding; });
            if (FailAfter >= 0 && std::int64_t(FData.size() + Count) > FailAfter)
                throw EOSError("Cannot write file \"x.quillon-part\". No space left on device");
            FData.append(static_cast<const char*>(Buffer), Count);
            FThreads.push_back(std::this_thread::get_id());
            ++FWrites;
        }
        FHeld.notify_all();
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override {
        std::lock_guard lock(FMutex);
        return std::int64_t(FData.size());
    }

    void Hold() {
        std::lock_guard lock(FMutex);
        FHolding = true;
    }
    void Release() {
        {
            std::lock_guard lock(FMutex);
            FHolding = false;
        }
        FHeld.notify_all();
    }
    std::string Data() {
        std::lock_guard lock(FMutex);
        return FData;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(FMutex);
        return FThreads;
    }

  private:
    std::mutex FMutex;
    std::condition_variable FHeld;
    bool FHolding = false;
    std::string FData;
    std::vector<std::thread::id> FThreads;
    int FWrites = 0;
};

using test::ConnectLoopbackPair;

// Sends Data (or, when Endless, the pattern until the peer goes) on a thread of its own.
class TSender {
  public:
    TSender(TIdTCPConnection& Connection, std::string Data, bool Endless = false, bool Close = true)
        : FThread([&Connection, Data = std::move(Data), Endless, Close, this] {
              try {
                  std::size_t at = 0;
                  do {
                      const std::size_t n = std::min<std::size_t>(64 * 1024, Data.size() - at);
                      Connection.Write(Data.data() + at, n);
                      at += n;
                      Sent += n;
                      if (Endless && at == Data.size()) at = 0;
                  } while (at < Data.size());
                  if (Close) Connection.Disconnect();
              } catch (const EIdException&) {
                  Stopped = true; // the reader went away
              }
          }) {}
    ~TSender() { FThread.join(); }
    std::atomic<std::size_t> Sent{0};
    std::atomic<bool> Stopped{false};

  private:
    std::thread FThread;
};

TEST(WriteBehind, KeepsTheOrderOfWritesOfEverySize) {
    TRecordingStream dest;
    const std::string data = pattern(3'000'017);
    {
        TWriteBehind ring(dest, 64 * 1024, 3);
        TWriteBehindStream stream(ring, 0);
        // Pieces below, at and beyond a slot, so that slots fill across writes.
        const std::size_t pieces[] = {1, 4095, 65536, 65537, 200000, 7, 131072};
        std::size_t at = 0;
        for (std::size_t i = 0; at < data.size(); ++i) {
            const std::size_t n = std::min(pieces[i % std::size(pieces)], data.size() - at);
            stream.Write(data.data() + at, n);
            at += n;
            EXPECT_EQ(stream.Position(), std::int64_t(at));
        }
        stream.Flush();
        ring.Finish();
        EXPECT_EQ(ring.Written(), std::int64_t(data.size()));
    }
    EXPECT_TRUE(dest.Data() == data) << "the order of the data changed";
    const auto threads = dest.Threads();
    ASSERT_GT(threads.size(), 2u);
    EXPECT_EQ(threads.front(), std::this_thread::get_id()) << "the first slot is written inline";
    EXPECT_NE(threads.back(), std::this_thread::get_id()) << "nothing was written behind";
}

TEST(WriteBehind, ASmallTransferIsWrittenOnTheReadersThread) {
    TRecordingStream dest;
    TWriteBehind ring(dest, 64 * 1024, 4);
    TWriteBehindStream stream(ring, 0);
    stream.Write("abc", 3);
    stream.Flush();
    ring.Finish();
    EXPECT_EQ(dest.Data(), "abc");
    EXPECT_EQ(dest.Threads(), std::vector<std::thread::id>{std::this_thread::get_id()});
}

// The reader runs ahead by the ring's slots and no further: a stalled disk stops it there.
TEST(WriteBehind, TheReaderWaitsWhenEverySlotIsStillToBeWritten) {
    TRecordingStream dest;
    TWriteBehind ring(dest, 4, 2);
    TWriteBehindStream stream(ring, 0);
    stream.Write("0123", 4); // inline
    dest.Hold();
    std::atomic<int> handed{0};
    std::thread reader([&] {
        for (const char* piece : {"4567", "89ab", "cdef", "ghij"}) {
            stream.Write(piece, 4);
            ++handed;
        }
        stream.Flush();
    });
    // Two slots queued, the writer holds one of them: the third piece waits for a free slot.
    while (handed.load() < 2)
        std::this_thread::yield();
    EXPECT_LT(handed.load(), 4);
    dest.Release();
    reader.join();
    ring.Finish();
    EXPECT_EQ(dest.Data(), "0123456789abcdefghij");
}

struct FailureCase {
    const char* Name;
    std::int64_t FailAfter; // the full disk takes this many bytes
};

class WriteBehindFailure : public testing::TestWithParam<FailureCase> {};

// A full disk ends the transfer with its error, and the reading stops: the sender never ends
// on its own, so only the failure brings ReadStream back.
TEST_P(WriteBehindFailure, AFailedWriteStopsTheReadingWithItsError) {
    auto p = ConnectLoopbackPair();
    TRecordingStream dest;
    dest.FailAfter = GetParam().FailAfter;
    const std::string data = pattern(1 << 20);
    {
        TSender sender(*p->server, data, true);
        try {
            p->client.ReadStream(dest, true);
            ADD_FAILURE() << "the transfer went on past the failed write";
        } catch (const EOSError& e) {
            EXPECT_STREQ(e.what(), "Cannot write file \"x.quillon-part\". No space left on device");
        }
        p->client.Disconnect();
    }
    // Whole slots were written in order up to the one that did not fit.
    const std::string got = dest.Data();
    EXPECT_LE(std::int64_t(got.size()), GetParam().FailAfter);
    EXPECT_EQ(got.size() % IdTransferChunkSize, 0u);
    std::string expected;
    while (expected.size() < got.size())
        expected += data;
    expected.resize(got.size());
    EXPECT_TRUE(got == expected) << "the written part is not what came first";
}

INSTANTIATE_TEST_SUITE_P(
    Ring, WriteBehindFailure,
    testing::Values(FailureCase{"FirstSlotInline", 1000},
                    FailureCase{"SecondSlotOnTheWriter", std::int64_t(IdTransferChunkSize) + 5},
                    FailureCase{"Later", 10 * std::int64_t(IdTransferChunkSize) + 5}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What came before the peer closed, or before a cancel cut the connection, is all written when
// ReadStream returns, in order, whatever was still in the ring.
TEST(WriteBehind, EverythingReceivedIsWrittenWhenTheStreamEnds) {
    auto p = ConnectLoopbackPair();
    TRecordingStream dest;
    const std::string data = pattern(5'000'003);
    std::int64_t total = 0;
    {
        TSender sender(*p->server, data);
        total = p->client.ReadStream(dest, true);
    }
    EXPECT_EQ(total, std::int64_t(data.size()));
    EXPECT_TRUE(dest.Data() == data);
}

// A cancel cuts the connection under the read, which then ends or fails (a reset): either way
// what came before it is written, in order.
TEST(WriteBehind, ACancelKeepsWhatCameInOrder) {
    auto p = ConnectLoopbackPair();
    TRecordingStream dest;
    const std::string data = pattern(3 << 20);
    std::atomic<std::int64_t> seen{0};
    p->client.WorkEvents.OnWork = [&](TIdWorkMode, std::int64_t n) { seen = n; };
    std::int64_t total = -1;
    {
        TSender sender(*p->server, data, false, false);
        std::thread cancel([&] {
            while (seen.load() < std::int64_t(IdTransferChunkSize) * 2)
                std::this_thread::yield();
            p->client.Abort();
        });
        try {
            total = p->client.ReadStream(dest, true);
        } catch (const EIdSocketError&) {
            // The cut came as a reset.
        }
        cancel.join();
        p->server->Disconnect();
    }
    const std::string got = dest.Data();
    EXPECT_GE(std::int64_t(got.size()), seen.load()) << "received data was dropped";
    if (total >= 0) {
        EXPECT_EQ(std::int64_t(got.size()), total);
    }
    EXPECT_TRUE(got == data.substr(0, got.size()));
}

TEST(WriteBehind, AReadTimeoutKeepsWhatCame) {
    auto p = ConnectLoopbackPair();
    p->client.ReadTimeout = 50;
    TRecordingStream dest;
    const std::string data = pattern(700'000);
    p->server->Write(data.data(), data.size());
    EXPECT_THROW(p->client.ReadStream(dest, true), EIdReadTimeout);
    EXPECT_TRUE(dest.Data() == data);
}

} // namespace
