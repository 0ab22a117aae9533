// The window's transfer queue against real servers: a 200 MiB download, slowed by the server so
// that the user can act while it runs, leaves the browsing connection free to open and list a
// folder; pausing it from the pane keeps the part file, resuming ends with the server's bytes.

#include "platform/TempUserDirs.h"

#include "RealServers.h"
#include "app/FmLumbra2.h"
#include "config/SiteStore.h"
#include "explorer/ExplorerFrame.h"
#include "platform/RegistryIniFile.h"
#include "session/FtpConnection.h"
#include "session/TransferQueue.h"
#include "visualftp/FtpListView.h"
#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTP.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

// Drives the window with simulated clicks and keys against a server started for each test, so
// listing, download and part file pass through real sockets and disk. SetUp fills the server and
// saves one site with its settings; the test body then builds the window and queues, browses,
// pauses and resumes in that order, each stage resting on the state the one before it left.
// Progress is read from queue snapshots, polled while Qt's event loop runs. The two constants give
// the user's steps their time: 200 MiB at 80 MiB per second.
constexpr std::size_t BigSize = 200u << 20;
constexpr int Rate = 80 << 20; // bytes per second: the download takes about 2.5 s

class TransferQueueWindowRealServer : public ::testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        ServerOptions options;
        options.MaxRate = Rate;
        try {
            Server = RealServer::Start(GetParam(), options);
        } catch (const RealServerError& e) {
            // FAIL returns from SetUp and the test body is skipped, but TearDown still runs, with
            // Server and W both null.
            FAIL() << e.what();
        }
        Big = RandomBytes(BigSize, 24);
        Server->PutFile("big.bin", Big);
        Server->PutFile("docs/a.txt", "a\n");
        Local = Dirs.root / "local";
        fs::create_directories(Local);

        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        ini.WriteInteger("GENERAL", "Year", 9999);
        TApplicationConfig config;
        config.Binary = true;
        config.UseQueue = true;
        config.SimultaneousTransfers = 2;
        TFTPSiteList sites;
        TFTPSiteInfo& site = sites.NewEntry();
        site.Name = "Real";
        site.Address = Server->Host() + ":" + std::to_string(Server->Port());
        site.UserName = Server->User();
        site.Password = Server->Password();
        site.Passive = true;
        site.Encryption = seNone;
        SaveSettings(ini, config, sites);
    }
    void TearDown() override {
        if (HasFailure() && W) std::cout << "Log:\n" << W->Memo2->toPlainText().toStdString();
        if (HasFailure() && Server) std::cout << "Server log:\n" << Server->Log() << "\n";
    }

    // The item is expected to be alone in the queue. EXPECT is used because ASSERT cannot return
    // from a function with a value; an empty snapshot yields a default item, so front() is not
    // called on an empty container.
    TQueueItemInfo Only() const {
        const auto items = W->QvVisualFTP1->Queue()->Snapshot();
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? TQueueItemInfo{} : items.front();
    }

    TempUserDirs Dirs;
    std::unique_ptr<RealServer> Server;
    std::string Big;
    fs::path Local;
    // Declared last, so it is destroyed first, while the server and the temporary folders still
    // exist.
    std::unique_ptr<TLumbraForm2> W;
};

TEST_P(TransferQueueWindowRealServer, BrowsingWhileABigDownloadRunsThenPauseAndResumeKeepTheBytes) {
    W = std::make_unique<TLumbraForm2>();
    W->QvVisualFTP1->FtpOptionsBehaviour.ConfirmationBox = [](const std::string&) { return true; };
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    ASSERT_TRUE(W->conExplorerFrame1->SetCurrentFolder(QString::fromStdString(Local.string())));
    W->SpeedButton3->click();
    ASSERT_TRUE(W->Connected());
    TFtpListView* list = W->QvVisualFTP1->ListView();
    const auto rowOf = [&](const std::string& Name) {
        for (int i = 0; i < list->Count(); ++i)
            if (list->Caption(i) == Name) return i;
        return -1;
    };
    ASSERT_GE(rowOf("big.bin"), 0);
    list->SelectRow(rowOf("big.bin"));
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    // Waits for the first bytes, so that the steps below meet a download under way. From here
    // about 2.5 s remain before it would end by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Only().Done > 0; }, 20000));

    // The folder opens with the Return key, as a user does, on the browsing connection.
    const int docs = rowOf("docs");
    ASSERT_GE(docs, 0);
    list->SelectRow(docs);
    list->CurrentView()->setFocus();
    QTest::keyClick(list->CurrentView(), Qt::Key_Return);
    EXPECT_EQ(W->QvVisualFTP1->CurrentDirectory(), "/docs");
    EXPECT_GE(rowOf("a.txt"), 0) << "the folder was listed";
    // One snapshot serves both checks; two calls could see the item at different moments.
    const TQueueItemInfo during = Only();
    EXPECT_EQ(during.State, TQueueState::qsRunning) << "listed while the download ran";
    EXPECT_LT(during.Done, std::int64_t(BigSize));

    // Pause from the pane's context menu: the part file stays, nothing under the final name.
    QTreeView* queued = W->QueuePane->View(TQueueTab::qtQueued);
    queued->selectionModel()->select(queued->model()->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // popup() returns at once, where exec() would block until the menu closes, so the test can go
    // on to trigger the action itself.
    W->QueuePane->ContextMenu()->popup(QPoint(10, 10));
    ASSERT_TRUE(W->QueuePane->PauseAction->isEnabled());
    W->QueuePane->PauseAction->trigger();
    W->QueuePane->ContextMenu()->close();
    // The pause takes effect after trigger() returns. The part file is examined once the state
    // says paused, since its size and content are compared below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Only().State == TQueueState::qsPaused; }, 20000));
    const fs::path part = PartFileName((Local / "big.bin").string());
    ASSERT_TRUE(fs::exists(part));
    EXPECT_FALSE(fs::exists(Local / "big.bin"));
    const auto kept = fs::file_size(part);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, BigSize);
    // Compares the first kept bytes of Big with the whole part file; a result of 0 needs equal
    // length and equal content.
    EXPECT_EQ(Big.compare(0, kept, ReadFileBytes(part)), 0) << "the part holds the file's start";

    W->QueuePane->ContextMenu()->popup(QPoint(10, 10));
    ASSERT_TRUE(W->QueuePane->ResumeAction->isEnabled());
    W->QueuePane->ResumeAction->trigger();
    W->QueuePane->ContextMenu()->close();
    // Busy() turning false says that the queue stopped working, not that it succeeded, hence the
    // check of the state that follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !W->QvVisualFTP1->Queue()->Busy(); }, 60000));
    EXPECT_EQ(Only().State, TQueueState::qsDone);
    EXPECT_FALSE(fs::exists(part));
    // EXPECT_EQ would print both 200 MiB strings on a mismatch.
    EXPECT_TRUE(ReadFileBytes(Local / "big.bin") == Big) << "the resumed file is the server's";
    W->ConfirmStopQueue = [] { return true; };
    W->close();
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferQueueWindowRealServer,
                         ::testing::Values(ServerKind::Vsftpd, ServerKind::Proftpd),
                         [](const auto& Info) { return ServerName(Info.param); });

} // namespace
