#pragma once

#include "session/TransferQueue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace quillon {

// What changed in the queue since the last delivery, as the items stand now.
struct TQueueChanges {
    std::vector<TQueueItemInfo> Items;  // added or changed, each once, by id
    std::vector<std::uint64_t> Removed; // by id
    bool Empty() const { return Items.empty() && Removed.empty(); }
};

// Carries what the queue's workers report to the GUI thread as data: the items as they stand,
// so that nothing on the GUI thread reads the queue back (or waits for its lock) to paint them.
// Changes are coalesced: however often the workers report, the GUI hears of them at most every
// DeliveryInterval, the latest state of each item once. A large delivery (100,000 items added at
// once) comes in slices of SliceItems, one per turn of the event loop, so that the window keeps
// answering while the pane takes them in.
class TQueueBridge : public QObject, public ITransferQueueObserver {
    Q_OBJECT
  public:
    explicit TQueueBridge(QObject* Parent = nullptr);
    static constexpr qint64 DeliveryInterval = 100; // milliseconds
    static constexpr std::size_t SliceItems = 10000;

    void ItemsChanged(std::vector<TQueueItemInfo> Items) override;
    void ItemsAdded(std::vector<TQueueItemInfo> Items) override;
    void ItemsRemoved(const std::vector<std::uint64_t>& Ids) override;
    void Log(TLogLevel Level, const std::string& Text) override;
    void Finished() override;

    // Forgets what gathered and is not delivered yet: the queue shown is read whole instead
    // (another queue took its place). GUI thread.
    void Discard();

  signals:
    // On the GUI thread, in the order the queue told them.
    void Delivered(const TQueueChanges& Changes);
    void LogLine(int Level, const QString& Text);
    // After the delivery of all that gathered before.
    void QueueFinished();

  private:
    void take(std::vector<TQueueItemInfo>& Items);
    void post();
    void schedule();
    void deliver();
    void deliverSlice();

    std::mutex FMutex;
    // Under FMutex: what the queue told since the last delivery, in the order told.
    std::vector<TQueueItemInfo> FItems;
    std::vector<std::uint64_t> FRemoved;
    bool FPosted = false;
    // GUI thread only.
    QElapsedTimer FSinceDelivery;
    std::deque<TQueueChanges> FSlices; // taken from the queue's side, not yet delivered
    bool FSliceDue = false;
    bool FFinishDue = false; // QueueFinished once the slices are out
};

} // namespace quillon
