// The main window end to end against real servers started by the test: choose a site, connect,
// transfer with the arrow buttons, disconnect; failed connects; FTPS with a certificate the user
// trusts; what the window remembers between runs.

#include "platform/TempUserDirs.h"

#include "RealServers.h"
#include "app/ConfigureApplicationForm.h"
#include "app/ConfigureSiteForm.h"
#include "app/FmLumbra2.h"
#include "app/TrustDialog.h"
#include "config/SiteStore.h"
#include "explorer/ExplorerFrame.h"
#include "ftp/IdFTP.h"
#include "platform/RegistryIniFile.h"
#include "visualftp/FtpListView.h"
#include "visualftp/VisualFTP.h"
#include "widgets/Screenshots.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

// Runs each test against a server of its own and a settings store made for it. The helpers depend
// on an order: StartServer, then StoreSite, which reads the server's address and user, then Open,
// since a window loads its sites from the store as it starts, and last ChooseSite. What the window
// would ask or report is collected in Errors, PlainFtpAsked and Questions, so a test can count the
// messages as well as read them.
class MainWindowRemote : public ::testing::Test {
  protected:
    // FAIL() can only stand in a function returning void, so the server is handed over through the
    // Server member instead of a return value.
    void StartServer(ServerKind Kind, const ServerOptions& Options = {}) {
        try {
            Server = RealServer::Start(Kind, Options);
        } catch (const RealServerError& e) {
            FAIL() << e.what();
        }
    }
    // Replaces the stored settings with a list of this one site, at index 0. The password is a
    // parameter, not read from the server, so that a test can store one the server refuses.
    void StoreSite(const std::string& Name, const std::string& Password,
                   TSiteEncryption Encryption = seNone) {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        TApplicationConfig config;
        config.Binary = true;
        config.UseQueue = false; // the batches on the browsing connection
        TFTPSiteList sites;
        TFTPSiteInfo& site = sites.NewEntry();
        site.Name = Name;
        site.Address = Server->Host() + ":" + std::to_string(Server->Port());
        site.UserName = Server->User();
        site.Password = Password;
        site.Passive = true;
        site.Encryption = Encryption;
        SaveSettings(ini, config, sites);
    }
    // The handlers are set before the window is shown, so that no modal dialog can wait for a user
    // who is not there. They capture the fixture and write to its members, so a window must not
    // outlive the test that opened it.
    std::unique_ptr<TLumbraForm2> Open() {
        auto w = std::make_unique<TLumbraForm2>();
        w->ShowError = [this](const QString& m) { Errors << m; };
        w->ConfirmPlainFtp = [this](const QString& where) {
            PlainFtpAsked << where;
            return TPlainFtpDialog::paContinue;
        };
        // Answers yes to every question and keeps its text; a transfer that asks once leaves one
        // entry here.
        w->QvVisualFTP1->FtpOptionsBehaviour.ConfirmationBox = [this](const std::string& q) {
            Questions.push_back(q);
            return true;
        };
        w->show();
        // EXPECT instead of ASSERT, because ASSERT returns without a value and this function has
        // to return the window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    // QComboBox emits no change signal when the index is already current, and the window may start
    // on the very site asked for. Calling the handler directly makes it run in that case too.
    void ChooseSite(TLumbraForm2& W, int Index) {
        W.cbFTPAddress->setCurrentIndex(Index);
        W.cbFTPAddressChange();
    }
    std::string Log(const TLumbraForm2& W) const { return W.Memo2->toPlainText().toStdString(); }
    // The server's side of the conversation is printed for a failed test alone. The null check is
    // needed because a test may have destroyed the server itself.
    void TearDown() override {
        if (HasFailure() && Server) std::cout << "Server log:\n" << Server->Log() << "\n";
    }

    // Declared first, so it is built before the other members and destroyed after them: the server
    // has stopped before the folders object goes.
    TempUserDirs Dirs;
    std::unique_ptr<RealServer> Server;
    QStringList Errors;
    QStringList PlainFtpAsked;
    std::vector<std::string> Questions;
};

TEST_F(MainWindowRemote, ConnectTransferBothWaysWithTheArrowsAndDisconnect) {
    StartServer(ServerKind::Pyftpdlib);
    // 3145733 bytes: the five extra bytes keep the file from ending on a round block size, so a
    // lost last partial block would show in the comparison.
    Server->PutFile("pub/a.bin", RandomBytes(3 * 1024 * 1024 + 5, 11));
    Server->PutFile("pub/sub/b.txt", "b\n");
    StoreSite("Test server", Server->Password());
    auto w = Open();
    ChooseSite(*w, 0);
    // click() does nothing on a disabled button, so this check tells a disabled button apart from
    // a connect that failed.
    ASSERT_TRUE(w->SpeedButton3->isEnabled());
    w->SpeedButton3->click();
    // There is no wait here: the connect has run to its end by the time click() returns. The same
    // holds for the transfers below.
    ASSERT_TRUE(w->Connected()) << Log(*w);
    EXPECT_EQ(w->actConnectDisconnect->text(), "Disconnect");
    EXPECT_TRUE(w->mnuRemote->isEnabled());
    EXPECT_TRUE(w->mnuTransfer->isEnabled());
    EXPECT_TRUE(w->QvVisualFTP1->Connected());
    const std::string log = Log(*w);
    EXPECT_NE(log.find("Connecting to 127.0.0.1 as " + Server->User()), std::string::npos) << log;
    EXPECT_NE(log.find("> PASS ****"), std::string::npos) << "the conversation, password masked";
    // The masked line above shows that PASS was logged; this one shows that the real password
    // appears nowhere else in the log.
    EXPECT_EQ(log.find(Server->Password()), std::string::npos);

    // Left arrow: the remote selection into the local pane's folder.
    const fs::path local = Dirs.root / "local";
    fs::create_directories(local);
    ASSERT_TRUE(w->conExplorerFrame1->SetCurrentFolder(QString::fromStdString(local.string())));
    TFtpListView* list = w->QvVisualFTP1->ListView();
    // Rows are found by caption, not by a fixed position. -1 stands for not found, and the
    // assertion after the loop stops the test before such a row is selected.
    int pub = -1;
    for (int i = 0; i < list->Count(); ++i)
        if (list->Caption(i) == "pub") pub = i;
    ASSERT_GE(pub, 0);
    list->SelectRow(pub);
    // The gauge is back at 0 when the click returns, so its movement can only be seen by recording
    // the highest value while the transfer runs.
    int highest = 0;
    QObject::connect(w->ProgressBar1, &QProgressBar::valueChanged,
                     [&](int v) { highest = std::max(highest, v); });
    w->SpeedButton2->click();
    // The whole folder, with its subfolder, is confirmed by a single question, not one for each
    // file.
    ASSERT_EQ(Questions.size(), 1u);
    // Compares both trees as a whole, so a missing sub/b.txt fails as surely as a damaged a.bin.
    EXPECT_EQ(TreeOf(local / "pub"), TreeOf(Server->Root() / "pub"));
    EXPECT_GT(highest, 0) << "the gauge moved";
    EXPECT_EQ(w->ProgressBar1->value(), 0);
    EXPECT_EQ(w->ProgressBar1->maximum(), 100);

    // Right arrow: a local folder into the remote folder shown.
    WriteFileBytes(local / "up/c.txt", "c\n");
    WriteFileBytes(local / "up/deep/d.bin", RandomBytes(100000, 12));
    // The files were written behind the pane's back; the refresh makes it read the folder again
    // instead of leaving the test to depend on a change being noticed.
    w->conExplorerFrame1->tlbtnRefreshClick();
    int up = -1;
    // The local list reads its folder in the background.
    (void)QTest::qWaitFor(
        [&] {
            // The path is compared with its slash, so a folder such as "backup" is not taken for
            // "up".
            for (int i = 0; i < w->conExplorerFrame1->ItemCount(); ++i)
                if (w->conExplorerFrame1->ItemPath(i).endsWith(QStringLiteral("/up"))) up = i;
            return up >= 0;
        },
        5000);
    // The result of the wait is dropped on purpose: a timeout leaves up at -1 and is caught here.
    ASSERT_GE(up, 0);
    w->conExplorerFrame1->SelectRow(up);
    w->SpeedButton1->click();
    EXPECT_EQ(TreeOf(Server->Root() / "up"), TreeOf(local / "up"));
    bool listed = false;
    // The remote list was not refreshed by the test, so finding the new folder shows that the
    // upload itself brought the list up to date.
    for (int i = 0; i < list->Count(); ++i)
        listed = listed || list->Caption(i) == "up";
    EXPECT_TRUE(listed);
    EXPECT_EQ(w->ProgressBar1->value(), 0);

    test::SaveScreenshot(*w, "main-window-connected.png");

    // The same button now disconnects, as its action's caption changed with the connection.
    w->SpeedButton3->click();
    EXPECT_FALSE(w->Connected());
    EXPECT_FALSE(w->QvVisualFTP1->Connected());
    EXPECT_EQ(w->actConnectDisconnect->text(), "Connect");
    EXPECT_FALSE(w->mnuRemote->isEnabled());
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(MainWindowRemote, DroppingBetweenThePanesTransfersBothWays) {
    StartServer(ServerKind::Pyftpdlib);
    Server->PutFile("remote.txt", "from the server\n");
    StoreSite("Drops", Server->Password());
    auto w = Open();
    ChooseSite(*w, 0);
    w->actConnectDisconnect->trigger();
    ASSERT_TRUE(w->Connected());
    const fs::path local = Dirs.root / "drops";
    fs::create_directories(local);
    ASSERT_TRUE(w->conExplorerFrame1->SetCurrentFolder(QString::fromStdString(local.string())));

    // Remote lines dropped on the local list: the remote selection lands in the shown folder.
    TFtpListView* list = w->QvVisualFTP1->ListView();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Caption(i) == "remote.txt") list->SelectRow(i);
    // The model builds the data a drag would carry from the selected cells. Qt hands ownership to
    // the caller, hence the delete below.
    QMimeData* dragged =
        list->Model()->mimeData(list->DetailsView()->selectionModel()->selectedIndexes());
    ASSERT_NE(dragged, nullptr);
    // One name and one line end, although the selected indexes may hold several cells of the same
    // row.
    EXPECT_EQ(dragged->data(TFtpListModel::RemoteItemsMimeType), "remote.txt\n");
    delete dragged;
    // The drop is played by emitting the signal, without mouse events. It carries just the target
    // folder; what is downloaded comes from the remote selection, so the row chosen above must
    // still be selected.
    emit w->conExplorerFrame1->RemoteItemsDropped(QString::fromStdString(local.string()));
    EXPECT_EQ(ReadFileBytes(local / "remote.txt"), "from the server\n");

    // Local files dropped on the remote list: uploaded into the folder shown.
    WriteFileBytes(local / "local.txt", "from here\n");
    // In this direction the signal carries the local paths themselves, so nothing needs to be
    // selected in the local pane.
    emit list->FilesDropped({QString::fromStdString((local / "local.txt").string())});
    EXPECT_EQ(ReadFileBytes(Server->Root() / "local.txt"), "from here\n");
}

TEST_F(MainWindowRemote, AWrongPasswordLeavesTheWindowNotConnectedAndSaysWhy) {
    StartServer(ServerKind::Vsftpd);
    StoreSite("Wrong", "not-the-password");
    auto w = Open();
    ChooseSite(*w, 0);
    w->actConnectDisconnect->trigger();
    EXPECT_FALSE(w->Connected());
    EXPECT_EQ(w->actConnectDisconnect->text(), "Connect");
    EXPECT_FALSE(w->mnuRemote->isEnabled());
    // Exactly one message: a refused login must not be reported a second time by another layer.
    // The assertion also guards the index used next.
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("Login incorrect")) << Errors[0].toStdString();
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith("Not connected"));
}

