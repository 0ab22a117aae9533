/*
 * Checks the main window without any server: how the site box drives the connect controls, how the
 * panes lay out and switch views, and what the window does with a settings store that is empty,
 * damaged or incomplete. A test first prepares the store through the fixture, as sites or as raw
 * text, and then opens the window, which reads the store while starting and may write the reminder
 * date into it. Results are read from the widgets, from StoreProblem() and from the file itself.
 * The order matters: text stored after the window is open would not be seen by it.
 */
#include "platform/TempUserDirs.h"

#include "app/ConfigureSiteForm.h"
#include "app/FmLumbra2.h"
#include "config/SiteStore.h"
#include "explorer/ExplorerFrame.h"
#include "platform/ProtectedData.h"
#include "platform/RegistryIniFile.h"
#include "visualftp/FtpListView.h"
#include "visualftp/VisualFTP.h"
#include "widgets/Screenshots.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace quillon;

namespace {

// Keeps the temporary user folders and the collected error messages. No test here connects, so
// unlike the remote tests it needs no answers for questions about plain FTP or transfers.
class MainWindowTest : public ::testing::Test {
  protected:
    std::filesystem::path storeFile() const { return TRegistryIniFile::PathForKey(kSettingsKey); }

    // Writes a complete store from pairs of name and address, in list order, so the first pair
    // becomes index 0. The sites share one user and the password "secret", which tests compare
    // after a round trip.
    void storeSites(const std::vector<std::pair<std::string, std::string>>& nameAddress) {
        TRegistryIniFile ini(storeFile());
        TApplicationConfig config;
        config.Binary = true;
        config.UseQueue = false; // the batches on the browsing connection
        TFTPSiteList sites;
        for (const auto& [name, address] : nameAddress) {
            TFTPSiteInfo& site = sites.NewEntry();
            site.Name = name;
            site.Address = address;
            site.UserName = "user";
            site.Password = "secret";
        }
        SaveSettings(ini, config, sites);
    }
    // Puts exact bytes in the store, for contents that SaveSettings would not produce. Binary mode
    // keeps line ends unchanged, and the unnamed stream is closed at the end of the statement, so
    // the file is complete when a window opens.
    void storeText(const std::string& text) {
        std::filesystem::create_directories(storeFile().parent_path());
        std::ofstream(storeFile(), std::ios::binary) << text;
    }
    // The error handler is set before show(), so a message goes to the list instead of a box that
    // would block the test.
    std::unique_ptr<TLumbraForm2> open() {
        auto window = std::make_unique<TLumbraForm2>();
        window->ShowError = [this](const QString& m) { errors << m; };
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
    // The four controls whose enabling follows the site box.
    static std::vector<bool> connectControls(const TLumbraForm2& w) {
        // The order is site manager action, connect action, connect button, connect menu item; a
        // failed comparison prints its four values in this order.
        return {w.actConfigureSite->isEnabled(), w.actConnectDisconnect->isEnabled(),
                w.SpeedButton3->isEnabled(), w.Connect1->isEnabled()};
    }

    TempUserDirs dirs;
    QStringList errors;
};

// Compared as whole vectors, so a single control that differs from the others fails the check.
const std::vector<bool> kAllOn{true, true, true, true}, kAllOff{false, false, false, false};

} // namespace

TEST_F(MainWindowTest, WithNoStoredSitesConnectIsDisabledAndTheSiteManagerIsNot) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "Quillon");
    EXPECT_EQ(w->cbFTPAddress->count(), 0);
    EXPECT_EQ(w->cbFTPAddress->currentText(), "");
    // The button and the menu item are off although their action is on: with an empty store
    // nothing has set the site box, so the four controls do not agree yet. This is why
    // connectControls is not used in this test.
    EXPECT_FALSE(w->SpeedButton3->isEnabled());
    EXPECT_FALSE(w->Connect1->isEnabled());
    EXPECT_TRUE(w->actConnectDisconnect->isEnabled()) << "the action itself stays enabled";
    EXPECT_TRUE(w->btnSiteOptions->isEnabled());
    EXPECT_TRUE(w->SiteManager1->isEnabled());
    EXPECT_EQ(w->btnSiteOptions->text(), "Site Manager");
    EXPECT_EQ(w->SpeedButton3->text(), "Connect");
    EXPECT_EQ(w->SpeedButton4->text(), "Settings");
    EXPECT_FALSE(w->mnuRemote->isEnabled());
    EXPECT_FALSE(w->mnuTransfer->isEnabled());
    EXPECT_TRUE(w->StoreProblem().isEmpty());
    // Starting writes only the date of the update reminder, which is due without one.
    TRegistryIniFile ini(storeFile());
    // The default of 0 can never be a current year, so a match proves that the value was really
    // written.
    EXPECT_EQ(ini.ReadInteger("GENERAL", "Year", 0), QDate::currentDate().year());
    EXPECT_FALSE(ini.ValueExists("SITES", "Count"));
}

