/*
 * Puts the transfer queue's figures into words, keeps its totals and serves its items to Qt views
 * as table rows. Changes reach the table as items or ids through Reset, Put, Drop and MoveToTop,
 * which announce them to the views; the cells are then formatted on demand from the stored rows.
 * The rows follow one layout: the first FTop may stand in any order, the rest ascend by id. Lookup
 * by id depends on it, so a method that changes the rows must keep both the layout and FTop right.
 */
#include "visualftp/TransferQueueModel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quillon {

// ---- Figures ----

QString FormatBytes(std::int64_t Bytes) {
    // A negative count gives an empty text, so the Size cell of such an item stays blank.
    if (Bytes < 0) return {};
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(Bytes);
    int unit = 0;
    // Units step by 1000, not 1024, and stop at TB, beyond which the number just grows.
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    if (unit == 0) return QStringLiteral("%1 B").arg(Bytes);
    // One decimal below 10, none from there on: 3,400,000 gives "3.4 MB" and 12,345 gives "12 KB".
    return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10 ? 1 : 0).arg(units[unit]);
}

QString FormatSpeed(double BytesPerSecond) {
    // Without a speed the text is empty, which lets DescribeQueue and the Speed column show
    // nothing instead of a zero.
    if (BytesPerSecond <= 0) return {};
    return FormatBytes(std::int64_t(BytesPerSecond)) + QStringLiteral("/s");
}

