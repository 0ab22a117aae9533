// Every control of the main window pressed as a user presses it (the tool button clicked, the
// menu opened and its item clicked, the key typed) in every state: not connected, connected and
// idle, during a transfer, after the server dropped the connection. Each press must neither
// crash nor leave the window in a state its captions and enabling do not show.
//
// One row is one test; ctest runs each in a process of its own, so a crash fails its row only.

#include "platform/TempUserDirs.h"

#include "app/ConfigureApplicationForm.h"
#include "app/ConfigureSiteForm.h"
#include "app/FmLumbra2.h"
#include "config/SiteStore.h"
#include "explorer/ExplorerFrame.h"
#include "platform/RegistryIniFile.h"
#include "session/FakeFtpSite.h"
#include "visualftp/FtpListView.h"
#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTP.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <tuple>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// Decides what a row does before its press. NotConnected stops after Open and Idle goes on to
// Connect. Transferring presses from a timer while a download is held, and Dropped has the site
// close the control connection first.
enum class TState { NotConnected, Idle, Transferring, Dropped };

// The text ends up in the row names ctest shows, by way of RowName, so two states with the same
// text would give one control the same test name twice.
const char* StateName(TState s) {
    switch (s) {
    case TState::NotConnected:
        return "NotConnected";
    case TState::Idle:
        return "ConnectedIdle";
    case TState::Transferring:
        return "DuringATransfer";
    case TState::Dropped:
        return "AfterTheServerDropped";
    }
    // Reached by a value outside the enumerators. The switch has no default, which lets a compiler
    // that warns about unhandled enumerators point here when a state is added.
    return "";
}

// A row prints as its state and its control, in failures and in ctest's names.
void PrintTo(const std::tuple<TState, const char*>& Row, std::ostream* Out) {
    *Out << StateName(std::get<0>(Row)) << ' ' << std::get<1>(Row);
}

// Where a control is: "Button/<object name>", "RemoteBar/<id>[/<menu item>]",
// "LocalBar/<id>[/<menu item>]", "Menu/<menu>/<item>[/<item>]", "Context/<item>[/<item>]",
// "Key/<Remote|Local|Window>/<key>". Menu items go by object name or caption.
const char* const kControls[] = {
    "Button/btnSiteOptions",
    "Button/SpeedButton3",
    "Button/SpeedButton4",
    "Button/SpeedButton1",
    "Button/SpeedButton2",
    "Button/CancelButton",
    "RemoteBar/tlbtnRemoteUp",
    "RemoteBar/tlbtnRemoteRefresh",
    "RemoteBar/tlbtnRemoteCreateFolder",
    "RemoteBar/tlbtnRemoteRename",
    "RemoteBar/tlbtnRemoteDelete",
    "RemoteBar/tlbtnRemoteProperties",
    "RemoteBar/tlbtnRemoteProperties/Order by Name",
    "RemoteBar/tlbtnRemoteProperties/Order by Size",
    "RemoteBar/tlbtnRemoteProperties/Order by Date",
    "RemoteBar/tlbtnRemoteProperties/Order by Type",
    "RemoteBar/tlbtnRemoteProperties/PermissionsAction",
    "RemoteBar/tlbtnRemoteViews",
    "RemoteBar/tlbtnRemoteViews/Large Icons",
    "RemoteBar/tlbtnRemoteViews/Small Icons",
    "RemoteBar/tlbtnRemoteViews/List",
    "RemoteBar/tlbtnRemoteViews/Details",
    "LocalBar/tlbtnUp",
    "LocalBar/tlbtnRefresh",
    "LocalBar/tlbtnCreateFolder",
    "LocalBar/ToolButton1",
    "LocalBar/tlbtnDelete",
    "LocalBar/tlbtnProperties",
    "LocalBar/tlbtnViews",
    "LocalBar/tlbtnViews/pmLargeIcons",
    "LocalBar/tlbtnViews/pmSmallIcons",
    "LocalBar/tlbtnViews/pmList",
    "LocalBar/tlbtnViews/pmDetails",
    "Menu/File/SiteManager1",
    "Menu/File/Connect1",
    "Menu/File/Settings1",
    "Menu/File/Quit1",
    "Menu/Local/Up1",
    "Menu/Local/Refresh1",
    "Menu/Local/NewFoldeer1",
    "Menu/Local/Rename1",
    "Menu/Local/Delete1",
    "Menu/Local/Properties1",
    "Menu/Local/View/LargeIcons1",
    "Menu/Local/View/SmallIcons1",
    "Menu/Local/View/List1",
    "Menu/Local/View/Details1",
    "Menu/Remote/Up2",
    "Menu/Remote/Refresh2",
    "Menu/Remote/NewFolder1",
    "Menu/Remote/Rename2",
    "Menu/Remote/Delete2",
    "Menu/Remote/Order/ByName1",
    "Menu/Remote/Order/BySize1",
    "Menu/Remote/Order/ByDate1",
    "Menu/Remote/Order/ByType1",
    "Menu/Remote/View/LargeIcons2",
    "Menu/Remote/View/SmallIcons2",
    "Menu/Remote/View/List2",
    "Menu/Remote/View/Details2",
    "Menu/Remote/View/ShowHiddenFilesAction",
    "Menu/Remote/Properties/Permissions1",
    "Menu/Transfer/Download1",
    "Menu/Transfer/Download2",
    "Menu/Help/Contents1",
    "Menu/Help/About1",
    "Context/OpenAction",
    "Context/DownloadAction",
    "Context/DeleteAction",
    "Context/RenameAction",
    "Context/NewFolderAction",
    "Context/View/Large icons",
    "Context/View/Small icons",
    "Context/View/List",
    "Context/View/Details",
    "Context/View/ShowHiddenFilesAction",
    "Context/Order/by Name",
    "Context/Order/by Size",
    "Context/Order/by Date",
    "Context/Order/by Type",
    "Context/Transfer type/ASCII",
    "Context/Transfer type/Binary",
    "Context/RefreshAction",
    "Context/BackAction",
    "Context/PermissionsAction",
    "Queue/QueuePause",
    "Queue/QueueResume",
    "Queue/QueueRetry",
    "Queue/QueueMoveToTop",
    "Queue/QueueCancel",
    "Queue/QueueRemove",
    "Queue/QueueOpenFolder",
    "Key/Remote/Return",
    "Key/Remote/Delete",
    "Key/Remote/F2",
    "Key/Remote/F5",
    "Key/Remote/Backspace",
    "Key/Local/Return",
    "Key/Local/Delete",
    "Key/Local/F2",
    "Key/Local/F5",
    "Key/Local/Backspace",
    "Key/Window/Escape",
};

