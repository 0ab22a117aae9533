/*
 * Holds the lines of a remote folder as a flat table for Qt's views and keeps them in order. A
 * single line enters through InsertLine, which finds its place with compareLines, while
 * AppendLines adds many at the end and then has SortLines reorder the table. SortLines takes the
 * new order from sortedOrder and remembers mode and direction for later insertions. Both ways must
 * agree on the order, so a change to compareLines needs the same change to the keys in
 * sortedOrder. Parent links are kept out of the comparison and lead in either direction. An edited
 * name is only signalled, not stored.
 */
#include "visualftp/FtpListSupport.h"

#include "ftplist/IdFTPListTypes.h"
#include "platform/DateTime.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTime>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quillon {

using namespace listview_detail;

namespace {

// Independent of the locale. Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters
// stay whole but keep their case.
unsigned char upperAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The name key of the compare rule: a blank before a folder's name, ASCII letters upper-cased.
void appendNameKey(std::string& Out, const TFtpListLine& Line) {
    // The blank sorts before letters and digits, which groups the folders ahead of such files when
    // ascending and behind them when descending.
    if (Line.Data.IsDirectory) Out.push_back(' ');
    for (const char c : Line.Caption)
        Out.push_back(char(upperAscii(static_cast<unsigned char>(c))));
}

// ModifiedTime counts days, so 1.5 becomes 129600 seconds. Rounding removes the noise of the
// floating-point fraction, and times that look equal compare equal.
std::int64_t dateKey(const TFtpListLine& Line) {
    // Whole seconds, as far as the date text shows it; unknown reads as date-time 0.
    return Line.HasModifiedTime ? std::llround(Line.ModifiedTime * 86400.0) : 0;
}

// Folders compare by a blank and their caption, here without upper-casing. Files compare by type
// name alone, so those of one type tie and keep their former order.
std::string typeKey(const TFtpListLine& Line) {
    if (Line.Data.IsDirectory) return ' ' + Line.Caption;
    return TFtpListView::GetTypeName(Line.Data.Name, false);
}

// The compare rule for one pair, ascending; used to place a single new line.
int compareLines(const TFtpListLine& A, const TFtpListLine& B, int Mode) {
    // Needs only the less-than operator, so it serves numbers and strings alike.
    const auto sign = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (Mode) {
    case smDate:
        return sign(dateKey(A), dateKey(B));
    case smSize:
        return sign(A.Data.Size, B.Data.Size);
    case smType:
        return sign(typeKey(A), typeKey(B));
    default: {
        // The name keys compared in place, as appendNameKey would spell them.
        const auto keyAt = [](const TFtpListLine& L, std::size_t i) {
            // A folder's key is one longer than its caption: for "ab" index 0 gives the blank, 1
            // gives A and 2 gives B. Bytes are unsigned here, as in the string_view comparison of
            // sortedOrder, so those from 0x80 up follow ASCII in both.
            if (L.Data.IsDirectory) {
                if (i == 0) return (unsigned char)' ';
                --i;
            }
            return upperAscii(static_cast<unsigned char>(L.Caption[i]));
        };
        // IsDirectory adds 1 for the blank in front of a folder's name.
        const std::size_t a = A.Caption.size() + A.Data.IsDirectory;
        const std::size_t b = B.Caption.size() + B.Data.IsDirectory;
        for (std::size_t i = 0; i < std::min(a, b); ++i)
            if (const int c = sign(keyAt(A, i), keyAt(B, i))) return c;
        // Where one key is the beginning of the other, the shorter comes first: AB before ABC.
        return sign(a, b);
    }
    }
}

// Descending swaps the operands instead of reversing the result, so equal keys keep their order
// both ways. With the keys A, B, B in rows 0, 1, 2 it gives 1, 2, 0, where a reversal would give
// 2, 1, 0.
template <typename Key>
void stableSortKeyed(std::vector<std::pair<Key, int>>& Keyed, bool Descending) {
    if (Descending)
        std::stable_sort(Keyed.begin(), Keyed.end(),
                         [](const auto& a, const auto& b) { return b.first < a.first; });
    else
        std::stable_sort(Keyed.begin(), Keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The new order of Lines as old row numbers. Keys are made once per sort: building them inside
// the comparison would redo that work about log2(n) times per line.
std::vector<int> sortedOrder(const std::vector<std::unique_ptr<TFtpListLine>>& Lines, int Mode,
                             bool Descending) {
    std::vector<int> order;
    order.reserve(Lines.size());
    std::vector<int> rest;
    rest.reserve(Lines.size());
    // Parent links go straight into the result in their present order; only the other rows are
    // given keys and sorted.
    for (int row = 0; row < int(Lines.size()); ++row)
        (IsParentLink(Lines[std::size_t(row)]->Data) ? order : rest).push_back(row);

    // Appends the sorted rows behind the parent links. Keys may be views, so it has to run while
    // the buffers they point into still exist.
    const auto finish = [&](auto& keyed) {
        stableSortKeyed(keyed, Descending);
        for (const auto& k : keyed)
            order.push_back(k.second);
    };
    switch (Mode) {
    case smDate:
    case smSize: {
        std::vector<std::pair<std::int64_t, int>> keyed;
        keyed.reserve(rest.size());
        for (const int row : rest) {
            const auto& line = *Lines[std::size_t(row)];
            keyed.emplace_back(Mode == smDate ? dateKey(line) : line.Data.Size, row);
        }
        finish(keyed);
        break;
    }
    case smType: {
        // Few distinct extensions: one lookup each. Folder keys go to one buffer, sized first
        // so that the views into it stay valid.
        std::unordered_map<std::string, std::string> byExtension;
        std::size_t folderBytes = 0;
        for (const int row : rest)
            if (Lines[std::size_t(row)]->Data.IsDirectory)
                folderBytes += Lines[std::size_t(row)]->Caption.size() + 1;
        std::string folderKeys;
        folderKeys.reserve(folderBytes);
        std::vector<std::pair<std::string_view, int>> keyed;
        keyed.reserve(rest.size());
        for (const int row : rest) {
            const auto& line = *Lines[std::size_t(row)];
            if (line.Data.IsDirectory) {
                const std::size_t start = folderKeys.size();
                folderKeys += ' ';
                folderKeys += line.Caption;
                // The view covers what was just appended, from start to the buffer's present end.
                keyed.emplace_back(std::string_view(folderKeys).substr(start), row);
            } else {
                // Files of one extension share the type name found for the first of them, so
                // GetTypeName must depend on nothing but the extension. Growth of the map does not
                // move its stored strings, so the views into them stay valid.
                auto [it, added] = byExtension.try_emplace(extensionOf(line.Data.Name));
                if (added) it->second = TFtpListView::GetTypeName(line.Data.Name, false);
                keyed.emplace_back(std::string_view(it->second), row);
            }
        }
        finish(keyed);
        break;
    }
    default: {
        // One byte is added per line for the blank that a folder's key starts with; for a file it
        // is spare. Were the buffer to grow during the loop, the views taken earlier would point
        // into freed memory.
        std::size_t bytes = 0;
        for (const int row : rest)
            bytes += Lines[std::size_t(row)]->Caption.size() + 1;
        std::string keys;
        keys.reserve(bytes);
        std::vector<std::pair<std::string_view, int>> keyed;
        keyed.reserve(rest.size());
        for (const int row : rest) {
            const std::size_t start = keys.size();
            appendNameKey(keys, *Lines[std::size_t(row)]);
            keyed.emplace_back(std::string_view(keys).substr(start), row);
        }
        finish(keyed);
        break;
    }
    }
    return order;
}

} // namespace

// ---- TFtpListModel ----

TFtpListModel::TFtpListModel(QObject* parent) : QAbstractItemModel(parent) {
    // Clearing the omit flag makes sizes show their group separators even when the locale's
    // options leave them out.
    FLocale.setNumberOptions(FLocale.numberOptions() & ~QLocale::OmitGroupSeparator);
}

TFtpListModel::~TFtpListModel() = default;

QModelIndex TFtpListModel::index(int row, int column, const QModelIndex& parent) const {
    // Only the invisible root has children, so a valid parent gives no index.
    if (parent.isValid() || row < 0 || row >= Count() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex TFtpListModel::parent(const QModelIndex&) const {
    return {};
}

int TFtpListModel::rowCount(const QModelIndex& parent) const {
    // A line has no children; returning Count() here would make a tree view nest the whole list
    // under each line.
    return parent.isValid() ? 0 : Count();
}

int TFtpListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString TFtpListModel::SizeText(const TFtpListLine& Line) const {
    if (Line.Data.IsDirectory) return {};
    return FLocale.toString(qlonglong(SizeInKB(Line.Data))) + QStringLiteral(" KB");
}

QString TFtpListModel::DateText(const TFtpListLine& Line) const {
    if (!Line.HasModifiedTime) return {};
    DateParts d;
    TimeParts t;
    DecodeDateTime(Line.ModifiedTime, d, t);
    QString text = FLocale.toString(QDate(d.year, d.month, d.day), QLocale::ShortFormat);
    // Midnight exactly is taken as a date without a time, and only the date is shown. One second
    // past midnight adds "00:00:01".
    if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.msec != 0)
        text += QLatin1Char(' ') +
                QTime(t.hour, t.minute, t.second).toString(QStringLiteral("hh:mm:ss"));
    return text;
}

QVariant TFtpListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    const TFtpListLine& line = Line(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == colName) return TFtpListView::DisplayName(line.Caption);
        // Only the name can be edited, so the other columns offer no text to an editor.
        if (role == Qt::EditRole) return {};
        // The ".." line shows its name only.
        if (IsParentLink(line.Data)) return QString();
        if (column == colSize) return SizeText(line);
        if (column == colDate) return DateText(line);
        return QString::fromStdString(
            TFtpListView::GetTypeName(line.Data.Name, line.Data.IsDirectory));
    case Qt::DecorationRole:
        if (column == colName) return TFtpListView::IconFor(line.Data, false);
        return {};
    case Qt::TextAlignmentRole:
        if (column == colSize) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    // The caption's own bytes, without the conversion to display text that the name column goes
    // through.
    case CaptionBytesRole:
        return QByteArray(line.Caption.data(), qsizetype(line.Caption.size()));
    default:
        return {};
    }
}

QVariant TFtpListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) {
        static const char* const names[ColumnCount] = {"Name", "Size", "Date", "Type"};
        return QString::fromLatin1(names[section]);
    }
    if (role == Qt::TextAlignmentRole && section == colSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TFtpListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    // setData relies on this flag, so the parent link cannot be renamed even by a direct call.
    if (FEditable && index.column() == colName && !IsParentLink(Line(index.row()).Data))
        f |= Qt::ItemIsEditable;
    return f;
}