TEST_F(MainWindowRemote, TheFirstConnectOfARunStartsTheDueReminderOnce) {
    StartServer(ServerKind::Pyftpdlib);
    StoreSite("Reminded", Server->Password());
    auto w = Open(); // no stored reminder date: due
    // Opening a window does not start the reminder, even when it is due; the first connect does.
    EXPECT_FALSE(w->Timer1->isActive());
    ChooseSite(*w, 0);
    w->actConnectDisconnect->trigger();
    ASSERT_TRUE(w->Connected());
    EXPECT_TRUE(w->Timer1->isActive());
    // QTimer counts in milliseconds, so the reminder comes 20 seconds after the connect.
    EXPECT_EQ(w->Timer1->interval(), 20000);
    // Stopped by hand, so that a later connect which started it again would be visible. The two
    // triggers that follow disconnect and connect once more.
    w->Timer1->stop();
    w->actConnectDisconnect->trigger();
    w->actConnectDisconnect->trigger();
    EXPECT_FALSE(w->Timer1->isActive()) << "later connects of the run start nothing";
    // The stored date moved to today, so the next run is not due.
    auto next = Open();
    ChooseSite(*next, 0);
    next->actConnectDisconnect->trigger();
    EXPECT_FALSE(next->Timer1->isActive());
}

