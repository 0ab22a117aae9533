/*
 * Drives a real explorer frame in a shown window over a scratch folder, calling the handlers
 * behind its buttons and menu items directly. The callbacks for errors, questions and opening
 * documents are replaced by recorders, so no modal box blocks a test and the texts can be
 * compared. Changes on disk reach the list through the event loop, so tests wait with shows() or
 * refreshAndWait() before they rely on row numbers. One further test needs no window and checks
 * the rule for special places on plain strings.
 */
#include "platform/TempUserDirs.h"

#include "explorer/ExplorerFrame.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quillon;

namespace {

class ExplorerFrameTest : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so tests can count on an exposed
    // window that shows the work folder.
    void SetUp() override {
        work = QString::fromStdString((dirs.root / "work").string());
        QDir().mkpath(work);
        frame.ShowError = [this](const QString& m) { errors << m; };
        // Reads answer at the moment of the question, so a test can refuse first and agree later
        // without installing a new callback.
        frame.Confirm = [this](const QString& q) {
            questions << q;
            return answer;
        };
        // Returns true to report success, so no desktop application is started.
        frame.OpenDocument = [this](const QString& p) {
            opened << p;
            return true;
        };
        frame.SetMultiSelect(true);
        frame.resize(545, 426);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        ASSERT_TRUE(frame.SetCurrentFolder(work));
    }

