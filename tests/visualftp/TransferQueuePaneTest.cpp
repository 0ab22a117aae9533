// The queue pane, its tabs' models and the bridge, with a queue of their own: a real queue
// against the fake site, or changes fed to the bridge as the queue's workers would. The models
// keep what they paint, the totals come with the changes, the Reason column names the failure's
// kind.

#include "session/SessionTestSupport.h"
#include "visualftp/TransferQueueView.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {

// The Id goes into both paths, so a painted row can be traced to its item: Id 7 gives
// "/home/me/dl/file7" and "/pub/file7". What isn't set here keeps the default of TQueueItemInfo.
TQueueItemInfo Row(std::uint64_t Id, TQueueState State = TQueueState::qsQueued,
                   std::int64_t Size = 100) {
    TQueueItemInfo item;
    item.Id = Id;
    item.LocalPath = "/home/me/dl/file" + std::to_string(Id);
    item.RemotePath = "/pub/file" + std::to_string(Id);
    item.Size = Size;
    item.State = State;
    return item;
}

// Reads the display role, the text a view would paint in that cell.
std::string Text(const TQueueModel* Model, int Row, int Column) {
    return Model->index(Row, Column).data().toString().toStdString();
}

// Ids from the top row down, so comparing the result checks the order as well as the content.
std::vector<std::uint64_t> Ids(const TQueueModel* Model) {
    std::vector<std::uint64_t> ids;
    for (int row = 0; row < Model->rowCount(); ++row)
        ids.push_back(Model->IdAt(row));
    return ids;
}

// A pane over a queue that has no connection (its items only collect), each tab's model checked
// by QAbstractItemModelTester through every change. Changes are fed to the bridge as the queue's
// workers feed it.
class QueuePaneTest : public ::testing::Test {
  protected:
    // The testers are attached before the first change, so they see each insertion, move and
    // removal. Fatal ends the run at the first broken model rule, at the change that caused it.
    QueuePaneTest() {
        for (TQueueTab tab : {TQueueTab::qtQueued, TQueueTab::qtFailed, TQueueTab::qtSuccessful})
            Testers.push_back(std::make_unique<QAbstractItemModelTester>(
                Pane.Model(tab), QAbstractItemModelTester::FailureReportingMode::Fatal));
        Pane.SetQueue(&Queue);
    }
    // Feeds items and returns after their delivery. Items the pane has not seen yet may come this
    // way too: the tests use it for new rows as well as for changed ones.
    void Tell(std::vector<TQueueItemInfo> Items) {
        Bridge.ItemsChanged(std::move(Items));
        Deliver();
    }
    // Waits for the delivery of what was told.
    void Deliver() {
        // The spy is made after the telling, which works because the bridge delivers later, from
        // the event loop that wait() runs. The ASSERT leaves only this helper; the calling test
        // goes on to its own checks.
        QSignalSpy spy(&Bridge, &TQueueBridge::Delivered);
        ASSERT_TRUE(spy.wait(5000));
    }
    const TQueueModel* Model(TQueueTab Tab) const { return Pane.Model(Tab); }

    // The order of these members matters. The bridge comes first because the pane and the queue
    // take its address, and so it is destroyed after both. The testers come last and go first,
    // while the models they watch still exist.
    TQueueBridge Bridge;
    TQueuePane Pane{&Bridge};
    TTransferQueue Queue{{}, &Bridge};
    std::vector<std::unique_ptr<QAbstractItemModelTester>> Testers;
};

TEST_F(QueuePaneTest, PaintsTheRowsItKeptWithoutAskingTheQueue) {
    // The queue has none of these items: every figure painted comes from the delivery.
    TQueueItemInfo running = Row(7, TQueueState::qsRunning, 2000);
    // 500 of 2000 bytes give 25 %, and the 1500 left at 250 B/s take 6 seconds, painted as "0:06".
    running.Done = 500;
    running.Speed = 250;
    Tell({running});
    ASSERT_EQ(Model(TQueueTab::qtQueued)->rowCount(), 1);
    // Proves the premise: the queue doesn't know item 7, so the texts below can't have been
    // fetched from it.
    EXPECT_FALSE(Queue.Item(7));
    const TQueueModel* queued = Model(TQueueTab::qtQueued);
    EXPECT_EQ(Text(queued, 0, TQueueModel::colLocal), "/home/me/dl/file7");
    EXPECT_EQ(Text(queued, 0, TQueueModel::colRemote), "/pub/file7");
    EXPECT_EQ(Text(queued, 0, TQueueModel::colProgress), "25 %");
    EXPECT_EQ(Text(queued, 0, TQueueModel::colSpeed), "250 B/s");
    EXPECT_EQ(Text(queued, 0, TQueueModel::colLeft), "0:06");
    EXPECT_EQ(Text(queued, 0, TQueueModel::colState), "Running");
    // grab() really renders the view, so painting too has to manage without the item in the queue.
    EXPECT_FALSE(Pane.View(TQueueTab::qtQueued)->grab().isNull());
    EXPECT_EQ(Pane.Tabs()->tabText(0).toStdString(), "Queued (1)");
}

