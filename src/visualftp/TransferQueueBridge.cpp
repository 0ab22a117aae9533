#include "visualftp/TransferQueueBridge.h"

#include <QTimer>

#include <algorithm>

namespace quillon {

TQueueBridge::TQueueBridge(QObject* Parent) : QObject(Parent) {}

void TQueueBridge::post() {
    // Under FMutex: one delivery at a time is enough, it takes all that gathered.
    if (FPosted) return;
    FPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { schedule(); }, Qt::QueuedConnection);
}

void TQueueBridge::schedule() {
    // Every delivery repaints the pane: with thousands of small files finishing each second,
    // painting per change would take the GUI thread's time from everything else.
    const qint64 wait =
        FSinceDelivery.isValid() ? DeliveryInterval - FSinceDelivery.elapsed() : qint64(0);
    if (wait <= 0)
        deliver();
    else
        QTimer::singleShot(int(wait), this, [this] { deliver(); });
}

void TQueueBridge::take(std::vector<TQueueItemInfo>& Items) {
    // Under FMutex. The first batch after a delivery is taken whole (100,000 added items are
    // moved, not copied); repeated states of an item are left for the delivery to drop.
    if (FItems.empty())
        FItems.swap(Items);
    else
        FItems.insert(FItems.end(), std::make_move_iterator(Items.begin()),
                      std::make_move_iterator(Items.end()));
}

void TQueueBridge::ItemsChanged(std::vector<TQueueItemInfo> Items) {
    std::lock_guard lock(FMutex);
    take(Items);
    post();
}

void TQueueBridge::ItemsAdded(std::vector<TQueueItemInfo> Items) {
    std::lock_guard lock(FMutex);
    take(Items);
    post();
}

void TQueueBridge::ItemsRemoved(const std::vector<std::uint64_t>& Ids) {
    std::lock_guard lock(FMutex);
    FRemoved.insert(FRemoved.end(), Ids.begin(), Ids.end());
    post();
}

void TQueueBridge::Log(TLogLevel Level, const std::string& Text) {
    const QString text = QString::fromStdString(Text);
    QMetaObject::invokeMethod(
        this, [this, Level, text] { emit LogLine(int(Level), text); }, Qt::QueuedConnection);
}

void TQueueBridge::Finished() {
    // What gathered comes first, so that the pane is complete when the end is told.
    QMetaObject::invokeMethod(
        this,
        [this] {
            deliver();
            if (FSlices.empty())
                emit QueueFinished();
            else
                FFinishDue = true;
        },
        Qt::QueuedConnection);
}

void TQueueBridge::Discard() {
    {
        std::lock_guard lock(FMutex);
        FItems.clear();
        FRemoved.clear();
        FPosted = false;
    }
    FSlices.clear();
    FFinishDue = false; // the end of a queue no longer shown
}

void TQueueBridge::deliver() {
    std::vector<TQueueItemInfo> items;
    std::vector<std::uint64_t> removed;
    {
        std::lock_guard lock(FMutex);
        if (!FPosted) return; // taken by an earlier delivery
        items.swap(FItems);
        removed.swap(FRemoved);
        FPosted = false;
    }
    FSinceDelivery.start();
    // By id, the last state told of each; nothing of an item removed since.
    const auto byId = [](const TQueueItemInfo& A, const TQueueItemInfo& B) { return A.Id < B.Id; };
    if (!std::is_sorted(items.begin(), items.end(), byId))
        std::stable_sort(items.begin(), items.end(), byId);
    std::sort(removed.begin(), removed.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size() && items[i + 1].Id == items[i].Id) continue;
        if (std::binary_search(removed.begin(), removed.end(), items[i].Id)) continue;
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.resize(kept);
    if (items.empty() && removed.empty()) return;
    // Slices in order; the removals with the last, after all that was told before them.
    for (std::size_t from = 0; from == 0 || from < kept; from += SliceItems) {
        TQueueChanges slice;
        const std::size_t to = std::min(kept, from + SliceItems);
        if (from == 0 && to == kept)
            slice.Items = std::move(items);
        else
            slice.Items.assign(std::make_move_iterator(items.begin() + std::ptrdiff_t(from)),
                               std::make_move_iterator(items.begin() + std::ptrdiff_t(to)));
        if (to == kept) slice.Removed = std::move(removed);
        FSlices.push_back(std::move(slice));
    }
    deliverSlice();
}

void TQueueBridge::deliverSlice() {
    FSliceDue = false;
    if (FSlices.empty()) return;
    const TQueueChanges slice = std::move(FSlices.front());
    FSlices.pop_front();
    emit Delivered(slice);
    if (!FSlices.empty()) {
        // The rest at the next turn of the event loop, after what waits there (input, painting).
        if (!FSliceDue) {
            FSliceDue = true;
            QTimer::singleShot(0, this, [this] { deliverSlice(); });
        }
    } else if (FFinishDue) {
        FFinishDue = false;
        emit QueueFinished();
    }
}

} // namespace quillon
