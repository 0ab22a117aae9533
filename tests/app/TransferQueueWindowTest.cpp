// The transfer queue in the window: the arrows add to it, it moves files on connections of its
// own while the browsing connection stays free, its pane shows Queued, Failed and Successful,
// closing asks and the next start brings the queue back paused.

#include "platform/TempUserDirs.h"

#include "app/ConfigureApplicationForm.h"
#include "app/ConfigureSiteForm.h"
#include "app/FmLumbra2.h"
#include "config/SiteStore.h"
#include "explorer/ExplorerFrame.h"
#include "platform/RegistryIniFile.h"
#include "session/FakeFtpSite.h"
#include "session/FtpConnection.h"
#include "visualftp/FtpListView.h"
#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTP.h"
#include "widgets/Screenshots.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// Reads the raw bytes. A path that cannot be opened gives an empty string instead of an error, so
// a missing download shows up as a content mismatch in the comparing test.
std::string readFile(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// SetUp() prepares the fake site and the settings file but makes no window. Tests call Open() and
// then Connect() themselves, which leaves them room to change settings, stores or the site before
// the window reads them.
class TransferQueueWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        Site.AddFolder("/pub");
        Site.AddFolder("/pub/tree");
        Site.AddFolder("/pub/tree/sub");
        // Twelve files in each folder, 24 in all. Sizes run from 100 to 111 and from 3000 to 3011
        // bytes and each file has its own letter, so contents that ended up under the wrong name
        // are noticed.
        for (int i = 0; i < 12; ++i) {
            Site.AddFile("/pub/tree/f" + std::to_string(i) + ".txt",
                         std::string(100 + i, char('a' + i)));
            Site.AddFile("/pub/tree/sub/g" + std::to_string(i) + ".bin",
                         std::string(3000 + i, char('A' + i)));
        }
        // 3 << 20 is 3145728 bytes, the 3072 KB of the download question. The first byte of each
        // 4096-byte block carries the block's number modulo 256, so a resumed transfer that goes
        // on at the wrong block does not compare equal.
        Big = std::string(3 << 20, 'x');
        for (std::size_t i = 0; i < Big.size(); i += 4096)
            Big[i] = char(i / 4096);
        Site.AddFile("/pub/big.bin", Big);
        // Tests wait for Site.Holding() to know that this transfer has stopped midway, and call
        // Site.Release() to let it finish. That gives them a running queue for as long as they
        // need, without timing.
        Site.HeldFile = "/pub/big.bin";
        Site.HeldBytes = 1 << 20;
        Site.Restarts = true;
        Local = Dirs.root / "local";
        fs::create_directories(Local);

        // Written through the same file and key that the tests open later. A test that needs other
        // settings changes them there before it calls Open().
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        ini.WriteInteger("GENERAL", "Year", 9999);
        TApplicationConfig config;
        config.Binary = true;
        config.UseQueue = true;
        // Two for the queue plus the browsing connection make the three sessions that the peak
        // check allows.
        config.SimultaneousTransfers = 2;
        TFTPSiteList sites;
        TFTPSiteInfo& site = sites.NewEntry();
        site.Name = "Fake";
        site.Address = "127.0.0.1:" + std::to_string(Site.Port());
        site.UserName = "user";
        site.Password = "secret";
        site.RootDir = "/pub";
        site.Passive = true;
        site.Encryption = seNone;
        SaveSettings(ini, config, sites);
    }
    void TearDown() override {
        // Comes before the members are destroyed, so a test that failed while the big file was
        // held does not tear the window down with that transfer still hanging.
        Site.Release();
        // W is null when a test fails between W.reset() and the next Open(), hence the second
        // condition.
        if (HasFailure() && W) std::cout << "Log:\n" << W->Memo2->toPlainText().toStdString();
    }

    // Also serves as the next start of the program. Assigning to W would destroy the old window
    // only after the new one is constructed, so restarting tests close and reset W first. An
    // ASSERT that fails in here returns from this function alone; the calling test goes on.
    void Open() {
        W = std::make_unique<TLumbraForm2>();
        // The hooks below answer in place of dialogs that would otherwise wait for a user. What
        // they are told is collected in Errors and Questions for the tests to check.
        W->ShowError = [this](const QString& m) { Errors << m; };
        W->QvVisualFTP1->FtpOptionsBehaviour.ConfirmationBox = [this](const std::string& q) {
            Questions.push_back(q);
            return true;
        };
        // The new folder's name, which the first test looks for again as the command "MKD
        // made-while-queued".
        W->QvVisualFTP1->InputBox = [](const std::string&, const std::string&, std::string& Value,
                                       bool) {
            Value = "made-while-queued";
            return true;
        };
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        // The downloads land in this folder, so the tests compare files under Local.
        ASSERT_TRUE(W->conExplorerFrame1->SetCurrentFolder(QString::fromStdString(Local.string())));
    }
    // There is no wait between the click and the check: the login has to be over when click()
    // returns.
    void Connect() {
        W->SpeedButton3->click();
        ASSERT_TRUE(W->Connected()) << W->Memo2->toPlainText().toStdString();
    }
    // Clears the earlier selection first, so each call stands alone. The final count catches a
    // name that is not listed as well as one that matches two rows.
    void Select(const std::vector<std::string>& Names) {
        TFtpListView* list = W->QvVisualFTP1->ListView();
        list->ClearSelection();
        for (int i = 0; i < list->Count(); ++i)
            for (const auto& name : Names)
                if (list->Caption(i) == name) list->SelectRow(i, true);
        ASSERT_EQ(list->SelectedRows().size(), Names.size());
    }
    int TabCount(TQueueTab Tab) const { return W->QueuePane->Model(Tab)->rowCount(); }
    // A queue that does not exist yet counts as not finished. An idle queue satisfies the
    // condition at once, so call this after the click that queues the items, not before.
    bool WaitFinished() {
        return QTest::qWaitFor(
            [&] {
                const TTransferQueue* q = W->QvVisualFTP1->Queue();
                return q && !q->Busy();
            },
            20000);
    }
    // The window has heard the queue's end, which comes after the last of the pane's changes.
    bool WaitEndShown() {
        // Matches the start of the message, whatever the counts are. A message left by an earlier
        // batch would match too; the tests that call this run a single batch.
        return QTest::qWaitFor(
            [&] {
                return W->statusBar()->currentMessage().startsWith(
                    QStringLiteral("Transfer queue done"));
            },
            5000);
    }
    // Compares whole command lines: "LIST" does not count "LIST -a" or a LIST with a path.
    long Count(const std::string& Command) const {
        const auto all = Site.Commands();
        return std::count(all.begin(), all.end(), Command);
    }
    static void Shot(QWidget& Widget, const char* Name) {
        test::SaveScreenshot(Widget, QString::fromLatin1(Name));
    }

    // Members are destroyed in reverse order: the window goes before the site it is connected to,
    // and both go before the temporary folders.
    TempUserDirs Dirs;
    test::FakeFtpSite Site;
    std::string Big;
    fs::path Local;
    std::unique_ptr<TLumbraForm2> W;
    QStringList Errors;
    std::vector<std::string> Questions;
};