QString FormatTimeLeft(std::int64_t Bytes, double BytesPerSecond) {
    // Also catches more bytes done than expected, where the remainder handed in is negative.
    if (Bytes < 0 || BytesPerSecond <= 0) return {};
    // Rounded up, so that "0:00" appears only when no bytes are left: 1000 bytes at 300 per second
    // take 3.3 seconds and show as "0:04".
    const auto seconds = std::int64_t(std::ceil(double(Bytes) / BytesPerSecond));
    // 3725 seconds split into 1, 2 and 5, shown as "1:02:05"; below an hour the minutes lead
    // without a padding zero.
    const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

namespace {

// "1.2 of 3.4 GB": the unit of the whole for both figures.
QString partOf(std::int64_t Done, std::int64_t Whole) {
    // The unit is read back from the formatted whole, so the unit list below must hold the same
    // names in the same order as the one in FormatBytes.
    const QString whole = FormatBytes(Whole);
    const QString unit = whole.section(QLatin1Char(' '), 1);
    static const QStringList units{"B", "KB", "MB", "GB", "TB"};
    const int power = std::max<int>(int(units.indexOf(unit)), 0);
    // The index of the unit is the power of 1000: for a whole of 3.4 GB it is 3, and 1,200,000,000
    // bytes done become 1.2. Plain bytes skip the division's result and are printed exactly.
    const double done = double(Done) / std::pow(1000.0, power);
    return QStringLiteral("%1 of %2")
        .arg(power == 0 ? QString::number(Done) : QString::number(done, 'f', done < 10 ? 1 : 0))
        .arg(whole);
}

} // namespace

QString DescribeQueue(const TQueueTotals& Totals) {
    QStringList parts;
    parts << QStringLiteral("%1 of %2 files").arg(Totals.FilesDone).arg(Totals.Files);
    if (Totals.Bytes > 0) parts << partOf(Totals.BytesDone, Totals.Bytes);
    if (Totals.Speed > 0) parts << FormatSpeed(Totals.Speed);
    // Empty when the speed is zero or BytesDone exceeds Bytes. The latter can happen because
    // CountIn adds the progress of files whose size it leaves out.
    const QString left = FormatTimeLeft(Totals.Bytes - Totals.BytesDone, Totals.Speed);
    if (!left.isEmpty() && Totals.Running > 0) parts << left + QStringLiteral(" left");
    return parts.join(QStringLiteral(" · "));
}

QString DescribeQueueEnd(const TQueueTotals& Totals) {
    QStringList parts;
    parts << QStringLiteral("%1 files").arg(Totals.Succeeded);
    if (Totals.Overwritten > 0) parts << QStringLiteral("%1 overwritten").arg(Totals.Overwritten);
    if (Totals.Resumed > 0) parts << QStringLiteral("%1 resumed").arg(Totals.Resumed);
    if (Totals.Renamed > 0) parts << QStringLiteral("%1 renamed").arg(Totals.Renamed);
    if (Totals.Skipped > 0) parts << QStringLiteral("%1 skipped").arg(Totals.Skipped);
    if (Totals.Paused > 0) parts << QStringLiteral("%1 paused").arg(Totals.Paused);
    parts << QStringLiteral("%1 failed").arg(Totals.Failed);
    return QStringLiteral("Transfer queue done: ") + parts.join(QStringLiteral(", ")) +
           QLatin1Char('.');
}

// ---- Totals ----

void CountIn(TQueueTotals& Totals, const TQueueItemInfo& Item, int Sign) {
    // Sign is 1 to count an item in and -1 to take it out. To follow a change, take out the item
    // exactly as it was counted, then count in its new state; taking it out with other values
    // leaves the totals wrong.
    if (Item.Folder) {
        Totals.Folders += Sign;
    } else {
        Totals.Files += Sign;
        if (Item.State == TQueueState::qsDone || Item.State == TQueueState::qsSkipped)
            Totals.FilesDone += Sign;
        // A negative size must not lower the sum, so only positive sizes enter it.
        if (Item.Size > 0) Totals.Bytes += Sign * Item.Size;
        Totals.BytesDone += Sign * Item.Done;
        if (Item.State == TQueueState::qsDone) {
            // The comparison yields 0 or 1, so Sign is applied only to the counter that matches
            // how an existing target was dealt with.
            Totals.Overwritten += Sign * (Item.Existing == TQueueExisting::qeOverwritten);
            Totals.Resumed += Sign * (Item.Existing == TQueueExisting::qeResumed);
            Totals.Renamed += Sign * (Item.Existing == TQueueExisting::qeRenamed);
        }
    }
    switch (Item.State) {
    case TQueueState::qsQueued:
        Totals.Queued += Sign;
        break;
    case TQueueState::qsRunning:
        Totals.Running += Sign;
        Totals.Speed += Sign * Item.Speed;
        break;
    case TQueueState::qsPaused:
        Totals.Paused += Sign;
        break;
    case TQueueState::qsDone:
        Totals.Succeeded += Sign;
        break;
    case TQueueState::qsSkipped:
        Totals.Skipped += Sign;
        break;
    case TQueueState::qsFailed:
        Totals.Failed += Sign;
        break;
    }
    // No drift left over from the sums of speeds once nothing runs.
    if (Totals.Running == 0 || Totals.Speed < 0) Totals.Speed = 0;
}

QString FailureKindText(const TFtpFailure& Failure) {
    switch (Failure.Kind) {
    case TFtpFailure::fkReply:
        return QStringLiteral("refused by the server");
    case TFtpFailure::fkDropped:
        return QStringLiteral("connection dropped");
    case TFtpFailure::fkLocal:
        return QStringLiteral("local file");
    case TFtpFailure::fkMismatch:
        return QStringLiteral("resumed file differs");
    case TFtpFailure::fkIncomplete:
        return QStringLiteral("incomplete");
    default:
        return {};
    }
}

// ---- Model ----

TQueueTab TabOf(TQueueState State) {
    switch (State) {
    case TQueueState::qsFailed:
        return TQueueTab::qtFailed;
    case TQueueState::qsDone:
    case TQueueState::qsSkipped:
        return TQueueTab::qtSuccessful;
    // Queued, running and paused items share this tab.
    default:
        return TQueueTab::qtQueued;
    }
}

TQueueModel::TQueueModel(TQueueTab Tab, QObject* Parent) : QAbstractTableModel(Parent), FTab(Tab) {}

int TQueueModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TQueueModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : colCount;
}

std::uint64_t TQueueModel::IdAt(int Row) const {
    return Row >= 0 && Row < int(FRows.size()) ? FRows[std::size_t(Row)].Id : 0;
}

int TQueueModel::rowOf(std::uint64_t Id) const {
    // The top rows have no order by id and are searched one by one; the rest allows a binary
    // search. The cost therefore grows with FTop, not with the length of the list.
    for (int i = 0; i < FTop; ++i)
        if (FRows[std::size_t(i)].Id == Id) return i;
    const auto it =
        std::lower_bound(FRows.begin() + FTop, FRows.end(), Id,
                         [](const TQueueItemInfo& Row, std::uint64_t Id) { return Row.Id < Id; });
    return it != FRows.end() && it->Id == Id ? int(it - FRows.begin()) : -1;
}

// The pointer leads into FRows and holds only until the rows next change, since an insert, removal
// or reset may move or destroy the item.
const TQueueItemInfo* TQueueModel::Find(std::uint64_t Id) const {
    const int row = rowOf(Id);
    return row < 0 ? nullptr : &FRows[std::size_t(row)];
}

