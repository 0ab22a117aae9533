/*
 * Shows a transfer queue in three tabs and keeps them in step with what the queue reports. Reports
 * gather in TQueueBridge under a mutex and cross to the bridge's thread through queued calls,
 * spaced out so that a burst costs one repaint. A delivery gives TQueuePane bare ids; its models
 * then ask the queue for the present state and let a row enter, leave or be redrawn. The models
 * store ids and row numbers, not item data, so cells are read from the queue when painted. Menu
 * actions pass the selected ids straight to the queue.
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
#include <cmath>

namespace quillon {

// ---- Bridge ----

TQueueBridge::TQueueBridge(QObject* Parent) : QObject(Parent) {}

// The callers hold FMutex, which guards FPosted as well as the gathered ids. The queued call makes
// schedule run on the thread the bridge lives in, whichever thread reported.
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
    // The first delivery goes out at once, later ones wait for what remains of the interval.
    // FPosted stays set during the wait, so reports made meanwhile join this delivery and start no
    // second timer.
    if (wait <= 0)
        deliver();
    else
        QTimer::singleShot(int(wait), this, [this] { deliver(); });
}

void TQueueBridge::ItemsChanged(const std::vector<std::uint64_t>& Ids) {
    std::lock_guard lock(FMutex);
    // A set, so an item that reports progress many times within one interval is passed on once.
    FChanged.insert(Ids.begin(), Ids.end());
    post();
}

void TQueueBridge::ItemsAdded(const std::vector<std::uint64_t>& Ids) {
    std::lock_guard lock(FMutex);
    FAdded.insert(FAdded.end(), Ids.begin(), Ids.end());
    post();
}

void TQueueBridge::ItemsRemoved(const std::vector<std::uint64_t>& Ids) {
    std::lock_guard lock(FMutex);
    FRemoved.insert(FRemoved.end(), Ids.begin(), Ids.end());
    post();
}

// Log lines skip the gathering: each is posted on its own, in order, and may reach the pane before
// item changes that were reported earlier but still wait for the timer.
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
            // Does not wait for the interval. A timer that is still pending later finds FPosted
            // cleared and returns, unless new reports have come in.
            deliver();
            emit QueueFinished();
        },
        Qt::QueuedConnection);
}

// Takes the gathered ids under the lock and emits after releasing it, so threads that report are
// not held up while the pane updates its models and repaints.
void TQueueBridge::deliver() {
    std::vector<std::uint64_t> added, removed, changed;
    {
        std::lock_guard lock(FMutex);
        if (!FPosted) return; // taken by an earlier delivery
        added.swap(FAdded);
        removed.swap(FRemoved);
        changed.assign(FChanged.begin(), FChanged.end());
        FChanged.clear();
        FPosted = false;
    }
    FSinceDelivery.start();
    if (!added.empty()) emit Added(added);
    if (!changed.empty()) emit Changed(changed);
    // Removal goes last, so an id that was added or changed and then removed within one interval
    // ends up without a row.
    if (!removed.empty()) emit Removed(removed);
}

// ---- Figures ----

QString FormatBytes(std::int64_t Bytes) {
    // A negative count means the size is not known and gives an empty text.
    if (Bytes < 0) return {};
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(Bytes);
    int unit = 0;
    // Steps of 1000, ending at TB. One decimal is shown below 10 and none above: 1,234,567 is
    // divided twice and becomes "1.2 MB", 45,600 becomes "46 KB".
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    if (unit == 0) return QStringLiteral("%1 B").arg(Bytes);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10 ? 1 : 0).arg(units[unit]);
}

QString FormatSpeed(double BytesPerSecond) {
    // No speed gives an empty text instead of "0 B/s", so idle rows have a blank cell.
    if (BytesPerSecond <= 0) return {};
    return FormatBytes(std::int64_t(BytesPerSecond)) + QStringLiteral("/s");
}

QString FormatTimeLeft(std::int64_t Bytes, double BytesPerSecond) {
    if (Bytes < 0 || BytesPerSecond <= 0) return {};
    // Rounded up, so that unfinished work does not show as 0:00: 10,000,000 bytes at 1,500,000 per
    // second take 6.67 seconds and show as "0:07". With 3,725 seconds h is 1, m is 62 % 60 = 2 and
    // s is 5, which gives "1:02:05".
    const auto seconds = std::int64_t(std::ceil(double(Bytes) / BytesPerSecond));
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
    const QString whole = FormatBytes(Whole);
    const QString unit = whole.section(QLatin1Char(' '), 1);
    static const QStringList units{"B", "KB", "MB", "GB", "TB"};
    // The index of the unit is the power of 1000 to divide by. For 460,000,000 of 3,400,000,000
    // the whole reads "3.4 GB", the power is 3 and the part is 0.46, so the text is "0.5 of 3.4
    // GB". Plain bytes have power 0 and are printed without a decimal.
    const int power = std::max<int>(int(units.indexOf(unit)), 0);
    const double done = double(Done) / std::pow(1000.0, power);
    return QStringLiteral("%1 of %2")
        .arg(power == 0 ? QString::number(Done) : QString::number(done, 'f', done < 10 ? 1 : 0))
        .arg(whole);
}

} // namespace

// Parts without a figure are left out. With 3 of 10 files done, 1.2 of 3.4 GB and 2,000,000 bytes
// per second, the remaining 2.2 GB take 1,100 seconds: the speed reads "2.0 MB/s" and the end
// "18:20 left". The time needs a running item, since the speed alone does not show that work goes
// on.
QString DescribeQueue(const TQueueTotals& Totals) {
    QStringList parts;
    parts << QStringLiteral("%1 of %2 files").arg(Totals.FilesDone).arg(Totals.Files);
    if (Totals.Bytes > 0) parts << partOf(Totals.BytesDone, Totals.Bytes);
    if (Totals.Speed > 0) parts << FormatSpeed(Totals.Speed);
    const QString left = FormatTimeLeft(Totals.Bytes - Totals.BytesDone, Totals.Speed);
    if (!left.isEmpty() && Totals.Running > 0) parts << left + QStringLiteral(" left");
    return parts.join(QStringLiteral(" · "));
}

// Successes and failures are named even when zero, the other counts when they are above zero.
// Twelve successes and two skipped files give "Transfer queue done: 12 files, 2 skipped, 0
// failed."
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

// ---- Model ----

TQueueTab TabOf(TQueueState State) {
    switch (State) {
    case TQueueState::qsFailed:
        return TQueueTab::qtFailed;
    case TQueueState::qsDone:
    case TQueueState::qsSkipped:
        return TQueueTab::qtSuccessful;
    // Queued, running and paused items share a tab, so starting, pausing or resuming one redraws
    // its row instead of moving it to another model.
    default:
        return TQueueTab::qtQueued;
    }
}

TQueueModel::TQueueModel(TQueueTab Tab, QObject* Parent) : QAbstractTableModel(Parent), FTab(Tab) {}

// The pointer is kept and read again for each painted cell, so the queue must outlive its use here
// or be replaced first. Null empties the model.
void TQueueModel::SetQueue(const TTransferQueue* Queue) {
    FQueue = Queue;
    Reload();
}

// Fills FIds, the id of each row, and FRows, the row of each id; the two must stay inverse to each
// other. Rows take the order of the snapshot. A reset makes attached views drop their selection,
// so it is kept for changes that cannot be told as a plain insertion or removal.
void TQueueModel::Reload() {
    beginResetModel();
    FIds.clear();
    FRows.clear();
    if (FQueue) {
        for (const TQueueItemInfo& item : FQueue->Snapshot()) {
            if (TabOf(item.State) != FTab) continue;
            FRows[item.Id] = int(FIds.size());
            FIds.push_back(item.Id);
        }
    }
    endResetModel();
}

int TQueueModel::rowCount(const QModelIndex& Parent) const {
    // Items have no children; a tree view asks for them through a valid parent and must get zero.
    return Parent.isValid() ? 0 : int(FIds.size());
}

int TQueueModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : colCount;
}

std::uint64_t TQueueModel::IdAt(int Row) const {
    return Row >= 0 && Row < int(FIds.size()) ? FIds[std::size_t(Row)] : 0;
}

QVariant TQueueModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    static const char* const names[] = {"",     "Local file", "Remote file", "Size",
                                        "Done", "Speed",      "Time left",   "State"};
    return Section >= 0 && Section < colCount ? QString::fromLatin1(names[Section]) : QVariant();
}

namespace {

QString stateText(const TQueueItemInfo& Item) {
    switch (Item.State) {
    case TQueueState::qsQueued:
        // Attempts counts the tries already made, so after one the text is "Queued (try 2 of 3)".
        // The 3 is fixed text and is not read from the queue.
        return Item.Attempts > 0 ? QStringLiteral("Queued (try %1 of 3)").arg(Item.Attempts + 1)
                                 : QStringLiteral("Queued");
    case TQueueState::qsRunning:
        return QStringLiteral("Running");
    case TQueueState::qsPaused:
        return QStringLiteral("Paused");
    case TQueueState::qsDone:
        return QStringLiteral("Done");
    case TQueueState::qsSkipped:
        return QStringLiteral("Skipped: %1").arg(QString::fromStdString(Item.Reason));
    case TQueueState::qsFailed:
        return QStringLiteral("Failed: %1").arg(QString::fromStdString(Item.Reason));
    }
    return {};
}

} // namespace

QVariant TQueueModel::data(const QModelIndex& Index, int Role) const {
    if (!FQueue || !Index.isValid() || Index.row() >= int(FIds.size())) return {};
    if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole && Role != Qt::TextAlignmentRole)
        return {};
    // Alignment depends on the column alone and is answered before the queue is asked for the
    // item.
    if (Role == Qt::TextAlignmentRole) {
        const int c = Index.column();
        return c == colSize || c == colProgress || c == colSpeed || c == colLeft
                   ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant();
    }
    const auto item = FQueue->Item(FIds[std::size_t(Index.row())]);
    // An item can be gone from the queue while its row is still here, because the removal arrives
    // with a later delivery. Its cells are blank until then.
    if (!item) return {};
    switch (Index.column()) {
    case colDirection:
        return item->Direction == TQueueDirection::qdDownload ? QStringLiteral("\u2190")
                                                              : QStringLiteral("\u2192");
    case colLocal:
        return QString::fromStdString(item->LocalPath) + (item->Folder ? "/" : "");
    case colRemote:
        return QString::fromStdString(item->RemotePath) + (item->Folder ? "/" : "");
    case colSize:
        return FormatBytes(item->Size);
    case colProgress:
        // A size of zero or less allows no percentage, so the bytes done are shown instead.
        // Division cuts the fraction, so 999 of 1,000 is still 99 %; the limit holds 100 % when
        // more was moved than the size says, as with 2,100 of 2,000.
        if (item->Size > 0)
            return QStringLiteral("%1 %").arg(
                std::min<std::int64_t>(100, item->Done * 100 / item->Size));
        return item->Done > 0 ? FormatBytes(item->Done) : QString();
    case colSpeed:
        return FormatSpeed(item->Speed);
    case colLeft:
        return item->State == TQueueState::qsRunning && item->Size >= 0
                   ? FormatTimeLeft(item->Size - item->Done, item->Speed)
                   : QString();
    case colState:
        return stateText(*item);
    default:
        return {};
    }
}

void TQueueModel::insert(const std::vector<std::uint64_t>& Ids) {
    if (Ids.empty()) return;
    // Ids grow as the queue adds; an item resumed or retried comes back at its place.
    std::vector<std::uint64_t> merged;
    merged.reserve(FIds.size() + Ids.size());
    std::vector<std::uint64_t> sorted(Ids);
    std::sort(sorted.begin(), sorted.end());
    // Ids above the last row's are appended, which keeps the view's selection and scroll position.
    // With rows 3 and 5, the arrivals 8 and 7 are sorted and become rows 2 and 3; an arrival of 4
    // goes on to the reload.
    if (FIds.empty() || sorted.front() > FIds.back()) {
        beginInsertRows({}, int(FIds.size()), int(FIds.size() + sorted.size()) - 1);
        for (std::uint64_t id : sorted) {
            FRows[id] = int(FIds.size());
            FIds.push_back(id);
        }
        endInsertRows();
        return;
    }
    // Somewhere inside: the queue's own order, which also knows items moved to the top.
    Reload();
}

void TQueueModel::drop(const std::set<std::uint64_t>& Ids) {
    // Contiguous runs, last first, so the rows before stay where they are.
    std::vector<int> rows;
    for (std::uint64_t id : Ids)
        if (auto it = FRows.find(id); it != FRows.end()) rows.push_back(it->second);
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end());
    // Rows 1, 2 and 5 go as two removals: 5 alone, then 1 to 2. Going upwards would shift the
    // later row numbers before they were used. Ids without a row here were passed over above.
    for (std::size_t end = rows.size(); end > 0;) {
        std::size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        beginRemoveRows({}, rows[begin], rows[end - 1]);
        FIds.erase(FIds.begin() + rows[begin], FIds.begin() + rows[end - 1] + 1);
        endRemoveRows();
        end = begin;
    }
    // Rows behind a removed one have moved up, so the map is built anew. During the loop it still
    // holds the old rows, which views do not notice because data reads FIds.
    FRows.clear();
    for (std::size_t i = 0; i < FIds.size(); ++i)
        FRows[FIds[i]] = int(i);
}

// Sorts the ids into leaving, entering and staying by comparing the tab of the item's present
// state with this model's tab. As the pane passes the same ids to all its models, an item that
// fails leaves one tab and enters another in the same round. An id the queue no longer knows
// belongs nowhere and leaves.
void TQueueModel::Update(const std::vector<std::uint64_t>& Ids) {
    if (!FQueue) return;
    std::set<std::uint64_t> leaving;
    std::vector<std::uint64_t> entering;
    int first = -1, last = -1;
    for (std::uint64_t id : Ids) {
        const auto item = FQueue->Item(id);
        const bool here = FRows.count(id) > 0;
        const bool belongs = item && TabOf(item->State) == FTab;
        if (here && !belongs) {
            leaving.insert(id);
        } else if (!here && belongs) {
            entering.push_back(id);
        } else if (here) {
            const int row = FRows[id];
            first = first < 0 ? row : std::min(first, row);
            last = std::max(last, row);
        }
    }
    // One range covers the rows that stay: changes in rows 2 and 9 announce 2 to 9, including
    // those between. It must be sent before drop and insert, which would make these row numbers
    // wrong.
    if (first >= 0) emit dataChanged(index(first, 0), index(last, colCount - 1));
    drop(leaving);
    insert(entering);
}

void TQueueModel::Remove(const std::vector<std::uint64_t>& Ids) {
    drop(std::set<std::uint64_t>(Ids.begin(), Ids.end()));
}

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
        // SelectedIds returns ascending ids, so with 4 and 7 selected 7 is moved first and 4 then
        // goes above it.
        std::reverse(ids.begin(), ids.end());
        for (std::uint64_t id : ids)
            if (FQueue) FQueue->MoveToTop(id);
        // Update looks at which tab an item belongs to and not at its place, so a new order needs
        // a reload.
        if (FQueue) FModels[int(TQueueTab::qtQueued)]->Reload();
    });
    connect(CancelAction, &QAction::triggered, this,
            [this] { forSelected([this](std::uint64_t id) { FQueue->Cancel(id); }); });
    connect(RemoveAction, &QAction::triggered, this,
            [this] { forSelected([this](std::uint64_t id) { FQueue->Remove(id); }); });
    connect(OpenFolderAction, &QAction::triggered, this, [this] {
        const auto ids = SelectedIds();
        if (ids.empty() || !FQueue) return;
        const auto item = FQueue->Item(ids.front());
        if (!item) return;
        // A folder item opens itself, a file the folder that holds it.
        const QString folder =
            item->Folder ? QString::fromStdString(item->LocalPath)
                         : QFileInfo(QString::fromStdString(item->LocalPath)).absolutePath();
        if (OpenFolder) OpenFolder(folder);
    });
    OpenFolder = [](const QString& Folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
    };
    connect(FMenu, &QMenu::aboutToShow, this, [this] { updateActions(); });

    // The order of the pages has to match the values of TQueueTab: the models and views are stored
    // by that value, while SelectedIds and updateCaptions look them up by tab index.
    for (TQueueTab tab : {TQueueTab::qtQueued, TQueueTab::qtFailed, TQueueTab::qtSuccessful}) {
        auto* model = new TQueueModel(tab, this);
        auto* view = new QTreeView(this);
        view->setObjectName(tab == TQueueTab::qtQueued   ? QStringLiteral("QueuedView")
                            : tab == TQueueTab::qtFailed ? QStringLiteral("FailedView")
                                                         : QStringLiteral("SuccessfulView"));
        view->setModel(model);
        view->setRootIsDecorated(false);
        // Lets the view measure one row instead of all of them, which counts with thousands of
        // files.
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
            {TQueueModel::colLeft, 52}};
        for (const auto& [column, width] : widths)
            view->header()->resizeSection(column, width);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& At) {
            updateActions();
            FMenu->popup(view->viewport()->mapToGlobal(At));
        });
        // The captions carry row counts, so they follow the three signals that can change a count;
        // dataChanged is not among them.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateCaptions(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateCaptions(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { updateCaptions(); });
        FModels[int(tab)] = model;
        FViews[int(tab)] = view;
        FTabs->addTab(view, QString());
    }
    updateCaptions();

    // Added and changed ids take the same path, since Update asks the queue for the state and does
    // not rely on which signal brought the id.
    connect(FBridge, &TQueueBridge::Added, this,
            [this](const std::vector<std::uint64_t>& Ids) { changed(Ids); });
    connect(FBridge, &TQueueBridge::Changed, this,
            [this](const std::vector<std::uint64_t>& Ids) { changed(Ids); });
    connect(FBridge, &TQueueBridge::Removed, this,
            [this](const std::vector<std::uint64_t>& Ids) { removed(Ids); });
}

void TQueuePane::SetQueue(TTransferQueue* Queue) {
    FQueue = Queue;
    for (TQueueModel* model : FModels)
        model->SetQueue(Queue);
    updateCaptions();
}

void TQueuePane::changed(const std::vector<std::uint64_t>& Ids) {
    for (TQueueModel* model : FModels)
        model->Update(Ids);
}

void TQueuePane::removed(const std::vector<std::uint64_t>& Ids) {
    for (TQueueModel* model : FModels)
        model->Remove(Ids);
}

void TQueuePane::updateCaptions() {
    static const char* const names[] = {"Queued", "Failed", "Successful"};
    for (int i = 0; i < 3; ++i)
        FTabs->setTabText(i, QStringLiteral("%1 (%2)")
                                 .arg(QLatin1String(names[i]))
                                 .arg(FModels[i] ? FModels[i]->rowCount() : 0));
}

std::vector<std::uint64_t> TQueuePane::SelectedIds() const {
    std::vector<std::uint64_t> ids;
    const int tab = FTabs->currentIndex();
    if (tab < 0 || tab > 2) return ids;
    const QModelIndexList rows = FViews[tab]->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        ids.push_back(FModels[tab]->IdAt(row.row()));
    // Sorted by id, so the order depends neither on the order of clicking nor on rows moved to the
    // top.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void TQueuePane::forSelected(const std::function<void(std::uint64_t)>& Act) {
    if (!FQueue) return;
    // The ids are collected once before the loop, so Act may cause rows to move or vanish without
    // disturbing it.
    for (std::uint64_t id : SelectedIds())
        Act(id);
}

// Most actions need one selected item in a fitting state, yet forSelected then passes them the
// whole selection. With one running and one paused item, Pause, Resume and Cancel are all enabled.
void TQueuePane::updateActions() {
    bool running = false, paused = false, queued = false, failed = false, finished = false;
    const auto ids = SelectedIds();
    if (FQueue) {
        for (std::uint64_t id : ids) {
            const auto item = FQueue->Item(id);
            if (!item) continue;
            running |= item->State == TQueueState::qsRunning;
            paused |= item->State == TQueueState::qsPaused;
            queued |= item->State == TQueueState::qsQueued;
            // Skipped items count here too, so Retry is also offered on the Successful tab, where
            // TabOf puts them.
            failed |= item->State == TQueueState::qsFailed || item->State == TQueueState::qsSkipped;
            finished |= item->State == TQueueState::qsDone;
        }
    }
    PauseAction->setEnabled(running || queued);
    ResumeAction->setEnabled(paused);
    RetryAction->setEnabled(failed);
    MoveToTopAction->setEnabled(queued || paused);
    CancelAction->setEnabled(running || queued || paused);
    // Stricter than the others: a single running item in the selection disables Remove for all of
    // it.
    RemoveAction->setEnabled(!ids.empty() && !running);
    OpenFolderAction->setEnabled(ids.size() == 1);
}

} // namespace quillon