TEST_F(MainWindowRemote, AConnectionTheServerDropsLeavesTheWindowNotConnected) {
    StartServer(ServerKind::Pyftpdlib);
    StoreSite("Dropping", Server->Password());
    auto w = Open();
    ChooseSite(*w, 0);
    w->actConnectDisconnect->trigger();
    ASSERT_TRUE(w->Connected());
    // Destroys the server while the window still believes it is connected. Nothing has told the
    // window so far; the refresh below needs the connection and so finds it gone.
    Server.reset(); // the server goes away with its sessions
    w->QvVisualFTP1->ExecuteAction(w->QvVisualFTP1->RefreshAction);
    EXPECT_FALSE(w->Connected());
    EXPECT_EQ(w->actConnectDisconnect->text(), "Connect");
    EXPECT_FALSE(w->mnuRemote->isEnabled());
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith("The connection was closed"))
        << w->statusBar()->currentMessage().toStdString();
}

TEST_F(MainWindowRemote, QuittingWhileConnectedSendsNoLineToTheWindowBeingDestroyed) {
    StartServer(ServerKind::Pyftpdlib);
    StoreSite("Quit", Server->Password());
    auto w = Open();
    ChooseSite(*w, 0);
    w->actConnectDisconnect->trigger();
    ASSERT_TRUE(w->Connected()) << Log(*w);
    // A line that reaches the pane once the window's destructor has begun: the window is then
    // no TLumbraForm2 any more (and a sanitizer build stops at the call into it).
    QStringList late;
    // Taken now because the check must run while the window is being destroyed, when w can no
    // longer be used to reach the pane.
    QPlainTextEdit* pane = w->Memo2;
    // As destructors run from the derived class to the base, the object stops being a TLumbraForm2
    // before QWidget deletes its children. From then on the cast gives null, and the pane's last
    // line is recorded as late.
    QObject::connect(pane, &QPlainTextEdit::textChanged, [&late, pane] {
        if (!qobject_cast<TLumbraForm2*>(pane->window()))
            late << pane->toPlainText().section(QLatin1Char('\n'), -1);
    });
    // The item is looked up by its texts; the menu's "&File" is compared without the ampersand
    // that marks its shortcut key.
    QAction* quit = nullptr;
    for (QAction* menu : w->menuBar()->actions())
        if (menu->menu() && menu->text().remove(QLatin1Char('&')) == "File")
            for (QAction* item : menu->menu()->actions())
                if (item->text() == "Quit") quit = item;
    ASSERT_NE(quit, nullptr);
    // Quitting hides the window but does not delete it, because the unique_ptr owns it. The
    // destructor under test runs at the reset.
    quit->trigger();
    EXPECT_FALSE(w->isVisible());
    w.reset();
    EXPECT_TRUE(late.isEmpty()) << late.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowRemote, ConnectWithATextThatNamesNoSiteAsksForOne) {
    StartServer(ServerKind::Pyftpdlib);
    StoreSite("Known", Server->Password());
    auto w = Open();
    // Typed text replaces the site chosen at start, so connecting must go by the text and not by
    // the earlier index.
    w->cbFTPAddress->setEditText(QStringLiteral("somewhere else"));
    w->actConnectDisconnect->trigger();
    EXPECT_FALSE(w->Connected());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("Site Manager")) << Errors[0].toStdString();
    // The site's own name finds it even without choosing from the list.
    w->cbFTPAddress->setEditText(QStringLiteral("known"));
    // "known" finds the site stored as "Known": the name is compared without regard to case. The
    // count of one error was checked before, so this connect is judged by its result.
    w->actConnectDisconnect->trigger();
    EXPECT_TRUE(w->Connected());
}