QStringList TFtpListModel::mimeTypes() const {
    return {QString::fromLatin1(RemoteItemsMimeType)};
}

QMimeData* TFtpListModel::mimeData(const QModelIndexList& indexes) const {
    // A selected row may come with one index per column. Sorting and removing duplicates leaves
    // each row once, in list order: rows 2, 2, 0 become 0, 2.
    std::vector<int> rows;
    for (const QModelIndex& i : indexes)
        if (i.isValid()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray names;
    for (int row : rows) {
        if (IsParentLink(Line(row).Data)) continue;
        // Each name ends with a newline, the last one too, so a receiver can split at it.
        names += QByteArray::fromStdString(Line(row).Caption) + '\n';
    }
    // With only parent links selected there is nothing to carry, and a view given null starts no
    // drag.
    if (names.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(RemoteItemsMimeType), names);
    return data;
}

bool TFtpListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != colName ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    // The edit is a request to whoever listens. The old name stays on show until the line itself
    // is changed.
    emit CaptionEdited(index.row(), value.toString());
    return false; // nothing changed here
}

void TFtpListModel::sort(int column, Qt::SortOrder order) {
    SortLines(modeOfColumn(column), order == Qt::DescendingOrder);
}

void TFtpListModel::ClearLines() {
    // A reset makes the views drop their selection and current line, as their indexes no longer
    // refer to anything.
    beginResetModel();
    FLines.clear();
    endResetModel();
}