TEST_F(MainWindowTest, TheSiteBoxDecidesTheConnectAndSiteManagerControls) {
    storeSites({{"Home", "ftp.home.example"}, {"Work", "ftp.work.example"}});
    auto w = open();
    ASSERT_EQ(w->cbFTPAddress->count(), 2);
    EXPECT_EQ(w->cbFTPAddress->itemText(1), "Work");
    EXPECT_EQ(w->cbFTPAddress->currentIndex(), 0) << "the first site, with none used before";
    EXPECT_EQ(connectControls(*w), kAllOn) << "ready to connect at start";
    // The password is stored in protected form; reading "secret" back shows that the key file was
    // found and the value opened.
    EXPECT_EQ(w->SiteList().Items(0).Password, "secret");

    // The steps build on each other and must stay in this order: "type any text" starts from the
    // box that the step before cleared, and "erase it" removes that single character.
    const struct {
        const char* step;
        std::function<void()> act;
        std::vector<bool> expected;
    } steps[] = {
        {"choose a site", [&] { w->cbFTPAddress->setCurrentIndex(1); }, kAllOn},
        {"clear the text", [&] { w->cbFTPAddress->setEditText(""); }, kAllOff},
        {"type any text", [&] { QTest::keyClicks(w->cbFTPAddress->lineEdit(), "x"); }, kAllOn},
        {"erase it", [&] { QTest::keyClick(w->cbFTPAddress->lineEdit(), Qt::Key_Backspace); },
         kAllOff},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(connectControls(*w), s.expected);
        // These two follow the site manager action, the first of the four, so its expected value
        // serves for them as well.
        EXPECT_EQ(w->btnSiteOptions->isEnabled(), s.expected[0]);
        EXPECT_EQ(w->SiteManager1->isEnabled(), s.expected[0]);
    }
}

TEST_F(MainWindowTest, TheSiteBoxStartsOnTheSiteUsedLastElseTheFirst) {
    storeSites({{"Home", "ftp.home.example"}, {"Work", "ftp.work.example"}});
    const struct {
        const char* last;
        const char* shown;
    } cases[] = {{"Work", "Work"}, {"", "Home"}, {"Deleted since", "Home"}};
    // The three cases are a known last site, none, and one that has since been deleted; the last
    // two both fall back to the first site.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        {
            // The inner block ends this object before the window opens the same file, so the two
            // never hold the store at once.
            TRegistryIniFile ini(storeFile());
            ini.WriteString("GENERAL", "LastSite", c.last);
        }
        auto w = open();
        EXPECT_EQ(w->cbFTPAddress->currentText(), c.shown);
        EXPECT_EQ(connectControls(*w), kAllOn);
    }
}

