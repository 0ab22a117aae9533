#pragma once

#include "session/TransferQueue.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QObject>
#include <QWidget>

#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

class QAction;
class QMenu;
class QTabWidget;
class QTreeView;

namespace quillon {

// Carries what the queue's workers report to the GUI thread as queued signals. Changes are
// coalesced: however often the workers report, the GUI hears of the changed items at most every
// DeliveryInterval.
class TQueueBridge : public QObject, public ITransferQueueObserver {
    Q_OBJECT
  public:
    explicit TQueueBridge(QObject* Parent = nullptr);
    static constexpr qint64 DeliveryInterval = 100; // milliseconds

    void ItemsChanged(const std::vector<std::uint64_t>& Ids) override;
    void ItemsAdded(const std::vector<std::uint64_t>& Ids) override;
    void ItemsRemoved(const std::vector<std::uint64_t>& Ids) override;
    void Log(TLogLevel Level, const std::string& Text) override;
    void Finished() override;

  signals:
    // On the GUI thread. Added comes before Changed for the same ids.
    void Added(const std::vector<std::uint64_t>& Ids);
    void Changed(const std::vector<std::uint64_t>& Ids);
    void Removed(const std::vector<std::uint64_t>& Ids);
    void LogLine(int Level, const QString& Text);
    void QueueFinished();

  private:
    void post();
    void schedule();
    void deliver();

    std::mutex FMutex;
    QElapsedTimer FSinceDelivery; // GUI thread only
    std::vector<std::uint64_t> FAdded, FRemoved;
    std::set<std::uint64_t> FChanged;
    bool FPosted = false;
};

// The tabs of the queue pane.
enum class TQueueTab { qtQueued, qtFailed, qtSuccessful };
TQueueTab TabOf(TQueueState State);

// The items of one tab, in the queue's order, read from the queue when shown.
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
        colCount
    };
    TQueueModel(TQueueTab Tab, QObject* Parent = nullptr);

    void SetQueue(const TTransferQueue* Queue);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

    std::uint64_t IdAt(int Row) const;
    // Follow the queue: ids that entered or left this tab, changed rows.
    void Update(const std::vector<std::uint64_t>& Ids);
    void Remove(const std::vector<std::uint64_t>& Ids);
    void Reload();

  private:
    void insert(const std::vector<std::uint64_t>& Ids);
    void drop(const std::set<std::uint64_t>& Ids);

    TQueueTab FTab;
    const TTransferQueue* FQueue = nullptr;
    std::vector<std::uint64_t> FIds;
    std::unordered_map<std::uint64_t, int> FRows;
};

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

// Tabs Queued, Failed and Successful over the queue, each with its count, and a context menu
// for the selected items.
class TQueuePane : public QWidget {
    Q_OBJECT
  public:
    TQueuePane(TQueueBridge* Bridge, QWidget* Parent = nullptr);

    // The queue shown (the pane follows a queue replaced by another); null: none.
    void SetQueue(TTransferQueue* Queue);
    TTransferQueue* Queue() const { return FQueue; }

    QTabWidget* Tabs() const { return FTabs; }
    QTreeView* View(TQueueTab Tab) const { return FViews[int(Tab)]; }
    TQueueModel* Model(TQueueTab Tab) const { return FModels[int(Tab)]; }
    QMenu* ContextMenu() const { return FMenu; }
    // The selected items of the tab shown.
    std::vector<std::uint64_t> SelectedIds() const;

    QAction* PauseAction = nullptr;
    QAction* ResumeAction = nullptr;
    QAction* CancelAction = nullptr;
    QAction* RetryAction = nullptr;
    QAction* RemoveAction = nullptr;
    QAction* MoveToTopAction = nullptr;
    QAction* OpenFolderAction = nullptr;

    // Opens a local folder in the desktop's file manager; replaced in tests.
    std::function<void(const QString& Folder)> OpenFolder;

  private:
    void changed(const std::vector<std::uint64_t>& Ids);
    void removed(const std::vector<std::uint64_t>& Ids);
    void updateCaptions();
    void updateActions();
    void forSelected(const std::function<void(std::uint64_t)>& Act);

    TQueueBridge* FBridge;
    TTransferQueue* FQueue = nullptr;
    QTabWidget* FTabs = nullptr;
    TQueueModel* FModels[3] = {};
    QTreeView* FViews[3] = {};
    QMenu* FMenu = nullptr;
};

} // namespace quillon