TEST_F(TransferQueueWindow, TheArrowQueuesTheSelectionAndTheBrowserStaysFreeWhileItRuns) {
    Open();
    Connect();
    Select({"big.bin", "tree"});
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    ASSERT_EQ(Questions.size(), 1u);
    // The size covers big.bin alone, 3145728 / 1024 = 3072. What the folder holds is not known
    // before it is listed, so the text says so instead of giving a number.
    EXPECT_EQ(Questions[0],
              "Download 3072 KB in 1 files, and 1 directories with all they contain?");
    EXPECT_FALSE(W->QvVisualFTP1->InNetworkCall()) << "the arrow returns at once";
    // From here one of the queue's two connections is stuck on big.bin, which leaves the other for
    // the tree.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Site.Holding(); }, 10000));

    // While the big file hangs on a connection of the queue, the browsing one works.
    const long lists = Count("LIST");
    QTest::mouseClick(
        W->tlbrButtons->widgetForAction(W->tlbrButtons->findChild<QAction*>("tlbtnRemoteRefresh")),
        Qt::LeftButton);
    EXPECT_GT(Count("LIST"), lists);
    QTest::mouseClick(W->tlbrButtons->widgetForAction(
                          W->tlbrButtons->findChild<QAction*>("tlbtnRemoteCreateFolder")),
                      Qt::LeftButton);
    EXPECT_EQ(Count("MKD made-while-queued"), 1);
    EXPECT_TRUE(W->Connected());
    EXPECT_TRUE(Site.Holding()) << "the queue's transfer is untouched";
    EXPECT_GE(TabCount(TQueueTab::qtQueued), 1);
    // 24 is the 12 .txt and 12 .bin files of the tree. The held big.bin cannot be among them, so
    // they must have passed it on the second connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TabCount(TQueueTab::qtSuccessful) == 24; }, 10000))
        << "the tree moves on the other connection meanwhile";
    // 25 is the tree's 24 files and big.bin: the total has grown to include what was found in the
    // folder.
    EXPECT_TRUE(W->statusBar()->currentMessage().contains(" of 25 files"))
        << W->statusBar()->currentMessage().toStdString();
    Shot(*W, "queue-running.png");

    Site.Release();
    ASSERT_TRUE(WaitFinished());
    ASSERT_TRUE(WaitEndShown());
    EXPECT_EQ(TabCount(TQueueTab::qtQueued), 0);
    EXPECT_EQ(TabCount(TQueueTab::qtFailed), 0);
    EXPECT_EQ(TabCount(TQueueTab::qtSuccessful), 25);
    EXPECT_EQ(W->QueuePane->Tabs()->tabText(2), "Successful (25)");
    EXPECT_EQ(readFile(Local / "big.bin"), Big);
    for (int i = 0; i < 12; ++i) {
        const std::string f = "tree/f" + std::to_string(i) + ".txt";
        const std::string g = "tree/sub/g" + std::to_string(i) + ".bin";
        EXPECT_EQ(readFile(Local / f), Site.Nodes["/pub/" + f].Data) << f;
        EXPECT_EQ(readFile(Local / g), Site.Nodes["/pub/" + g].Data) << g;
    }
    EXPECT_LE(Site.PeakSessions(), 3) << "the browsing connection and two of the queue";
    // The end of the queue sets off a refresh of the browser. Waiting for it first means that the
    // status line is checked after anything the refresh could have written there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !W->QvVisualFTP1->InNetworkCall(); }, 5000));
    EXPECT_EQ(W->statusBar()->currentMessage(), "Transfer queue done: 25 files, 0 failed.")
        << "the refresh after the queue leaves its summary in place";
    // The store begins with a version line and a site line, as in the stores written by the tests
    // below. Two line ends therefore mean that no item is left in it.
    const std::string store = readFile(W->QvVisualFTP1->QueueStorePath);
    EXPECT_EQ(std::count(store.begin(), store.end(), '\n'), 2)
        << "the store follows the queue's end: only its header\n"
        << store;
    Shot(*W, "queue-done.png");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(TransferQueueWindow, TheQuestionBeforeAQueuedDownloadSaysWhatIsKnownOfTheSelection) {
    struct Row {
        const char* Name;
        std::vector<std::string> Selected;
        std::string Question;
    };
    const Row rows[] = {
        {"files only", {"big.bin"}, "Download 3072 KB in 1 files and 0 directories?"},
        {"a folder only", {"tree"}, "Download 1 directories with all they contain?"},
        {"both",
         {"big.bin", "tree"},
         "Download 3072 KB in 1 files, and 1 directories with all they contain?"},
    };
    Open();
    Connect();
    // Open() installs a box that answers yes, so this one has to be set after it.
    W->QvVisualFTP1->FtpOptionsBehaviour.ConfirmationBox = [this](const std::string& q) {
        Questions.push_back(q);
        return false; // No: nothing is queued
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Without this the count and Questions[0] would still be those of the previous row.
        Questions.clear();
        Select(row.Selected);
        QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
        ASSERT_EQ(Questions.size(), 1u);
        EXPECT_EQ(Questions[0], row.Question);
        // Both a queue that was never made and one without items count as nothing queued.
        const TTransferQueue* queue = W->QvVisualFTP1->Queue();
        EXPECT_TRUE(!queue || queue->Snapshot().empty()) << "answered No";
    }
}

TEST_F(TransferQueueWindow, PauseAndResumeFromThePaneKeepTheBytes) {
    Open();
    Connect();
    Select({"big.bin"});
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Site.Holding(); }, 10000));
    QTreeView* queued = W->QueuePane->View(TQueueTab::qtQueued);
    ASSERT_EQ(TabCount(TQueueTab::qtQueued), 1);
    queued->selectionModel()->select(queued->model()->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // popup() returns at once, unlike exec(), so the test can look at the action while the menu is
    // open.
    W->QueuePane->ContextMenu()->popup(QPoint(10, 10));
    ASSERT_TRUE(W->QueuePane->PauseAction->isEnabled());
    W->QueuePane->PauseAction->trigger();
    W->QueuePane->ContextMenu()->close();
    // The item is followed by its id from here on, not by its row, which may change as the pane
    // updates.
    const std::uint64_t id = W->QueuePane->Model(TQueueTab::qtQueued)->IdAt(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return W->QvVisualFTP1->Queue()->Item(id)->State == TQueueState::qsPaused; }, 10000));
    EXPECT_FALSE(fs::exists(Local / "big.bin")) << "nothing under the final name";
    const fs::path part = PartFileName((Local / "big.bin").string());
    ASSERT_TRUE(fs::exists(part));
    // Taken after the item is paused, when no more bytes are written. The same number has to come
    // back as the offset of the REST command below.
    const auto kept = fs::file_size(part);
    EXPECT_GT(kept, 0u);

    // Released before resuming, or the second attempt could be held like the first.
    Site.Release();
    // QAction::trigger() does nothing on a disabled action, and the menu is not opened again here,
    // so the action is enabled by hand.
    W->QueuePane->ResumeAction->setEnabled(true);
    W->QueuePane->ResumeAction->trigger();
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(readFile(Local / "big.bin"), Big);
    EXPECT_FALSE(fs::exists(part));
    // With 1048576 bytes in the part file this looks for "REST 1048576", sent once. A download
    // that started over would give the same file but no such command.
    EXPECT_EQ(Count("REST " + std::to_string(kept)), 1)
        << "the second attempt goes on from what arrived";
}

