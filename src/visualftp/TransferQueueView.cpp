/*
 * Shows a transfer queue in three tabs, each with its own model, and lets the user act on the
 * selected rows through one shared context menu. SetQueue reads the queue once in full; after
 * that, rows and totals follow what the bridge delivers, which apply sorts into rows to drop and
 * rows to put for each tab. Menu actions go to the queue by item id, and only Move to Top also
 * changes a model directly. Tabs, models, views and captions share one index, the value of
 * TQueueTab.
 */
#include "visualftp/TransferQueueView.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace quillon {

// ---- Pane ----

TQueuePane::TQueuePane(TQueueBridge* Bridge, QWidget* Parent) : QWidget(Parent), FBridge(Bridge) {
    setObjectName(QStringLiteral("QueuePane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("QueueTabs"));
    FTabs->setDocumentMode(true);
    layout->addWidget(FTabs);
    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("QueueMenu"));
    const auto make = [this](QAction*& Action, const char* Name, const QString& Caption) {
        Action = FMenu->addAction(Caption);
        Action->setObjectName(QLatin1String(Name));
    };
    make(PauseAction, "QueuePause", tr("Pause"));
    make(ResumeAction, "QueueResume", tr("Resume"));
    make(RetryAction, "QueueRetry", tr("Retry"));
    make(MoveToTopAction, "QueueMoveToTop", tr("Move to Top"));
    FMenu->addSeparator();
    make(CancelAction, "QueueCancel", tr("Cancel"));
    make(RemoveAction, "QueueRemove", tr("Remove"));
    FMenu->addSeparator();
    make(OpenFolderAction, "QueueOpenFolder", tr("Open Containing Folder"));
    connect(PauseAction, &QAction::triggered, this,
            [this] { forSelected([this](std::uint64_t id) { FQueue->Pause(id); }); });
    connect(ResumeAction, &QAction::triggered, this,
            [this] { forSelected([this](std::uint64_t id) { FQueue->Resume(id); }); });
    connect(RetryAction, &QAction::triggered, this,
            [this] { forSelected([this](std::uint64_t id) { FQueue->Retry(id); }); });
    connect(MoveToTopAction, &QAction::triggered, this, [this] {
        // The first selected ends on top.
        auto ids = SelectedIds();
        // SelectedIds gives ascending ids, and each MoveToTop call puts its item above the ones
        // before. For 4, 7 and 9 the calls go 9, 7, 4, which leaves 4 on top.
        std::reverse(ids.begin(), ids.end());
        if (!FQueue) return;
        for (std::uint64_t id : ids)
            FQueue->MoveToTop(id);
        // The model takes the whole list with the first id on top, so the order is turned back to
        // 4, 7, 9 for it.
        std::reverse(ids.begin(), ids.end());
        FModels[int(TQueueTab::qtQueued)]->MoveToTop(ids);
    });
    connect(CancelAction, &QAction::triggered, this,
            [this] { forSelected([this](std::uint64_t id) { FQueue->Cancel(id); }); });
    connect(RemoveAction, &QAction::triggered, this,
            [this] { forSelected([this](std::uint64_t id) { FQueue->Remove(id); }); });
    connect(OpenFolderAction, &QAction::triggered, this, [this] {
        const auto ids = SelectedIds();
        if (ids.empty()) return;
        const TQueueItemInfo* item = nullptr;
        if (!holder(ids.front(), item)) return;
        const QString folder =
            item->Folder ? QString::fromStdString(item->LocalPath)
                         : QFileInfo(QString::fromStdString(item->LocalPath)).absolutePath();
        if (OpenFolder) OpenFolder(folder);
    });
    OpenFolder = [](const QString& Folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
    };
    connect(FMenu, &QMenu::aboutToShow, this, [this] { updateActions(); });

    // This order has to match the values of TQueueTab, because addTab numbers the tabs as they are
    // added and SelectedIds uses that number to index FViews and FModels.
    for (TQueueTab tab : {TQueueTab::qtQueued, TQueueTab::qtFailed, TQueueTab::qtSuccessful}) {
        auto* model = new TQueueModel(tab, this);
        auto* view = new QTreeView(this);
        view->setObjectName(tab == TQueueTab::qtQueued   ? QStringLiteral("QueuedView")
                            : tab == TQueueTab::qtFailed ? QStringLiteral("FailedView")
                                                         : QStringLiteral("SuccessfulView"));
        view->setModel(model);
        view->setRootIsDecorated(false);
        view->setUniformRowHeights(true);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // Paths lose their middle, not the file's name; the figures and the state stay in view
        // in a pane half the window wide.
        view->setTextElideMode(Qt::ElideMiddle);
        view->header()->setStretchLastSection(true);
        static constexpr std::pair<int, int> widths[] = {
            {TQueueModel::colDirection, 24}, {TQueueModel::colLocal, 170},
            {TQueueModel::colRemote, 140},   {TQueueModel::colSize, 64},
            {TQueueModel::colProgress, 64},  {TQueueModel::colSpeed, 72},
            {TQueueModel::colLeft, 52},      {TQueueModel::colState, 64}};
        // The header has sections only once a model is set, so this follows setModel. The widths
        // add up to 650 pixels; colReason has none and takes what is left as the stretched last
        // section.
        for (const auto& [column, width] : widths)
            view->header()->resizeSection(column, width);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& At) {
            updateActions();
            FMenu->popup(view->viewport()->mapToGlobal(At));
        });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateCaptions(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateCaptions(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { updateCaptions(); });
        FModels[int(tab)] = model;
        FViews[int(tab)] = view;
        FTabs->addTab(view, QString());
    }
    updateCaptions();

    connect(FBridge, &TQueueBridge::Delivered, this,
            [this](const TQueueChanges& Changes) { apply(Changes); });
}