// Takes its own copy, so the caption itself stays as it was. Each ampersand goes, so "&File"
// compares equal to "File" and a literal "&&" vanishes as a whole.
QString plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

// The object name wins over the caption, so the table has to spell an item by its object name when
// it has one. listMenu builds its entries from this, and findItem accepts either spelling.
QString idOf(const QAction* a) {
    return a->objectName().isEmpty() ? plain(a->text()) : a->objectName();
}

// The comparison is exact, case included: the tool bar rows say "Large Icons" and the context rows
// "Large icons". Submenus are not searched, and a disabled item is still returned, because
// pressing it is part of the test.
QAction* findItem(const QMenu* menu, const QString& id) {
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && (a->objectName() == id || plain(a->text()) == id)) return a;
    return nullptr;
}

// Each menu item of Menu as "<prefix>/<id>", submenus followed.
void listMenu(const QMenu* menu, const QString& prefix, QSet<QString>& out) {
    for (QAction* a : menu->actions()) {
        // An item hidden from the user needs no row, since it cannot be pressed.
        if (a->isSeparator() || !a->isVisible()) continue;
        // A submenu adds its leaves but no entry of its own, and goes by its caption even if it
        // has an object name. With the prefix "Menu/Local", the item LargeIcons1 under View
        // becomes "Menu/Local/View/LargeIcons1".
        if (a->menu())
            listMenu(a->menu(), prefix + "/" + plain(a->text()), out);
        else
            out << prefix + "/" + idOf(a);
    }
}

// The name may sit on the action or on the button widget, so both are compared. Entries whose
// widget is not a tool button are passed over, and an unknown id gives null, which Press reports
// as a failure.
QToolButton* findBarButton(QToolBar* bar, const QString& id) {
    for (QAction* a : bar->actions()) {
        auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        if (b && (a->objectName() == id || b->objectName() == id)) return b;
    }
    return nullptr;
}

void listBar(QToolBar* bar, const QString& prefix, QSet<QString>& out) {
    for (QAction* a : bar->actions()) {
        auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        if (!b || a->isSeparator()) continue;
        // Same preference as idOf, action before widget, so that the id listed here is one
        // findBarButton can find again.
        const QString id = a->objectName().isEmpty() ? b->objectName() : a->objectName();
        out << prefix + "/" + id;
        // A button with a menu counts as a control itself as well as through its items:
        // "RemoteBar/tlbtnRemoteViews" and "RemoteBar/tlbtnRemoteViews/List" are both listed.
        if (b->menu()) listMenu(b->menu(), prefix + "/" + id, out);
    }
}

// Returns the first view on display at any depth below the parent. A hidden parent has no visible
// children, so the result is then null and Press stops with a failed assertion.
QAbstractItemView* visibleView(QWidget* parent) {
    for (auto* v : parent->findChildren<QAbstractItemView*>())
        if (v->isVisible()) return v;
    return nullptr;
}

// A "Key/" row with a new key name needs its entry in this map: an unlisted name yields 0, which
// is none of these keys.
int keyCode(const QString& name) {
    static const std::map<QString, int> keys{
        {"Return", Qt::Key_Return}, {"Delete", Qt::Key_Delete},       {"F2", Qt::Key_F2},
        {"F5", Qt::Key_F5},         {"Backspace", Qt::Key_Backspace}, {"Escape", Qt::Key_Escape}};
    const auto it = keys.find(name);
    return it == keys.end() ? 0 : it->second;
}

