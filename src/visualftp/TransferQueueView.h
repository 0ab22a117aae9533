#pragma once

#include "session/TransferQueue.h"
#include "visualftp/TransferQueueBridge.h"
#include "visualftp/TransferQueueModel.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QTabWidget;
class QTreeView;

namespace quillon {

// Tabs Queued, Failed and Successful over the queue, each with its count, and a context menu
// for the selected items. Follows the queue through what its bridge delivers: rows move between
// the tabs' models and the totals are kept as the changes arrive.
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
    // The whole queue's figures as the pane holds them, as of the last delivery.
    const TQueueTotals& Totals() const { return FTotals; }

    QAction* PauseAction = nullptr;
    QAction* ResumeAction = nullptr;
    QAction* CancelAction = nullptr;
    QAction* RetryAction = nullptr;
    QAction* RemoveAction = nullptr;
    QAction* MoveToTopAction = nullptr;
    QAction* OpenFolderAction = nullptr;

    // Opens a local folder in the desktop's file manager; replaced in tests.
    std::function<void(const QString& Folder)> OpenFolder;

  signals:
    // The totals, after each delivery that changed the pane and after SetQueue.
    void TotalsChanged(const TQueueTotals& Totals);

  private:
    void apply(const TQueueChanges& Changes);
    TQueueModel* holder(std::uint64_t Id, const TQueueItemInfo*& Row) const;
    void updateCaptions();
    void updateActions();
    void forSelected(const std::function<void(std::uint64_t)>& Act);

    TQueueBridge* FBridge;
    TTransferQueue* FQueue = nullptr;
    QTabWidget* FTabs = nullptr;
    TQueueModel* FModels[3] = {};
    QTreeView* FViews[3] = {};
    QMenu* FMenu = nullptr;
    TQueueTotals FTotals;
};

} // namespace quillon