TEST_F(TransferQueueWindow, ClosingAsksAndTheNextStartBringsTheQueueBackPaused) {
    Open();
    Connect();
    Select({"big.bin"});
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Site.Holding(); }, 10000));
    int asked = 0;
    // The first close is refused and the second accepted. The counter also shows that each close
    // asks exactly once.
    W->ConfirmStopQueue = [&] { return ++asked == 2; }; // no, then yes
    W->close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(W->isVisible()) << "the user said no";
    W->close();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(W->isVisible());
    // The old window has to be gone before the next one reads the store that it left behind.
    W.reset();

    Site.Release();
    Open();
    ASSERT_EQ(TabCount(TQueueTab::qtQueued), 1);
    const std::uint64_t id = W->QueuePane->Model(TQueueTab::qtQueued)->IdAt(0);
    EXPECT_EQ(W->QvVisualFTP1->Queue()->Item(id)->State, TQueueState::qsPaused);
    EXPECT_TRUE(W->Memo2->toPlainText().contains("Restored 1 items of the transfer queue, paused"));
    Connect();
    // The id is read again after connecting, so the test does not depend on the earlier one
    // staying valid.
    const std::uint64_t again = W->QueuePane->Model(TQueueTab::qtQueued)->IdAt(0);
    // The restored item is paused and has to be resumed before the wait, because WaitFinished()
    // returns at once for a queue that is not busy.
    W->QvVisualFTP1->Queue()->Resume(again);
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(readFile(Local / "big.bin"), Big);
}

