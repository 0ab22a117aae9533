// The transfer queue against the real servers of tests/ftp/servers: a tree of 500 small files up
// and down again on four connections, and a server killed in the middle of a transfer and
// started again on its port, after which the failed items go on from what arrived.

#include "RealServers.h"

#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"
#include "session/TransferQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a TTransferQueue against a live FTP server and compares the files on both sides afterwards.
// The fixture starts the server, builds the queue from one configured client and hands it an
// Observer that gathers the queue's events. A test adds items, then RunToEnd starts the queue and
// blocks until the observer counts one more finish; totals, log lines and files are checked only
// after that. Files on the server are read straight from its root folder, not over FTP. Trees are
// compared by size first, so that a mismatch prints short numbers instead of random bytes.
std::map<std::string, std::size_t> Sizes(const std::map<std::string, std::string>& Tree) {
    std::map<std::string, std::size_t> out;
    for (const auto& [path, content] : Tree)
        out[path] = content == "/" ? 0 : content.size();
    return out;
}

// Callbacks come from the queue's threads while the test thread waits and reads, so the log lines
// and the finish count are touched only under FMutex.
class Observer : public ITransferQueueObserver {
  public:
    void ItemsChanged(std::vector<TQueueItemInfo> Items) override {
        // The hook is called without FMutex held, so it may block or ask the queue for an item
        // while other callbacks go on. It is read unguarded too: set it while the queue is idle.
        if (OnChanged) {
            std::vector<std::uint64_t> ids;
            for (const TQueueItemInfo& item : Items)
                ids.push_back(item.Id);
            OnChanged(ids);
        }
        Signal();
    }
    void ItemsAdded(std::vector<TQueueItemInfo>) override { Signal(); }
    void ItemsRemoved(const std::vector<std::uint64_t>&) override { Signal(); }
    void Log(TLogLevel Level, const std::string& Text) override {
        std::lock_guard lock(FMutex);
        Lines.emplace_back(Level, Text);
    }
    void Finished() override {
        std::lock_guard lock(FMutex);
        ++FinishedCount;
        FSignal.notify_all();
    }
    // Before is the finish count taken ahead of the start. Comparing counts means that a run which
    // ended before this wait began is still seen: with Before 1, a count of 2 returns at once.
    // False means that 120 seconds passed without a finish.
    bool WaitFinished(int Before) {
        std::unique_lock lock(FMutex);
        return FSignal.wait_for(lock, 120s, [&] { return FinishedCount > Before; });
    }
    int Finishes() {
        std::lock_guard lock(FMutex);
        return FinishedCount;
    }
    std::vector<std::string> At(TLogLevel Level) {
        std::lock_guard lock(FMutex);
        std::vector<std::string> out;
        for (const auto& [level, text] : Lines)
            if (level == Level) out.push_back(text);
        return out;
    }
    std::vector<std::string> With(const std::string& Part) {
        std::lock_guard lock(FMutex);
        std::vector<std::string> out;
        for (const auto& [level, text] : Lines)
            if (text.find(Part) != std::string::npos) out.push_back(text);
        return out;
    }

    // Runs on a worker thread, in the middle of that worker's transfer.
    std::function<void(const std::vector<std::uint64_t>&)> OnChanged;

  private:
    void Signal() {
        std::lock_guard lock(FMutex);
        FSignal.notify_all();
    }
    std::mutex FMutex;
    std::condition_variable FSignal;
    std::vector<std::pair<TLogLevel, std::string>> Lines;
    int FinishedCount = 0;
};

class TransferQueueRealServer : public testing::TestWithParam<ServerKind> {
  protected:
    // A failure here skips the test body but TearDown still runs, with Server null when the start
    // threw; hence the check there.
    void SetUp() override {
        try {
            Server = RealServer::Start(GetParam());
        } catch (const RealServerError& e) {
            FAIL() << e.what();
        }
        // Beside the server's root, not inside it, so local files never show up in the server's
        // tree.
        Work = Server->Root().parent_path() / "queue-work";
        fs::create_directories(Work);
    }
    void TearDown() override {
        // The queue goes first, while the server and the observer it reports to still exist.
        Queue.reset();
        if (HasFailure() && Server) std::cout << "Server log:\n" << Server->Log() << std::endl;
    }

    // The connections are cloned from a client made for the queue, as the app does it.
    void MakeQueue(int Connections, int Retries) {
        auto source = std::make_shared<TIdFTP>();
        source->Settings.Host = Server->Host();
        source->Settings.Port = Server->Port();
        source->Settings.Username = Server->User();
        source->Settings.Password = Server->Password();
        source->Settings.ReadTimeout = 30000;
        source->Settings.SetPassive(true);
        source->Settings.SetUseExtensionDataPort(true);
        TTransferQueue::TSettings settings;
        settings.Connections = Connections;
        settings.Retries = Retries;
        settings.RetryDelay = 0ms;
        settings.Source = std::move(source);
        // The connections' own messages too ("Resuming …"), which a test reads.
        settings.LogProtocol = true;
        // The queue gets a plain pointer to Events, which must outlive it; Queue is declared after
        // Events and so is destroyed before it.
        Queue = std::make_unique<TTransferQueue>(std::move(settings), &Events);
    }
    void RunToEnd() {
        // Read before Start: a short run could finish before a later read, and the wait would then
        // last until its timeout.
        const int before = Events.Finishes();
        Queue->Start();
        ASSERT_TRUE(Events.WaitFinished(before));
    }
    // File i goes to folder i % Folders with 20 to 319 bytes. With 5 folders, file 10 is
    // d0/f10.txt with 20 + 370 % 300 = 90 bytes. Each file has its own seed, so contents swapped
    // between files are noticed.
    void MakeTree(const fs::path& Root, int Count, int Folders) {
        for (int i = 0; i < Count; ++i)
            WriteFileBytes(Root / ("d" + std::to_string(i % Folders)) /
                               ("f" + std::to_string(i) + ".txt"),
                           RandomBytes(std::size_t(20 + (i * 37) % 300), std::uint32_t(i + 1)));
    }