// The main window over a fake site: "/pub" with a folder, a small file and a download the site
// holds back until released; a local folder with a file and a folder.
class FakeSiteWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is also the site's RootDir in StoreSite, so its entries are what the remote
        // list shows after Connect, which looks there for readme.txt.
        Site.AddFolder("/pub");
        Site.AddFolder("/pub/docs");
        Site.AddFile("/pub/docs/a.txt", "a\n");
        Site.AddFile("/pub/readme.txt", "read me\n");
        // 1 << 20 is 1048576 bytes, well above the 200000 set in HeldBytes, so the hold falls
        // inside the file and not after its end.
        Site.AddFile("/pub/big.bin", std::string(1 << 20, 'x'));
        Site.HeldFile = "/pub/big.bin";
        Site.HeldBytes = 200000;

        Local = Dirs.root / "local";
        fs::create_directories(Local / "localdir");
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before a window lists the folder.
        std::ofstream(Local / "local.txt") << "local\n";
        Downloads = Dirs.root / "downloads";
        fs::create_directories(Downloads);

        // Has to come before Open, because the window takes its site from the stored settings. A
        // test that needs another encryption calls StoreSite again before it opens its window.
        StoreSite(seNone);

        // Every dialog a control opens is answered, by its hook where the window has one and
        // by Cancel where it has none.
        Closer.setInterval(20);
        // A modal dialog blocks the press that opened it but runs an event loop of its own, and
        // this timer keeps ticking in that loop. Without it the press would not return.
        QObject::connect(&Closer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // The title is noted before the dialog closes. PressReachesItsCommand looks for it
                // when a control's effect is a dialog without a hook, such as "About program".
                Dialogs << modal->windowTitle();
                // A QDialog is rejected so that its caller gets the Cancel result; another kind of
                // modal window has no such result and is just closed.
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        Closer.start();
    }

    // Saves a fresh list holding one site, so a second call replaces what an earlier window
    // stored, a lasting consent to plain FTP included. The encryption test counts on this between
    // its cases.
    void StoreSite(TSiteEncryption Encryption) {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        // Not due: the reminder's timer stays out of the rows.
        ini.WriteInteger("GENERAL", "Year", 9999);
        ini.WriteInteger("GENERAL", "Month", 12);
        ini.WriteInteger("GENERAL", "Day", 31);
        TApplicationConfig config;
        config.Binary = true;
        config.UseQueue = false; // the batches on the browsing connection
        // Without asking: a download keeps what is here, an upload replaces (what the rows of
        // the status line count).
        config.DownloadExistsAction = int(TExistingAction::Skip);
        config.UploadExistsAction = int(TExistingAction::Overwrite);
        TFTPSiteList sites;
        TFTPSiteInfo& site = sites.NewEntry();
        site.Name = "Fake";
        // The port is asked of the running fake site, so the address follows whatever port it
        // listens on.
        site.Address = "127.0.0.1:" + std::to_string(Site.Port());
        site.UserName = "user";
        site.Password = "secret";
        site.RootDir = "/pub";
        site.Passive = true;
        site.Encryption = Encryption;
        SaveSettings(ini, config, sites);
    }

    void TearDown() override {
        // Stopped first, so no tick touches Dialogs once the fixture is being taken down.
        Closer.stop();
        // A test that ended early may have left the download held, and releasing it here lets the
        // site finish with it.
        Site.Release();
        // W is null if the test failed before Open or after a reset, hence the second condition.
        // The log has to be read here, while the window still exists.
        if (HasFailure() && W) std::cout << "Log:\n" << W->Memo2->toPlainText().toStdString();
    }

    void Open() {
        // The hooks belong to the window, so every new window needs them set again, before it is
        // shown. They capture this, which holds because the fixture owns the window. The
        // assertions below leave Open alone, so the control tests check HasFatalFailure
        // afterwards.
        W = std::make_unique<TLumbraForm2>();
        W->ShowError = [this](const QString& m) { Errors << m; };
        // Answered as cancelled, so the stored site stays as StoreSite wrote it. The text added to
        // Dialogs is what kPresses names as the effect.
        W->ShowSiteDialog = [this](TfrmConfigureSite&) {
            Dialogs << "site dialog";
            return int(QDialog::Rejected);
        };
        W->ShowSettingsDialog = [this](TfrmConfigureApplication&) {
            Dialogs << "settings dialog";
            return int(QDialog::Rejected);
        };
        W->TrustCertificate = [](const TIdCertificateInfo&, const QString&, const QString&) {
            return false;
        };
        TQvVisualFTP* c = W->QvVisualFTP1;
        // Agreeing to each question lets a delete go through to its command instead of ending at
        // the prompt.
        c->FtpOptionsBehaviour.ConfirmationBox = [](const std::string&) { return true; };
        c->FtpOptionsBehaviour.ErrorBox = [this](const std::string& m) {
            Errors << QString::fromStdString(m);
        };
        // The fixed name lets PressReachesItsCommand recognise the new folder's command, "MKD
        // made-by-a-click", among the others the site received.
        c->InputBox = [](const std::string&, const std::string&, std::string& Value, bool) {
            Value = "made-by-a-click";
            return true;
        };
        // This hook and the save dialog both point into the temporary directory, so a chosen
        // target never lies among the user's own files.
        c->BrowseForFolder = [this](const std::string&) { return Downloads.string(); };
        c->SaveDialog = [this](const std::string& Name, const std::string&) {
            return (Downloads / Name).string();
        };
        // Does nothing, so the row for this item starts no file manager on the machine running the
        // tests.
        W->QueuePane->OpenFolder = [](const QString&) {};
        TconExplorerFrame* f = W->conExplorerFrame1;
        f->ShowError = [this](const QString& m) { Errors << m; };
        f->Confirm = [](const QString&) { return true; };
        f->OpenDocument = [](const QString&) { return true; };
        W->show();
        // Clicks, keys and menus need a window that is really on screen, so the rest of the setup
        // waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        ASSERT_TRUE(f->SetCurrentFolder(QString::fromStdString(Local.string())));
        W->cbFTPAddress->setCurrentIndex(0);
        // Setting index 0 when it is already current emits no change signal, so the handler is
        // called directly to make sure it has run for the site.
        W->cbFTPAddressChange();
    }

    // Leaves one file selected on each side, so that rename, delete, upload and download have
    // something to work on.
    void Connect() {
        W->SpeedButton3->click();
        // Checked right after the click with no wait, so the connect has to be complete by the
        // time click returns.
        ASSERT_TRUE(W->Connected()) << W->Memo2->toPlainText().toStdString();
        TFtpListView* list = W->QvVisualFTP1->ListView();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Caption(i) == "readme.txt") list->SelectRow(i);
        // Fails both when readme.txt is not listed and when other rows are selected with it.
        ASSERT_EQ(list->SelectedRows().size(), 1u);
        TconExplorerFrame* f = W->conExplorerFrame1;
        for (int i = 0; i < f->ItemCount(); ++i)
            if (f->ItemPath(i).endsWith("local.txt")) f->SelectRow(i);
        ASSERT_EQ(f->SelectedRows().size(), 1);
    }

    // Opens the chain of menus and clicks the last item, as a user does; Open opens the first
    // menu and may block (as a tool button's menu does) or not (the menu bar, a context menu).
    // A menu that does not open (disabled) clicks nothing.
    void ClickThroughMenus(QMenu* first, const QStringList& items,
                           const std::function<void()>& open) {
        // The menu and the step form a cursor that the timer moves along. For {"View", "List1"}
        // one tick clicks View and moves on to its submenu, and a later tick clicks List1 there. A
        // timer is needed because open may not return until the menu has closed.
        QMenu* menu = first;
        int step = 0;
        bool done = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Also the waiting state between two steps: after a submenu has been clicked, the
            // ticks pass idly until it is on screen.
            if (!menu || !menu->isVisible()) return;
            QAction* item = findItem(menu, items[step]);
            // Closing the menu lets a blocking open return, so a wrong name in the table fails its
            // row instead of hanging it. Later ticks find the menu hidden and do nothing.
            if (!item) {
                ADD_FAILURE() << "no item " << items[step].toStdString();
                menu->close();
                done = true;
                return;
            }
            // The geometry is in the menu's own coordinates, which is what the mouse calls expect
            // together with the menu as their target.
            const QPoint at = menu->actionGeometry(item).center();
            // A disabled submenu does not open on the click, so the cursor then waits on a menu
            // that stays hidden until the time limit ends it.
            if (item->menu()) {
                QTest::mouseMove(menu, at);
                QTest::mouseClick(menu, Qt::LeftButton, {}, at);
                menu = item->menu();
                ++step;
                return;
            }
            // Stopped before the click, because the item's command may run an event loop of its
            // own, for a dialog or a network call, and a tick in there would click again.
            poll.stop();
            done = true;
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);
            // A disabled item leaves the menu open.
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        poll.start();
        // The wait after this serves menus whose open returns at once. Its result is ignored: a
        // menu that never opens is an allowed outcome and costs the 1500 ms.
        open();
        (void)QTest::qWaitFor([&] { return done; }, 1500);
        poll.stop();
        // Closes one popup per turn, so a submenu and the menus below it all go. The locals the
        // timer's lambda refers to stay alive until the timer itself is gone.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    // A click on a button that opens a menu (an instant-popup one) waits in the menu: it is
    // closed, as a user closes a menu by clicking elsewhere.
    static void ClickClosingMenus(QWidget* Button) {
        // Lives just for this one click. While a menu holds up mouseClick, the timer ticks in the
        // menu's event loop and closes it; for a plain button it usually finds no popup to close.
        QTimer closer;
        closer.setInterval(50);
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        closer.start();
        QTest::mouseClick(Button, Qt::LeftButton);
    }

    // The first part of the path picks the way of pressing and the rest is read by that branch. A
    // failed assertion leaves Press but not the test, so the steps after it, such as releasing the
    // held download, still run.
    void Press(const QString& control) {
        const QStringList parts = control.split('/');
        const QString kind = parts[0];
        if (kind == "Button") {
            auto* b = W->findChild<QToolButton*>(parts[1]);
            ASSERT_NE(b, nullptr) << control.toStdString();
            ClickClosingMenus(b);
        } else if (kind == "RemoteBar" || kind == "LocalBar") {
            QToolBar* bar =
                kind == "RemoteBar" ? W->tlbrButtons : W->conExplorerFrame1->tlbrButtons();
            // Two parts press the button itself and more parts go into its menu. Since showMenu
            // opens the menu from code, whatever the button's enabling, the branch below first
            // checks that a user could have reached it.
            QToolButton* b = findBarButton(bar, parts[1]);
            ASSERT_NE(b, nullptr) << control.toStdString();
            if (parts.size() == 2)
                ClickClosingMenus(b);
            else if (b->isEnabled() && b->isVisible())
                ClickThroughMenus(b->menu(), parts.mid(2), [b] { b->showMenu(); });
        } else if (kind == "Menu") {
            QMenu* top = nullptr;
            for (QAction* a : W->menuBar()->actions())
                if (a->menu() && plain(a->text()) == parts[1]) top = a->menu();
            ASSERT_NE(top, nullptr) << control.toStdString();
            QMenuBar* bar = W->menuBar();
            // For a menu that is disabled, such as Remote while not connected, the press at this
            // point opens nothing and ClickThroughMenus runs out its wait.
            const QPoint at = bar->actionGeometry(top->menuAction()).center();
            ClickThroughMenus(top, parts.mid(2), [bar, at] {
                QTest::mousePress(bar, Qt::LeftButton, {}, at);
                QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
            });
        } else if (kind == "Context") {
            QAbstractItemView* view = visibleView(W->QvVisualFTP1->ListView());
            ASSERT_NE(view, nullptr);
            QMenu* menu = W->QvVisualFTP1->ContextMenu();
            ClickThroughMenus(menu, parts.mid(1), [view] {
                // The event carries the same point twice, in the viewport's coordinates and on the
                // screen, so that a menu placed from either comes up over the list.
                const QPoint at(20, 10);
                QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                        view->viewport()->mapToGlobal(at));
                QApplication::sendEvent(view->viewport(), &event);
            });
        } else if (kind == "Queue") {
            // Takes the view of the queued tab whether or not it is on display, unlike the remote
            // list, where the visible one is looked up.
            QAbstractItemView* view = W->QueuePane->View(TQueueTab::qtQueued);
            ASSERT_NE(view, nullptr);
            ClickThroughMenus(W->QueuePane->ContextMenu(), parts.mid(1), [view] {
                const QPoint at(20, 10);
                QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                        view->viewport()->mapToGlobal(at));
                QApplication::sendEvent(view->viewport(), &event);
            });
        } else if (kind == "Key") {
            // The cast gives the branches QWidget as their common type; the form and the views are
            // different classes.
            QWidget* target = parts[1] == "Remote"  ? visibleView(W->QvVisualFTP1->ListView())
                              : parts[1] == "Local" ? W->conExplorerFrame1->shlllstvwFiles()
                                                    : static_cast<QWidget*>(W.get());
            ASSERT_NE(target, nullptr) << control.toStdString();
            // The key goes to the target itself, so the result does not depend on which widget has
            // the focus.
            QTest::keyClick(target, Qt::Key(keyCode(parts[2])));
        } else {
            FAIL() << "unknown control " << control.toStdString();
        }
    }

    // Until no call runs and no dialog or menu is open.
    void Settle() {
        (void)QTest::qWaitFor(
            [&] {
                // Done inside the condition because it is evaluated again and again while waiting,
                // which also catches a menu that appears late. The time limits report nothing
                // here: ExpectConsistent fails afterwards if a call is still running.
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                return !W->QvVisualFTP1->InNetworkCall() && !QApplication::activeModalWidget();
            },
            10000);
        // What the press left for the event loop (a deferred connect) runs before a marker
        // queued behind it.
        QObject marker;
        // The single shot is tied to the marker, so if the wait times out it cannot fire later and
        // write to this variable. The last wait covers a network call which that deferred work has
        // itself begun.
        bool reached = false;
        QTimer::singleShot(0, &marker, [&reached] { reached = true; });
        (void)QTest::qWaitFor([&] { return reached; }, 10000);
        (void)QTest::qWaitFor([&] { return !W->QvVisualFTP1->InNetworkCall(); }, 10000);
    }

    // What the captions and the enabling say matches what the window is.
    void ExpectConsistent(const char* when) {
        // Adds the step to each failure below, since a row may run these checks up to three times.
        SCOPED_TRACE(when);
        // The window's own view of the connection is the yardstick for captions and enabling; the
        // client's view is compared with it separately.
        const bool c = W->Connected();
        EXPECT_EQ(W->actConnectDisconnect->text(), c ? "Disconnect" : "Connect");
        EXPECT_EQ(W->mnuRemote->isEnabled(), c);
        EXPECT_EQ(W->mnuTransfer->isEnabled(), c);
        EXPECT_EQ(W->tlbrButtons->isEnabled(), c);
        EXPECT_EQ(W->SpeedButton1->isEnabled(), c);
        EXPECT_EQ(W->SpeedButton2->isEnabled(), c);
        // Checked in one direction: a connected client must be shown as connected, but the window
        // may still show a connection the server has closed until a command finds out.
        if (W->QvVisualFTP1->Connected()) {
            EXPECT_TRUE(c) << "connected, shown as not";
        }
        EXPECT_FALSE(W->QvVisualFTP1->InNetworkCall());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The list is expected to be disabled during a call, so finding it disabled here means the
        // window did not come back from being busy.
        if (c) {
            EXPECT_TRUE(W->QvVisualFTP1->ListView()->isEnabled()) << "busy after the call";
        }
        // A remote button looks as able as the command it runs.
        TQvVisualFTP* r = W->QvVisualFTP1;
        for (const auto& [id, action] : {std::pair{"tlbtnRemoteUp", r->BackAction},
                                         {"tlbtnRemoteRefresh", r->RefreshAction},
                                         {"tlbtnRemoteCreateFolder", r->NewFolderAction},
                                         {"tlbtnRemoteRename", r->RenameAction},
                                         {"tlbtnRemoteDelete", r->DeleteAction}}) {
            // The action's enabling is brought up to date first, as it may date from before the
            // press.
            r->ActionListUpdate(action);
            // A disabled tool bar disables its buttons too, so while not connected the expected
            // value is false even for an action that is itself enabled.
            EXPECT_EQ(findBarButton(W->tlbrButtons, id)->isEnabled(), c && action->isEnabled())
                << id;
        }
    }

    // Members are destroyed in reverse order, so the window goes before the site it talks to and
    // before the directories its settings and files lie in.
    TempUserDirs Dirs;
    test::FakeFtpSite Site;
    fs::path Local, Downloads;
    std::unique_ptr<TLumbraForm2> W;
    QTimer Closer;
    QStringList Errors, Dialogs;
};