TEST_F(MainWindowTest, ResizingSharesTheRoomBesideTheArrowColumn) {
    auto w = open();
    const struct {
        int panel1;
        int left;
    } cases[] = {{331, 150}, {746, 357}, {1000, 484}, {600, 284}};
    // The expected widths are half of what is left after 32 pixels: (746 - 32) / 2 = 357 and (1000
    // - 32) / 2 = 484. At 331 the half is 149.5, for which 150 is expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel1);
        w->resize(c.panel1, 530);
        // A resize takes effect through events, so it is waited for. If the window cannot take the
        // width, for example because of a minimum size, the assertion stops here and the shares
        // below are not judged.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->Panel1->width() == c.panel1; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->Panel2->width() == c.left; }))
            << w->Panel2->width();
        // The arrow column keeps its width at every size; the two panes alone take up the change.
        EXPECT_EQ(w->Panel4->width(), 28);
        QAbstractItemView* list = w->conExplorerFrame1->shlllstvwFiles();
        // The folder box above the local list has to follow the list's width, also after the pane
        // became narrower.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return w->conExplorerFrame1->ShellComboBox1()->width() == list->width(); }));
    }
}

TEST_F(MainWindowTest, SavingReselectsTheSiteNamedInTheBoxWithoutReEnabling) {
    storeSites({{"Alpha", "ftp.a.example"}, {"Beta", "ftp.b.example"}});
    auto w = open();
    const struct {
        const char* text;
        int index;
    } cases[] = {{"BETA", 1}, {"ftp.a.example", 0}, {"", -1}, {"unknown", -1}};
    // "BETA" finds "Beta" whatever the case, and "ftp.a.example" finds the first site by its
    // address. An empty or unknown text selects nothing, which the combo box reports as -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        w->cbFTPAddress->setEditText(c.text);
        // Serves as a marker: saving refills the box, and if the change handler ran while it did
        // so, a text in the box would switch the action on again.
        w->actConnectDisconnect->setEnabled(false);
        w->SaveSettings();
        EXPECT_EQ(w->cbFTPAddress->currentIndex(), c.index);
        EXPECT_FALSE(w->actConnectDisconnect->isEnabled()) << "the change handler stayed off";
        if (c.index == -1) {
            // Refilling the box must not swallow what the user had typed, even if it matches no
            // site.
            EXPECT_EQ(w->cbFTPAddress->currentText(), c.text);
        }
    }
}

TEST_F(MainWindowTest, ReloadingAfterTheSiteManagerSelectsItsSiteAndEnables) {
    storeSites({{"Alpha", "a"}});
    auto w = open();
    // The new entry is put straight into the window's own list, as the site manager would leave
    // it. It gets index 1, which is then passed to ReloadSites.
    TFTPSiteInfo& added = w->SiteList().NewEntry();
    added.Name = "Gamma";
    added.Address = "g";
    w->ReloadSites(1);
    ASSERT_EQ(w->cbFTPAddress->count(), 2);
    EXPECT_EQ(w->cbFTPAddress->currentText(), "Gamma");
    EXPECT_EQ(connectControls(*w), kAllOn);
    // Read from a fresh object: reloading has also saved the list, without a separate call to
    // SaveSettings.
    EXPECT_EQ(TRegistryIniFile(storeFile()).ReadInteger("SITES", "Count", 0), 2);
}

TEST_F(MainWindowTest, AStoreThatCannotBeReadIsReportedAndKept) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"[GENERAL]\n\"Port\"=int:\n", ", line 2:"},
        {"[GENERAL]\n\"Port\"=hex:01\n", "Invalid data type for 'Port'"},
    };
    // The first text breaks off after "int:" and is reported with its line number. The second is
    // well formed but holds a type that the port cannot have, so it is reported by the name of the
    // value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        storeText(c.text);
        auto w = open();
        EXPECT_TRUE(w->StoreProblem().contains(c.problem)) << w->StoreProblem().toStdString();
        EXPECT_EQ(w->cbFTPAddress->count(), 0);
    }
    // The loop ended on the other text, so the first one is written again before the checks on
    // saving.
    storeText("[GENERAL]\n\"Port\"=int:\n");
    auto w = open();
    EXPECT_TRUE(w->StoreProblem().contains(QString::fromStdString(storeFile().string())));
    // Saving is refused with an exception, because writing the settings as loaded would replace
    // the unreadable file with an empty list.
    EXPECT_THROW(w->SaveSettings(), ERegistryException);
    std::ifstream in(storeFile());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[GENERAL]\n\"Port\"=int:\n");
}