QVariant TQueueModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    // Indexed by column number, so a new column needs its title at the same position.
    static const char* const names[] = {"",      "Local file", "Remote file", "Size",  "Done",
                                        "Speed", "Time left",  "State",       "Reason"};
    return Section >= 0 && Section < colCount ? QString::fromLatin1(names[Section]) : QVariant();
}

namespace {

QString stateText(const TQueueItemInfo& Item) {
    switch (Item.State) {
    case TQueueState::qsQueued:
        // Attempts counts the tries already made, so 1 reads "try 2 of 3".
        return Item.Attempts > 0 ? QStringLiteral("Queued (try %1 of 3)").arg(Item.Attempts + 1)
                                 : QStringLiteral("Queued");
    case TQueueState::qsRunning:
        return QStringLiteral("Running");
    case TQueueState::qsPaused:
        return QStringLiteral("Paused");
    case TQueueState::qsDone:
        return QStringLiteral("Done");
    case TQueueState::qsSkipped:
        return QStringLiteral("Skipped");
    case TQueueState::qsFailed:
        return QStringLiteral("Failed");
    }
    return {};
}

// "refused by the server: 550 Permission denied"; for a queued item, why its last attempt failed.
QString reasonText(const TQueueItemInfo& Item) {
    // A reason may still be stored from an earlier attempt; it is not shown while the item runs or
    // after it succeeded.
    if (Item.Reason.empty() || Item.State == TQueueState::qsDone ||
        Item.State == TQueueState::qsRunning)
        return {};
    const QString reason = QString::fromStdString(Item.Reason);
    const QString kind = FailureKindText(Item.Failure);
    return kind.isEmpty() ? reason : kind + QStringLiteral(": ") + reason;
}

} // namespace

QVariant TQueueModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= int(FRows.size())) return {};
    if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole && Role != Qt::TextAlignmentRole)
        return {};
    const int c = Index.column();
    if (Role == Qt::TextAlignmentRole) {
        return c == colSize || c == colProgress || c == colSpeed || c == colLeft
                   ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant();
    }
    const TQueueItemInfo& item = FRows[std::size_t(Index.row())];
    switch (c) {
    case colDirection:
        return item.Direction == TQueueDirection::qdDownload ? QStringLiteral("\u2190")
                                                             : QStringLiteral("\u2192");
    case colLocal:
        return QString::fromStdString(item.LocalPath) + (item.Folder ? "/" : "");
    case colRemote:
        return QString::fromStdString(item.RemotePath) + (item.Folder ? "/" : "");
    case colSize:
        return FormatBytes(item.Size);
    case colProgress:
        // The division cuts off, so 199 of 200 bytes read 99 % and 100 % waits for the last byte.
        // The cap covers files that turn out longer than their listed size. Without a positive
        // size the cell shows the bytes done instead.
        if (item.Size > 0)
            return QStringLiteral("%1 %").arg(
                std::min<std::int64_t>(100, item.Done * 100 / item.Size));
        return item.Done > 0 ? FormatBytes(item.Done) : QString();
    case colSpeed:
        return FormatSpeed(item.Speed);
    case colLeft:
        return item.State == TQueueState::qsRunning && item.Size >= 0
                   ? FormatTimeLeft(item.Size - item.Done, item.Speed)
                   : QString();
    case colState:
        return stateText(item);
    case colReason:
        return reasonText(item);
    default:
        return {};
    }
}

void TQueueModel::Reset(std::vector<TQueueItemInfo> Items) {
    beginResetModel();
    FRows = std::move(Items);
    // The queue's order puts the items moved or expanded to its top first: they stay on top, and
    // the rest, ascending by id, is where new rows find their place.
    std::size_t top = FRows.size();
    // Walks back from the end while the ids ascend. For 7, 3, 1, 2, 4 it stops at 2, leaving 7 and
    // 3 as the top rows; a list that ascends throughout gives 0. The first test admits the last
    // row without reading past the end.
    while (top > 0 && (top == FRows.size() || FRows[top - 1].Id < FRows[top].Id))
        --top;
    FTop = int(top);
    endResetModel();
}