TEST_F(QueuePaneTest, RowsMoveBetweenTheTabsAndComeBackAtTheirPlace) {
    Tell({Row(1), Row(2), Row(3), Row(4)});
    EXPECT_EQ(Ids(Model(TQueueTab::qtQueued)), (std::vector<std::uint64_t>{1, 2, 3, 4}));

    // One delivery takes items 2 and 3 out of the same tab and puts them into two different ones.
    Tell({Row(2, TQueueState::qsFailed), Row(3, TQueueState::qsDone)});
    EXPECT_EQ(Ids(Model(TQueueTab::qtQueued)), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(Ids(Model(TQueueTab::qtFailed)), std::vector<std::uint64_t>{2});
    EXPECT_EQ(Ids(Model(TQueueTab::qtSuccessful)), std::vector<std::uint64_t>{3});

    // Retried: back between 1 and 4, not at the end.
    Tell({Row(2)});
    EXPECT_EQ(Ids(Model(TQueueTab::qtQueued)), (std::vector<std::uint64_t>{1, 2, 4}));
    EXPECT_EQ(Model(TQueueTab::qtFailed)->rowCount(), 0);
    EXPECT_EQ(Pane.Tabs()->tabText(1).toStdString(), "Failed (0)");
    EXPECT_EQ(Pane.Tabs()->tabText(2).toStdString(), "Successful (1)");

    // Only Ids are given, and the two items sit in different tabs: 1 is still queued, 3 is done.
    // The removal has to find each where it is.
    Bridge.ItemsRemoved({1, 3});
    Deliver();
    EXPECT_EQ(Ids(Model(TQueueTab::qtQueued)), (std::vector<std::uint64_t>{2, 4}));
    EXPECT_EQ(Model(TQueueTab::qtSuccessful)->rowCount(), 0);
}

TEST_F(QueuePaneTest, ManyItemsComingBackAtOnceKeepTheOrderOfIds) {
    std::vector<TQueueItemInfo> all, failed, retried;
    // The even Ids fail and come back together. Each of 2 to 398 belongs between two odd
    // neighbours still in the tab, and 400 at the end, so putting the 200 rows back as one block
    // would give the wrong order.
    for (std::uint64_t id = 1; id <= 400; ++id) {
        all.push_back(Row(id));
        if (id % 2 == 0) {
            failed.push_back(Row(id, TQueueState::qsFailed));
            retried.push_back(Row(id));
        }
    }
    Tell(all);
    Tell(failed);
    // Checks that the 200 odd Ids alone stayed; without this the retry might have had nothing to
    // put back.
    ASSERT_EQ(Model(TQueueTab::qtQueued)->rowCount(), 200);
    Tell(retried);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t id = 1; id <= 400; ++id)
        expected.push_back(id);
    EXPECT_EQ(Ids(Model(TQueueTab::qtQueued)), expected);
}

TEST_F(QueuePaneTest, MovedToTopStaysOnTopWhileOthersComeAndGo) {
    Tell({Row(1), Row(2), Row(3), Row(4)});
    TQueueModel* queued = Pane.Model(TQueueTab::qtQueued);
    queued->MoveToTop({3, 4}); // the first given ends on top
    EXPECT_EQ(Ids(queued), (std::vector<std::uint64_t>{3, 4, 1, 2}));
    // Item 2 leaves and returns in the next delivery together with the new 5. It goes back after
    // 1, by its Id, and not above 3 and 4, which were moved to the top although their Ids are
    // higher.
    Tell({Row(2, TQueueState::qsFailed)});
    Tell({Row(2), Row(5)});
    EXPECT_EQ(Ids(queued), (std::vector<std::uint64_t>{3, 4, 1, 2, 5}));
    // When 3 leaves, 4 keeps its place at the top: each moved item holds its position by itself.
    Tell({Row(3, TQueueState::qsDone)});
    EXPECT_EQ(Ids(queued), (std::vector<std::uint64_t>{4, 1, 2, 5}));
}