// Starting writes the reminder date: never into a file whose values could not be read.
TEST_F(MainWindowTest, AStoreWithAValueThatCannotBeReadIsNotWrittenAtStart) {
    // The sites section is intact and the date is missing, so the reminder is due and would be
    // written at start. The bad port alone has to prevent that.
    const std::string text = "[GENERAL]\n\"Port\"=hex:01\n[SITES]\n\"Count\"=int:1\n"
                             "\"Site0.Name\"=\"Home\"\n";
    storeText(text);
    auto w = open();
    EXPECT_TRUE(w->StoreProblem().contains(QString::fromStdString(storeFile().string()) +
                                           ": Invalid data type for 'Port'"))
        << w->StoreProblem().toStdString();
    EXPECT_TRUE(w->StoreProblem().contains("The file is kept as it is"));
    // An explicit save is refused like the one at start, so neither way can change the file.
    EXPECT_THROW(w->SaveSettings(), ERegistryException);
    // Read in binary mode, so that the comparison covers the line ends too.
    std::ifstream in(storeFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// Sites stored without their count are shown; the file is copied before it is replaced, and the
// window names both files.
TEST_F(MainWindowTest, AStoreWithoutItsCountShowsItsSitesAndKeepsACopy) {
    // Two numbered sites without the "Count" that normally says how many there are. The numbers in
    // the names have to be followed until none is found.
    const std::string text = "[SITES]\n\"Site0.Name\"=\"Home\"\n\"Site0.Address\"=\"h\"\n"
                             "\"Site1.Name\"=\"Work\"\n\"Site1.Address\"=\"w\"\n";
    storeText(text);
    auto w = open();
    ASSERT_EQ(w->cbFTPAddress->count(), 2);
    EXPECT_EQ(w->cbFTPAddress->itemText(1), "Work");
    const QString file = QString::fromStdString(storeFile().string());
    EXPECT_TRUE(w->StoreProblem().contains("Settings file " + file + " is incomplete"))
        << w->StoreProblem().toStdString();
    // The reminder, due in a store without its date, was the first write.
    EXPECT_TRUE(w->StoreProblem().contains("The file as it was is kept in " + file + ".bak."))
        << w->StoreProblem().toStdString();
    // The copy holds the text from before the reminder date was added, so it was made ahead of
    // that first write and not after it.
    std::ifstream in(storeFile().string() + ".bak", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    w->SaveSettings();
    // One copy is enough: the first write already made the store complete, so the later save does
    // not add a second copy under the next name.
    EXPECT_FALSE(std::filesystem::exists(storeFile().string() + ".bak.1"));
    TRegistryIniFile ini(storeFile());
    // The save has put back the missing count, so the next start finds nothing left to repair.
    EXPECT_EQ(ini.ReadInteger("SITES", "Count", 0), 2);
    EXPECT_EQ(ini.ReadString("SITES", "Site1.Name", ""), "Work");
}

// A reminder not due writes nothing: the copy waits for the first save, which the log tells.
TEST_F(MainWindowTest, AnIncompleteStoreIsCopiedAtTheFirstSaveAndTheLogSaysWhere) {
    const QDate today = QDate::currentDate();
    // Today's date keeps the reminder from being due, so starting has no reason to write. A count
    // of -1 is as unusable as a missing one, and the site is found through its number.
    const std::string text = "[GENERAL]\n\"Year\"=int:" + std::to_string(today.year()) +
                             "\n\"Month\"=int:" + std::to_string(today.month()) +
                             "\n\"Day\"=int:" + std::to_string(today.day()) +
                             "\n[SITES]\n\"Count\"=int:-1\n\"Site0.Name\"=\"Home\"\n";
    storeText(text);
    auto w = open();
    ASSERT_EQ(w->cbFTPAddress->count(), 1);
    const QString file = QString::fromStdString(storeFile().string());
    // The message speaks of the future here, whereas after a write at start it says that the copy
    // has been kept.
    EXPECT_TRUE(w->StoreProblem().contains("Before the file is next saved, it is kept as it is "
                                           "now in " +
                                           file + ".bak."))
        << w->StoreProblem().toStdString();
    // Opening alone must not leave a copy behind, because the file itself has not been touched.
    EXPECT_FALSE(std::filesystem::exists(storeFile().string() + ".bak"));
    w->SaveSettings();
    std::ifstream in(storeFile().string() + ".bak", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // The problem text from the start named the place in advance; once the copy exists, the log
    // tells the user.
    EXPECT_TRUE(w->Memo2->toPlainText().contains("kept as it was in " + file + ".bak"))
        << w->Memo2->toPlainText().toStdString();
}

TEST_F(MainWindowTest, PasswordsWhoseKeyFileIsMissingAreReportedAndKeptThroughTheSiteManager) {
    // Storing passwords also creates the key file, which has to exist before it can be moved aside
    // in the next step.
    storeSites({{"Home", "ftp.home.example"}, {"Work", "ftp.work.example"}});
    const auto aside = ProtectionKeyPath().string() + ".aside";
    // The key is renamed and not deleted, so that it can be put back at the end to show that the
    // stored passwords are still intact.
    std::filesystem::rename(ProtectionKeyPath(), aside);
    auto w = open();
    const std::string problem = w->StoreProblem().toStdString();
    EXPECT_NE(problem.find("The key file " + ProtectionKeyPath().string() +
                           " is missing: stored passwords cannot be opened"),
              std::string::npos)
        << problem;
    // Both sites are named, so the user knows which passwords are affected.
    EXPECT_NE(problem.find("\"Home\", \"Work\""), std::string::npos) << problem;

    // Replace with a new root folder, and nothing typed into the empty password field.
    w->ShowSiteDialog = [](TfrmConfigureSite& d) {
        // The password field is left as the dialog filled it. As the stored password could not be
        // opened, an empty field must mean unchanged here, not a wish to clear it.
        d.edRootFolder->setText(QStringLiteral("/changed"));
        return int(mrYes);
    };
    w->cbFTPAddress->setCurrentIndex(0);
    w->actConfigureSite->trigger();
    // This save works without the key, since the protected passwords are carried over as they were
    // and nothing new has to be protected.
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_FALSE(std::filesystem::exists(ProtectionKeyPath())) << "no new key";
    // A password typed for one site would need a new key while the other still needs the old.
    w->ShowSiteDialog = [](TfrmConfigureSite& d) {
        // A typed password does need a key. Creating one would leave the other site's password
        // without the key that opens it, so the save is refused.
        d.edPassword->setText(QStringLiteral("typed"));
        return int(mrYes);
    };
    w->actConfigureSite->trigger();
    // The list was empty before, so this one message belongs to the second attempt.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("a new key would lose them")))
        << errors[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(ProtectionKeyPath()));

    // With the old key back, the store is loaded directly, without a window, to see what the two
    // edits really left in it.
    std::filesystem::rename(aside, ProtectionKeyPath());
    TApplicationConfig config;
    TFTPSiteList sites;
    LoadSettings(TRegistryIniFile(storeFile()), config, sites);
    ASSERT_EQ(sites.Count(), 2);
    // The change of the first edit was kept, while both passwords are the original ones: neither
    // the empty field nor the refused "typed" has reached the store.
    EXPECT_EQ(sites.Items(0).RootDir, "/changed");
    EXPECT_EQ(sites.Items(0).Password, "secret");
    EXPECT_EQ(sites.Items(1).Password, "secret");
}

TEST_F(MainWindowTest, MenusHoldTheirItemsAndLocalCommandsReachTheExplorer) {
    auto w = open();
    QStringList menus;
    for (QAction* a : w->menuBar()->actions())
        menus << a->text();
    // The ampersands are part of the texts, so this also fixes the shortcut letters of the menus.
    EXPECT_EQ(menus, (QStringList{"&File", "&Local", "&Remote", "&Transfer", "&Help"}));
    // Separators have no text of their own; showing them as "-" lets the comparison check their
    // place as well.
    const auto captions = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions())
            list << (a->isSeparator() ? "-" : a->text());
        return list;
    };
    EXPECT_EQ(captions(w->menuBar()->actions()[0]->menu()),
              (QStringList{"Site Manager", "Connect", "Settings", "-", "Quit"}));
    EXPECT_EQ(captions(w->mnuLocal), (QStringList{"Up", "Refresh", "New Folder", "Rename", "Delete",
                                                  "Properties", "View"}));
    EXPECT_EQ(captions(w->mnuRemote), (QStringList{"Up", "Refresh", "New Folder", "Rename",
                                                   "Delete", "Order", "Properties", "View"}));
    EXPECT_EQ(captions(w->mnuTransfer), (QStringList{"Upload", "Download"}));
    // The remote bar is off as long as there is no connection, just like the remote menu.
    EXPECT_FALSE(w->tlbrButtons->isEnabled());

    const QString folder = QDir::homePath() + "/files";
    QDir().mkpath(folder);
    ASSERT_TRUE(w->conExplorerFrame1->SetCurrentFolder(folder));
    // The actions are looked up by object name, so the spelling has to match the one in the
    // window. A name that is not found gives a null pointer here.
    w->findChild<QAction*>("NewFoldeer1")->trigger();
    EXPECT_TRUE(QFileInfo(folder + "/New Folder").isDir());
    w->findChild<QAction*>("List1")->trigger();
    EXPECT_EQ(w->conExplorerFrame1->ViewStyle(), TconExplorerFrame::TViewStyle::vsList);
    // The new folder was created inside "files" without entering it, so going up one step from
    // there leads to the home folder.
    w->findChild<QAction*>("Up1")->trigger();
    EXPECT_EQ(w->conExplorerFrame1->CurrentFolder(), QDir::homePath());
}

// Both panes build their bars and view menus from one toolkit: the bars stand level and equally
// high, and each bar's view menu switches its own pane's list.
TEST_F(MainWindowTest, BothPanesBarsAreAlikeAndTheirViewMenusSwitchTheirOwnLists) {
    auto w = open();
    QToolBar* local = w->conExplorerFrame1->tlbrButtons();
    QToolBar* remote = w->tlbrButtons;
    EXPECT_EQ(local->height(), remote->height());
    EXPECT_EQ(local->iconSize(), remote->iconSize());
    // The bars have different parents, so their own positions cannot be compared; both are
    // converted to window coordinates first.
    EXPECT_EQ(local->mapTo(w.get(), QPoint()).y(), remote->mapTo(w.get(), QPoint()).y());

    TFtpListView* remoteList = w->QvVisualFTP1->ListView();
    // Each row pairs a pane's bar and button with two ways to read a style: its own, which has to
    // change, and the other pane's, which must not.
    const struct {
        const char* Row;
        QToolBar* Bar;
        const char* Button;
        std::function<TViewStyle()> Style;
        std::function<TViewStyle()> OtherStyle;
    } panes[] = {
        {"local", local, "tlbtnViews", [&] { return w->conExplorerFrame1->ViewStyle(); },
         [&] { return remoteList->ViewStyle(); }},
        {"remote", remote, "tlbtnRemoteViews", [&] { return remoteList->ViewStyle(); },
         [&] { return w->conExplorerFrame1->ViewStyle(); }},
    };
    for (const auto& pane : panes) {
        SCOPED_TRACE(pane.Row);
        auto* button = pane.Bar->findChild<QToolButton*>(pane.Button);
        ASSERT_NE(button, nullptr);
        // One item for each view style; the loop below uses the style's number as index into the
        // menu, so the order of the items has to match the enumeration.
        ASSERT_EQ(button->menu()->actions().size(), 4);
        // Read before the first switch, so it is the style that the other pane must still have
        // after all four.
        const TViewStyle other = pane.OtherStyle();
        for (const TViewStyle style : AllViewStyles) {
            QAction* item = button->menu()->actions()[int(style)];
            item->trigger();
            EXPECT_EQ(pane.Style(), style) << item->text().toStdString();
            // The check mark has to follow the choice, and a missing icon would show as an empty
            // place in the menu.
            EXPECT_TRUE(item->isChecked());
            EXPECT_FALSE(item->icon().isNull());
            EXPECT_EQ(pane.OtherStyle(), other) << "the other pane keeps its style";
        }
        // Leaves the pane on the second item's style. When the other pane has its turn, this is
        // the value that must stay as it is.
        button->menu()->actions()[1]->trigger();
    }
}

TEST_F(MainWindowTest, UploadListAndDownloadTargetLeaveSpecialPlacesOut) {
    auto w = open();
    const QString home = QDir::homePath();
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile f(home + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TconExplorerFrame* frame = w->conExplorerFrame1;
    ASSERT_TRUE(frame->SetCurrentFolder(home));
    // The list is read in the background. The test waits for at least two entries and not exactly
    // two, because the home folder may hold others besides its files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->ItemCount() >= 2; }));
    for (int row = 0; row < frame->ItemCount(); ++row)
        frame->SelectRow(row, true);
    QString expected;
    // The expected text is built from the selection itself, with CR LF after every path, the last
    // one included. Entries beyond the two files therefore do no harm.
    for (const QString& p : frame->SelectedPaths())
        expected += p + "\r\n";
    EXPECT_EQ(w->LocalUploadList(), expected);
    // Guards against an empty selection, with which the comparison above would hold without
    // proving anything.
    EXPECT_TRUE(expected.contains(home + "/a.txt\r\n"));
    EXPECT_EQ(w->DownloadTarget(), home);
    const QString nethood = home + "/nethood";
    QDir().mkpath(nethood);
    ASSERT_TRUE(frame->SetCurrentFolder(nethood));
    // A folder of this name counts as a special place that cannot receive files, so the target is
    // empty although the folder exists on disk.
    EXPECT_EQ(w->DownloadTarget(), "");
}

TEST_F(MainWindowTest, ScreenshotOfTheMainWindow) {
    // This test produces pictures and checks next to nothing, so it is skipped unless they are
    // asked for.
    if (!test::ScreenshotsWanted()) GTEST_SKIP() << test::kPicturesOnly;
    storeSites({{"Example", "ftp.example.org"}});
    const QString home = QDir::homePath();
    for (const char* dir : {"Documents", "Music", "Pictures", "Projects"})
        QDir(home).mkdir(dir);
    for (const char* name : {"notes.txt", "photo.png", "report.pdf", "archive.tar.gz"}) {
        QFile f(home + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1234, 'x'));
    }
    auto w = open();
    w->cbFTPAddress->setCurrentIndex(0);
    TconExplorerFrame* frame = w->conExplorerFrame1;
    // Four folders and four files make eight entries. Waiting for all of them keeps a half-read
    // list out of the picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->ItemCount() == 8; }));
    frame->SelectRow(1);
    w->Memo2->appendPlainText("Log lines appear here.");
    // Lets the pending events run, so that the new log line and the selection are laid out before
    // the picture is taken.
    QTest::qWait(0);
    test::SaveScreenshot(*w, "main-window.png");
    // Switches the same window to large icons for a second picture; the events have to run again,
    // as the list is laid out anew.
    frame->pmLargeIconsClick();
    QTest::qWait(0);
    test::SaveScreenshot(*w, "main-window-large-icons.png");
}