class EveryControl : public FakeSiteWindow,
                     public ::testing::WithParamInterface<std::tuple<TState, const char*>> {};

TEST_P(EveryControl, PressingItKeepsTheWindowWholeAndHonest) {
    const auto [state, name] = GetParam();
    const QString control = QString::fromLatin1(name);
    Open();
    if (state != TState::NotConnected) Connect();
    // A failed assertion in Open or Connect returns from that function alone, and without this
    // check the press would run on a half-prepared window.
    if (HasFatalFailure()) return;

    if (state == TState::Transferring) {
        TFtpListView* list = W->QvVisualFTP1->ListView();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Caption(i) == "big.bin") list->SelectRow(i);
        // The click on the download button further down does not have to return while the transfer
        // is held, so the press is made from a timer started before it, which ticks during the
        // call.
        bool pressed = false;
        QTimer poll;
        poll.setInterval(10);
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Waits until the site reports the hold. After 10 seconds it goes on regardless, so
            // that the failure is recorded and the release below is still reached. That is less
            // than the 15 seconds the test waits for the press.
            if (!Site.Holding() && waited.elapsed() < 10000) return;
            // Stopped before the press, because Press runs event loops of its own and another tick
            // would press a second time.
            poll.stop();
            EXPECT_TRUE(Site.Holding()) << "the download never got going";
            EXPECT_TRUE(W->QvVisualFTP1->InNetworkCall());
            Press(control);
            pressed = true;
            // Comes after the press, so the control meets the transfer in progress. Without it the
            // held download could not finish.
            Site.Release();
        });
        poll.start();
        W->SpeedButton2->click();
        (void)QTest::qWaitFor([&] { return pressed; }, 15000);
        ASSERT_TRUE(pressed);
    } else {
        if (state == TState::Dropped) {
            Site.DropControl();
            // Waits for the site's side alone. Whether the window has noticed the loss by then is
            // left open, and the press has to cope with both.
            ASSERT_TRUE(QTest::qWaitFor([&] { return Site.Dropped(); }, 5000));
        }
        Press(control);
    }
    Settle();
    ExpectConsistent("after the press");

    // The window does what it shows: connected, a refresh lists the folder (or finds the
    // connection gone and says so); not connected, Connect connects.
    if (!W->isVisible()) return; // File > Quit
    if (W->Connected()) {
        QTest::mouseClick(findBarButton(W->tlbrButtons, "tlbtnRemoteRefresh"), Qt::LeftButton);
        Settle();
        ExpectConsistent("after a refresh");
        // /pub starts with three entries, so deleting the selected one still leaves something to
        // list.
        if (W->Connected()) {
            EXPECT_GT(W->QvVisualFTP1->ListView()->Count(), 0);
        }
    }
    // Not an else: a refresh that found the connection gone leads here as well, so a dropped row
    // goes on to connect again. A disabled button is accepted as it is and ends the row.
    if (!W->Connected() && W->SpeedButton3->isEnabled()) {
        W->SpeedButton3->click();
        Settle();
        ExpectConsistent("after connecting again");
        EXPECT_TRUE(W->Connected()) << W->Memo2->toPlainText().toStdString();
    }
}