TEST_F(QueuePaneTest, TheLatestStateToldWinsAndARemovedItemIsNotShown) {
    // From a worker's thread, as the queue tells: several states of one item before a delivery.
    std::thread worker([this] {
        Bridge.ItemsAdded({Row(1), Row(2)});
        Bridge.ItemsChanged({Row(1, TQueueState::qsRunning)});
        Bridge.ItemsChanged({Row(1, TQueueState::qsDone)});
        Bridge.ItemsChanged({Row(2, TQueueState::qsRunning)});
        Bridge.ItemsRemoved({2});
    });
    // The event loop of this thread has not run since the worker began, so all five calls are
    // waiting when the delivery is made, and a single wait covers them.
    worker.join();
    Deliver();
    EXPECT_EQ(Model(TQueueTab::qtQueued)->rowCount(), 0);
    EXPECT_EQ(Ids(Model(TQueueTab::qtSuccessful)), std::vector<std::uint64_t>{1});
    // Item 1 counts once, in its last state, and the removed item 2 not at all.
    EXPECT_EQ(Pane.Totals().Succeeded, 1);
    EXPECT_EQ(Pane.Totals().Files, 1);
}

TEST_F(QueuePaneTest, TotalsArriveWithEachDeliveryAsTheChangesCome) {
    QSignalSpy totals(&Pane, &TQueuePane::TotalsChanged);
    // A folder has no size of its own, given as -1. The total of 4000 below shows that the -1 must
    // not be added to the bytes.
    TQueueItemInfo folder = Row(3, TQueueState::qsQueued, -1);
    folder.Folder = true;
    Tell({Row(1, TQueueState::qsQueued, 1000), Row(2, TQueueState::qsQueued, 3000), folder});
    // One signal for the delivery, not one for each of its three items.
    ASSERT_EQ(totals.count(), 1);
    TQueueTotals t = totals.last().at(0).value<TQueueTotals>();
    EXPECT_EQ(t.Files, 2);
    EXPECT_EQ(t.Folders, 1);
    EXPECT_EQ(t.Bytes, 4000);
    // The folder is left out of Files but is counted here, since it waits in the queue like the
    // two files.
    EXPECT_EQ(t.Queued, 3);

    TQueueItemInfo running = Row(1, TQueueState::qsRunning, 1000);
    running.Done = 400;
    running.Speed = 100;
    Tell({running});
    t = totals.last().at(0).value<TQueueTotals>();
    EXPECT_EQ(t.BytesDone, 400);
    EXPECT_EQ(t.Running, 1);
    EXPECT_EQ(t.Queued, 2);
    EXPECT_DOUBLE_EQ(t.Speed, 100);
    // 4000 - 400 = 3600 bytes left at 100 B/s are 36 seconds. The sizes are in units of 1000, so
    // 400 bytes show as 0.4 KB, and the folder is not among the "2 files".
    EXPECT_EQ(DescribeQueue(t).toStdString(), "0 of 2 files · 0.4 of 4.0 KB · 100 B/s · 0:36 left");

    TQueueItemInfo done = Row(1, TQueueState::qsDone, 1000);
    // Done replaces the 400 told before and is not added to it: BytesDone ends at 1000, not 1400.
    // The finished item also takes its speed out of the total.
    done.Done = 1000;
    done.Existing = TQueueExisting::qeOverwritten;
    Tell({done});
    Bridge.ItemsRemoved({3});
    Deliver();
    t = Pane.Totals();
    EXPECT_EQ(t.FilesDone, 1);
    EXPECT_EQ(t.BytesDone, 1000);
    EXPECT_EQ(t.Running, 0);
    EXPECT_EQ(t.Speed, 0);
    EXPECT_EQ(t.Folders, 0);
    EXPECT_EQ(t.Overwritten, 1);
    // Three calls of Tell and one removal make four deliveries, each with one signal.
    EXPECT_EQ(totals.count(), 4);
}