void TFtpListModel::InsertLine(std::unique_ptr<TFtpListLine> Line) {
    // Parent links lead whatever the order.
    const auto firstOther = std::find_if(FLines.begin(), FLines.end(),
                                         [](const auto& l) { return !IsParentLink(l->Data); });
    // Without FKeepSorted a line that is no parent link goes to the end.
    auto at = FLines.end();
    if (IsParentLink(Line->Data)) {
        at = firstOther;
    } else if (FKeepSorted) {
        // The search needs the lines behind the parent links to be sorted by the current mode and
        // direction. It places the new line after its equals, as the stable sort would: 20 put
        // into sizes 10, 20, 20, 30 lands behind the second 20.
        at = std::upper_bound(firstOther, FLines.end(), Line, [this](const auto& a, const auto& b) {
            const int c = compareLines(*a, *b, FSortMode);
            return FSortDescending ? c > 0 : c < 0;
        });
    }
    // Taken before the insertion, which invalidates the iterators, and because the views must be
    // told the row before the list changes.
    const int row = int(at - FLines.begin());
    beginInsertRows({}, row, row);
    FLines.insert(at, std::move(Line));
    endInsertRows();
}

void TFtpListModel::AppendLines(TLines&& Lines) {
    // An empty batch would announce a last row before the first, which Qt does not allow.
    if (Lines.empty()) return;
    const int first = Count();
    // The last row is included: with 5 lines held and 3 added, rows 5 to 7 are announced.
    beginInsertRows({}, first, first + int(Lines.size()) - 1);
    FLines.reserve(FLines.size() + Lines.size());
    for (auto& line : Lines)
        FLines.push_back(std::move(line));
    endInsertRows();
    // The insertion is announced at the end of the list first, and the move to the right places
    // follows as a layout change of its own.
    if (FKeepSorted) SortLines(FSortMode, FSortDescending);
}