    std::unique_ptr<RealServer> Server;
    fs::path Work;
    Observer Events;
    std::unique_ptr<TTransferQueue> Queue;
};

TEST_P(TransferQueueRealServer, FiveHundredFilesBothWaysOnFourConnectionsIdentically) {
    MakeTree(Work / "src/tree", 500, 5);
    const auto source = TreeOf(Work / "src/tree");
    MakeQueue(4, 2);

    Queue->AddUploads({{(Work / "src/tree").string(), "/tree"}}, {}, {true});
    RunToEnd();
    EXPECT_EQ(Queue->Totals().Succeeded, 500);
    const auto uploaded = TreeOf(Server->Root() / "tree");
    EXPECT_EQ(Sizes(uploaded), Sizes(source));
    EXPECT_TRUE(uploaded == source);

    Queue->AddDownloads({{"/tree", (Work / "dl/tree").string()}}, {}, {true});
    RunToEnd();
    const TQueueTotals totals = Queue->Totals();
    // The totals add up over both runs: 500 uploads and 500 downloads.
    EXPECT_EQ(totals.Succeeded, 1000);
    EXPECT_EQ(totals.Failed, 0);
    EXPECT_EQ(Queue->Connections(), 4);
    const auto downloaded = TreeOf(Work / "dl/tree");
    EXPECT_EQ(Sizes(downloaded), Sizes(source));
    EXPECT_TRUE(downloaded == source);
    // Retries are allowed, so the totals alone would not show trouble along the way; the log must
    // be free of warnings and errors too.
    EXPECT_TRUE(Events.At(logWarn).empty()) << testing::PrintToString(Events.At(logWarn));
    EXPECT_TRUE(Events.At(logError).empty()) << testing::PrintToString(Events.At(logError));
}

TEST_P(TransferQueueRealServer,
       ServerKilledMidTransferAndStartedAgainFinishesEveryItemIdentically) {
    // Each file is far larger than what the socket buffers on both sides hold, so the kill, made
    // from inside the first progress report while the transfer waits for it, always cuts a
    // transfer short.
    const std::string big = RandomBytes(std::size_t(64) << 20, 7);
    // Both files share one content of 64 << 20 = 67,108,864 bytes, so a single string checks every
    // copy in both directions.
    for (int i = 0; i < 2; ++i) {
        Server->PutFile("down/f" + std::to_string(i), big);
        WriteFileBytes(Work / "up" / ("f" + std::to_string(i)), big);
    }
    // One connection and no retries make the outcome exact: the first item is cut, the second then
    // finds no server, and both stay failed until the test retries them.
    MakeQueue(1, 0);
    std::atomic<bool> killed{false};
    Events.OnChanged = [&](const std::vector<std::uint64_t>& Ids) {
        for (const auto id : Ids) {
            const auto item = Queue->Item(id);
            // The exchange stands last so that the flag is set only once a running item has moved
            // bytes. It returns the old value, so the server is killed once and the retried run is
            // left alone.
            if (item && item->State == TQueueState::qsRunning && item->Done > 0 &&
                !killed.exchange(true))
                Server->Kill();
        }
    };
    Queue->AddDownloads({{"/down", (Work / "dl").string()}}, {}, {true});
    RunToEnd();
    // Without a kill, nothing below would test a resume.
    ASSERT_TRUE(killed);
    EXPECT_EQ(Queue->Totals().Failed, 2) << "the cut transfer and the one that found no server";

    Server->Restart();
    for (const auto& item : Queue->Items(TQueueState::qsFailed))
        Queue->Retry(item.Id);
    RunToEnd();
    EXPECT_EQ(Queue->Totals().Succeeded, 2);
    // One line, not two: the second item never got a connection, so it left nothing to resume and
    // starts at byte 0.
    EXPECT_EQ(Events.With("Resuming \"").size(), 1u)
        << "the cut download goes on from its part file";
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ReadFileBytes(Work / "dl" / ("f" + std::to_string(i))) == big) << i;
    // The finished files f0 and f1 have no extension, while a leftover such as f0.quillon-part
    // would have one.
    for (const auto& entry : fs::directory_iterator(Work / "dl"))
        EXPECT_EQ(entry.path().extension(), "") << "no part file left: " << entry.path();

    // The same for uploads: the killed server kept what it had written, the retry goes on
    // from there (or starts again when nothing had arrived).
    killed = false;
    // The hook is still installed, and resetting the flag has armed it again for this run.
    Queue->AddUploads({{(Work / "up").string(), "/up"}}, {}, {true});
    RunToEnd();
    ASSERT_TRUE(killed);
    Server->Restart();
    for (const auto& item : Queue->Items(TQueueState::qsFailed))
        Queue->Retry(item.Id);
    RunToEnd();
    // A retried item that succeeds no longer counts as failed.
    EXPECT_EQ(Queue->Totals().Failed, 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ReadFileBytes(Server->Root() / "up" / ("f" + std::to_string(i))) == big) << i;
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferQueueRealServer,
                         testing::Values(ServerKind::Vsftpd, ServerKind::Proftpd),
                         [](const auto& Info) { return ServerName(Info.param); });

} // namespace