TEST_F(QueuePaneTest, ALargeDeliveryComesInSlicesAndTheEndAfterThem) {
    // Two full slices and a remainder of 5, so three deliveries are expected.
    const std::size_t count = 2 * TQueueBridge::SliceItems + 5;
    std::vector<TQueueItemInfo> items;
    for (std::uint64_t id = 1; id <= count; ++id)
        items.push_back(Row(id));
    // Both spies exist before anything is told, so no slice is missed in the count.
    QSignalSpy delivered(&Bridge, &TQueueBridge::Delivered);
    QSignalSpy finished(&Bridge, &TQueueBridge::QueueFinished);
    Bridge.ItemsAdded(std::move(items));
    // Told at once, while the items are still waiting. The end must not overtake them: when it
    // arrives, the three slices have to be in the model already.
    Bridge.Finished();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(delivered.count(), 3);
    EXPECT_EQ(Model(TQueueTab::qtQueued)->rowCount(), int(count));
    EXPECT_EQ(Pane.Totals().Queued, std::int64_t(count));
}

// The Reason column: why an item failed or was skipped, with the failure's kind.
struct ReasonCase {
    const char* Name;
    TQueueState State;
    // Tries made so far. A queued item shows the next one, so 1 gives "try 2 of 3".
    int Attempts;
    TFtpFailure Failure;
    // The text told along with the failure. For a reply it has the code in front, "550 Permission
    // denied", while Failure holds the code and the words apart.
    std::string Reason;
    const char* StateText;
    const char* ReasonText;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReasonCase. Failure messages then show the case's name instead of its bytes.
void PrintTo(const ReasonCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Takes the pane, the bridge and the model testers from QueuePaneTest, so each case also runs
// under the testers.
class QueueReasonColumn : public QueuePaneTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(QueueReasonColumn, NamesTheKindOfFailure) {
    const ReasonCase& c = GetParam();
    TQueueItemInfo item = Row(1, c.State);
    item.Attempts = c.Attempts;
    item.Failure = c.Failure;
    item.Reason = c.Reason;
    Tell({item});
    // The state decides the tab, so the row is looked for where TabOf puts it; if it landed
    // elsewhere, the row count below stops the case.
    const TQueueModel* model = Model(TabOf(c.State));
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(Text(model, 0, TQueueModel::colState), c.StateText);
    EXPECT_EQ(Text(model, 0, TQueueModel::colReason), c.ReasonText);
}

using F = TFtpFailure;
// Reply, dropped and local failures get a prefix naming the kind; fkNone and fkOther show the
// reason alone. A running item shows nothing, even though it still carries the failure of its last
// try. The lambda at the end makes each Name part of a test name, so names must be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QueueReasonColumn,
    ::testing::Values(
        ReasonCase{"RefusedByTheServer", TQueueState::qsFailed, 1,
                   F{F::fkReply, 550, "Permission denied"}, "550 Permission denied", "Failed",
                   "refused by the server: 550 Permission denied"},
        ReasonCase{"ConnectionDropped", TQueueState::qsFailed, 3,
                   F{F::fkDropped, 0, "Connection reset by peer"}, "Connection reset by peer",
                   "Failed", "connection dropped: Connection reset by peer"},
        ReasonCase{"LocalFile", TQueueState::qsFailed, 1,
                   F{F::fkLocal, 0, "Cannot create \"/dl/a\""}, "Cannot create \"/dl/a\"", "Failed",
                   "local file: Cannot create \"/dl/a\""},
        ReasonCase{"QueuedAgainAfterADrop", TQueueState::qsQueued, 1,
                   F{F::fkDropped, 0, "Timed out"}, "Timed out", "Queued (try 2 of 3)",
                   "connection dropped: Timed out"},
        ReasonCase{"SkippedBecauseTheTargetExists", TQueueState::qsSkipped, 0,
                   F{F::fkNone, 0, "exists"}, "exists", "Skipped", "exists"},
        ReasonCase{"OtherKindsAsTheyAre", TQueueState::qsFailed, 1,
                   F{F::fkOther, 0, "Something odd"}, "Something odd", "Failed", "Something odd"},
        ReasonCase{"RunningShowsNone", TQueueState::qsRunning, 1, F{F::fkDropped, 0, "Timed out"},
                   "Timed out", "Running", ""}),
    [](const ::testing::TestParamInfo<ReasonCase>& Info) { return std::string(Info.param.Name); });

// A real queue against the fake site: the pane follows it through the bridge alone.
class QueuePaneWithSite : public ::testing::Test {
  protected:
    TTransferQueue::TSettings Settings() {
        TTransferQueue::TSettings settings;
        settings.Connections = 2;
        // Without retries the refused file goes to the Failed tab after its first try.
        settings.Retries = 0;
        // The port is copied into a local, so the factory holds a plain number and no pointer to
        // the fixture. It ignores the TIdFTP it is given: each client goes to the fake site.
        const int port = Site.Port();
        settings.Factory = [port](const TIdFTP&) { return FakeSiteClient(port); };
        return settings;
    }