// A stored queue that cannot be read in full, at start and quit: its bytes stay beside the store,
// the log says where (once), and what could be read comes back and is saved again.
struct StoredQueue {
    // Names the test instance. Text is written to the store byte for byte, and Restored is the
    // number of rows then expected in the Queued tab.
    const char* Name;
    std::string Text;
    int Restored;
};
// GoogleTest calls this to show the parameter. Without it a failure would print the bytes of the
// struct.
void PrintTo(const StoredQueue& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class UnreadableQueueStore : public TransferQueueWindow,
                             public ::testing::WithParamInterface<StoredQueue> {
  protected:
    // The store's name beside which its bytes were kept, each kept file's bytes.
    std::vector<std::string> Kept(const fs::path& Store) const {
        // rfind(..., 0) == 0 tests for a prefix: what follows "unreadable-" in the name is left
        // open. The store itself does not match, so the result holds the copies alone.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(Store.parent_path()))
            if (e.path().filename().string().rfind(Store.filename().string() + ".unreadable-", 0) ==
                0)
                out.push_back(readFile(e.path()));
        return out;
    }
    // A quit and a start. Closing comes first so that the queue is saved, and the reset makes sure
    // the next window finds the finished store.
    void Restart() {
        W->close();
        W.reset();
        Open();
    }
};

TEST_P(UnreadableQueueStore, KeepsItsBytesAndRestoresWhatCanBeRead) {
    const StoredQueue& c = GetParam();
    {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        // Names the site whose queue is to be loaded at the start, since this test never connects.
        ini.WriteString("GENERAL", "LastSite", "Fake");
    }
    Open();
    // The first window serves to learn the path. It is closed before the store is overwritten, so
    // that its own save cannot replace the test's bytes.
    const fs::path store = W->QvVisualFTP1->QueueStorePath;
    ASSERT_FALSE(store.empty());
    W->close();
    W.reset();
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the next window opens.
    std::ofstream(store, std::ios::binary) << c.Text;

    Open();
    EXPECT_EQ(TabCount(TQueueTab::qtQueued), c.Restored);
    const QString log = W->Memo2->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("its bytes are kept unchanged in \"%1.unreadable-")
                                 .arg(QString::fromStdString(store.string()))))
        << log.toStdString();
    Restart();
    // Comparing with a vector of one element checks the bytes and also that the second start did
    // not put another copy beside the first.
    EXPECT_EQ(Kept(store), std::vector<std::string>{c.Text}) << "after a start and a quit";
    EXPECT_EQ(TabCount(TQueueTab::qtQueued), c.Restored) << "saved at the quit";
    EXPECT_FALSE(W->Memo2->toPlainText().contains("not read in full")) << "told once";
    Restart();
    // Still the one copy: the store saved in the meantime is readable, so nothing new had to be
    // kept.
    EXPECT_EQ(Kept(store), std::vector<std::string>{c.Text});
}