// Queue stays a plain pointer that the menu actions call, so a caller passes null or another queue
// before destroying it. Null empties the tabs and resets the totals.
void TQueuePane::SetQueue(TTransferQueue* Queue) {
    FQueue = Queue;
    // Read whole once; from here on the pane follows what the bridge delivers. What the bridge
    // gathered before is older than this reading (or of the queue before) and is dropped.
    FBridge->Discard();
    std::array<std::vector<TQueueItemInfo>, 3> rows;
    FTotals = {};
    if (Queue) {
        for (TQueueItemInfo& item : Queue->Snapshot()) {
            // Has to come before the move below, which may leave the item without its contents.
            CountIn(FTotals, item, +1);
            rows[std::size_t(TabOf(item.State))].push_back(std::move(item));
        }
    }
    for (std::size_t tab = 0; tab < rows.size(); ++tab)
        FModels[tab]->Reset(std::move(rows[tab]));
    updateCaptions();
    emit TotalsChanged(FTotals);
}

// Asks the models in tab order and stops at the first that has the id. Row points to the row kept
// by that model, so use it before the model changes; when no tab has the id, both results are
// null.
TQueueModel* TQueuePane::holder(std::uint64_t Id, const TQueueItemInfo*& Row) const {
    for (TQueueModel* model : FModels)
        if ((Row = model->Find(Id))) return model;
    return nullptr;
}

