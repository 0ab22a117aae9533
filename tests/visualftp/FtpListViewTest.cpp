/*
 * Drives the remote file list widget and checks what it shows and reports: row order, cell texts,
 * selection flags, columns, view styles and signals. Test rows are turned into FTP list items,
 * handed to the view and read back through captions, model cells or signal spies. Rows are mostly
 * looked up by caption, because sorting and renaming move them. The details and icon views share
 * one model and one selection, so a change made through one shows in the other. Edits and drops
 * are only reported by signal; the list changes when the test calls it to.
 */
#include "visualftp/FtpListView.h"

#include "ftplist/IdFTPListTypes.h"
#include "platform/DateTime.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

using namespace quillon;

namespace {

// One line of a listing in short form. The defaults describe an empty file without a date, so a
// row names only what its test depends on.
struct TEntryRow {
    std::string Name;
    TIdEntryKind Kind = ekFile;
    std::int64_t Size = 0;
    std::optional<TDateTime> Modified = std::nullopt;
};

void addEntry(TIdFTPListItems& Items, const TEntryRow& Row) {
    TIdFTPListItem& item = Items.Add();
    item.SetEntryName(Row.Name);
    item.EntryKind = Row.Kind;
    item.ByteSize = Row.Size;
    // The flag and the value are set together: an undated row stores 0 as its time, and only the
    // flag tells that apart from a real date.
    item.HasModifiedTime = Row.Modified.has_value();
    item.ModifiedTime = Row.Modified.value_or(0);
}

// Appends to what the view already holds, so repeated calls build up one list. The items are gone
// when this returns, so later checks read what the view keeps for itself.
void fill(TFtpListView& View, const std::vector<TEntryRow>& Rows) {
    TIdFTPListItems items;
    for (const auto& row : Rows)
        addEntry(items, row);
    View.AddListItems(items);
}

// The captions from top to bottom, with the parent line included when there is one.
std::vector<std::string> captions(const TFtpListView& View) {
    std::vector<std::string> list;
    for (int row = 0; row < View.Count(); ++row)
        list.push_back(View.Caption(row));
    return list;
}

// Gives the first match, or -1 if there is none. Where a file and a folder share a name, the upper
// one is found.
int rowOf(const TFtpListView& View, const std::string& Caption) {
    for (int row = 0; row < View.Count(); ++row)
        if (View.Caption(row) == Caption) return row;
    return -1;
}

// Reads the display text through the model, which is what both views draw.
QString cellText(const TFtpListView& View, int Row, int Column) {
    return View.Model()->index(Row, Column).data().toString();
}

// Gives the first checked entry, or an empty text when none is checked.
QString checkedText(const QMenu* Menu) {
    for (const QAction* action : Menu->actions())
        if (action->isChecked()) return action->text();
    return {};
}

// Number texts depend on the locale; pin one for the tests that read them.
class LocaleScope {
  public:
    explicit LocaleScope(const QLocale& Locale) { QLocale::setDefault(Locale); }
    ~LocaleScope() { QLocale::setDefault(FOld); }

  private:
    // Initialized before the constructor's body runs, so it holds the default locale that was in
    // force before the new one was set. The destructor puts that one back.
    QLocale FOld;
};

// The three moments ascend. Day3 also has a time of day, ten hours past midnight.
const TDateTime Day1 = EncodeDate(2023, 5, 1);
const TDateTime Day2 = EncodeDate(2024, 1, 2);
const TDateTime Day3 = EncodeDate(2024, 1, 3) + EncodeTime(10, 0, 0, 0);

// A folder "b" and three files; their names, sizes and dates each give another order.
const std::vector<TEntryRow> SortListing = {
    {"b", ekDirectory, 4096, Day2},
    {"a.txt", ekFile, 2000, Day3},
    {"x.zzz1", ekFile, 5, Day1},
    {"c.zzz2", ekFile, 300, std::nullopt},
};

} // namespace

// ---- Filling ----

