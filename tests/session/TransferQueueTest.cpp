// The transfer queue against the fake site, which serves each connection on a thread of its own:
// scheduling on several connections, a server's session limit, retries that resume, pause,
// cancel, hostile names and the store.

#include "SessionTestSupport.h"

#include "session/TransferQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace quillon;
using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Records what the queue tells and lets a test wait for a condition on it. Every wait is bounded
// so that a broken queue fails the test instead of hanging it.
class RecordingObserver : public ITransferQueueObserver {
  public:
    // Only the ids are kept; tests read an item's state from the queue itself. Like the other
    // callbacks this stores under FMutex and then signals, which is what makes a waiting WaitFor
    // look at its condition again.
    void ItemsChanged(std::vector<TQueueItemInfo> Items) override {
        std::lock_guard lock(FMutex);
        for (const TQueueItemInfo& item : Items)
            Changed.push_back(item.Id);
        FSignal.notify_all();
    }
    void ItemsAdded(std::vector<TQueueItemInfo> Items) override {
        std::lock_guard lock(FMutex);
        for (const TQueueItemInfo& item : Items)
            Added.push_back(item.Id);
        FSignal.notify_all();
    }
    void ItemsRemoved(const std::vector<std::uint64_t>& Ids) override {
        std::lock_guard lock(FMutex);
        Removed.insert(Removed.end(), Ids.begin(), Ids.end());
        FSignal.notify_all();
    }
    // The level name goes in front, so a warning is stored as "WARN " and its text. Tests that
    // check the level compare this prefix.
    void Log(TLogLevel Level, const std::string& Text) override {
        std::lock_guard lock(FMutex);
        Lines.push_back(std::string(LevelName(Level)) + " " + Text);
        FSignal.notify_all();
    }
    // A count and not a flag, because one queue can run dry several times in a test: a caller
    // notes the count before it starts and waits for a higher one.
    void Finished() override {
        std::lock_guard lock(FMutex);
        ++FinishedCount;
        FSignal.notify_all();
    }

    // Waits until Condition holds; it is checked under the observer's lock after each call.
    template <typename Condition> bool WaitFor(Condition&& Check) {
        // Check runs with FMutex held. It may read Lines or FinishedCount directly, but must not
        // call LinesWith or AllLines, which would lock the same non-recursive mutex again. Many
        // checks also ask the queue for an item, so a queue that called the observer while holding
        // a lock needed for that would deadlock here.
        std::unique_lock lock(FMutex);
        // After 20 seconds this gives the condition's last value, so a timeout comes back as false
        // and the caller's ASSERT reports it.
        return FSignal.wait_for(lock, 20s, [&] { return Check(); });
    }
    std::vector<std::string> LinesWith(const std::string& Part) {
        std::lock_guard lock(FMutex);
        std::vector<std::string> out;
        for (const auto& line : Lines)
            if (line.find(Part) != std::string::npos) out.push_back(line);
        return out;
    }
    // Returns a copy, so a failure message can print the log while the queue may still be adding
    // to it. The messages are built after WaitFor has returned and let go of the lock.
    std::vector<std::string> AllLines() {
        std::lock_guard lock(FMutex);
        return Lines;
    }

    std::vector<std::uint64_t> Changed, Added, Removed;
    std::vector<std::string> Lines;
    int FinishedCount = 0;

  private:
    std::mutex FMutex;
    std::condition_variable FSignal;
};

// The bytes repeat every 251 positions, a prime, so a block put at the wrong offset does not match
// by accident. Byte 40000 is Seed + 91, since 159 * 251 is 39909: a resumed transfer that began
// again with the first byte would show. The sum may pass the range of char and wrap, but 251
// values stay distinct in 8 bits.
std::string Pattern(std::size_t Size, char Seed) {
    std::string out(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i)
        out[i] = char(Seed + i % 251);
    return out;
}

class TransferQueueTest : public ::testing::Test {
  protected:
    // Retries come without delay, so a test that fails on purpose takes no extra time. A test
    // changes the returned copy before it gives it to MakeQueue.
    TTransferQueue::TSettings Settings(int Connections = 1) {
        TTransferQueue::TSettings settings;
        settings.Connections = Connections;
        settings.RetryDelay = 0ms;
        const int port = Site.Port();
        // The client handed in is ignored, so each connection goes to the fake site. The port is
        // captured by value, which keeps the factory independent of the fixture.
        settings.Factory = [port](const TIdFTP&) { return FakeSiteClient(port); };
        return settings;
    }
    // The queue gets a plain pointer to Observer, which therefore has to outlive it.
    void MakeQueue(TTransferQueue::TSettings S) {
        Queue = std::make_unique<TTransferQueue>(std::move(S), &Observer);
    }
    // Starts the queue and waits until it has nothing left queued or running.
    void RunToEnd() {
        // Read before Start: a short queue may finish before the wait begins, and a count taken
        // afterwards would already include that finish.
        const int before = Observer.FinishedCount;
        Queue->Start();
        // An ASSERT in a helper returns from the helper only, so after a timeout the calling test
        // still runs on into its own checks.
        ASSERT_TRUE(Observer.WaitFor([&] { return Observer.FinishedCount > before; }))
            << ::testing::PrintToString(Observer.AllLines());
        ASSERT_FALSE(Queue->Busy());
    }
    // An id the queue no longer has reads as qsSkipped, so a wait for qsDone, qsRunning or
    // qsPaused is not met by an item that has gone.
    TQueueState StateOf(std::uint64_t Id) const {
        const auto item = Queue->Item(Id);
        return item ? item->State : TQueueState::qsSkipped;
    }
    // Waits until the item is in State (checked on each call of the observer).
    bool WaitForState(std::uint64_t Id, TQueueState State) {
        // A state that is entered and left between two observer calls can be missed, so this suits
        // states that last, such as paused or done.
        return Observer.WaitFor([&] { return StateOf(Id) == State; });
    }
    // The data commands of every session, in the order the site received them.
    std::vector<std::string> DataCommands() {
        // Destroying the queue first ends its sessions, so the list is complete when it is read.
        // Queue is null afterwards: whatever a test wants to know from it has to be fetched before
        // this call.
        Queue.reset();
        std::vector<std::string> out;
        for (const auto& c : Site.Commands())
            for (const char* word : {"RETR ", "STOR ", "APPE ", "REST "})
                if (c.rfind(word, 0) == 0) out.push_back(c);
        return out;
    }
    // USER is sent once for each login, so the count shows whether a connection was kept for the
    // next item or a new one was opened.
    int Logins() const {
        const auto all = Site.Commands();
        return int(std::count_if(all.begin(), all.end(),
                                 [](const std::string& c) { return c.rfind("USER ", 0) == 0; }));
    }
    std::vector<std::pair<std::string, std::string>>
    Downloads(const std::vector<std::string>& Names) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& name : Names)
            out.emplace_back("/" + name, Local / name);
        return out;
    }

    FakeFtpSite Site;
    TempFolder Local;
    RecordingObserver Observer;
    // Declared last and so destroyed first, while the observer, the local folder and the site it
    // works with still exist.
    std::unique_ptr<TTransferQueue> Queue;
};