void TQueuePane::apply(const TQueueChanges& Changes) {
    if (!FQueue) return;
    // Each tab's rows are put and dropped in one go, so a delivery of thousands of changes makes
    // a few model signals, not thousands.
    std::array<std::vector<TQueueItemInfo>, 3> put;
    std::array<std::vector<std::uint64_t>, 3> drop;
    std::array<std::size_t, 3> counts{};
    for (const TQueueItemInfo& item : Changes.Items)
        ++counts[std::size_t(TabOf(item.State))];
    for (std::size_t tab = 0; tab < put.size(); ++tab)
        put[tab].reserve(counts[tab]);
    // The models stay untouched in this loop, so holder still finds the row as it was last
    // counted. Taking that state out of the totals and the new one in avoids a recount. An item
    // that goes from tab 0 to tab 2 lands in drop[0] and put[2]; one that keeps its tab is only
    // put, which updates its row.
    for (const TQueueItemInfo& item : Changes.Items) {
        const TQueueItemInfo* old = nullptr;
        const TQueueModel* from = holder(item.Id, old);
        if (old) CountIn(FTotals, *old, -1);
        CountIn(FTotals, item, +1);
        const TQueueTab to = TabOf(item.State);
        if (from && from->Tab() != to) drop[std::size_t(from->Tab())].push_back(item.Id);
        put[std::size_t(to)].push_back(item);
    }
    for (std::uint64_t id : Changes.Removed) {
        const TQueueItemInfo* old = nullptr;
        // An id that no tab holds is not in the totals either, so it is passed over.
        if (const TQueueModel* from = holder(id, old)) {
            CountIn(FTotals, *old, -1);
            drop[std::size_t(from->Tab())].push_back(id);
        }
    }
    for (std::size_t tab = 0; tab < put.size(); ++tab) {
        FModels[tab]->Drop(std::move(drop[tab]));
        FModels[tab]->Put(std::move(put[tab]));
    }
    // Sent only after all three models are done: in between, an item going from tab 1 to tab 0 is
    // in both, and one going from 0 to 1 is in neither.
    emit TotalsChanged(FTotals);
}

void TQueuePane::updateCaptions() {
    static const char* const names[] = {"Queued", "Failed", "Successful"};
    for (int i = 0; i < 3; ++i)
        FTabs->setTabText(i, QStringLiteral("%1 (%2)")
                                 .arg(QLatin1String(names[i]))
                                 .arg(FModels[i] ? FModels[i]->rowCount() : 0));
}

// Reads the selection of the current tab only. The ids come back ascending, not as shown on
// screen, where rows moved to the top can stand out of id order.
std::vector<std::uint64_t> TQueuePane::SelectedIds() const {
    std::vector<std::uint64_t> ids;
    const int tab = FTabs->currentIndex();
    if (tab < 0 || tab > 2) return ids;
    const QModelIndexList rows = FViews[tab]->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        ids.push_back(FModels[tab]->IdAt(row.row()));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// SelectedIds returns its own list, so Act may cause rows to move without disturbing the loop. The
// null test here is what lets the callers' lambdas use FQueue unchecked.
void TQueuePane::forSelected(const std::function<void(std::uint64_t)>& Act) {
    if (!FQueue) return;
    for (std::uint64_t id : SelectedIds())
        Act(id);
}

// For most actions one fitting item is enough, and forSelected then passes on the whole selection:
// with one running and one paused item selected, both Pause and Resume are offered. Remove is
// stricter, as a single running item disables it.
void TQueuePane::updateActions() {
    bool running = false, paused = false, queued = false, failed = false, finished = false;
    const auto ids = SelectedIds();
    if (FQueue) {
        for (std::uint64_t id : ids) {
            const TQueueItemInfo* item = nullptr;
            if (!holder(id, item)) continue;
            running |= item->State == TQueueState::qsRunning;
            paused |= item->State == TQueueState::qsPaused;
            queued |= item->State == TQueueState::qsQueued;
            failed |= item->State == TQueueState::qsFailed || item->State == TQueueState::qsSkipped;
            finished |= item->State == TQueueState::qsDone;
        }
    }
    PauseAction->setEnabled(running || queued);
    ResumeAction->setEnabled(paused);
    RetryAction->setEnabled(failed);
    MoveToTopAction->setEnabled(queued || paused);
    CancelAction->setEnabled(running || queued || paused);
    RemoveAction->setEnabled(!ids.empty() && !running);
    // The handler opens the folder of the first id only, so exactly one item has to be selected.
    OpenFolderAction->setEnabled(ids.size() == 1);
}

} // namespace quillon