// Three items, two with d and one with u, one per line with tabs between the fields. The 100 and
// 101 equal the sizes that SetUp() gives f0.txt and f1.txt.
const std::string StoredThree = "d\t-\t-\t100\t/tmp/q/f0.txt\t/pub/tree/f0.txt\n"
                                "d\t-\t-\t101\t/tmp/q/f1.txt\t/pub/tree/f1.txt\n"
                                "u\t-\t-\t7\t/tmp/q/up\t/pub/up\n";

// Junk needs its length of 16 spelled out because it contains NUL bytes, at which a plain literal
// would end. NewerVersion has lines of the known form, yet version 2 in the first line means that
// none are taken. PartlyDamaged mixes three good lines with a broken one and one of four NUL
// bytes; the good ones after the damage must come back too, hence 3.
INSTANTIATE_TEST_SUITE_P(
    Stores, UnreadableQueueStore,
    ::testing::Values(
        StoredQueue{"Junk", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0},
        StoredQueue{"NewerVersion", "quillon-queue\t2\nsite\tFake\n" + StoredThree, 0},
        StoredQueue{"PartlyDamaged",
                    "quillon-queue\t1\nsite\tFake\n"
                    "d\t-\t-\t100\t/tmp/q/f0.txt\t/pub/tree/f0.txt\n"
                    "d\t?\t\xff\n"
                    "d\t-\t-\t101\t/tmp/q/f1.txt\t/pub/tree/f1.txt\n" +
                        std::string("\0\0\0\0\n", 5) + "u\t-\t-\t7\t/tmp/q/up\t/pub/up\n",
                    3}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Each site's queue waits in its own store: connecting to another site neither carries the first
// site's items into the second's queue nor writes them over the second's store.
TEST_F(TransferQueueWindow, ConnectingToAnotherSiteKeepsEachSitesQueueInItsOwnStore) {
    {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        TApplicationConfig config;
        TFTPSiteList sites;
        LoadSettings(ini, config, sites);
        // A copy, not a reference, so that it stays valid while NewEntry() adds to the list. Only
        // the name differs: both sites lead to the same fake server.
        TFTPSiteInfo other = sites.Items(0);
        other.Name = "Other";
        sites.NewEntry() = other;
        config.LastSite = "Fake";
        SaveSettings(ini, config, sites);
    }
    Open();
    const fs::path fakeStore = W->QvVisualFTP1->QueueStorePath;
    ASSERT_FALSE(fakeStore.empty());
    W->close();
    W.reset();
    // A store is named after its site in hex, so "Other" becomes 4f74686572.queue.
    const fs::path otherStore =
        fakeStore.parent_path() / (QByteArray("Other").toHex().toStdString() + ".queue");
    // One item here against three in the other store, so the number of rows tells whose queue the
    // pane shows.
    std::ofstream(fakeStore, std::ios::binary)
        << "quillon-queue\t1\nsite\tFake\nd\t-\t-\t100\t/tmp/q/f5.txt\t/pub/tree/f5.txt\n";
    std::ofstream(otherStore, std::ios::binary) << "quillon-queue\t1\nsite\tOther\n" + StoredThree;

    Open();
    ASSERT_EQ(TabCount(TQueueTab::qtQueued), 1);
    W->cbFTPAddress->setCurrentIndex(W->cbFTPAddress->findText(QStringLiteral("Other")));
    ASSERT_EQ(W->cbFTPAddress->currentText(), QStringLiteral("Other"));
    Connect();
    EXPECT_EQ(TabCount(TQueueTab::qtQueued), 3) << "the other site's own items";
    W->close();
    W.reset();
    // Read after the quit, which gives the window its chance to write the wrong items into either
    // file.
    EXPECT_NE(readFile(fakeStore).find("/pub/tree/f5.txt"), std::string::npos);
    const std::string other = readFile(otherStore);
    EXPECT_EQ(other.find("/pub/tree/f5.txt"), std::string::npos) << other;
    EXPECT_NE(other.find("/pub/tree/f1.txt"), std::string::npos) << other;
    EXPECT_NE(other.find("/pub/up"), std::string::npos) << other;
}

TEST_F(TransferQueueWindow, WithTheQueueOffTheArrowRunsTheBatchOnTheBrowsingConnection) {
    {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        ini.WriteBool("GENERAL", "TransferQueue", false);
    }
    // Nothing may be held here: the batch runs inside the click, so the test could not reach a
    // Release().
    Site.HeldFile.clear();
    Open();
    Connect();
    Select({"tree"});
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    // Checked straight after the click without a wait, since the batch is over when the click
    // returns.
    EXPECT_EQ(TabCount(TQueueTab::qtQueued) + TabCount(TQueueTab::qtSuccessful), 0);
    EXPECT_EQ(W->statusBar()->currentMessage(), "Downloaded 24 files.");
    EXPECT_LE(Site.PeakSessions(), 1);
}

// Each drop sets the queue's connections again; what the server's refusal taught at the first
// holds at the second: no third session asked for, no second warning.
TEST_F(TransferQueueWindow, ASecondDropKeepsTheConnectionLimitTheServerTaught) {
    Site.HeldFile.clear();
    Site.AddFolder("/pub/more");
    for (int i = 0; i < 12; ++i)
        Site.AddFile("/pub/more/m" + std::to_string(i) + ".txt", std::string(200 + i, 'm'));
    // The settings ask for two queue connections, which with the browsing one makes three. The
    // third is refused, and that refusal is what the queue has to remember.
    Site.MaxSessions = 2; // the browsing connection and one of the queue
    Open();
    Connect();
    // Counts how often the warning stands in the log, searching on from one past each hit.
    const auto warnings = [&] {
        const std::string log = W->Memo2->toPlainText().toStdString();
        long count = 0;
        for (auto at = log.find("accepts no more connections"); at != std::string::npos;
             at = log.find("accepts no more connections", at + 1))
            ++count;
        return count;
    };
    Select({"tree"});
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return warnings() == 1; }, 10000));
    // The queue's idle connection has gone: only the browsing one is left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Site.OpenSessions() == 1; }, 10000));
    // Taken when the queue's connection has closed, so the second drop must connect anew and would
    // repeat the refused attempt if it had forgotten the limit.
    const int refused = Site.RefusedSessions();
    ASSERT_GE(refused, 1);

    Select({"more"});
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitFinished());
    // 24 files of the tree and 12 of "more"; the pane keeps the first batch's successes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TabCount(TQueueTab::qtSuccessful) == 36; }, 10000));
    EXPECT_EQ(Site.RefusedSessions(), refused) << "a session the server refused asked for again";
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(readFile(Local / "more" / "m5.txt"), Site.Nodes["/pub/more/m5.txt"].Data);
}