    FakeFtpSite Site;
    TempFolder Local;
    TQueueBridge Bridge;
    TQueuePane Pane{&Bridge};
};

TEST_F(QueuePaneWithSite, RowsFinishInTheirTabsWithTheTotalsAndTheRefusalNamed) {
    Site.AddFile("/a.txt", std::string(3000, 'a'));
    Site.AddFile("/b.txt", std::string(10, 'b'));
    Site.AddFile("/c.txt", std::string(2000, 'c'));
    // The file exists on the site, so the failure comes from this scripted reply alone.
    Site.On("RETR /b.txt", "550 Permission denied");
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (TQueueTab tab : {TQueueTab::qtQueued, TQueueTab::qtFailed, TQueueTab::qtSuccessful})
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            Pane.Model(tab), QAbstractItemModelTester::FailureReportingMode::Fatal));
    // Local to the test, so it is destroyed before the fixture's bridge, to which it reports.
    TTransferQueue queue(Settings(), &Bridge);
    Pane.SetQueue(&queue);
    // Made before the items are added, so the totals of that first delivery are counted too.
    QSignalSpy totals(&Pane, &TQueuePane::TotalsChanged);
    QSignalSpy finished(&Bridge, &TQueueBridge::QueueFinished);
    // The sizes belong to the paths by position: 3000 for a.txt, 10 for b.txt, 2000 for c.txt.
    queue.AddDownloads(
        {{"/a.txt", Local / "a.txt"}, {"/b.txt", Local / "b.txt"}, {"/c.txt", Local / "c.txt"}},
        {3000, 10, 2000}, {});
    // Runs the event loop until the added items have been delivered. It has to come before
    // Start(), or some rows might have left the Queued tab before all three were seen there.
    QTRY_COMPARE(Pane.Model(TQueueTab::qtQueued)->rowCount(), 3);
    queue.Start();
    // The bridge tells the end after the deliveries before it, so the models and totals can be
    // read without a further wait.
    ASSERT_TRUE(finished.wait(20000));

    EXPECT_EQ(Pane.Model(TQueueTab::qtQueued)->rowCount(), 0);
    EXPECT_EQ(Pane.Model(TQueueTab::qtSuccessful)->rowCount(), 2);
    const TQueueModel* failed = Pane.Model(TQueueTab::qtFailed);
    ASSERT_EQ(failed->rowCount(), 1);
    EXPECT_EQ(Text(failed, 0, TQueueModel::colRemote), "/b.txt");
    EXPECT_EQ(Text(failed, 0, TQueueModel::colReason),
              "refused by the server: 550 Permission denied");

    // The totals kept from the changes are the queue's own.
    const TQueueTotals kept = Pane.Totals(), queue_ = queue.Totals();
    EXPECT_EQ(kept.Files, queue_.Files);
    EXPECT_EQ(kept.FilesDone, queue_.FilesDone);
    EXPECT_EQ(kept.Bytes, queue_.Bytes);
    EXPECT_EQ(kept.BytesDone, queue_.BytesDone);
    EXPECT_EQ(kept.Succeeded, 2);
    EXPECT_EQ(kept.Failed, 1);
    // Both at zero: neither the refused file nor the finished ones may stay counted as running or
    // waiting.
    EXPECT_EQ(kept.Running + kept.Queued, 0);
    EXPECT_EQ(kept.Speed, 0);
    // Only a lower bound, since the number of deliveries depends on how the workers' reports fall
    // together.
    EXPECT_GE(totals.count(), 2) << "told with the deliveries";
    // The last signal must carry the final figures, so a listener that only keeps what it is sent
    // ends up right.
    EXPECT_EQ(totals.last().at(0).value<TQueueTotals>().Succeeded, 2);
}

} // namespace