TEST_F(MainWindowRemote, AnUntrustedCertificateIsShownTrustedStoredAndNotAskedAgain) {
    ServerOptions tls;
    tls.Tls = true;
    StartServer(ServerKind::Pyftpdlib, tls);
    Server->PutFile("secret.txt", "s");
    // With seRequireExplicit the site demands TLS, so a connection can only come about once the
    // certificate question is answered with yes.
    StoreSite("Secure", Server->Password(), seRequireExplicit);
    auto w = Open();
    int asked = 0;
    TIdCertificateInfo shown;
    QString oldShown;
    // Stands in for the trust dialog: true accepts the certificate. The arguments are copied out,
    // because the checks run after the callback has returned.
    w->TrustCertificate = [&](const TIdCertificateInfo& c, const QString&, const QString& old) {
        ++asked;
        shown = c;
        oldShown = old;
        return true;
    };
    ChooseSite(*w, 0);
    w->actConnectDisconnect->trigger();
    ASSERT_TRUE(w->Connected()) << Log(*w);
    EXPECT_EQ(asked, 1);
    // An empty old fingerprint means none was stored for this server, which sets a first meeting
    // apart from a changed certificate.
    EXPECT_TRUE(oldShown.isEmpty());
    EXPECT_FALSE(shown.Problem.empty());
    EXPECT_NE(shown.Fingerprint.find(':'), std::string::npos);
    EXPECT_FALSE(shown.NotAfter.empty());
    EXPECT_TRUE(w->QvVisualFTP1->Ftp()->ControlTlsActive());
    {
        // A fresh object reads what the window has stored on disk, not what it holds in memory.
        // Host and port together form the key of the entry.
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        EXPECT_EQ(ReadTrustedFingerprint(ini, Server->Host(), Server->Port()), shown.Fingerprint);
    }
    w->actConnectDisconnect->trigger();
    ASSERT_FALSE(w->Connected());
    w->actConnectDisconnect->trigger();
    EXPECT_TRUE(w->Connected());
    EXPECT_EQ(asked, 1) << "a trusted certificate connects without asking";
    w->actConnectDisconnect->trigger();

    // A certificate that changed asks again, with the old fingerprint; Cancel does not connect.
    {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        // Puts 32 byte pairs in the usual colon form in place of the real fingerprint. To the next
        // window, the server's unchanged certificate then looks like a new one.
        WriteTrustedFingerprint(ini, Server->Host(), Server->Port(),
                                "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:"
                                "55:66:77:88:99:AA:BB:CC:DD:EE:FF");
        ini.UpdateFile();
    }
    auto again = Open();
    // Refuses this time. The counter goes on from 1, so one further question makes it 2.
    again->TrustCertificate = [&](const TIdCertificateInfo& c, const QString&, const QString& old) {
        ++asked;
        shown = c;
        oldShown = old;
        return false;
    };
    ChooseSite(*again, 0);
    again->actConnectDisconnect->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(oldShown.startsWith("00:11:22"));
    EXPECT_FALSE(again->Connected());
    EXPECT_NE(Log(*again).find("was not trusted"), std::string::npos);

    // The dialog is fed with the values captured in the refused connect, so it shows a real
    // certificate next to the made-up old fingerprint.
    TTrustDialog dialog(shown, QStringLiteral("127.0.0.1:%1").arg(Server->Port()), oldShown);
    dialog.show();
    EXPECT_EQ(dialog.Field("Fingerprint").toStdString(), shown.Fingerprint);
    test::SaveScreenshot(dialog, "trust-dialog.png");
}