    // The file is closed when f goes out of scope, so its content is complete on return. The
    // ASSERT ends just this helper, not the calling test.
    void makeFile(const QString& name, const QByteArray& data = "data") {
        QFile f(work + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Goes through the frame's own rows, so the result has the order the user sees and lags behind
    // the disk until the list has caught up.
    QStringList names() const {
        QStringList list;
        for (int row = 0; row < frame.ItemCount(); ++row)
            list << QFileInfo(frame.ItemPath(row)).fileName();
        return list;
    }
    // Waits for the list to show exactly these entries, in this order.
    bool shows(const QStringList& expected) {
        // qWaitFor handles events between its checks, which is what lets the list update. It
        // returns false when the default time limit runs out.
        return QTest::qWaitFor([&] { return names() == expected; });
    }
    // The spy is connected before the click so that no signal is missed. wait() counts signals
    // that arrive while it runs, so Refreshed has to come later from the event loop and not from
    // within the click itself.
    void refreshAndWait() {
        QSignalSpy refreshed(&frame, &TconExplorerFrame::Refreshed);
        frame.tlbtnRefreshClick();
        ASSERT_TRUE(refreshed.wait());
    }
    // Gives -1 for a name that is not listed, so wait for the entry with shows() first. Rows shift
    // as files come and go, so look them up right before use.
    int rowOf(const QString& name) const { return names().indexOf(name); }

    // Declared before frame so that the directories exist when the frame is built and are removed
    // after it is gone.
    TempUserDirs dirs;
    QString work;
    TconExplorerFrame frame;
    QStringList errors, questions, opened;
    bool answer = true;
};

} // namespace

// The number of clicks equals the number of expected names. With "New Folder 1" already there, two
// clicks must give "New Folder" and then "New Folder 2". A file occupies a name just as a folder
// does.
TEST_F(ExplorerFrameTest, NewFoldersTakeTheFirstFreeNumberedName) {
    const struct {
        const char* name;
        QStringList files, folders, expected;
    } cases[] = {
        {"empty folder", {}, {}, {"New Folder", "New Folder 1", "New Folder 2"}},
        {"a file holds the plain name", {"New Folder"}, {}, {"New Folder 1", "New Folder 2"}},
        {"a gap is filled first", {}, {"New Folder 1"}, {"New Folder", "New Folder 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the shown folder behind the frame's back to give each case a clean start. The
        // refresh below is needed before the frame is used again.
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        for (const auto& f : c.files)
            makeFile(f);
        for (const auto& d : c.folders)
            QDir(work).mkdir(d);
        refreshAndWait();
        for (int i = 0; i < static_cast<int>(c.expected.size()); ++i)
            frame.tlbtnCreateFolderClick();
        for (const auto& name : c.expected)
            EXPECT_TRUE(QFileInfo(work + '/' + name).isDir()) << name.toStdString();
        EXPECT_TRUE(errors.isEmpty());
    }
    // The list is that of the last case: the folder it started with and the two that were created,
    // in sorted order.
    EXPECT_TRUE(shows({"New Folder", "New Folder 1", "New Folder 2"}));
}

TEST_F(ExplorerFrameTest, AFolderThatCannotBeCreatedShowsTheErrorBox) {
    // The folder is entered while it exists and then removed, so the frame still points at it when
    // the creation fails.
    QDir().mkpath(work + "/gone");
    ASSERT_TRUE(frame.SetCurrentFolder(work + "/gone"));
    QDir(work + "/gone").removeRecursively();
    frame.tlbtnCreateFolderClick();
    EXPECT_EQ(errors, QStringList{"ERROR: Unable to create folder!"});
}

// Four files give rows 0 to 3. Selecting row 2 is restored after the refresh, selecting row 3, the
// last, leaves nothing selected, and an empty selection (-1) stays empty.
TEST_F(ExplorerFrameTest, RefreshSelectsTheSameIndexUnlessItIsTheLastItem) {
    for (const char* n : {"a", "b", "c", "d"})
        makeFile(n);
    ASSERT_TRUE(shows({"a", "b", "c", "d"}));
    const struct {
        int selected;
        QList<int> after;
    } cases[] = {{0, {0}}, {2, {2}}, {3, {}}, {-1, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        if (c.selected >= 0)
            frame.SelectRow(c.selected);
        else
            frame.shlllstvwFiles()->selectionModel()->clear();
        // The selection may be checked only after Refreshed, since the refresh ends after the
        // click has returned.
        refreshAndWait();
        EXPECT_EQ(names(), (QStringList{"a", "b", "c", "d"}));
        EXPECT_EQ(frame.SelectedRows(), c.after);
    }
}

TEST_F(ExplorerFrameTest, RenameEditsTheSelectedItemInPlace) {
    makeFile("old.txt");
    ASSERT_TRUE(shows({"old.txt"}));
    QAbstractItemView* view = frame.shlllstvwFiles();
    frame.ToolButton1Click();
    EXPECT_EQ(view->findChild<QLineEdit*>(), nullptr) << "nothing selected, nothing edited";

    frame.SelectRow(0);
    frame.ToolButton1Click();
    // The in-place editor is a line edit that the view creates as its child, so finding one means
    // that editing has begun.
    auto* editor = view->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("new.txt");
    // Return commits the edit. The result is awaited on disk, because a changed text in the list
    // alone would not prove the rename.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(work + "/new.txt"); }));
    EXPECT_FALSE(QFileInfo::exists(work + "/old.txt"));
}

TEST_F(ExplorerFrameTest, DeleteAsksAndMovesTheSelectionToTheTrash) {
    makeFile("keep");
    makeFile("x1");
    makeFile("x2");
    ASSERT_TRUE(shows({"keep", "x1", "x2"}));
    frame.SelectRow(rowOf("x1"));
    // The second argument adds the row to the selection instead of replacing it, hence the 2 in
    // the question below.
    frame.SelectRow(rowOf("x2"), true);

    // A refused question must leave both the files and the selection alone: the second click works
    // on the same two rows without selecting them again.
    answer = false;
    frame.tlbtnDeleteClick();
    EXPECT_EQ(questions, QStringList{"Move these 2 items to the trash?"});
    EXPECT_TRUE(QFileInfo::exists(work + "/x1"));

    answer = true;
    frame.tlbtnDeleteClick();
    EXPECT_FALSE(QFileInfo::exists(work + "/x1"));
    EXPECT_FALSE(QFileInfo::exists(work + "/x2"));
    // This is the desktop trash below the temporary home, so the test does not touch the trash of
    // the user who runs it.
    const QString trash =
        QString::fromStdString((dirs.root / ".local" / "share" / "Trash" / "files").string());
    EXPECT_TRUE(QFileInfo::exists(trash + "/x1"));
    EXPECT_TRUE(QFileInfo::exists(trash + "/x2"));
    EXPECT_TRUE(shows({"keep"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    questions.clear();
    frame.shlllstvwFiles()->selectionModel()->clear();
    frame.tlbtnDeleteClick();
    EXPECT_TRUE(questions.isEmpty()) << "nothing selected, nothing asked";
}

// The command acts on the selected file only while the list has the focus. The row stays selected
// throughout, so focus is the one thing that differs between the two clicks.
TEST_F(ExplorerFrameTest, PropertiesNeedTheListToHaveTheFocus) {
    makeFile("report.txt", "twelve bytes");
    ASSERT_TRUE(shows({"report.txt"}));
    frame.SelectRow(0);
    QSignalSpy shown(&frame, &TconExplorerFrame::PropertiesShown);
    // A widget reports hasFocus() only inside the active window, so without this both waits below
    // would fail.
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    frame.ShellComboBox1()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.ShellComboBox1()->hasFocus(); }));
    frame.tlbtnPropertiesClick();
    EXPECT_EQ(shown.count(), 0);

    frame.shlllstvwFiles()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.shlllstvwFiles()->hasFocus(); }));
    frame.tlbtnPropertiesClick();
    ASSERT_EQ(shown.count(), 1);
    // The signal carries the dialog as its first argument. It is still open at this point, which
    // lets the test read its fields and makes closing it the test's job.
    auto* dialog = shown.at(0).at(0).value<TPropertiesDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Field("Name"), "report.txt");
    EXPECT_EQ(dialog->Field("Path"), work + "/report.txt");
    EXPECT_EQ(dialog->Field("Type"), "plain text document");
    // The file was written with the text "twelve bytes", which is indeed 12 characters long.
    EXPECT_TRUE(dialog->Field("Size").contains("12 bytes")) << dialog->Field("Size").toStdString();
    EXPECT_TRUE(dialog->Field("Permissions").startsWith("-rw"))
        << dialog->Field("Permissions").toStdString();
    EXPECT_FALSE(dialog->Field("Modified").isEmpty());
    dialog->close();
}