std::string RowName(const testing::TestParamInfo<EveryControl::ParamType>& Info) {
    std::string name = std::string(StateName(std::get<0>(Info.param))) + "_" +
                       std::string(std::get<1>(Info.param));
    // Test names may hold letters, digits and underscores, so the Idle row of "Context/Order/by
    // Name" becomes "ConnectedIdle_Context_Order_by_Name". Controls that differ in punctuation
    // alone would clash. The cast is needed because isalnum is undefined for negative values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Crosses the states with the table, so one more entry in kControls adds four rows.
INSTANTIATE_TEST_SUITE_P(Rows, EveryControl,
                         testing::Combine(testing::Values(TState::NotConnected, TState::Idle,
                                                          TState::Transferring, TState::Dropped),
                                          testing::ValuesIn(kControls)),
                         RowName);

// The presses above reach their commands: one row of each way of pressing, with what it does.
struct TPress {
    // Written as in kControls, since Press reads both.
    const char* Control;
    // One of the fixed words the test compares with, or else the text expected in Dialogs.
    const char* Effect;
};

// Has to stay in the namespace of TPress, where the test library finds it by argument lookup;
// otherwise a failure would print the raw bytes of the struct.
void PrintTo(const TPress& Press, std::ostream* Out) {
    *Out << Press.Control;
}

class PressReachesItsCommand : public FakeSiteWindow,
                               public ::testing::WithParamInterface<TPress> {};

TEST_P(PressReachesItsCommand, WhenConnectedAndIdle) {
    const auto [name, effect] = GetParam();
    Open();
    Connect();
    if (HasFatalFailure()) return;
    // Counts commands that match in full. The list is taken into a local first, so begin and end
    // belong to the same list.
    const auto count = [this](const std::string& command) {
        const auto all = Site.Commands();
        return std::count(all.begin(), all.end(), command);
    };
    // Taken before the press because connecting has sent commands already. A new folder must add
    // exactly one MKD, while a refresh has to add at least one LIST.
    const auto made = count("MKD made-by-a-click");
    const auto lists = count("LIST");
    Press(QString::fromLatin1(name));
    Settle();
    // A word that matches none of the branches is taken for a dialog's text, so a misspelt effect
    // fails there and prints the dialogs that did appear.
    const QString e = QString::fromLatin1(effect);
    if (e == "MKD")
        EXPECT_EQ(count("MKD made-by-a-click"), made + 1);
    else if (e == "LIST")
        EXPECT_GT(count("LIST"), lists);
    else if (e == "remote list")
        EXPECT_EQ(W->QvVisualFTP1->ListView()->ViewStyle(), TFtpViewStyle::vsList);
    else if (e == "remote by size") {
        // A second list, never shown, is sorted by size just to learn the mode this sets, so the
        // test need not name the value.
        TFtpListView bySize;
        bySize.SortBySize();
        EXPECT_EQ(W->QvVisualFTP1->ListView()->SortMode(), bySize.SortMode());
    } else if (e == "local list")
        EXPECT_EQ(W->conExplorerFrame1->ViewStyle(), TconExplorerFrame::TViewStyle::vsList);
    else
        EXPECT_TRUE(Dialogs.contains(e)) << Dialogs.join(", ").toStdString();
    ExpectConsistent("after the press");
}

// "settings dialog" and "site dialog" are the words the hooks in Open record, while "About
// program" is a window title noted by the closing timer.
const TPress kPresses[] = {
    {"Button/SpeedButton4", "settings dialog"},
    {"Button/btnSiteOptions", "site dialog"},
    {"RemoteBar/tlbtnRemoteCreateFolder", "MKD"},
    {"RemoteBar/tlbtnRemoteRefresh", "LIST"},
    {"RemoteBar/tlbtnRemoteViews/List", "remote list"},
    {"RemoteBar/tlbtnRemoteProperties/Order by Size", "remote by size"},
    {"LocalBar/tlbtnViews/pmList", "local list"},
    {"Menu/File/Settings1", "settings dialog"},
    {"Menu/Remote/NewFolder1", "MKD"},
    {"Menu/Remote/View/List2", "remote list"},
    {"Menu/Local/View/List1", "local list"},
    {"Menu/Help/About1", "About program"},
    {"Context/NewFolderAction", "MKD"},
    {"Context/View/List", "remote list"},
    {"Context/Order/by Size", "remote by size"},
    {"Key/Remote/F5", "LIST"},
};

INSTANTIATE_TEST_SUITE_P(Rows, PressReachesItsCommand, testing::ValuesIn(kPresses),
                         [](const auto& info) {
                             // The name comes from the control alone, so a control may appear once
                             // in kPresses; a second row for it would repeat the test name.
                             std::string name = info.param.Control;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(FakeSiteWindow, TheStatusLineCountsDownloadedAndSkippedFiles) {
    Open();
    Connect();
    TFtpListView* list = W->QvVisualFTP1->ListView();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Caption(i) == "docs") list->SelectRow(i);
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    Settle();
    // The folder docs holds a.txt and nothing else, hence one file.
    EXPECT_EQ(W->statusBar()->currentMessage(), "Downloaded 1 file.");
    // The folder is selected again for the same download. This time a.txt is already here and
    // StoreSite chose Skip, so the count goes from 1 downloaded to 0 downloaded and 1 skipped.
    for (int i = 0; i < list->Count(); ++i)
        if (list->Caption(i) == "docs") list->SelectRow(i);
    QTest::mouseClick(W->SpeedButton2, Qt::LeftButton);
    Settle();
    EXPECT_EQ(W->statusBar()->currentMessage(), "Downloaded 0 files, skipped 1 that exists here.");
    EXPECT_NE(W->Memo2->toPlainText().indexOf("Skipping \"/pub/docs/a.txt\" (file already exists)"),
              -1);
}

TEST_F(FakeSiteWindow, TheStatusLineAndTheLogSayWhatAnUploadReplaced) {
    Open();
    Connect();
    // Uploads local.txt, which Connect left selected. The site has no file of that name yet, so
    // the message mentions no replacing.
    QTest::mouseClick(W->SpeedButton1, Qt::LeftButton);
    Settle();
    EXPECT_EQ(W->statusBar()->currentMessage(), "Uploaded 1 file.");
    // Looks at the site's own copy, so the message is backed by the content that arrived.
    EXPECT_EQ(Site.Nodes["/pub/local.txt"].Data, "local\n");
    TconExplorerFrame* f = W->conExplorerFrame1;
    // Selects the same file again. It now exists on the server and StoreSite chose Overwrite, so
    // it still counts as uploaded and the message adds the replacing.
    for (int i = 0; i < f->ItemCount(); ++i)
        if (f->ItemPath(i).endsWith("local.txt")) f->SelectRow(i);
    QTest::mouseClick(W->SpeedButton1, Qt::LeftButton);
    Settle();
    EXPECT_EQ(W->statusBar()->currentMessage(),
              "Uploaded 1 file, replacing the file on the server.");
    EXPECT_NE(W->Memo2->toPlainText().indexOf(
                  "Replacing \"local.txt\" on the server (file already exists)"),
              -1);
}

TEST_F(FakeSiteWindow, ConnectingRemembersTheSiteWhichTheNextStartSelects) {
    Open();
    EXPECT_EQ(W->cbFTPAddress->currentText(), "Fake") << "the only site, at once";
    EXPECT_TRUE(W->SpeedButton3->isEnabled());
    Connect();
    // Reads the stored settings afresh while the window is still open, so the name must have been
    // saved by connecting and not on closing. The empty default makes a missing entry fail.
    TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
    EXPECT_EQ(ini.ReadString("GENERAL", "LastSite", ""), "Fake");
}

// A site set to "Explicit TLS if available" on a server without TLS: the user decides before
// the password is sent.
TEST_F(FakeSiteWindow, NoEncryptionOnOfferIsAskedBeforeThePasswordGoesOut) {
    const struct {
        const char* name;
        const char* authReply; // null: the site's own "500 Unknown command."
        TPlainFtpDialog::TAnswer answer;
        // Whether the answer leads to a login; the same flag tells whether PASS may appear among
        // the commands.
        bool connected;
        // Whether the consent is kept with the site, which the second start in each round then
        // shows.
        bool stored;
    } cases[] = {
        {"cancel", nullptr, TPlainFtpDialog::paCancel, false, false},
        {"continue", nullptr, TPlainFtpDialog::paContinue, true, false},
        {"always", nullptr, TPlainFtpDialog::paAlwaysForThisSite, true, true},
        {"refused with a 4xx, continue", "431 Unable to accept security mechanism.",
         TPlainFtpDialog::paContinue, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before Open so that the new window reads it. It also wipes the consent kept by
        // the "always" case, without which the case after it would not be asked.
        StoreSite(seExplicitIfAvailable);
        // One site serves all the cases, so a reply set for one would otherwise stay in force for
        // the next.
        Site.Overrides.clear();
        if (c.authReply) Site.On("AUTH TLS", c.authReply);
        Open();
        QStringList asked;
        // The site keeps its commands across the cases. Remembering the length here lets the
        // checks look at what this case sent and ignore earlier logins.
        const std::size_t before = Site.Commands().size();
        W->ConfirmPlainFtp = [&](const QString& where) {
            asked << where;
            const auto all = Site.Commands();
            const std::vector<std::string> sent(all.begin() + std::ptrdiff_t(before), all.end());
            // rfind with position 0 tests for a prefix, so "USER user" matches. The count is taken
            // while the question is open and must be 0, because the login may not start before the
            // answer.
            EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                    [](const std::string& l) { return l.rfind("USER", 0) == 0; }),
                      0)
                << "asked before the login";
            return c.answer;
        };
        W->SpeedButton3->click();
        Settle();
        // An assertion, since the next line reads the first entry; more than one question in a
        // single connect fails too.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0], QStringLiteral("127.0.0.1:%1").arg(Site.Port()));
        EXPECT_EQ(W->Connected(), c.connected) << W->Memo2->toPlainText().toStdString();
        ExpectConsistent(c.name);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        const auto all = Site.Commands();
        const std::vector<std::string> sent(all.begin() + std::ptrdiff_t(before), all.end());
        const bool passSent = std::any_of(
            sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("PASS", 0) == 0; });
        // The password goes out exactly when the answer allowed the login, so cancelling must
        // leave no PASS behind.
        EXPECT_EQ(passSent, c.connected);
        if (!c.connected) {
            EXPECT_EQ(W->statusBar()->currentMessage(),
                      "Not connected: the server does not offer encryption.");
        }

        // Asked again at the next connect unless the user said always.
        if (W->Connected()) W->SpeedButton3->click();
        Settle();
        // The window is gone before the settings are read, so the check sees what a next start
        // would find. It also ends the hook that refers to this round's local variables.
        W.reset();
        {
            TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
            TApplicationConfig config;
            TFTPSiteList sites;
            LoadSettings(ini, config, sites);
            ASSERT_EQ(sites.Count(), 1);
            EXPECT_EQ(sites.Items(0).AllowPlainFtp, c.stored);
        }
        // A second start on the same settings, with the site's reply to AUTH TLS unchanged.
        Open();
        asked.clear();
        // Cancels if asked, so a connection can come about only when the question is left out.
        // After "always" that means no question and connected; after the other answers, one
        // question and not connected.
        W->ConfirmPlainFtp = [&](const QString& where) {
            asked << where;
            return TPlainFtpDialog::paCancel;
        };
        W->SpeedButton3->click();
        Settle();
        EXPECT_EQ(asked.size(), c.stored ? 0 : 1);
        EXPECT_EQ(W->Connected(), c.stored);
        if (W->Connected()) W->SpeedButton3->click();
        Settle();
        // Destroyed within the round because the hook holds a reference to asked, which ends with
        // it.
        W.reset();
    }
}