// ---- Scheduling ----

TEST_F(TransferQueueTest, OneConnectionTakesItemsInOrderWithTheMovedOneFirst) {
    for (const char* name : {"a", "b", "c", "d"})
        Site.AddFile(std::string("/") + name, Pattern(3000, name[0]));
    MakeQueue(Settings(1));
    const auto ids = Queue->AddDownloads(Downloads({"a", "b", "c", "d"}), {}, {});
    // Moved before Start, so no worker can have taken an item yet and the order is certain: d,
    // then a, b and c as added.
    Queue->MoveToTop(ids[3]);
    RunToEnd();
    EXPECT_EQ(DataCommands(),
              (std::vector<std::string>{"RETR /d", "RETR /a", "RETR /b", "RETR /c"}));
    EXPECT_EQ(Logins(), 1) << "the connection is kept for the next item";
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_EQ(ReadLocal(Local / name), Pattern(3000, name[0])) << name;
    // The whole folder is compared, so a part file left behind would fail the test too.
    EXPECT_EQ(LocalTree(Local.Path()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(TransferQueueTest, TwoConnectionsMoveOtherItemsWhileOneTransferIsHeld) {
    for (const char* name : {"a", "b", "c", "d"})
        Site.AddFile(std::string("/") + name, Pattern(100000, name[0]));
    // The site keeps this transfer open until Release, which ties up one connection for as long as
    // the test needs it.
    Site.HeldFile = "/a";
    MakeQueue(Settings(2));
    const auto ids = Queue->AddDownloads(Downloads({"a", "b", "c", "d"}), {}, {});
    Queue->Start();
    // b, c and d all end on the second connection while a is still under way on the first.
    ASSERT_TRUE(Observer.WaitFor([&] {
        return StateOf(ids[1]) == TQueueState::qsDone && StateOf(ids[2]) == TQueueState::qsDone &&
               StateOf(ids[3]) == TQueueState::qsDone;
    }));
    EXPECT_EQ(StateOf(ids[0]), TQueueState::qsRunning);
    // Files counts the items in every state: the three that are done and the one still running
    // make four.
    const TQueueTotals running = Queue->Totals();
    EXPECT_EQ(running.Files, 4);
    EXPECT_EQ(running.FilesDone, 3);
    EXPECT_EQ(running.Running, 1);
    Site.Release();
    ASSERT_TRUE(Observer.WaitFor([&] { return Observer.FinishedCount > 0; }));
    // Two logins for four files: b, c and d went one after another over the same second
    // connection.
    EXPECT_EQ(Site.PeakSessions(), 2);
    EXPECT_EQ(Logins(), 2);
    const TQueueTotals done = Queue->Totals();
    EXPECT_EQ(done.Succeeded, 4);
    EXPECT_EQ(done.BytesDone, 400000);
    EXPECT_TRUE(ReadLocal(Local / "a") == Pattern(100000, 'a'));
}

TEST_F(TransferQueueTest, ServerThatRefusesTheThirdSessionLeavesTwoWithOneLogLine) {
    for (const char* name : {"a", "b", "c", "d"})
        Site.AddFile(std::string("/") + name, Pattern(100000, name[0]));
    Site.MaxSessions = 2;
    // Both allowed sessions stay occupied by held files, so the third login cannot slip in after
    // an early finish and has to be refused.
    Site.HeldFiles = {"/a", "/b"};
    MakeQueue(Settings(3));
    const auto ids = Queue->AddDownloads(Downloads({"a", "b", "c", "d"}), {}, {});
    Queue->Start();
    // Whichever worker was refused gave its item back; the two sessions it left hold a and b.
    // The refusal may come after a and b are under way: the third login can still be on its way.
    const auto under = [&](std::uint64_t Id) {
        const auto item = Queue->Item(Id);
        return item && item->State == TQueueState::qsRunning && item->Done > 0;
    };
    // Reads Lines directly, because LinesWith would lock the observer's mutex a second time.
    const auto refused = [&] { // called under the observer's lock
        return std::any_of(Observer.Lines.begin(), Observer.Lines.end(), [](const std::string& L) {
            return L.find("accepts no more connections") != std::string::npos;
        });
    };
    ASSERT_TRUE(Observer.WaitFor([&] { return under(ids[0]) && under(ids[1]) && refused(); }))
        << ::testing::PrintToString(Observer.AllLines());
    EXPECT_EQ(StateOf(ids[3]), TQueueState::qsQueued);
    // Three were asked for; the refusal has lowered the queue's own number to two.
    EXPECT_EQ(Queue->Connections(), 2);
    Site.Release();
    ASSERT_TRUE(Observer.WaitFor([&] { return Observer.FinishedCount > 0; }));
    EXPECT_EQ(Queue->Totals().Succeeded, 4);
    // How many logins the server turns away depends on when it counts a session as gone; what
    // the queue promises is two sessions at most afterwards and one line about it.
    EXPECT_GE(Site.RefusedSessions(), 1);
    EXPECT_EQ(Site.PeakSessions(), 2);
    const auto told = Observer.LinesWith("accepts no more connections");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("WARN ", 0), 0u) << told[0];
    for (const auto id : ids)
        EXPECT_EQ(Queue->Item(id)->Attempts, 0) << "a refused session is no failed attempt";
}

// Every drop on the queue sets its connections again, as the window does: what the server's
// refusal taught holds for the session, so the next drop neither asks for a third session nor
// warns again.
TEST_F(TransferQueueTest, ServerLimitLearntOnceHoldsForTheNextDrop) {
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        Site.AddFile(std::string("/") + name, Pattern(100000, name[0]));
    Site.MaxSessions = 2;
    Site.HeldFiles = {"/a", "/b"}; // the third login of the first drop meets two sessions
    MakeQueue(Settings(3));
    // Adds, sets the connections and starts, in that order. It returns the finish count from
    // before the drop, so the caller can wait for the end of this drop and not be satisfied by an
    // earlier one.
    const auto drop = [&](const std::vector<std::string>& Names) {
        const int before = Observer.FinishedCount;
        Queue->AddDownloads(Downloads(Names), {}, {});
        Queue->SetConnections(3);
        Queue->Start();
        return before;
    };
    const auto told = [&] { // called under the observer's lock
        return std::count_if(Observer.Lines.begin(), Observer.Lines.end(),
                             [](const std::string& L) {
                                 return L.find("accepts no more connections") != std::string::npos;
                             });
    };

    int before = drop({"a", "b", "c"});
    // The files may be released only after the refusal has been logged. Released sooner, one of
    // the two sessions could end and the third login would be accepted, so the queue would learn
    // nothing.
    ASSERT_TRUE(Observer.WaitFor([&] { return told() > 0; }))
        << ::testing::PrintToString(Observer.AllLines());
    Site.Release();
    ASSERT_TRUE(Observer.WaitFor([&] { return Observer.FinishedCount > before; }));
    // The idle connections have gone, and the server has counted them gone.
    for (int polls = 0; Site.OpenSessions() > 0 && polls < 2000; ++polls)
        std::this_thread::sleep_for(5ms);
    // The loop above gives up after 2000 polls of 5 ms, about 10 seconds. If the server still
    // counted an old session, it could refuse a login of the second drop for that reason alone and
    // raise the count compared below.
    ASSERT_EQ(Site.OpenSessions(), 0);
    const int refused = Site.RefusedSessions();
    ASSERT_GE(refused, 1);

    before = drop({"d", "e", "f"});
    ASSERT_TRUE(Observer.WaitFor([&] { return Observer.FinishedCount > before; }));
    EXPECT_EQ(Queue->Totals().Succeeded, 6);
    // The second drop asked for three again with SetConnections, yet the learnt limit of two
    // stands.
    EXPECT_EQ(Queue->Connections(), 2);
    EXPECT_EQ(Site.RefusedSessions(), refused) << "a third session asked for again";
    const auto lines = Observer.LinesWith("accepts no more connections");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(Observer.AllLines());
    EXPECT_EQ(lines[0].rfind("WARN ", 0), 0u) << lines[0];
}

// ---- Retries that resume ----

struct RetryCase {
    const char* Name;
    bool Upload;
    std::function<void(FakeFtpSite&)> Break; // makes the first attempt fail after 40000 bytes
    std::vector<std::string> Expected;       // the data commands of both attempts
    // Needed where the server ends with 226: its reply claims success, so the listed size is what
    // shows that 40000 bytes are too few. In the cases that leave it at -1 the broken connection
    // shows the failure.
    std::int64_t ListedSize = -1;            // the size the download is added with
};
void PrintTo(const RetryCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// TransferQueueTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class TransferQueueRetry : public TransferQueueTest,
                           public ::testing::WithParamInterface<RetryCase> {};

TEST_P(TransferQueueRetry, ResumesFromWhatArrivedOnANewConnection) {
    const RetryCase& c = GetParam();
    const std::string data = Pattern(100000, 'x');
    Site.Restarts = true;
    // Set up before the queue exists, so that the first attempt is sure to meet it.
    c.Break(Site);
    MakeQueue(Settings(1));
    std::uint64_t id = 0;
    if (c.Upload) {
        WriteLocal(Local / "up", data);
        id = Queue->AddUploads({{Local / "up", "/up"}}, {}, {})[0];
    } else {
        Site.AddFile("/big", data);
        id = Queue->AddDownloads({{"/big", Local / "big"}}, {c.ListedSize}, {})[0];
    }
    RunToEnd();
    const auto item = Queue->Item(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->State, TQueueState::qsDone) << item->Reason;
    // Attempts counts failures, not tries: the first try failed and the second succeeded, which
    // makes 1.
    EXPECT_EQ(item->Attempts, 1);
    EXPECT_EQ(item->Done, 100000);
    EXPECT_EQ(Logins(), 2) << "the retry runs on a new connection";
    EXPECT_EQ(DataCommands(), c.Expected);
    if (c.Upload) {
        EXPECT_TRUE(Site.FileData("/up") == data) << "the upload differs";
    } else {
        EXPECT_TRUE(ReadLocal(Local / "big") == data) << "the download differs";
        // The part file has to be gone once its content stands under the final name.
        EXPECT_EQ(LocalTree(Local.Path()), std::vector<std::string>{"big"});
    }
}

// The first attempt moves 40000 of 100000 bytes. A download's retry sends REST 1 and REST 0, which
// leaves the restart position at the start again, then REST 40000 from the part file's size, and
// RETR delivers the remaining 60000. An upload takes its offset from the size the server has. When
// REST is answered with 502, APPE adds the remaining bytes behind those 40000, where a second STOR
// would replace them.
INSTANTIATE_TEST_SUITE_P(
    TransferQueue, TransferQueueRetry,
    ::testing::Values(RetryCase{"DownloadRestartsAtThePartFilesSize",
                                false,
                                [](FakeFtpSite& S) {
                                    S.HangupAfter("RETR /big",
                                                  Pattern(100000, 'x').substr(0, 40000));
                                },
                                {"RETR /big", "REST 1", "REST 0", "REST 40000", "RETR /big"}},
                      // The server ends the first attempt with 226 after 40000 of the 100000
                      // listed bytes.
                      RetryCase{"DownloadShortOfItsListedSizeRestartsAtThePartFilesSize",
                                false,
                                [](FakeFtpSite& S) {
                                    S.Overrides["RETR /big"] = {
                                        "226 Transfer complete.",
                                        Pattern(100000, 'x').substr(0, 40000), true, false, 1};
                                },
                                {"RETR /big", "REST 1", "REST 0", "REST 40000", "RETR /big"},
                                100000},
                      RetryCase{"UploadRestartsAtTheServersSize",
                                true,
                                [](FakeFtpSite& S) { S.HangupDuringStore("STOR /up", 40000); },
                                {"STOR /up", "REST 40000", "STOR /up"}},
                      RetryCase{"UploadAppendsWhereRestartIsRefused",
                                true,
                                [](FakeFtpSite& S) {
                                    S.HangupDuringStore("STOR /up", 40000);
                                    S.On("REST 40000", "502 REST not implemented for uploads.");
                                },
                                {"STOR /up", "REST 40000", "APPE /up"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Failures of one item leave the others going ----

TEST_F(TransferQueueTest, EachBadItemFailsWithItsReasonAndTheOthersArrive) {
    Site.Restarts = true;
    Site.AddFile("/ok", "fine");
    Site.AddFile("/drops", Pattern(5000, 'd'));
    // The 0 makes the break repeat, so the retries run out. The retry cases above leave this
    // argument out, and there the second attempt gets through.
    Site.HangupAfter("RETR /drops", "part", 0); // every attempt
    WriteLocal(Local / "gone", "soon gone");
    MakeQueue(Settings(1));
    const auto missing = Queue->AddDownloads({{"/missing", Local / "missing"}}, {}, {})[0];
    const auto drops = Queue->AddDownloads({{"/drops", Local / "drops"}}, {}, {})[0];
    const auto gone = Queue->AddUploads({{Local / "gone", "/gone"}}, {}, {})[0];
    const auto ok = Queue->AddDownloads({{"/ok", Local / "ok"}}, {}, {})[0];
    // Removed after it was queued and before the start: the upload is accepted, and the error
    // appears only when its turn comes.
    fs::remove(Local / "gone");
    RunToEnd();

    const auto m = Queue->Item(missing);
    EXPECT_EQ(m->State, TQueueState::qsFailed);
    EXPECT_EQ(m->Reason, "550 Failed to open file.");
    // A 5xx reply would be the same the next time, so the item fails at once, unlike the dropped
    // connection below with its three attempts.
    EXPECT_EQ(m->Attempts, 1) << "a permanent refusal is not tried again";
    const auto d = Queue->Item(drops);
    EXPECT_EQ(d->State, TQueueState::qsFailed);
    EXPECT_EQ(d->Attempts, 3) << "two retries after the first failure";
    EXPECT_FALSE(d->Reason.empty());
    const auto g = Queue->Item(gone);
    EXPECT_EQ(g->State, TQueueState::qsFailed);
    EXPECT_NE(g->Reason.find(Local / "gone"), std::string::npos) << g->Reason;
    EXPECT_EQ(StateOf(ok), TQueueState::qsDone);
    EXPECT_EQ(ReadLocal(Local / "ok"), "fine");
    // A refused download must not leave even an empty file behind.
    EXPECT_FALSE(fs::exists(Local / "missing"));
    EXPECT_FALSE(fs::exists(Local / "drops")) << "nothing partial under the final name";
    EXPECT_EQ(Queue->Totals().Failed, 3);
}

TEST_F(TransferQueueTest, HostileNamesInAFolderFailWithoutLeavingTheTarget) {
    Site.AddFolder("/pub");
    Site.AddFile("/pub/good.txt", "good");
    // The file does exist on the site, so its failure comes from the control character in the name
    // and not from a missing file.
    Site.AddFile("/pub/bell\x07name", "bell");
    // Sent in place of a generated listing, which lets the test offer names that lead out of the
    // folder.
    Site.RawListings["/pub"] = {
        "-rw-r--r--   1 owner    group           4 Jan  5  2024 good.txt",
        "-rw-r--r--   1 owner    group           4 Jan  5  2024 bell\x07name",
        "-rw-r--r--   1 owner    group           4 Jan  5  2024 ../escape",
        "-rw-r--r--   1 owner    group           4 Jan  5  2024 ..",
    };
    MakeQueue(Settings(1));
    const auto folder = Queue->AddDownloads({{"/pub", Local / "pub"}}, {}, {true})[0];
    RunToEnd();
    EXPECT_FALSE(Queue->Item(folder)) << "the folder gives way to its files";
    const auto items = Queue->Snapshot();
    std::map<std::string, TQueueItemInfo> byRemote;
    for (const auto& item : items)
        byRemote[item.RemotePath] = item;
    // Three items from four lines: good.txt, the bell name and ../escape. The entry \"..\" makes
    // no item, and the folder's own item has gone.
    ASSERT_EQ(byRemote.size(), 3u) << ::testing::PrintToString(Observer.AllLines());
    EXPECT_EQ(byRemote["/pub/good.txt"].State, TQueueState::qsDone);
    EXPECT_EQ(byRemote["/pub/bell\x07name"].State, TQueueState::qsFailed);
    EXPECT_FALSE(byRemote["/pub/bell\x07name"].Reason.empty());
    EXPECT_EQ(byRemote["/pub/../escape"].State, TQueueState::qsFailed);
    // The target is Local / "pub", so an escape would have landed directly in Local. The tree is
    // listed from there and would show it.
    EXPECT_EQ(LocalTree(Local.Path()), (std::vector<std::string>{"pub/", "pub/good.txt"}));
    // The three entries made of the folder are told; the folder itself too, unless it was gone
    // before the queue's notifier came to it (then it is told only as removed).
    std::vector<std::uint64_t> added = Observer.Added;
    // std::erase returns how many ids it removed, so this takes the folder out of the list and
    // also tells whether it was announced exactly once.
    const bool folderTold = std::erase(added, folder) == 1;
    EXPECT_EQ(added.size(), 3u);
    EXPECT_TRUE(folderTold ||
                std::count(Observer.Removed.begin(), Observer.Removed.end(), folder) == 1);
}

// Links already in the target folder are never followed: on the way to a file, dangling, or in
// place of the folder itself. Each item below one fails, naming it; the others arrive.
TEST_F(TransferQueueTest, LinksInTheTargetFailTheirItemsAndNothingLandsOutside) {
    Site.AddFolder("/pub");
    Site.AddFile("/pub/a.txt", "alpha");
    Site.AddFolder("/pub/linkdir");
    Site.AddFile("/pub/linkdir/inner.txt", "inner");
    Site.AddFolder("/pub/gone");
    Site.AddFile("/pub/gone/g.txt", "gone");
    Site.AddFolder("/top");
    Site.AddFile("/top/x.txt", "x");
    Site.AddFile("/single.txt", "single");
    fs::create_directories(Local / "outside");
    fs::create_directories(Local / "dl/pub");
    // Four kinds of link: one to an existing folder on the way to a file, one that dangles, one in
    // place of the target folder itself, and one in place of a single file. Each points into
    // outside, so following any of them would leave a trace there or fail with another reason.
    fs::create_symlink(Local / "outside", Local / "dl/pub/linkdir");
    fs::create_symlink(Local / "outside/nowhere", Local / "dl/pub/gone");
    fs::create_symlink(Local / "outside", Local / "dl/top");
    fs::create_symlink(Local / "outside/single.txt", Local / "dl/single.txt");
    TTransferQueue::TSettings settings = Settings(2);
    // With Overwrite an existing target is no reason to skip or to ask, so what stops these items
    // is the link itself.
    settings.DownloadExists = TExistingAction::Overwrite;
    MakeQueue(std::move(settings));
    Queue->AddDownloads({{"/pub", Local / "dl/pub"}, {"/top", Local / "dl/top"}}, {}, {true, true});
    const auto single = Queue->AddDownloads({{"/single.txt", Local / "dl/single.txt"}}, {}, {})[0];
    RunToEnd();

    EXPECT_TRUE(fs::is_empty(Local / "outside"));
    EXPECT_EQ(ReadLocal(Local / "dl/pub/a.txt"), "alpha");
    std::map<std::string, TQueueItemInfo> byRemote;
    for (const auto& item : Queue->Snapshot())
        byRemote[item.RemotePath] = item;
    // The reason has to name the link and not the file below it: for inner.txt that is
    // dl/pub/linkdir. The quoted text is compared in full, so a change of the queue's wording has
    // to be made here as well.
    const auto failedFor = [&](const std::string& Remote, const std::string& Link) {
        const TQueueItemInfo& item = byRemote[Remote];
        EXPECT_EQ(item.State, TQueueState::qsFailed) << Remote;
        EXPECT_EQ(item.Reason, "\"" + Link + "\" is a symbolic link (not followed)") << Remote;
        EXPECT_EQ(item.Attempts, 1) << Remote << ": the link would be there again";
    };
    failedFor("/pub/linkdir/inner.txt", Local / "dl/pub/linkdir");
    failedFor("/pub/gone/g.txt", Local / "dl/pub/gone");
    // Here the link stands for the whole target folder, so the folder's own item fails and is
    // looked up under /top, not under /top/x.txt.
    failedFor("/top", Local / "dl/top");
    EXPECT_EQ(StateOf(single), TQueueState::qsFailed);
    // Overwrite must not replace the link with a file either; it is still there as it was.
    EXPECT_TRUE(fs::is_symlink(Local / "dl/single.txt"));
    EXPECT_EQ(byRemote["/pub/a.txt"].State, TQueueState::qsDone);
}

TEST_F(TransferQueueTest, FoldersExpandBothWaysIntoTheirFiles) {
    Site.AddFolder("/src");
    Site.AddFolder("/src/sub");
    Site.AddFile("/src/a", "alpha");
    Site.AddFile("/src/sub/b", "beta");
    // An empty folder yields no file that would create it on the way, so it shows whether the
    // folder itself is made. The local folder hollow does the same for uploads.
    Site.AddFolder("/src/empty");
    WriteLocal(Local / "up/x", "ex");
    WriteLocal(Local / "up/deep/y", "why");
    fs::create_directories(Local / "up/hollow");
    MakeQueue(Settings(2));
    Queue->AddDownloads({{"/src", Local / "down"}}, {}, {true});
    Queue->AddUploads({{Local / "up", "/up"}}, {}, {true});
    RunToEnd();
    EXPECT_EQ(LocalTree(Local / "down"),
              (std::vector<std::string>{"a", "empty/", "sub/", "sub/b"}));
    EXPECT_EQ(ReadLocal(Local / "down/sub/b"), "beta");
    EXPECT_EQ(Site.FileData("/up/x"), "ex");
    EXPECT_EQ(Site.FileData("/up/deep/y"), "why");
    EXPECT_TRUE(Site.Has("/up/hollow"));
    const TQueueTotals totals = Queue->Totals();
    // The two folders added are replaced by their files: a and sub/b down, x and deep/y up.
    // Folders is therefore 0, and Bytes is the sum of the four contents, 14.
    EXPECT_EQ(totals.Files, 4);
    EXPECT_EQ(totals.Folders, 0);
    EXPECT_EQ(totals.Succeeded, 4);
    EXPECT_EQ(totals.Bytes, 5 + 4 + 2 + 3);
}

// ---- Pause, resume, cancel ----

TEST_F(TransferQueueTest, PauseKeepsTheBytesAndResumeGoesOnFromThem) {
    const std::string data = Pattern(300000, 'p');
    Site.Restarts = true;
    Site.AddFile("/big", data);
    Site.HeldFile = "/big";
    MakeQueue(Settings(1));
    const auto id = Queue->AddDownloads({{"/big", Local / "big"}}, {}, {})[0];
    Queue->Start();
    // Paused before the first byte, the item would have nothing to keep and the resume would prove
    // nothing.
    ASSERT_TRUE(Observer.WaitFor([&] {
        const auto item = Queue->Item(id);
        return item && item->Done > 0;
    }));
    Queue->Pause(id);
    // Pause only asks; the worker still has to stop. The part file is measured once the state says
    // that this has happened.
    ASSERT_TRUE(WaitForState(id, TQueueState::qsPaused));
    const std::int64_t kept = PartFileSize(Local / "big");
    ASSERT_GT(kept, 0);
    EXPECT_EQ(Queue->Item(id)->Done, kept);
    EXPECT_FALSE(fs::exists(Local / "big"));

    // Released before the resume, so that the second RETR is not held like the first.
    Site.Release();
    Queue->Resume(id);
    ASSERT_TRUE(WaitForState(id, TQueueState::qsDone));
    EXPECT_TRUE(ReadLocal(Local / "big") == data) << "the download differs";
    EXPECT_EQ(Queue->Item(id)->Attempts, 0) << "a pause is no failure";
    const auto commands = DataCommands();
    // How much arrives before the hold is not fixed, so the expected offset is built from the
    // measured part file.
    EXPECT_EQ(commands, (std::vector<std::string>{"RETR /big", "REST 1", "REST 0",
                                                  "REST " + std::to_string(kept), "RETR /big"}));
}

TEST_F(TransferQueueTest, CancelStopsTheTransferAndRemovesItsPartFile) {
    Site.Restarts = true;
    Site.AddFile("/big", Pattern(300000, 'c'));
    Site.AddFile("/next", "next");
    Site.HeldFile = "/big";
    MakeQueue(Settings(1));
    const auto ids = Queue->AddDownloads(Downloads({"big", "next"}), {}, {});
    Queue->Start();
    ASSERT_TRUE(Observer.WaitFor([&] {
        const auto item = Queue->Item(ids[0]);
        return item && item->Done > 0;
    }));
    Queue->Cancel(ids[0]);
    // Waits for the queue to finish and not for a state, because a cancelled item leaves the queue
    // and has no state to wait for.
    ASSERT_TRUE(Observer.WaitFor([&] { return Observer.FinishedCount > 0; }));
    EXPECT_FALSE(Queue->Item(ids[0]));
    EXPECT_EQ(std::count(Observer.Removed.begin(), Observer.Removed.end(), ids[0]), 1);
    // Neither big nor a part file of it remains, while next has arrived after the cancel.
    EXPECT_EQ(LocalTree(Local.Path()), std::vector<std::string>{"next"});
}

TEST_F(TransferQueueTest, DestroyingTheQueueWhileATransferRunsKeepsItsPartFile) {
    Site.Restarts = true;
    Site.AddFile("/big", Pattern(300000, 'q'));
    Site.HeldFile = "/big";
    MakeQueue(Settings(1));
    const auto id = Queue->AddDownloads({{"/big", Local / "big"}}, {}, {})[0];
    Queue->Start();
    ASSERT_TRUE(Observer.WaitFor([&] {
        const auto item = Queue->Item(id);
        return item && item->Done > 0;
    }));
    // The site still holds /big and is not released in this test, so the destructor has to break
    // the transfer off; waiting for its end would hang.
    Queue.reset();
    EXPECT_GT(PartFileSize(Local / "big"), 0);
    EXPECT_FALSE(fs::exists(Local / "big"));
}

TEST_F(TransferQueueTest, PauseAllKeepsPartFilesAndARestoredQueueFinishesThem) {
    Site.Restarts = true;
    Site.AddFile("/big", Pattern(300000, 'q'));
    Site.HeldFile = "/big";
    MakeQueue(Settings(1));
    const auto id = Queue->AddDownloads({{"/big", Local / "big"}}, {}, {})[0];
    Queue->Start();
    ASSERT_TRUE(Observer.WaitFor([&] {
        const auto item = Queue->Item(id);
        return item && item->Done > 0;
    }));
    std::string problem;
    Queue->PauseAll();
    // Saved only after the worker has stopped, so the store and the part file describe the same
    // settled item.
    ASSERT_TRUE(WaitForState(id, TQueueState::qsPaused));
    ASSERT_TRUE(Queue->Save(Local / "queue.txt", "Demo", problem)) << problem;
    Queue.reset();
    EXPECT_GT(PartFileSize(Local / "big"), 0);

    // The next run finds it paused and finishes it from the part file.
    Site.Release();
    MakeQueue(Settings(1));
    const auto loaded = Queue->Load(Local / "queue.txt");
    EXPECT_EQ(loaded.SiteName, "Demo");
    EXPECT_EQ(loaded.Restored, 1u);
    const auto items = Queue->Items(TQueueState::qsPaused);
    ASSERT_EQ(items.size(), 1u);
    // The restored item has to agree with what is on disk, since the resume continues from there.
    EXPECT_EQ(items[0].Done, PartFileSize(Local / "big"));
    Queue->Resume(items[0].Id);
    RunToEnd();
    EXPECT_TRUE(ReadLocal(Local / "big") == Pattern(300000, 'q')) << "the download differs";
}

// ---- The store ----

TEST_F(TransferQueueTest, StoreKeepsWhatIsLeftToDoAndRestoresItPaused) {
    Site.AddFile("/done", "done");
    MakeQueue(Settings(1));
    Queue->AddDownloads({{"/done", Local / "done"}}, {}, {});
    RunToEnd();
    // A tab, a line break and a backslash are what the store itself uses to separate fields, end
    // lines and escape, so this path comes back whole only if Save and Load escape it alike.
    const std::string odd = Local / "tab\there\nand \\ back";
    // The sizes list is shorter than the items: 1234 belongs to the first and the folder has none.
    // The last list marks the second item as a folder.
    Queue->AddDownloads({{"/remote/file", Local / "file"}, {"/remote/dir", Local / "dir"}}, {1234},
                        {false, true});
    Queue->AddUploads({{odd, "/up/odd name"}}, {7}, {});
    std::string problem;
    // The folder named store does not exist yet, so Save has to create it.
    ASSERT_TRUE(Queue->Save(Local / "store/queue", "My site", problem)) << problem;

    TTransferQueue restored(Settings(1), nullptr);
    const auto loaded = restored.Load(Local / "store/queue");
    EXPECT_EQ(loaded.SiteName, "My site");
    EXPECT_TRUE(loaded.Dropped.empty()) << ::testing::PrintToString(loaded.Dropped);
    // Four items were added, but the finished download is not stored, which leaves three. They
    // come back in the order in which they were added.
    EXPECT_EQ(loaded.Restored, 3u);
    const auto items = restored.Snapshot();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].RemotePath, "/remote/file");
    EXPECT_EQ(items[0].LocalPath, Local / "file");
    EXPECT_EQ(items[0].Size, 1234);
    EXPECT_FALSE(items[0].Folder);
    EXPECT_TRUE(items[1].Folder);
    EXPECT_EQ(items[1].Direction, TQueueDirection::qdDownload);
    EXPECT_EQ(items[2].Direction, TQueueDirection::qdUpload);
    EXPECT_EQ(items[2].LocalPath, odd);
    EXPECT_EQ(items[2].RemotePath, "/up/odd name");
    for (const auto& item : items)
        EXPECT_EQ(item.State, TQueueState::qsPaused);
    // The mode has to be exactly 0600, so other users of the machine cannot read the stored paths.
    EXPECT_EQ(fs::status(Local / "store/queue").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

struct StoreCase {
    const char* Name;
    std::string Text;
    std::size_t Restored;
    std::vector<std::string> Dropped; // parts of the lines expected, in order
};
void PrintTo(const StoreCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class TransferQueueStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(TransferQueueStore, ReportsAndDropsWhatMakesNoSense) {
    const StoreCase& c = GetParam();
    TempFolder folder;
    WriteLocal(folder / "queue", c.Text);
    // No factory and no observer: the queue only loads here and is not started, so it needs no
    // site.
    TTransferQueue queue({}, nullptr);
    const auto loaded = queue.Load(folder / "queue");
    EXPECT_EQ(loaded.Restored, c.Restored);
    EXPECT_EQ(queue.Snapshot().size(), c.Restored);
    // An ASSERT, because the loop below indexes Dropped with the positions of the expected list.
    ASSERT_EQ(loaded.Dropped.size(), c.Dropped.size()) << ::testing::PrintToString(loaded.Dropped);
    for (std::size_t i = 0; i < c.Dropped.size(); ++i)
        EXPECT_NE(loaded.Dropped[i].find(c.Dropped[i]), std::string::npos) << loaded.Dropped[i];
}

// One complete entry: direction, two flags, size, an absolute local path and the remote path,
// parted by tabs and ended by a line break.
const std::string Good = "d\t-\t-\t5\t/home/u/a\t/a\n";

INSTANTIATE_TEST_SUITE_P(
    TransferQueue, TransferQueueStore,
    ::testing::Values(
        StoreCase{"Empty", "", 0, {}},
        StoreCase{"OtherVersion", "quillon-queue\t7\nsite\tX\n" + Good, 0, {"another version (7)"}},
        StoreCase{"NoQueueAtAll", "[Sites]\nname=\"x\"\n", 0, {"is no transfer queue"}},
        StoreCase{"BrokenLine",
                  "quillon-queue\t1\n" + Good + "d\t-\t5\t/x\n" + Good,
                  2,
                  {"Line 3: a broken entry"}},
        StoreCase{"UnknownDirection",
                  "quillon-queue\t1\nx\t-\t-\t5\t/home/u/a\t/a\n",
                  0,
                  {"Line 2: a broken entry"}},
        StoreCase{
            "BadSize", "quillon-queue\t1\nd\t-\t-\tmany\t/home/u/a\t/a\n", 0, {"a broken size"}},
        StoreCase{"RelativeLocalPath",
                  "quillon-queue\t1\nd\t-\t-\t5\thome/a\t/a\n" + Good,
                  1,
                  {"make no transfer"}},
        StoreCase{"EmptyRemotePath",
                  "quillon-queue\t1\nu\t-\t-\t5\t/home/a\t\n",
                  0,
                  {"make no transfer"}},
        StoreCase{
            "BrokenEscape", "quillon-queue\t1\nd\t-\t-\t5\t/home/\\q\t/a\n", 0, {"a broken path"}},
        StoreCase{"Binary",
                  std::string("quillon-queue\t1\n\x01\x02\xff\t\t\t\t\t\n\0\0", 27),
                  0,
                  {"a broken entry", "a broken entry"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A store that cannot be read in full: what can be read comes back, and its bytes are kept
// unchanged beside it, so that the queue written at the next save replaces nothing.
struct UnreadableCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Restored; // remote paths
    std::string Told;                  // part of the first line left out
};
void PrintTo(const UnreadableCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Three entries any full read gives back as /a, /up/b and /c, in this order. The size -1 in the
// last is valid and must not count as broken.
const std::string Three = "d\t-\t-\t5\t/home/u/a\t/a\n"
                          "u\t-\ts\t7\t/home/u/b\t/up/b\n"
                          "d\tf\t-\t-1\t/home/u/c\t/c\n";

class UnreadableStore : public ::testing::TestWithParam<UnreadableCase> {
  protected:
    std::vector<std::string> remotes(const TTransferQueue& Queue) const {
        std::vector<std::string> out;
        for (const auto& item : Queue.Snapshot())
            out.push_back(item.RemotePath);
        return out;
    }
    TempFolder Folder;
    // Built from Folder, so it has to be declared after it.
    const std::string Path = Folder / "queue";
};

TEST_P(UnreadableStore, IsMovedAsideUnchangedWhenLoadedAndWhatCanBeReadComesBack) {
    const UnreadableCase& c = GetParam();
    WriteLocal(Path, c.Text);
    TTransferQueue queue({}, nullptr);
    const auto loaded = queue.Load(Path);
    EXPECT_EQ(remotes(queue), c.Restored);
    EXPECT_EQ(loaded.Restored, c.Restored.size());
    ASSERT_FALSE(loaded.Dropped.empty());
    EXPECT_NE(loaded.Dropped[0].find(c.Told), std::string::npos) << loaded.Dropped[0];
    // Problem stays empty although lines were left out: those are told in Dropped, and moving the
    // file aside succeeded.
    EXPECT_EQ(loaded.Problem, "");
    // Only the start of the name is compared, because the rest differs from run to run.
    ASSERT_EQ(loaded.KeptAs.rfind(Path + ".unreadable-", 0), 0u) << loaded.KeptAs;
    EXPECT_EQ(ReadLocal(loaded.KeptAs), c.Text);
    // Moved and not copied: the old path is free for the next save.
    EXPECT_FALSE(fs::exists(Path));

    std::string problem;
    ASSERT_TRUE(queue.Save(Path, "Site", problem)) << problem;
    EXPECT_EQ(ReadLocal(loaded.KeptAs), c.Text) << "the save leaves the kept bytes alone";
    TTransferQueue next({}, nullptr);
    const auto again = next.Load(Path);
    EXPECT_EQ(remotes(next), c.Restored);
    // The store just saved is whole, so a second load has nothing to report and nothing to move
    // aside.
    EXPECT_TRUE(again.Dropped.empty()) << "told once: " << ::testing::PrintToString(again.Dropped);
    EXPECT_EQ(again.KeptAs, "");
}

// A queue saved where such a store stands without having read it (another site's queue carried
// over, a file written meanwhile).
TEST_P(UnreadableStore, IsMovedAsideUnchangedBeforeASaveWritesOverIt) {
    const UnreadableCase& c = GetParam();
    WriteLocal(Path, c.Text);
    TTransferQueue queue({}, nullptr);
    queue.AddDownloads({{"/new", Folder / "new"}}, {}, {});
    queue.PauseAll();
    std::string problem, kept;
    // Save has to look at the file it is about to replace, since this queue did not load it. The
    // last argument receives the name under which the old bytes were kept.
    ASSERT_TRUE(queue.Save(Path, "Site", problem, &kept)) << problem;
    ASSERT_EQ(kept.rfind(Path + ".unreadable-", 0), 0u) << kept;
    EXPECT_EQ(ReadLocal(kept), c.Text);
    TTransferQueue next({}, nullptr);
    next.Load(Path);
    // Only the new item is in the store. Readable entries of the old file are not merged in; they
    // remain in the kept copy.
    EXPECT_EQ(remotes(next), std::vector<std::string>{"/new"});
}

INSTANTIATE_TEST_SUITE_P(
    TransferQueue, UnreadableStore,
    ::testing::Values(
        UnreadableCase{"Junk",
                       std::string("\x7f"
                                   "ELF\x02\x01\0\0junk\n[Sites]\n",
                                   17),
                       {},
                       "is no transfer queue"},
        UnreadableCase{"NewerVersion",
                       "quillon-queue\t2\nsite\tX\n" + Three + "d\t-\t-\t5\t/home/u/d\t/d\tnew\n",
                       {},
                       "another version (2)"},
        UnreadableCase{"PartlyDamaged",
                       "quillon-queue\t1\nsite\tX\nd\t-\t-\t5\t/home/u/a\t/a\n\x01\xfe\xff\n"
                       "u\t-\ts\t7\t/home/u/b\t/up/b\nd\t-\t5\n"
                       "d\tf\t-\t-1\t/home/u/c\t/c\n",
                       {"/a", "/up/b", "/c"},
                       "Line 4: a broken entry"},
        // Save ends every line: the last entry of a store cut short may name only the start of
        // its path, and a transfer to it would write the wrong file.
        UnreadableCase{"CutShort",
                       "quillon-queue\t1\nsite\tX\n" + Three + "d\t-\t-\t5\t/home/u/dat\t/data/fi",
                       {"/a", "/up/b", "/c"},
                       "Line 6: an entry cut short"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(UnreadableStores, TwoInTheSameSecondAreBothKept) {
    TempFolder folder;
    const std::string path = folder / "queue";
    // A set, so that two loads which used the same name would leave one entry and fail the count
    // below.
    std::set<std::string> kept;
    for (const char* text : {"first junk\n", "second junk\n"}) {
        WriteLocal(path, text);
        TTransferQueue queue({}, nullptr);
        kept.insert(queue.Load(path).KeptAs);
    }
    ASSERT_EQ(kept.size(), 2u);
    // The set sorts by name, so this also expects the name given first to sort before the second.
    EXPECT_EQ(ReadLocal(*kept.begin()) + ReadLocal(*kept.rbegin()), "first junk\nsecond junk\n");
}

} // namespace

// A target that exists, by direction and action: what reaches the target, what is counted, what
// the log says. The server's file is 300 bytes of 'S' with time T; the local one is written with
// a size and time of its own.
TEST_F(TransferQueueTest, TargetsThatExistGetWhatTheActionSays) {
    constexpr std::int64_t T = 1704412800; // the site's time of every file
    struct Row {
        const char* Name;
        bool Download;
        TExistingAction Action;
        // Applies to downloads, where a true prefix is needed for Resume. For uploads the file is
        // this many 'L' bytes, so the two sides can be told apart.
        std::size_t LocalSize; // of a prefix of the server's file
        std::int64_t LocalTime;
        // The outcome: the state, which count goes up, the target's content afterwards
        // ("server", "local", or a name beside it that gets the server's bytes).
        TQueueState State;
        const char* Counted; // "overwritten", "resumed", "renamed", "skipped"
        const char* Result;
        const char* Logged;
    };
    // Each row is built so that one property decides. The two Newer rows have equal sizes of 300
    // and times an hour apart; the Size rows have equal times and compare 300 with 300, which
    // skips, and 50 with 300, which overwrites. Resume starts with 120 matching bytes and fetches
    // the other 180.
    const Row rows[] = {
        {"download, skip", true, TExistingAction::Skip, 50, T, TQueueState::qsSkipped, "skipped",
         "local", "Skipped f.bin: it exists here"},
        {"download, overwrite", true, TExistingAction::Overwrite, 50, T, TQueueState::qsDone,
         "overwritten", "server", "Overwriting f.bin: it exists here"},
        {"download, newer: the server's is newer", true, TExistingAction::Newer, 300, T - 3600,
         TQueueState::qsDone, "overwritten", "server", "the remote copy is newer"},
        {"download, newer: the local one is newer", true, TExistingAction::Newer, 300, T + 3600,
         TQueueState::qsSkipped, "skipped", "local", "the local copy is newer"},
        {"download, size: the same", true, TExistingAction::Size, 300, T, TQueueState::qsSkipped,
         "skipped", "local", "both copies have 300 bytes"},
        {"download, resume", true, TExistingAction::Resume, 120, T, TQueueState::qsDone, "resumed",
         "server", "Resuming f.bin at byte 120"},
        {"download, rename", true, TExistingAction::Rename, 50, T, TQueueState::qsDone, "renamed",
         "f (1).bin", "Saving f.bin as f (1).bin"},
        {"upload, skip", false, TExistingAction::Skip, 50, T, TQueueState::qsSkipped, "skipped",
         "server", "Skipped f.bin: it exists on the server"},
        {"upload, size: they differ", false, TExistingAction::Size, 50, T, TQueueState::qsDone,
         "overwritten", "local", "the sizes differ"},
        {"upload, rename", false, TExistingAction::Rename, 50, T, TQueueState::qsDone, "renamed",
         "f (1).bin", "Uploading f.bin as f (1).bin"},
    };
    const std::string server(300, 'S');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // The upload that renames creates this file. Left in place, it would make the next free
        // name f (2).bin.
        Site.Nodes.erase("/f (1).bin");
        Site.AddFile("/f.bin", server);
        Site.Features = {"EPSV", "SIZE", "MDTM", "MFMT"};
        Site.Restarts = true;
        std::filesystem::remove_all(Local.Path());
        std::filesystem::create_directories(Local.Path());
        // The local file: the server's first bytes (a part to resume) with the row's time.
        const std::string local =
            row.Download ? server.substr(0, row.LocalSize) : std::string(row.LocalSize, 'L');
        WriteLocal(Local / "f.bin", local);
        // Set after the file is written, because writing gives it the current time.
        ASSERT_TRUE(SetLocalModifiedTime(Local / "f.bin", row.LocalTime));
        // The observer serves all rows, so a line of an earlier row could otherwise satisfy this
        // row's check. No queue exists at this point that could add to the list.
        Observer.Lines.clear();

        auto settings = Settings();
        (row.Download ? settings.DownloadExists : settings.UploadExists) = row.Action;
        MakeQueue(settings);
        const std::uint64_t id =
            row.Download ? Queue->AddDownloads({{"/f.bin", Local / "f.bin"}}, {300}, {})[0]
                         : Queue->AddUploads({{Local / "f.bin", "/f.bin"}}, {}, {})[0];
        RunToEnd();
        EXPECT_EQ(StateOf(id), row.State);
        const TQueueTotals totals = Queue->Totals();
        // All four counters are checked in each row: the one the row names has to be 1 and the
        // others 0, so an item counted twice under different names fails.
        const std::map<std::string, std::int64_t> counts{{"overwritten", totals.Overwritten},
                                                         {"resumed", totals.Resumed},
                                                         {"renamed", totals.Renamed},
                                                         {"skipped", totals.Skipped}};
        for (const auto& [name, count] : counts)
            EXPECT_EQ(count, name == row.Counted ? 1 : 0) << name;
        const std::string result = row.Result;
        if (row.Download) {
            const std::string expected = result == "local" ? local : server;
            // The words server and local mean that f.bin itself is checked; any other result is
            // the name of a new file beside it.
            const std::string where =
                result == "server" || result == "local" ? Local / "f.bin" : Local / row.Result;
            EXPECT_TRUE(ReadLocal(where) == expected) << where;
            if (result != "server" && result != "local") {
                EXPECT_TRUE(ReadLocal(Local / "f.bin") == local) << "the old one stays";
            }
        } else {
            const std::string where =
                result == "server" || result == "local" ? "/f.bin" : "/" + result;
            // For an upload the sides change places: a renamed one puts the local bytes under the
            // new name, and /f.bin keeps the server's.
            EXPECT_TRUE(Site.Nodes[where].Data == (result == "server" ? server : local)) << where;
            if (result != "server" && result != "local") {
                EXPECT_TRUE(Site.Nodes["/f.bin"].Data == server) << "the old one stays";
            }
        }
        EXPECT_FALSE(Observer.LinesWith(row.Logged).empty())
            << ::testing::PrintToString(Observer.AllLines());
        // The queue ends before the next row rewrites the site's files and empties the local
        // folder under it.
        Queue.reset();
    }
}

// Ask: the question reaches AskExisting with both sides and a free name; an answer for the rest
// of the queue is not asked again; an item paused while its question waits ends paused.
TEST_F(TransferQueueTest, AskingTheUserOnceForTheRestOfTheQueue) {
    Site.Features = {"EPSV", "SIZE", "MDTM"};
    Site.Restarts = true; // SIZE
    for (const char* name : {"a", "b", "c"}) {
        Site.AddFile(std::string("/") + name, std::string(10, 'S'));
        WriteLocal(Local / name, "old");
    }
    // Takes the first free name, so the proposal has to go on to a (2).
    WriteLocal(Local / "a (1)", "taken");
    std::vector<std::string> asked;
    std::string proposed;
    auto settings = Settings();
    settings.DownloadExists = TExistingAction::Ask;
    // Called by the queue during the run. The test reads asked and proposed only after RunToEnd
    // has seen the queue finish.
    settings.AskExisting = [&](const TExistingTarget& Target, const std::string& Proposed,
                               const std::function<bool()>&) {
        asked.push_back(Target.Name);
        proposed = Proposed;
        EXPECT_EQ(Target.Source.Size, 10);
        EXPECT_EQ(Target.Target.Size, 3);
        EXPECT_TRUE(Target.Source.HasTime()) << "MDTM asked for the question";
        // The scope makes this answer hold for b and c too, so they are overwritten without a
        // question and asked contains only a.
        return TExistingAnswer{TExistingAction::Overwrite, {}, TExistingAnswer::TScope::Queue};
    };
    MakeQueue(settings);
    Queue->AddDownloads({{"/a", Local / "a"}, {"/b", Local / "b"}, {"/c", Local / "c"}}, {}, {});
    RunToEnd();
    EXPECT_EQ(asked, std::vector<std::string>{"a"});
    EXPECT_EQ(proposed, "a (2)");
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadLocal(Local / name), std::string(10, 'S')) << name;
    EXPECT_EQ(Queue->Totals().Overwritten, 3);

    // With the queue run dry, the answer is forgotten: the next file is asked about again.
    WriteLocal(Local / "b", "old");
    Queue->AddDownloads({{"/b", Local / "b"}}, {}, {});
    RunToEnd();
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));
}

TEST_F(TransferQueueTest, AnItemPausedWhileItsQuestionWaitsEndsPaused) {
    Site.AddFile("/a", "server");
    WriteLocal(Local / "a", "old");
    // Atomic because the callback sets it on a thread of the queue while the test's own thread
    // polls it.
    std::atomic<bool> asking{false};
    auto settings = Settings();
    settings.DownloadExists = TExistingAction::Ask;
    settings.AskExisting = [&](const TExistingTarget&, const std::string&,
                               const std::function<bool()>& Abandoned) {
        asking = true;
        // This loop has no limit of its own: Pause has to make Abandoned return true, or the
        // callback would not come back.
        while (!Abandoned())
            std::this_thread::sleep_for(5ms);
        // The empty answer must not count as a decision about the file: the item ends paused and
        // the local copy keeps its old content.
        return TExistingAnswer{};
    };
    MakeQueue(settings);
    const std::uint64_t id = Queue->AddDownloads({{"/a", Local / "a"}}, {}, {})[0];
    Queue->Start();
    // Polled because the callback does not signal the observer, so WaitFor might not look again.
    // 4000 polls of 5 ms give the same 20 seconds as its limit.
    for (int i = 0; i < 4000 && !asking; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(asking);
    Queue->Pause(id);
    ASSERT_TRUE(WaitForState(id, TQueueState::qsPaused));
    EXPECT_EQ(ReadLocal(Local / "a"), "old");
}