TEST_F(ExplorerFrameTest, OpeningAFileUsesItsApplicationAndAFolderIsEntered) {
    QDir(work).mkdir("sub");
    makeFile("doc.txt");
    ASSERT_TRUE(shows({"sub", "doc.txt"}));

    // The double-click handler ignores folders. They are entered through the view's activated
    // signal, which is sent further down.
    frame.SelectRow(rowOf("sub"));
    frame.shlllstvwFilesDblClick();
    EXPECT_TRUE(opened.isEmpty()) << "folders are not opened by the desktop";

    frame.SelectRow(rowOf("doc.txt"));
    frame.shlllstvwFilesDblClick();
    EXPECT_EQ(opened, QStringList{work + "/doc.txt"});

    QAbstractItemView* view = frame.shlllstvwFiles();
    // The shown folder is the view's root index, so the row has to be looked up below it and not
    // at the top of the model.
    const QModelIndex sub = view->model()->index(rowOf("sub"), 0, view->rootIndex());
    emit view->activated(sub);
    EXPECT_EQ(frame.CurrentFolder(), work + "/sub");
    EXPECT_EQ(frame.FolderBoxPath(), work + "/sub");
    EXPECT_EQ(opened.size(), 1);

    frame.tlbtnUpClick();
    EXPECT_EQ(frame.CurrentFolder(), work);
    // The root has no parent, so going up from there must change nothing.
    frame.SetCurrentFolder("/");
    frame.tlbtnUpClick();
    EXPECT_EQ(frame.CurrentFolder(), "/");
}

// Each case pairs a command with the style, the checked menu item and the kind of view expected.
// Only the details style uses a tree view.
TEST_F(ExplorerFrameTest, TheFourViewStylesSwitchTheListAndTheRadioItem) {
    const struct {
        void (TconExplorerFrame::*command)();
        TconExplorerFrame::TViewStyle style;
        const char* item;
        bool details;
    } cases[] = {
        {&TconExplorerFrame::pmLargeIconsClick, TconExplorerFrame::TViewStyle::vsIcon,
         "pmLargeIcons", false},
        {&TconExplorerFrame::pmSmallIconsClick, TconExplorerFrame::TViewStyle::vsSmallIcon,
         "pmSmallIcons", false},
        {&TconExplorerFrame::pmListClick, TconExplorerFrame::TViewStyle::vsList, "pmList", false},
        {&TconExplorerFrame::pmDetailsClick, TconExplorerFrame::TViewStyle::vsReport, "pmDetails",
         true},
    };
    makeFile("f");
    ASSERT_TRUE(shows({"f"}));
    frame.SelectRow(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        (frame.*c.command)();
        EXPECT_EQ(frame.ViewStyle(), c.style);
        EXPECT_TRUE(frame.pmnuViews()->findChild<QAction*>(c.item) ||
                    frame.findChild<QAction*>(c.item));
        EXPECT_TRUE(frame.findChild<QAction*>(c.item)->isChecked());
        // The view is asked for again after the command because a switch can bring up another
        // widget. A pointer kept from before could refer to the hidden one.
        EXPECT_EQ(qobject_cast<QTreeView*>(frame.shlllstvwFiles()) != nullptr, c.details);
        EXPECT_TRUE(frame.shlllstvwFiles()->isVisible());
        EXPECT_EQ(frame.SelectedRows(), QList<int>{0}) << "the selection is shared";
    }
}