void TQueueModel::insertSorted(std::vector<TQueueItemInfo> Items) {
    if (Items.empty()) return;
    const auto byId = [](const TQueueItemInfo& A, const TQueueItemInfo& B) { return A.Id < B.Id; };
    if (!std::is_sorted(Items.begin(), Items.end(), byId))
        std::sort(Items.begin(), Items.end(), byId);
    const int count = int(FRows.size());
    // The first test is also true for an empty list, which keeps back() from being called on it.
    // When all rows are top rows, the new ones start the ascending part behind them.
    if (count == FTop || Items.front().Id > FRows.back().Id) {
        // The usual case: new items come after all that are shown.
        beginInsertRows({}, count, count + int(Items.size()) - 1);
        FRows.insert(FRows.end(), std::make_move_iterator(Items.begin()),
                     std::make_move_iterator(Items.end()));
        endInsertRows();
        return;
    }
    if (Items.size() <= 64) {
        // Items coming back (resumed, retried): each at its place, the views keeping selection.
        for (TQueueItemInfo& item : Items) {
            // Searched afresh for each item because every insert shifts rows and invalidates
            // iterators. Starting at FTop keeps new rows out of the top part, so FTop needs no
            // change.
            const auto at = std::lower_bound(FRows.begin() + FTop, FRows.end(), item, byId);
            const int row = int(at - FRows.begin());
            beginInsertRows({}, row, row);
            FRows.insert(FRows.begin() + row, std::move(item));
            endInsertRows();
        }
        return;
    }
    // Many places at once: one merge is cheaper than as many inserts into a long list.
    beginResetModel();
    std::vector<TQueueItemInfo> merged;
    merged.reserve(FRows.size() + Items.size());
    // The top rows go over first and unmerged: they are not sorted, which std::merge requires of
    // its input.
    std::move(FRows.begin(), FRows.begin() + FTop, std::back_inserter(merged));
    std::merge(std::make_move_iterator(FRows.begin() + FTop), std::make_move_iterator(FRows.end()),
               std::make_move_iterator(Items.begin()), std::make_move_iterator(Items.end()),
               std::back_inserter(merged), byId);
    FRows = std::move(merged);
    endResetModel();
}

void TQueueModel::Put(std::vector<TQueueItemInfo> Items) {
    std::vector<TQueueItemInfo> fresh;
    fresh.reserve(Items.size());
    int first = -1, last = -1;
    for (TQueueItemInfo& item : Items) {
        // Known items are replaced where they stand, which keeps the order because the id is the
        // same. Unknown ones are collected for one insertion; an id new to the list must come only
        // once, or it would get two rows.
        const int row = rowOf(item.Id);
        if (row < 0) {
            fresh.push_back(std::move(item));
            continue;
        }
        FRows[std::size_t(row)] = std::move(item);
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    // One signal spans the lowest to the highest changed row, including untouched rows between
    // them. It has to precede the insertion, which could shift these row numbers.
    if (first >= 0) emit dataChanged(index(first, 0), index(last, colCount - 1));
    insertSorted(std::move(fresh));
}

void TQueueModel::Drop(std::vector<std::uint64_t> Ids) {
    std::vector<int> rows;
    // All rows are looked up before the first removal, while the numbers still fit together. Ids
    // not in the list are passed over, and repeated ones are dropped after the sort.
    for (std::uint64_t id : Ids)
        if (const int row = rowOf(id); row >= 0) rows.push_back(row);
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Contiguous runs, last first, so the rows before stay where they are.
    for (std::size_t end = rows.size(); end > 0;) {
        // Rows 2, 3, 4 and 7 go in two steps: 7 alone, then 2 to 4 as one run.
        std::size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        const int from = rows[begin], to = rows[end - 1];
        beginRemoveRows({}, from, to);
        FRows.erase(FRows.begin() + from, FRows.begin() + to + 1);
        // Only the removed rows that lay in the top part count: with FTop 3, removing 2 to 4 takes
        // away one and leaves 2.
        if (from < FTop) FTop -= std::min(FTop, to + 1) - from;
        endRemoveRows();
        end = begin;
    }
}

void TQueueModel::MoveToTop(const std::vector<std::uint64_t>& Ids) {
    // Last first, so that the first given ends on top.
    for (auto id = Ids.rbegin(); id != Ids.rend(); ++id) {
        const int row = rowOf(*id);
        if (row < 0) continue;
        // Row 0 is already in place, and Qt does not accept a move of a row onto itself.
        if (row > 0) {
            beginMoveRows({}, row, row, {}, 0);
            // Brings the row to the front and shifts those before it down by one, so both parts
            // keep their inner order.
            std::rotate(FRows.begin(), FRows.begin() + row, FRows.begin() + row + 1);
            endMoveRows();
        }
        // A row from the ascending part joins the top part, even if it was row 0 and did not move;
        // one already on top leaves the count alone. With ids 1 to 4, moving 3 and 4 gives 4, 1,
        // 2, 3 and then 3, 4, 1, 2, with FTop at 2.
        if (row >= FTop) ++FTop;
    }
}

} // namespace quillon