// The table above names every control the window has: a new button or menu item without a row
// fails here.
TEST(EveryControlTable, NamesEveryButtonMenuItemAndToolBarItemOfTheWindow) {
    // Declared before the window, so the temporary directories are in place when it is built and
    // remain until it is destroyed.
    TempUserDirs dirs;
    TLumbraForm2 w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSet<QString> present;
    for (QAction* a : w.menuBar()->actions())
        if (a->menu()) listMenu(a->menu(), "Menu/" + plain(a->text()), present);
    // The context menus do not hang from the menu bar, so they are listed on their own, with the
    // prefixes Press uses for them.
    listMenu(w.QvVisualFTP1->ContextMenu(), "Context", present);
    listMenu(w.QueuePane->ContextMenu(), "Queue", present);
    listBar(w.tlbrButtons, "RemoteBar", present);
    listBar(w.conExplorerFrame1->tlbrButtons(), "LocalBar", present);
    for (QToolButton* b : w.findChildren<QToolButton*>()) {
        // Names starting with "qt_" belong to buttons Qt creates for itself, such as a tool bar's
        // extension button.
        if (b->objectName().isEmpty() || b->objectName().startsWith("qt_")) continue;
        if (qobject_cast<QToolBar*>(b->parentWidget())) continue; // in a bar: listed above
        if (qobject_cast<QTabBar*>(b->parentWidget())) continue;  // a tab bar's own scrolling
        present << "Button/" + b->objectName();
    }
    QSet<QString> table;
    // Key rows are left out because a key has no widget or action to be found in the window.
    for (const char* c : kControls)
        if (!QString::fromLatin1(c).startsWith("Key/")) table << QString::fromLatin1(c);
    // The sets are compared in both directions: a control without a row fails here, and a row
    // whose control was removed or renamed fails in the loop after it.
    for (const QString& missing : present - table)
        ADD_FAILURE() << "no row for " << missing.toStdString();
    for (const QString& gone : table - present)
        ADD_FAILURE() << "a row for a control the window lacks: " << gone.toStdString();
}

} // namespace