TEST(FtpListViewFill, ModelStaysConsistentThroughFillSortRenameAndClear) {
    TFtpListView view;
    // The tester listens to the model's signals during each step below and aborts on a
    // contradiction, such as a row count that changes without notice. Most of this test's checking
    // is done here.
    QAbstractItemModelTester tester(view.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.AddParentLink();
    fill(view, SortListing);
    view.SetSorted(true);
    // The first click falls on the name column, which is already the sort column, so it reverses
    // the order; the later ones switch to another column.
    for (int column = 0; column < TFtpListModel::ColumnCount; ++column)
        view.ColumnClick(column);
    // The selection refers to model indexes, so the insert, rename and clear that follow must keep
    // those valid as well.
    view.SelectRow(2);
    TIdFTPListItems more;
    addEntry(more, {"m.txt", ekFile, 1, Day1});
    view.AddListItem(more[0]);
    // In a sorted list a new caption can move the line, so this covers a row move and not just
    // changed text.
    view.SetCaption(rowOf(view, "m.txt"), "0.txt");
    view.ClearItems();
    EXPECT_EQ(view.Count(), 0);
    fill(view, SortListing);
    // The count is 4 and not 5: clearing removed the parent line too, and filling does not bring
    // it back.
    EXPECT_EQ(view.Count(), 4);
}

TEST(FtpListViewFill, DotEntriesAreLeftOutAndTheParentLineIsNotCounted) {
    TFtpListView view;
    view.AddParentLink();
    fill(view, {{".", ekDirectory},
                {"..", ekDirectory},
                {"docs", ekDirectory},
                {"link", ekSymbolicLinkDir},
                {"a.bin", ekFile, 1500},
                {"b.bin", ekSymbolicLink, 10}});
    TIdFTPListItems single;
    addEntry(single, {"..", ekDirectory});
    addEntry(single, {".", ekDirectory});
    // Single additions must apply the same filter as the bulk path, or a second ".." line would
    // appear here.
    view.AddListItem(single[0]);
    view.AddListItem(single[1]);

    EXPECT_EQ(captions(view), (std::vector<std::string>{"..", "docs", "link", "a.bin", "b.bin"}));
    // The links count by what they point to: docs and link are the folders, a.bin and b.bin the
    // files. The parent line is in neither count.
    EXPECT_EQ(view.FolderCount(), 2);
    EXPECT_EQ(view.FileCount(), 2);
    // 1500 + 10; folders add nothing to the total.
    EXPECT_EQ(view.TotalBytes(), 1510);
    EXPECT_TRUE(IsParentLink(view.Data(0)));
    EXPECT_EQ(view.Data(0).Size, -1);
    EXPECT_EQ(view.Data(rowOf(view, "link")).Size, -1); // a folder once added
    EXPECT_TRUE(view.Data(rowOf(view, "b.bin")).IsLink);
}

TEST(FtpListViewFill, ColumnTexts) {
    const LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    TFtpListView view;
    struct Case {
        const char* Row;
        TEntryRow Entry;
        QString Size;
    };
    // Sizes are rounded up to whole KB, so 1025 bytes give 2 KB and 1234 * 1024 - 5 still gives
    // 1,234 KB. Only an empty file shows 0 KB. A folder shows no size, even though its entry
    // carries 4096.
    const Case cases[] = {
        {"empty file", {"empty", ekFile, 0}, "0 KB"},
        {"one byte", {"one", ekFile, 1}, "1 KB"},
        {"exactly 1 KB", {"kb", ekFile, 1024}, "1 KB"},
        {"one byte over 1 KB", {"kb1", ekFile, 1025}, "2 KB"},
        {"digits grouped", {"big", ekFile, 1234 * 1024 - 5}, "1,234 KB"},
        {"folder", {"dir", ekDirectory, 4096}, ""},
    };
    // All entries go into one list before any is checked, so each must be found by its name.
    for (const Case& c : cases)
        fill(view, {c.Entry});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        const int row = rowOf(view, c.Entry.Name);
        EXPECT_EQ(cellText(view, row, TFtpListModel::colSize), c.Size);
    }

    // A time of exactly midnight is shown as the date alone, while an undated line has an empty
    // cell.
    fill(view, {{"midnight", ekFile, 1, EncodeDate(2024, 2, 29)},
                {"afternoon", ekFile, 1, EncodeDate(2024, 2, 29) + EncodeTime(12, 34, 56, 0)},
                {"undated", ekFile, 1, std::nullopt}});
    // Built with the same default locale that the view reads, so the test does not fix a date
    // format of its own.
    const QString day = QLocale().toString(QDate(2024, 2, 29), QLocale::ShortFormat);
    EXPECT_EQ(cellText(view, rowOf(view, "midnight"), TFtpListModel::colDate), day);
    EXPECT_EQ(cellText(view, rowOf(view, "afternoon"), TFtpListModel::colDate), day + " 12:34:56");
    EXPECT_EQ(cellText(view, rowOf(view, "undated"), TFtpListModel::colDate), "");

    const QModelIndex size = view.Model()->index(0, TFtpListModel::colSize);
    EXPECT_TRUE(size.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_EQ(view.Model()->headerData(TFtpListModel::colType, Qt::Horizontal).toString(), "Type");
    EXPECT_FALSE(view.Model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

// ---- Sorting ----

TEST(FtpListViewSort, OrdersByEachColumnWithTheParentLineFirst) {
    struct Case {
        const char* Row;
        std::vector<int> Clicks; // header columns clicked, in turn
        std::vector<std::string> Order;
    };
    // Name and size ascending put folders first, and descending reverses the whole list, so "b"
    // ends up last. Date ignores the kind: the undated file comes first, then Day1, Day2 (the
    // folder) and Day3. Clicking the current column reverses it; clicking another switches to it
    // in that column's own remembered direction. In {0, 1, 0} the last click is such a switch, so
    // the name order stays descending.
    const Case cases[] = {
        {"name ascending: folders first", {}, {"..", "b", "a.txt", "c.zzz2", "x.zzz1"}},
        {"name descending", {0}, {"..", "x.zzz1", "c.zzz2", "a.txt", "b"}},
        {"size ascending: folders first", {1}, {"..", "b", "x.zzz1", "c.zzz2", "a.txt"}},
        {"size clicked twice: descending", {1, 1}, {"..", "a.txt", "c.zzz2", "x.zzz1", "b"}},
        {"date ascending: unknown first", {2}, {"..", "c.zzz2", "x.zzz1", "b", "a.txt"}},
        {"date descending", {2, 2}, {"..", "a.txt", "b", "x.zzz1", "c.zzz2"}},
        {"back to name keeps its direction", {0, 1, 0}, {"..", "x.zzz1", "c.zzz2", "a.txt", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        // A new view for each row, because the directions set by clicks are remembered and would
        // carry over to the next case.
        TFtpListView view;
        fill(view, SortListing);
        // Added after the files, yet expected at the top in both directions: its place comes from
        // the sort and not from when it was added.
        view.AddParentLink();
        view.SetSorted(true);
        for (const int column : c.Clicks)
            view.ColumnClick(column);
        EXPECT_EQ(captions(view), c.Order);
    }
}

TEST(FtpListViewSort, TypeOrderPutsFoldersFirstThenTypeTexts) {
    TFtpListView view;
    view.AddParentLink();
    fill(view, {{"z.zzz1", ekFile},
                {"b", ekDirectory},
                {"a.zzz2", ekFile},
                {"y.zzz1", ekFile},
                {"a", ekDirectory},
                {"notes.txt", ekFile}});
    view.SetSorted(true);
    // The list is already in name order at this point, and that is the order lines of equal type
    // must keep.
    view.SortByType();
    const std::vector<std::string> order = captions(view);
    // Stops the test if lines are missing, since the next check reads the first three without
    // looking at the size. Six entries and the parent line make 7.
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ((std::vector<std::string>(order.begin(), order.begin() + 3)),
              (std::vector<std::string>{"..", "a", "b"}));
    // The files' type texts ascend bytewise; equal types keep the order they had (by name).
    for (int row = 4; row < view.Count(); ++row)
        EXPECT_LE(cellText(view, row - 1, TFtpListModel::colType).toStdString(),
                  cellText(view, row, TFtpListModel::colType).toStdString());
    // The two zzz1 files share a type text, so their name order decides; the zzz2 file has a later
    // text and follows both in spite of its name.
    EXPECT_LT(rowOf(view, "y.zzz1"), rowOf(view, "z.zzz1"));
    EXPECT_LT(rowOf(view, "z.zzz1"), rowOf(view, "a.zzz2"));

    view.ColumnClick(TFtpListModel::colType);
    // The argument is a sort mode, not a column. The two numberings differ: size is column 1 but
    // mode 2, and date is column 2 but mode 1.
    EXPECT_TRUE(view.Descending(3));
    EXPECT_EQ(captions(view).front(), "..");
    // Reversed, the folders go to the bottom with "b" before "a", while the parent line stays at
    // the top.
    EXPECT_EQ(captions(view).back(), "a");
}

TEST(FtpListViewSort, NameKeysUpperCaseAsciiAndCompareBytes) {
    TFtpListView view;
    // Upper-cased, "b" becomes "B", a prefix of "B2", and so comes just before it. Without the
    // upper-casing, "B2" and "Z" would come ahead of "a".
    fill(view, {{"b", ekFile},
                {"B2", ekFile},
                {"a", ekFile},
                {"\xc3\xa9t\xc3\xa9", ekFile},
                {"_x", ekFile},
                {"Z", ekFile}});
    view.SetSorted(true);
    // "_" (0x5F) sorts after the upper-cased letters; é's bytes after everything ASCII.
    EXPECT_EQ(captions(view),
              (std::vector<std::string>{"a", "b", "B2", "Z", "_x", "\xc3\xa9t\xc3\xa9"}));
}

TEST(FtpListViewSort, SortedListPlacesNewAndRenamedLinesAndSelectionFollows) {
    TFtpListView view;
    fill(view, SortListing);
    view.AddParentLink();
    view.SetSorted(true);
    view.SelectRow(rowOf(view, "a.txt"));

    TIdFTPListItems more;
    // The name sorts ahead of the other files but must still land below the folder "b".
    addEntry(more, {"0.zip", ekFile, 7});
    view.AddListItem(more[0]);
    EXPECT_EQ(captions(view),
              (std::vector<std::string>{"..", "b", "0.zip", "a.txt", "c.zzz2", "x.zzz1"}));
    // The renamed line moves from the middle to the end, and the selection must go with the entry
    // instead of staying on the old row number.
    view.SetCaption(rowOf(view, "a.txt"), "zz.txt");
    EXPECT_EQ(captions(view).back(), "zz.txt");
    EXPECT_EQ(view.SelectedRows(), std::vector<int>{view.Count() - 1});

    view.ColumnClick(TFtpListModel::colSize);
    EXPECT_EQ(view.SelectedRows(), std::vector<int>{rowOf(view, "zz.txt")});
    // The entry's data must carry the new name too, not just the caption on screen.
    EXPECT_EQ(view.Data(rowOf(view, "zz.txt")).Name, "zz.txt");
}

// Adding lines one at a time must give the same result as sorting the whole list once. Otherwise a
// folder's order would depend on how its lines arrived.
TEST(FtpListViewSort, LinesAddedOneByOneToASortedListTakeTheBulkOrder) {
    // The listing is full of ties: "b" and "B" differ only in case, "a.txt" is both a file and a
    // folder, two files have 10 bytes, and three entries share Day1. Equal keys are where an
    // insertion and a full sort could disagree.
    const std::vector<TEntryRow> listing = {
        {"b", ekDirectory, 0, Day2},       {"B", ekFile, 10, Day1},
        {"a.txt", ekFile, 10, Day3},       {"A.zzz1", ekFile, 0, std::nullopt},
        {"a.txt", ekDirectory, 0, Day1},   {"_x.zzz1", ekFile, 1 << 20, Day2},
        {"c", ekSymbolicLinkDir, 0, Day3}, {"\xc3\xa9.zzz2", ekFile, 5, Day1},
    };
    // The sort methods are kept as member pointers so that each mode runs through the same steps
    // on both views.
    const std::pair<const char*, void (TFtpListView::*)()> modes[] = {
        {"name", &TFtpListView::SortByName},
        {"size", &TFtpListView::SortBySize},
        {"date", &TFtpListView::SortByDate},
        {"type", &TFtpListView::SortByType},
    };
    for (const bool descending : {false, true}) {
        for (const auto& [row, sortBy] : modes) {
            SCOPED_TRACE(std::string(row) + (descending ? " descending" : " ascending"));
            TFtpListView bulk, single;
            for (TFtpListView* view : {&bulk, &single}) {
                (view->*sortBy)();
                // The header's indicator tells which column belongs to the mode just set, and
                // clicking that column turns it to descending.
                if (descending)
                    view->ColumnClick(view->DetailsView()->header()->sortIndicatorSection());
            }
            // This view takes the lines unsorted, gets its parent line last and is sorted in one
            // go.
            fill(bulk, listing);
            bulk.AddParentLink();
            bulk.SetSorted(true);

            // Sorting is on before the first line arrives, so each addition has to find its own
            // place.
            single.SetSorted(true);
            TIdFTPListItems items;
            for (const auto& row : listing)
                addEntry(items, row);
            for (int i = 0; i < items.Count(); ++i) {
                single.AddListItem(items[i]);
                // The parent line arrives after four entries, so it has to take the top of a list
                // that is already partly filled.
                if (i == 3) single.AddParentLink();
            }
            EXPECT_EQ(captions(single), captions(bulk));
        }
    }
}

TEST(FtpListViewSort, OrderMenuCheckFollowsSortByButNotColumnClicks) {
    TFtpListView view;
    fill(view, SortListing);
    QMenu* order = view.CreateOrderMenu();
    ASSERT_EQ(order->title(), "Order");
    ASSERT_EQ(order->actions().size(), 4);
    EXPECT_EQ(checkedText(order), "by Name");

    // The first click switches to size ascending and the second reverses it. The menu check stays
    // on "by Name", since only the SortBy methods and the menu itself move it.
    view.ColumnClick(TFtpListModel::colSize);
    view.ColumnClick(TFtpListModel::colSize);
    EXPECT_EQ(view.SortMode(), 2);
    EXPECT_TRUE(view.Descending(2));
    EXPECT_EQ(checkedText(order), "by Name");

    // Leaves the size mode while its direction is descending, which sets up the check that the
    // direction is still there on return.
    view.SortByDate();
    EXPECT_EQ(view.SortMode(), 1);
    EXPECT_EQ(checkedText(order), "by Date");
    // The Size direction flag survives other modes.
    order->actions()[1]->trigger();
    EXPECT_EQ(view.SortMode(), 2);
    EXPECT_TRUE(view.Descending(2));
    // With 2000 bytes a.txt is the largest entry, and this list has no parent line to come before
    // it.
    EXPECT_EQ(captions(view).front(), "a.txt");
    // The header's arrow must show the restored mode and direction as well, or it would contradict
    // the order of the lines.
    EXPECT_EQ(view.DetailsView()->header()->sortIndicatorSection(), TFtpListModel::colSize);
    EXPECT_EQ(view.DetailsView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// ---- Texts ----

TEST(FtpListViewTexts, GetTypeName) {
    // The texts for folders and known types are taken from the function itself and reused as
    // expected values, because their wording depends on the system.
    const std::string folderText = TFtpListView::GetTypeName("some folder", true);
    ASSERT_FALSE(folderText.empty());
    const std::string textFile = TFtpListView::GetTypeName("a.txt", false);
    EXPECT_FALSE(textFile.empty());
    // A known extension must not end up with either fallback text: plain "File", or the
    // upper-cased extension followed by "File".
    EXPECT_NE(textFile, "File");
    EXPECT_NE(textFile, "TXT File");

    struct Case {
        const char* Row;
        std::string Name;
        bool Folder;
        std::string Expected;
    };
    // In this order: each row also checks that the previous row's cached text does not leak.
    const Case cases[] = {
        {"known extension", "readme.txt", false, textFile},
        {"folder named like a text file", "a.txt", true, folderText},
        {"file again after the folder", "a.txt", false, textFile},
        {"no extension", "noext", false, "File"},
        {"a name the MIME data knows, without extension", "Makefile", false, "File"},
        {"unknown extension", "data.unknownext123", false, "UNKNOWNEXT123 File"},
        {"only an extension", ".unknownext123", false, "UNKNOWNEXT123 File"},
        {"trailing dot", "name.", false, "File"},
        {"extension of the last dot", "archive.tar.unknownext9", false, "UNKNOWNEXT9 File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        EXPECT_EQ(TFtpListView::GetTypeName(c.Name, c.Folder), c.Expected);
    }

    // The two lines share a name and differ only in kind. The list is unsorted, so row 0 is the
    // file and row 1 the folder.
    TFtpListView view;
    fill(view, {{"a.txt", ekFile}, {"a.txt", ekDirectory}});
    EXPECT_EQ(cellText(view, 0, TFtpListModel::colType).toStdString(), textFile);
    EXPECT_EQ(cellText(view, 1, TFtpListModel::colType).toStdString(), folderText);
}

TEST(FtpListViewTexts, DisplayNameReplacesWhatCouldDisguiseAName) {
    const QString bad(QChar::ReplacementCharacter);
    struct Case {
        const char* Row;
        std::string Raw;
        QString Shown;
    };
    // Each offending character becomes one replacement mark, however many bytes it takes: the two
    // bytes C2 85 form one control character and give one mark. In a new row, a hex escape
    // followed by a letter from a to f or a digit needs a split literal, since the escape would
    // swallow it.
    const Case cases[] = {
        {"normal name unchanged", "Report 2024 (final).pdf", "Report 2024 (final).pdf"},
        {"non-ASCII UTF-8 unchanged", "caf\xc3\xa9 \xe6\x97\xa5.txt",
         QString::fromUtf16(u"caf\u00e9 \u65e5.txt")},
        {"invalid UTF-8", "a\xff.txt", "a" + bad + ".txt"},
        {"C0 controls and DEL", "a\tb\nc\x7f", "a" + bad + "b" + bad + "c" + bad},
        {"C1 control", "a\xc2\x85z", "a" + bad + "z"},
        {"right-to-left override", "evil\xe2\x80\xaetxt.exe", "evil" + bad + "txt.exe"},
        {"isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f", bad + "x" + bad + bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        EXPECT_EQ(TFtpListView::DisplayName(c.Raw), c.Shown);
    }

    TFtpListView view;
    fill(view, {{"evil\xe2\x80\xaetxt.exe", ekFile}});
    EXPECT_EQ(cellText(view, 0, TFtpListModel::colName), "evil" + bad + "txt.exe");
    // Only the displayed text is altered. The model still gives the name's exact bytes under its
    // own role, so the entry can be told from others that look the same.
    EXPECT_EQ(view.Model()->index(0, 0).data(TFtpListModel::CaptionBytesRole).toByteArray(),
              QByteArray("evil\xe2\x80\xaetxt.exe"));
}

// ---- Selection ----

class FtpListViewSelection : public ::testing::Test {
  protected:
    // The list stays unsorted, so the rows are fixed: 0 is "..", 1 dir, 2 F1.TXT, 3 f2 and 4 link.
    // The tests below rely on these numbers.
    void SetUp() override {
        view.AddParentLink();
        fill(view, {{"dir", ekDirectory},
                    {"F1.TXT", ekFile, 1025},
                    {"f2", ekFile, 1},
                    {"link", ekSymbolicLinkDir}});
    }
    // Clears first, so the result is exactly the given names. The true argument adds each row to
    // the selection instead of replacing it, and an empty list leaves nothing selected.
    void select(const std::vector<std::string>& Names) {
        view.ClearSelection();
        for (const auto& name : Names)
            view.SelectRow(rowOf(view, name), true);
    }
    TFtpListView view;
};

TEST_F(FtpListViewSelection, UpdateSelectionState) {
    // HasSelection, SingleSelection, NoParentSelected, BatchSelectable, FileSelected,
    // FolderSelected, RenameSelectable.
    using Flags = std::array<bool, 7>;
    struct Case {
        const char* Row;
        std::vector<std::string> Selected;
        Flags Expected;
    };
    // An empty selection still has NoParentSelected and BatchSelectable set, so neither flag
    // implies that something is selected. A single file is not batch-selectable, but a folder or
    // several entries are. The parent line clears both flags, and renaming needs exactly one entry
    // other than the parent line.
    const Case cases[] = {
        {"nothing", {}, {false, false, true, true, false, false, false}},
        {"one folder", {"dir"}, {true, true, true, true, false, true, true}},
        {"one file", {"F1.TXT"}, {true, true, true, false, true, false, true}},
        {"the parent line", {".."}, {true, true, false, false, false, false, false}},
        {"parent and a file", {"..", "f2"}, {true, false, false, false, false, false, false}},
        {"several", {"dir", "F1.TXT", "f2"}, {true, false, true, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        select(c.Selected);
        // The flags are plain state that this call recomputes from the current selection, so it
        // has to come before they are read.
        view.UpdateSelectionState();
        const Flags actual{view.HasSelection,    view.SingleSelection, view.NoParentSelected,
                           view.BatchSelectable, view.FileSelected,    view.FolderSelected,
                           view.RenameSelectable};
        EXPECT_EQ(actual, c.Expected);
    }
}

TEST_F(FtpListViewSelection, GetSelectionListsNamesInListOrder) {
    QSignalSpy changed(&view, &TFtpListView::SelectionChanged);
    // Selected out of order, as rows 3, 4, 0 and 2, so the sorted results below show that list
    // order counts and not the order of selecting.
    select({"f2", "link", "..", "F1.TXT"});
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(view.SelectedRows(), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(view.SelectedRow(), 0);

    // The outputs start with leftover values to show that GetSelection replaces them and does not
    // add to them.
    std::vector<std::string> folders{"stale"}, files;
    std::int64_t sizeKB = -1;
    view.GetSelection(folders, files, sizeKB);
    // The parent line is reported among the folders, so a caller that must not act on it has to
    // check NoParentSelected.
    EXPECT_EQ(folders, (std::vector<std::string>{"..", "link"}));
    // Names are the entries' local names: an all-upper-case name is lower-cased.
    EXPECT_EQ(files, (std::vector<std::string>{"f1.txt", "f2"}));
    EXPECT_EQ(sizeKB, 3); // 2 KB + 1 KB, rounded up per file

    view.ClearSelection();
    view.GetSelection(folders, files, sizeKB);
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(sizeKB, 0);
    EXPECT_EQ(view.SelectedRow(), -1);
}

// ---- Columns, styles, menus ----

TEST(FtpListViewColumns, SetupColumnsWidthsAndHiddenColumns) {
    TFtpListView view;
    view.resize(800, 400);
    // Sixty wide letters need far more than the fixed width of 150, so a column sized to its
    // contents is easy to tell from one that is not.
    const std::string longName(60, 'w');
    fill(view, {{longName, ekFile, 1, Day1}});
    QHeaderView* header = view.DetailsView()->header();

    TOptionsView options;
    options.AutoWidth = false;
    // Only the date is asked for, yet the name column keeps its width as well; size and type are
    // hidden.
    options.VisibleColumns = vcDate;
    view.SetupColumns(true, options);
    EXPECT_EQ(header->sectionSize(TFtpListModel::colName), 150);
    EXPECT_EQ(header->sectionSize(TFtpListModel::colDate), 150);
    EXPECT_TRUE(header->isSectionHidden(TFtpListModel::colSize));
    EXPECT_TRUE(header->isSectionHidden(TFtpListModel::colType));
    // Hiding must not shift the columns: type keeps its position although it is hidden.
    EXPECT_EQ(header->visualIndex(TFtpListModel::colType), TFtpListModel::colType);

    options.VisibleColumns = AllVisibleColumns;
    options.AutoWidth = true;
    // With automatic width and a first argument of false, name and type take the width of their
    // headings, so the long name is not measured. Size gets a fixed 100.
    view.SetupColumns(false, options);
    EXPECT_FALSE(header->isSectionHidden(TFtpListModel::colSize));
    EXPECT_EQ(header->sectionSize(TFtpListModel::colSize), 100);
    EXPECT_EQ(header->sectionSize(TFtpListModel::colName),
              header->sectionSizeHint(TFtpListModel::colName));
    EXPECT_EQ(header->sectionSize(TFtpListModel::colType),
              header->sectionSizeHint(TFtpListModel::colType));

    // With true, the same options make the name column at least as wide as the long text.
    view.SetupColumns(true, options);
    EXPECT_GE(header->sectionSize(TFtpListModel::colName),
              view.fontMetrics().horizontalAdvance(QString::fromStdString(longName)));
}

TEST(FtpListViewStyles, ViewMenuSwitchesStylesAndChecks) {
    TFtpListView view;
    // Declared after the view, so it is destroyed first and takes the menu, its child, with it
    // while the view still exists.
    QWidget owner;
    QMenu* menu = view.CreateViewMenu(&owner);
    ASSERT_EQ(menu->title(), "View");
    EXPECT_EQ(menu->parent(), &owner);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(checkedText(menu), "Details");
    EXPECT_EQ(view.CurrentView(), view.DetailsView());

    struct Case {
        const char* Row;
        int Action;
        TFtpViewStyle Style;
        QListView::ViewMode Mode;
        int IconSize;
    };
    // These three styles share one icon view and differ in its mode and icon size. Small icons and
    // list even agree in both, so the style itself has to be checked too.
    const Case cases[] = {
        {"large icons", 0, TFtpViewStyle::vsIcon, QListView::IconMode, 32},
        {"small icons", 1, TFtpViewStyle::vsSmallIcon, QListView::ListMode, 16},
        {"list", 2, TFtpViewStyle::vsList, QListView::ListMode, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        menu->actions()[c.Action]->trigger();
        EXPECT_EQ(view.ViewStyle(), c.Style);
        EXPECT_EQ(checkedText(menu), menu->actions()[c.Action]->text());
        EXPECT_EQ(view.CurrentView(), view.IconView());
        EXPECT_EQ(view.IconView()->viewMode(), c.Mode);
        EXPECT_EQ(view.IconView()->iconSize(), QSize(c.IconSize, c.IconSize));
    }
    // The last case left the view in list style, which fills its columns from top to bottom.
    EXPECT_EQ(view.IconView()->flow(), QListView::TopToBottom);
    // Both views use one selection model, so a selection survives a change of style.
    EXPECT_EQ(view.IconView()->selectionModel(), view.DetailsView()->selectionModel());

    // Called directly and not through the menu, to show that the check mark follows the style
    // however it is changed.
    view.ViewDetails();
    EXPECT_EQ(checkedText(menu), "Details");
    EXPECT_EQ(view.CurrentView(), view.DetailsView());
    EXPECT_EQ(view.findChild<QStackedWidget*>()->currentWidget(), view.DetailsView());
}

// ---- Editing and events ----

class FtpListViewShown : public ::testing::Test {
  protected:
    // Sorting gives the rows "..", dir and old.txt. The window must really be on screen, because
    // mouse positions and the inline editor depend on a laid-out view.
    void SetUp() override {
        view.AddParentLink();
        fill(view, {{"dir", ekDirectory}, {"old.txt", ekFile, 10}});
        view.SetSorted(true);
        view.resize(600, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The point is in viewport coordinates, so events that use it must go to the viewport and not
    // to the view itself.
    QPoint centreOf(int Row) const {
        return view.DetailsView()->visualRect(view.Model()->index(Row, 0)).center();
    }
    // An open editor is a child of the viewport; null means that no edit is in progress.
    QLineEdit* editor() const { return view.DetailsView()->viewport()->findChild<QLineEdit*>(); }
    // QTest::mouseDClick does not press a second time, which an item view needs to see.
    void doubleClick(QWidget* Widget, QPoint At) {
        // A full click, a second press, the double-click event and the release together imitate
        // what the system sends for a real double click.
        QTest::mouseClick(Widget, Qt::LeftButton, {}, At);
        QTest::mousePress(Widget, Qt::LeftButton, {}, At);
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(At),
                          Widget->mapToGlobal(QPointF(At)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(Widget, &twice);
        QTest::mouseRelease(Widget, Qt::LeftButton, {}, At);
    }
    TFtpListView view;
};

TEST_F(FtpListViewShown, EditReportsTheNewNameAndLeavesTheLine) {
    const int row = rowOf(view, "old.txt");
    view.EditCaption(row); // read-only by default
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(view.Model()->flags(view.Model()->index(row, 0)) & Qt::ItemIsEditable);

    view.SetReadOnly(false);
    EXPECT_FALSE(view.Model()->flags(view.Model()->index(0, 0)) & Qt::ItemIsEditable); // ".."
    // Only the name column can be edited, even when the list is writable.
    EXPECT_FALSE(view.Model()->flags(view.Model()->index(row, 1)) & Qt::ItemIsEditable);
    QSignalSpy edited(&view, &TFtpListView::CaptionEdited);
    QSignalSpy keys(&view, &TFtpListView::KeyReleased);
    view.EditCaption(row);
    QLineEdit* line = editor();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "old.txt");
    line->setText("new.txt");
    // Without this separation, pressing Delete while editing a name would also reach the handler
    // for list keys.
    QTest::keyRelease(line, Qt::Key_Delete); // typed into the editor, not a list key
    QTest::keyClick(line, Qt::Key_Return);

    // The editor may commit only after the key event returns, so the signal is waited for instead
    // of being expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edited.count() == 1; }));
    EXPECT_EQ(edited[0][0].toInt(), row);
    EXPECT_EQ(edited[0][1].toString(), "new.txt");
    EXPECT_EQ(keys.count(), 0);
    // The edit is only an announcement: caption and data keep the old name until SetCaption is
    // called, so a failed rename leaves the line as it was.
    EXPECT_EQ(view.Caption(row), "old.txt");
    EXPECT_EQ(view.Data(row).Name, "old.txt");

    // The explicit change must also refresh what depends on the extension, here the image and the
    // type text. The line stays in the same row because it is still the only file, below the
    // folder.
    view.SetCaption(row, "new.png");
    EXPECT_EQ(view.Caption(row), "new.png");
    EXPECT_EQ(view.Data(row).Name, "new.png");
    EXPECT_EQ(ShellImageKey(view.Data(row).ImageIndex), "file.png");
    EXPECT_EQ(cellText(view, row, TFtpListModel::colType).toStdString(),
              TFtpListView::GetTypeName("new.png", false));
}

TEST_F(FtpListViewShown, KeysDoubleClicksAndContextMenuAreReported) {
    QSignalSpy keys(&view, &TFtpListView::KeyReleased);
    QSignalSpy opened(&view, &TFtpListView::ItemDoubleClicked);
    QSignalSpy menu(&view, &TFtpListView::ContextMenuRequested);
    QTest::keyRelease(view.DetailsView(), Qt::Key_F5);
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys[0][0].toInt(), int(Qt::Key_F5));

    const int row = rowOf(view, "dir");
    doubleClick(view.DetailsView()->viewport(), centreOf(row));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toInt(), row);

    // Emitted by hand, so no real menu event is needed. The signal carries viewport coordinates,
    // and the list must translate them to global ones, as a popup menu needs.
    emit view.DetailsView()->customContextMenuRequested(centreOf(row));
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu[0][0].toPoint(), view.DetailsView()->viewport()->mapToGlobal(centreOf(row)));

    // The second half repeats a key on the icon view, which must report through the same signal as
    // the details view.
    view.ViewList();
    QTest::keyRelease(view.IconView(), Qt::Key_Delete);
    ASSERT_EQ(keys.count(), 2);
    EXPECT_EQ(keys[1][0].toInt(), int(Qt::Key_Delete));
}

TEST_F(FtpListViewShown, DroppedLocalFilesAreReported) {
    struct Case {
        const char* Row;
        QList<QUrl> Urls;
        QStringList Paths;
    };
    // Local URLs arrive as plain paths in the order given. A drag with only remote URLs has no
    // paths, so it must be refused on entering and report nothing.
    const Case cases[] = {
        {"local files and a folder",
         {QUrl::fromLocalFile("/tmp/a file.txt"), QUrl::fromLocalFile("/tmp/folder")},
         {"/tmp/a file.txt", "/tmp/folder"}},
        {"remote URLs only", {QUrl("https://example.com/x.txt")}, {}},
    };
    for (const bool details : {true, false}) {
        details ? view.ViewDetails() : view.ViewSmallIcons();
        // Drag events go to the viewport of whichever view is current, because that is the widget
        // under the pointer in an item view.
        QWidget* target = view.CurrentView()->viewport();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Row) + (details ? " on details" : " on icons"));
            // A new spy for each case starts its count at zero, so an earlier drop cannot be
            // mistaken for this one.
            QSignalSpy dropped(&view, &TFtpListView::FilesDropped);
            QMimeData mime;
            mime.setUrls(c.Urls);
            const QPoint at(10, 10);
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            EXPECT_EQ(enter.isAccepted(), !c.Paths.isEmpty());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            // The drop is sent even when the entering drag was refused, so the drop handler has to
            // check the URLs for itself.
            QApplication::sendEvent(target, &drop);
            if (c.Paths.isEmpty()) {
                EXPECT_EQ(dropped.count(), 0);
            } else {
                ASSERT_EQ(dropped.count(), 1);
                EXPECT_EQ(dropped[0][0].toStringList(), c.Paths);
            }
            EXPECT_EQ(view.Count(), 3); // a drop never changes the list itself
        }
    }
}