// The source lies beside the shown folder, so the copy crosses directories. The nested file proves
// that a dropped folder is copied with its contents.
TEST_F(ExplorerFrameTest, DroppedFilesAndFoldersAreCopiedIntoTheShownFolder) {
    const QString source = QString::fromStdString((dirs.root / "source").string());
    QDir().mkpath(source + "/tree/inner");
    for (const QString& path : {source + "/one.bin", source + "/tree/inner/deep.txt"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    EXPECT_TRUE(frame.DropFiles({source + "/one.bin", source + "/tree"}));
    EXPECT_TRUE(shows({"tree", "one.bin"}));
    QFile deep(work + "/tree/inner/deep.txt");
    ASSERT_TRUE(deep.open(QIODevice::ReadOnly));
    EXPECT_EQ(deep.readAll(), "content");
    EXPECT_TRUE(errors.isEmpty());

    // The first drop left one.bin in the folder, so the second one meets an existing name: it
    // returns false and reports one error.
    EXPECT_FALSE(frame.DropFiles({source + "/one.bin"})) << "an existing name is not replaced";
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(frame.DropFiles({work})) << "a folder never goes into itself";
}

// Place names match in full and by case, so a folder called "Recycle Bin" inside a path is
// ordinary. In contrast, "nethood" in lower case is recognised inside a longer path, and an empty
// path is special too.
TEST(ExplorerSpecialPlaces, AreTheNamedPlacesEmptyPathsAndNethood) {
    const struct {
        const char* path;
        bool special;
    } cases[] = {
        {"Control Panel", true},        {"Recycle Bin", true},    {"", true},
        {"/home/u/nethood/x", true},    {"control panel", false}, {"/home/u/NetHood", false},
        {"/home/u/Recycle Bin", false}, {"/tmp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TconExplorerFrame::IsSpecialPlace(QString::fromUtf8(c.path)), c.special)
            << c.path;
}

TEST_F(ExplorerFrameTest, FilesDroppedOnTheListAreCopiedIntoItsFolder) {
    const QString source = QString::fromStdString((dirs.root / "dropped.txt").string());
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(source)});
    using Command = void (TconExplorerFrame::*)();
    // Details and list use different view widgets, and each must accept drops on its own.
    for (Command command : {&TconExplorerFrame::pmDetailsClick, &TconExplorerFrame::pmListClick}) {
        // Clears the copy from the round before. It would make the drop fail as an existing name,
        // and the wait below would be satisfied by the old file.
        QFile::remove(work + "/dropped.txt");
        (frame.*command)();
        QWidget* viewport = frame.shlllstvwFiles()->viewport();
        // A drag has to enter before it can drop. Both events go to the viewport, because that is
        // the widget of an item view that receives them.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        ASSERT_TRUE(viewport->acceptDrops());
        QApplication::sendEvent(viewport, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(work + "/dropped.txt"); }));
        EXPECT_TRUE(QFileInfo::exists(source)) << "copied, not moved";
    }
}

TEST_F(ExplorerFrameTest, RefreshKeepsTheColumnWidths) {
    // Relies on the frame starting in the details style: in the others the cast gives null.
    auto* header = qobject_cast<QTreeView*>(frame.shlllstvwFiles())->header();
    header->resizeSection(0, 222);
    refreshAndWait();
    // Fetches the header again so that the width is read from the view in use after the refresh.
    EXPECT_EQ(qobject_cast<QTreeView*>(frame.shlllstvwFiles())->header()->sectionSize(0), 222);
}