TEST(TransferQueueSettings, TheSettingsDialogTurnsTheQueueOnAndSetsItsConnections) {
    TempUserDirs dirs;
    TApplicationConfig config;
    EXPECT_TRUE(config.UseQueue);
    EXPECT_EQ(config.SimultaneousTransfers, 2);
    // The function stands in for the user and returns the dialog's result. The values reach config
    // after it returns mrOk.
    ASSERT_TRUE(EditApplicationConfig(config, nullptr, [](TfrmConfigureApplication& d) {
        EXPECT_TRUE(d.cbUseQueue->isChecked());
        EXPECT_EQ(d.cbUseQueue->text(), "Transfer through the queue");
        EXPECT_EQ(d.seSimultaneous->minimum(), 1);
        EXPECT_EQ(d.seSimultaneous->maximum(), 10);
        // Set before the queue is switched off, which disables this field. The 7 must be kept all
        // the same, so that switching the queue on again finds it.
        d.seSimultaneous->setValue(7);
        QTest::mouseClick(d.cbUseQueue, Qt::LeftButton);
        EXPECT_FALSE(d.seSimultaneous->isEnabled());
        return int(mrOk);
    }));
    EXPECT_FALSE(config.UseQueue);
    EXPECT_EQ(config.SimultaneousTransfers, 7);
    // Saved and loaded into a fresh object whose defaults are true and 2, so the values read can
    // only come from the file.
    TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
    config.Save(ini);
    TApplicationConfig read;
    read.Load(ini);
    EXPECT_FALSE(read.UseQueue);
    EXPECT_EQ(read.SimultaneousTransfers, 7);
}

} // namespace