void TFtpListModel::SortLines(int Mode, bool Descending) {
    // Stored before the early return, because later insertions follow this mode even when the
    // lines need no move now.
    FSortMode = Mode;
    FSortDescending = Descending;
    const std::vector<int> order = sortedOrder(FLines, Mode, Descending);
    bool same = true;
    for (int row = 0; row < int(order.size()) && same; ++row)
        same = order[std::size_t(row)] == row;
    // The order is already right, so the views are spared a layout change.
    if (same) return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    TLines sorted;
    sorted.reserve(FLines.size());
    // The inverse of order, which lists old rows by new row. For order 2, 0, 1 the old row 2 moves
    // to 0 and this holds 1, 2, 0.
    std::vector<int> newRowOf(order.size());
    for (int row = 0; row < int(order.size()); ++row) {
        const int old = order[std::size_t(row)];
        newRowOf[std::size_t(old)] = row;
        // Only the pointers move; the lines themselves keep their addresses.
        sorted.push_back(std::move(FLines[std::size_t(old)]));
    }
    FLines = std::move(sorted);
    // Persistent indexes, such as those of the selection, are moved along with their lines before
    // layoutChanged is sent. Otherwise the selection would stay on the row numbers and mark other
    // files.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to << createIndex(newRowOf[std::size_t(i.row())], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFtpListModel::LineChanged(int Row) {
    // Sent before sorting, as Row may belong to another line afterwards.
    emit dataChanged(index(Row, 0), index(Row, ColumnCount - 1));
    if (FKeepSorted) SortLines(FSortMode, FSortDescending);
}

} // namespace quillon