TEST_F(MainWindowRemote, SitesAndSettingsEditedInTheDialogsAreStoredAndUsedAtConnect) {
    StartServer(ServerKind::Pyftpdlib);
    {
        auto w = Open();
        // Replaces the modal dialog: fills its fields as a user would and returns the code of the
        // OK button. No site was stored before, so this one comes entirely from the dialog.
        w->ShowSiteDialog = [this](TfrmConfigureSite& d) {
            d.edDisplayName->setText(QStringLiteral("Typed in"));
            d.edAddress->setText(QStringLiteral("127.0.0.1:%1").arg(Server->Port()));
            d.edUserName->setText(QString::fromStdString(Server->User()));
            d.edPassword->setText(QString::fromStdString(Server->Password()));
            return int(mrOk);
        };
        w->actConfigureSite->trigger();
        EXPECT_EQ(w->cbFTPAddress->currentText(), "Typed in");
        w->ShowSettingsDialog = [](TfrmConfigureApplication& d) {
            // "80a" is no integer, so OK must fail with one message and leave the port at 0
            // instead of taking the leading 80.
            d.Edit2->setText(QStringLiteral("80a"));
            return int(mrOk);
        };
        w->actConfigureApplicationExecute();
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_EQ(Errors[0], "'80a' is not a valid integer value");
        EXPECT_EQ(w->Config().Port, 0);
    }
    // The first window is gone with its block, so whatever this one knows was read from the store.
    auto again = Open();
    ASSERT_EQ(again->cbFTPAddress->count(), 1);
    ChooseSite(*again, 0);
    again->actConnectDisconnect->trigger();
    EXPECT_TRUE(again->Connected()) << Log(*again);
    // A site made in the dialog asks for TLS, which this server lacks: the user was asked.
    EXPECT_EQ(PlainFtpAsked.size(), 1);
}

TEST_F(MainWindowRemote, TheSplitterPositionIsRememberedBetweenRuns) {
    std::vector<int> sizes;
    {
        TLumbraForm2 w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The splitter may adjust the sizes it is given to the room and the minimum widths, so the
        // test remembers what it reads back and not 200 and 500.
        w.Splitter1->setSizes({200, 500});
        // QSplitter emits splitterMoved for a drag by the user, not for setSizes, so the handler
        // has to be called here.
        w.Splitter1Moved();
        const QList<int> now = w.Splitter1->sizes();
        sizes.assign(now.begin(), now.end());
        w.close();
    }
    TLumbraForm2 again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    const QList<int> restored = again.Splitter1->sizes();
    // Both windows open without a resize between them, so the sizes can be compared exactly.
    EXPECT_EQ(std::vector<int>(restored.begin(), restored.end()), sizes);
}

} // namespace
