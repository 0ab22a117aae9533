#pragma once

#include "session/TransferQueue.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

namespace quillon {

// The tabs of the queue pane.
enum class TQueueTab { qtQueued, qtFailed, qtSuccessful };
TQueueTab TabOf(TQueueState State);

// The items of one tab, kept here as the bridge delivered them: painting reads these rows only,
// never the queue (whose lock a worker may hold). Rows are in the order of their ids, after
// those the user moved to the top.
class TQueueModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum TColumn {
        colDirection,
        colLocal,
        colRemote,
        colSize,
        colProgress,
        colSpeed,
        colLeft,
        colState,
        colReason,
        colCount
    };
    explicit TQueueModel(TQueueTab Tab, QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

    TQueueTab Tab() const { return FTab; }
    std::uint64_t IdAt(int Row) const;
    // The row kept for Id; null when it is not in this tab.
    const TQueueItemInfo* Find(std::uint64_t Id) const;

    // Replaces every row (items of this tab, in the queue's order).
    void Reset(std::vector<TQueueItemInfo> Items);
    // Items of this tab, by id: rows kept for them take their new state, the others are inserted
    // at their place.
    void Put(std::vector<TQueueItemInfo> Items);
    // Takes out the rows of these ids (those not here are ignored).
    void Drop(std::vector<std::uint64_t> Ids);
    // The rows of these ids go to the top, the first given first.
    void MoveToTop(const std::vector<std::uint64_t>& Ids);

  private:
    int rowOf(std::uint64_t Id) const;
    void insertSorted(std::vector<TQueueItemInfo> Items);

    TQueueTab FTab;
    std::vector<TQueueItemInfo> FRows;
    int FTop = 0; // rows [0, FTop) were moved to the top; the rest ascend by id
};

// The totals of the queue, kept as changes arrive: Sign +1 counts Item in, -1 takes it out
// again (its state as it was counted).
void CountIn(TQueueTotals& Totals, const TQueueItemInfo& Item, int Sign);

// What the failure behind an item's reason was, as a user reads it: "refused by the server",
// "connection dropped", "local file"; empty for other kinds.
QString FailureKindText(const TFtpFailure& Failure);

// Texts of the queue's figures, as the pane and the status line show them.
QString FormatBytes(std::int64_t Bytes);
QString FormatSpeed(double BytesPerSecond);
// "1:10", "1:02:03"; empty when unknown.
QString FormatTimeLeft(std::int64_t Bytes, double BytesPerSecond);
// "12 of 240 files · 1.2 of 3.4 GB · 45 MB/s · 1:10 left".
QString DescribeQueue(const TQueueTotals& Totals);
// "Transfer queue done: 24 files, 3 overwritten, 1 skipped, 2 failed." (parts that are zero left
// out, but the failures; overwritten, resumed and renamed are among the files).
QString DescribeQueueEnd(const TQueueTotals& Totals);

} // namespace quillon