TEST_F(TransferQueueWindow, AFileThatExistsHereIsAskedAboutAndTheAnswerHoldsForTheQueue) {
    // Not part of the selection: it must not lead to a question. The "old" files are 3 bytes long,
    // the size that is checked below.
    std::ofstream(Local / "readme.txt") << "old";
    fs::create_directories(Local / "tree");
    std::ofstream(Local / "tree" / "f0.txt") << "old";
    std::ofstream(Local / "tree" / "f1.txt") << "old";
    Open();
    Connect();
    W->QvVisualFTP1->SetExistsActions(TExistingAction::Ask, TExistingAction::Ask);
    std::vector<TExistingTarget> asked;
    W->QvVisualFTP1->ExistsBox = [&](const TExistingTarget& Target, const std::string& Proposed) {
        asked.push_back(Target);
        // For f0.txt the proposal is "f0" + " (1).txt". It is built from the target's name because
        // either existing file may come first.
        EXPECT_EQ(Proposed, Target.Name.substr(0, 2) + " (1).txt");
        // The scope extends this answer to the rest of the queue, so the second existing file is
        // overwritten without another call.
        return TExistingAnswer{TExistingAction::Overwrite, {}, TExistingAnswer::TScope::Queue};
    };
    Select({"tree"});
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitFinished());
    ASSERT_TRUE(WaitEndShown());
    ASSERT_EQ(asked.size(), 1u) << "once, for the rest of the queue";
    EXPECT_EQ(asked[0].Direction, TTransferDirection::Download);
    EXPECT_EQ(asked[0].Target.Size, 3);
    EXPECT_EQ(readFile(Local / "tree" / "f1.txt"), Site.Nodes["/pub/tree/f1.txt"].Data);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !W->QvVisualFTP1->InNetworkCall(); }, 5000));
    // All 24 files of the tree are counted, and the 2 that replaced an old one are named besides.
    EXPECT_EQ(W->statusBar()->currentMessage(),
              "Transfer queue done: 24 files, 2 overwritten, 0 failed.");
    EXPECT_TRUE(W->Memo2->toPlainText().contains("Overwriting f0.txt: it exists here"));
}
