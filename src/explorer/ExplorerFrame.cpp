/*
 * Shows one local folder in a pane with a tool bar, a folder box and two interchangeable views,
 * and carries out the file operations on it. FFolder holds the shown folder as a clean absolute
 * path; the root index, item paths and drop target derive from it. Both views share FModel and one
 * selection model, so switching the style keeps the selection. SetCurrentFolder moves within the
 * present model, while a refresh goes through attachModel, which replaces the model and finishes
 * later, when the folder has loaded. Drops on the viewports arrive through eventFilter and are
 * carried out after the drag has ended.
 */
#include "explorer/ExplorerFrame.h"

#include "explorer/LocalCopy.h"
#include "explorer/PropertiesDialog.h"
#include "widgets/PaneToolBar.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace quillon {

namespace {

// The root already ends in a slash: "/" and "tmp" give "/tmp", not "//tmp".
QString joinPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TconExplorerFrame::TconExplorerFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("conExplorerFrame"));
    // Message boxes and the opening of documents go through these three callables, so replacing
    // one changes the behaviour wherever this class uses it.
    ShowError = [this](const QString& message) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), message,
                              QMessageBox::Ok);
    };
    Confirm = [this](const QString& question) {
        return QMessageBox::question(this, QApplication::applicationDisplayName(), question) ==
               QMessageBox::Yes;
    };
    OpenDocument = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // pnlButtons / tlbrButtons
    FTlbrButtons = CreatePaneToolBar(this);
    const auto addButton = [this](const QString& name, TPaneImage image, const QString& hint,
                                  void (TconExplorerFrame::*slot)()) {
        QAction* action = AddPaneButton(FTlbrButtons, name, image, hint);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    addButton(QStringLiteral("tlbtnUp"), TPaneImage::Up, tr("Up"),
              &TconExplorerFrame::tlbtnUpClick);
    addButton(QStringLiteral("tlbtnRefresh"), TPaneImage::Refresh, tr("Refresh"),
              &TconExplorerFrame::tlbtnRefreshClick);
    FTlbrButtons->addSeparator();
    addButton(QStringLiteral("tlbtnCreateFolder"), TPaneImage::CreateFolder, tr("Create Folder"),
              &TconExplorerFrame::tlbtnCreateFolderClick);
    QAction* rename = addButton(QStringLiteral("ToolButton1"), TPaneImage::Rename, QString(),
                                &TconExplorerFrame::ToolButton1Click);
    // The tool bar creates the button for an action itself, so it has to be asked for it.
    FToolButton1 = qobject_cast<QToolButton*>(FTlbrButtons->widgetForAction(rename));
    addButton(QStringLiteral("tlbtnDelete"), TPaneImage::Delete, tr("Delete"),
              &TconExplorerFrame::tlbtnDeleteClick);
    FTlbrButtons->addSeparator();
    addButton(QStringLiteral("tlbtnProperties"), TPaneImage::Properties, tr("Properties"),
              &TconExplorerFrame::tlbtnPropertiesClick);

    FPmnuViews = new QMenu(this);
    FPmnuViews->setObjectName(QStringLiteral("pmnuViews"));
    FViewSwitch = new TViewStyleSwitch({{{"pmLargeIcons", tr("Large Icons")},
                                         {"pmSmallIcons", tr("Small Icons")},
                                         {"pmList", tr("List")},
                                         {"pmDetails", tr("Details")}}},
                                       true, this);
    FViewSwitch->AddTo(FPmnuViews);
    connect(FViewSwitch, &TViewStyleSwitch::StyleChosen, this, &TconExplorerFrame::setViewStyle);
    AddPaneMenuButton(FTlbrButtons, QStringLiteral("tlbtnViews"), TPaneImage::Views, tr("Views"),
                      FPmnuViews, QToolButton::InstantPopup);
    layout->addWidget(FTlbrButtons);
    // pnlButtons, which holds the bar, is a pixel taller than it.
    layout->addSpacing(1);

    // Panel1 / ShellComboBox1
    auto* panel1 = new QWidget(this);
    panel1->setFixedHeight(24);
    FShellComboBox1 = new QComboBox(panel1);
    FShellComboBox1->setObjectName(QStringLiteral("ShellComboBox1"));
    FShellComboBox1->setEditable(true);
    // Typed text must not become an entry: the entries are rebuilt from the shown folder by
    // fillFolderBox.
    FShellComboBox1->setInsertPolicy(QComboBox::NoInsert);
    FShellComboBox1->setGeometry(0, 0, 167, 24);
    connect(FShellComboBox1, &QComboBox::activated, this, [this](int index) {
        // The entry's text is indented and shortened to the folder's name; the full path is in its
        // data.
        const QString path = FShellComboBox1->itemData(index).toString();
        if (!path.isEmpty()) SetCurrentFolder(path);
    });
    connect(FShellComboBox1->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        const QString typed = QDir::cleanPath(FShellComboBox1->currentText().trimmed());
        if (!SetCurrentFolder(typed)) {
            ShowError(tr("\"%1\" is not a folder.").arg(typed));
            // Puts the shown folder back in place of the rejected text.
            fillFolderBox();
        }
    });
    layout->addWidget(panel1);

    // pnlRight / shlllstvwFiles: one view for the icon and list styles, one for details; they
    // share the model and the selection.
    FPnlRight = new QStackedWidget(this);
    FIconView = new TIconListView(FPnlRight);
    FIconView->setObjectName(QStringLiteral("shlllstvwFilesIcons"));
    FDetailsView = new QTreeView(FPnlRight);
    FDetailsView->setObjectName(QStringLiteral("shlllstvwFiles"));
    FDetailsView->setRootIsDecorated(false);
    FDetailsView->setItemsExpandable(false);
    FDetailsView->setSortingEnabled(true);
    FDetailsView->sortByColumn(0, Qt::AscendingOrder);
    FDetailsView->setUniformRowHeights(true);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FIconView),
                                    static_cast<QAbstractItemView*>(FDetailsView)}) {
        view->setFrameShape(QFrame::NoFrame);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
        view->setDragEnabled(true);
        view->setDragDropMode(QAbstractItemView::DragOnly);
        // The views themselves only start drags. Their viewports accept drops so that eventFilter
        // can decide about them.
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
        // The filter on the view sees its resizes, the one on the viewport the drag and drop
        // events.
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::activated, this, &TconExplorerFrame::itemActivated);
        FPnlRight->addWidget(view);
    }
    layout->addWidget(FPnlRight, 1);

    // The order counts: SetCurrentFolder needs a model to work on. No folder is set yet, so this
    // call returns before it loads anything, and -1 asks for no row to be selected.
    attachModel(-1);
    SetCurrentFolder(QDir::homePath());
    setViewStyle(TViewStyle::vsReport);
    resize(545, 426);
}

TconExplorerFrame::~TconExplorerFrame() {
    // The models hold a plain pointer to FIconProvider, a member that is destroyed before the base
    // class deletes the child objects. They are therefore deleted here, including replaced ones
    // still waiting for deleteLater, after the views have let go of them.
    FIconView->setModel(nullptr);
    FDetailsView->setModel(nullptr);
    qDeleteAll(findChildren<QFileSystemModel*>(Qt::FindDirectChildrenOnly));
}

QAbstractItemView* TconExplorerFrame::shlllstvwFiles() const {
    return FViewStyle == TViewStyle::vsReport ? static_cast<QAbstractItemView*>(FDetailsView)
                                              : FIconView;
}

void TconExplorerFrame::SetMultiSelect(bool multi) {
    // The mode belongs to each view, although the selection is shared, so both have to be set.
    const auto mode =
        multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    FIconView->setSelectionMode(mode);
    FDetailsView->setSelectionMode(mode);
}

// Replaces the model in both views and starts reading FFolder again. The reading is asynchronous:
// when this returns the rows may still be missing, and Refreshed reports that they are there and
// sorted. With reselectRow negative no row is selected.
void TconExplorerFrame::attachModel(int reselectRow) {
    // A fresh model is the way to make the list re-read its folder: the file system model
    // keeps what it has once read.
    QFileSystemModel* old = FModel;
    FModel = new QFileSystemModel(this);
    // The desktop's icons, with the style's folder and file icons where the theme has none.
    if (!FIconProvider) FIconProvider = std::make_unique<QFileIconProvider>();
    FModel->setIconProvider(FIconProvider.get());
    FModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    // The model is read-only by default, and renaming in place needs it writable.
    FModel->setReadOnly(false);
    FModel->setNameFilterDisables(false);
    // A new model resets the columns; keep the user's widths and sort order.
    const QByteArray columns = old ? FDetailsView->header()->saveState() : QByteArray();
    FIconView->setModel(FModel);
    FDetailsView->setModel(FModel);
    if (old) {
        FDetailsView->header()->restoreState(columns);
    } else {
        // Starting widths for the first model only; later ones take over the saved header state.
        FDetailsView->header()->resizeSection(0, 160);
        FDetailsView->header()->resizeSection(1, 80);
    }
    // setModel gives each view a selection model of its own, so the sharing has to be set up again
    // after both calls. The connection below is renewed for the same reason: the former selection
    // model belonged to the old model.
    FDetailsView->setSelectionModel(FIconView->selectionModel());
    connect(FIconView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TconExplorerFrame::SelectionChanged);
    // Both views are off the old model by now; it is deleted once control is back in the event
    // loop.
    if (old) old->deleteLater();
    if (FFolder.isEmpty()) return;

    const QString folder = FFolder;
    connect(FModel, &QFileSystemModel::directoryLoaded, this,
            [this, folder, reselectRow, model = FModel](const QString& path) {
                // Passes over a model that a later refresh has replaced, and the loading of
                // folders other than the one this refresh was for.
                if (model != FModel || QDir::cleanPath(path) != folder) return;
                // The signal can come again for the same folder; after this, one refresh selects
                // and reports once.
                disconnect(model, &QFileSystemModel::directoryLoaded, this, nullptr);
                // The model sorts new rows later, on a timer; sort now so that the index
                // to select is the final one.
                QTimer::singleShot(0, this, [this, reselectRow, model] {
                    // Another refresh may have come in before the timer ran. The old pointer is
                    // then only compared, not used.
                    if (model != FModel) return;
                    const auto* header = FDetailsView->header();
                    // Takes the order from the header, where restoreState has put the user's
                    // choice back.
                    FModel->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
                    if (reselectRow >= 0 && reselectRow < ItemCount() - 1) SelectRow(reselectRow);
                    emit Refreshed();
                });
            });
    // Starts the loading, so it comes after the connection above, which is waiting for its signal.
    const QModelIndex root = FModel->setRootPath(folder);
    FIconView->setRootIndex(root);
    FDetailsView->setRootIndex(root);
}

// An empty path or one that is no folder returns false and changes nothing. A relative path is
// made absolute. The result is cleaned because attachModel and DropFiles compare FFolder as text
// with other cleaned paths.
bool TconExplorerFrame::SetCurrentFolder(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) return false;
    FFolder = QDir::cleanPath(info.absoluteFilePath());
    const QModelIndex root = FModel->setRootPath(FFolder);
    FIconView->setRootIndex(root);
    FDetailsView->setRootIndex(root);
    // The model also keeps the rows of the folder just left. Clearing drops the selection and the
    // current index, which would still point there.
    FIconView->selectionModel()->clear();
    fillFolderBox();
    emit FolderChanged(FFolder);
    return true;
}

void TconExplorerFrame::fillFolderBox() {
    // The folder and its ancestors, root first, as the path a user walks down.
    QSignalBlocker block(FShellComboBox1);
    FShellComboBox1->clear();
    QStringList chain;
    // Walks up until the root or until the parent cannot be entered; the chain then starts at that
    // point.
    for (QDir dir(FFolder);;) {
        chain.prepend(dir.absolutePath());
        if (dir.isRoot() || !dir.cdUp()) break;
    }
    QFileIconProvider icons;
    for (int depth = 0; depth < chain.size(); ++depth) {
        const QFileInfo info(chain[depth]);
        // The root has an empty file name, so its path is shown instead.
        const QString name = info.isRoot() ? chain[depth] : info.fileName();
        // Two spaces for each level: "/usr/share" gives "/", then "usr" behind 2 spaces and
        // "share" behind 4.
        FShellComboBox1->addItem(icons.icon(info), QString(depth * 2, QLatin1Char(' ')) + name,
                                 chain[depth]);
    }
    FShellComboBox1->setCurrentIndex(FShellComboBox1->count() - 1);
    // Selecting the entry put its indented name into the edit field; the full path replaces it.
    FShellComboBox1->setEditText(FFolder);
}

QModelIndex TconExplorerFrame::rootIndex() const {
    // Looked up anew on each call, because an index belongs to its model and attachModel replaces
    // that.
    return FModel->index(FFolder);
}

int TconExplorerFrame::ItemCount() const {
    // Counts the rows the model has loaded so far, which can be fewer than the folder holds until
    // a refresh has finished.
    return FModel->rowCount(rootIndex());
}

QString TconExplorerFrame::ItemPath(int row) const {
    return FModel->filePath(FModel->index(row, 0, rootIndex()));
}

QList<int> TconExplorerFrame::SelectedRows() const {
    QList<int> rows;
    // selectedRows gives one index for a row selected across its columns. Rows under another
    // parent are left out, as their numbers would name other entries here.
    for (const QModelIndex& index : FIconView->selectionModel()->selectedRows())
        if (index.parent() == rootIndex()) rows << index.row();
    // The selection model reports rows in no promised order; sorted, the first is the topmost.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList TconExplorerFrame::SelectedPaths() const {
    QStringList paths;
    for (int row : SelectedRows())
        paths << ItemPath(row);
    return paths;
}

void TconExplorerFrame::SelectRow(int row, bool add) {
    const QModelIndex index = FModel->index(row, 0, rootIndex());
    // Whole rows are selected because SelectedRows passes over a row with only some columns
    // selected. With add the former selection stays; without it this row replaces it.
    auto flags = QItemSelectionModel::Rows |
                 (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    FIconView->selectionModel()->setCurrentIndex(index, flags);
}

// The current row comes first if it is selected, then the topmost selected one; -1 means that
// nothing is selected. With several rows selected, the commands for a single item thus act on the
// row used last.
int TconExplorerFrame::firstSelectedRow() const {
    const QModelIndex current = FIconView->selectionModel()->currentIndex();
    if (current.isValid() &&
        FIconView->selectionModel()->isRowSelected(current.row(), current.parent()))
        return current.row();
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

QString TconExplorerFrame::FolderBoxPath() const {
    const int index = FShellComboBox1->currentIndex();
    // Read from the entry's data, so text being typed into the box does not count.
    return index < 0 ? QString() : FShellComboBox1->itemData(index).toString();
}

// Creating, deleting and dropping are refused for these paths. The empty path is among them, which
// covers a pane that has no folder yet.
bool TconExplorerFrame::IsSpecialPlace(const QString& path) {
    return path == QLatin1String("Control Panel") || path == QLatin1String("Recycle Bin") ||
           path.isEmpty() || path.contains(QLatin1String("nethood"));
}

void TconExplorerFrame::tlbtnUpClick() {
    QDir dir(FFolder);
    if (!dir.isRoot() && dir.cdUp()) SetCurrentFolder(dir.absolutePath());
}

void TconExplorerFrame::tlbtnRefreshClick() {
    // The selection is remembered as a row number, not a name: if entries came or went meanwhile,
    // it can land on a neighbour.
    attachModel(firstSelectedRow());
}

void TconExplorerFrame::tlbtnCreateFolderClick() {
    const QString parent = FFolder.endsWith(QLatin1Char('/')) ? FFolder : FFolder + '/';
    if (IsSpecialPlace(FFolder)) return;
    const QString base = parent + QStringLiteral("New Folder");
    // Tries "New Folder", then "New Folder 1", "New Folder 2" and so on. The separate test for
    // links is needed because exists follows a link and calls one with a missing target absent.
    QString name = base;
    // Any entry of that name, not only a folder, makes the name taken.
    for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char(' ') + QString::number(n);
    if (QDir().mkdir(name))
        tlbtnRefreshClick();
    else
        ShowError(QStringLiteral("ERROR: Unable to create folder!"));
}

void TconExplorerFrame::ToolButton1Click() {
    const int row = firstSelectedRow();
    if (row < 0) return;
    QAbstractItemView* view = shlllstvwFiles();
    const QModelIndex index = FModel->index(row, 0, rootIndex());
    view->setCurrentIndex(index);
    // Opens the editor in the visible view; the writable model renames the file when the edit is
    // committed.
    view->edit(index);
}

void TconExplorerFrame::tlbtnDeleteClick() {
    QStringList paths;
    for (const QString& path : SelectedPaths())
        if (!IsSpecialPlace(path)) paths << path;
    if (paths.isEmpty()) return;
    const QString question =
        paths.size() == 1 ? tr("Move \"%1\" to the trash?").arg(QFileInfo(paths.first()).fileName())
                          : tr("Move these %1 items to the trash?").arg(paths.size());
    if (!Confirm(question)) return;
    // The home trash lives in the data folder, which a fresh account may not have yet.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // A failure does not stop the loop: the remaining items are still moved, and one box then
    // lists what could not be.
    QStringList failed;
    for (const QString& path : paths)
        if (!QFile::moveToTrash(path)) failed << path;
    if (failed.isEmpty())
        tlbtnRefreshClick();
    else
        ShowError(tr("Cannot move to the trash:\n%1").arg(failed.join(QLatin1Char('\n'))));
}

void TconExplorerFrame::tlbtnPropertiesClick() {
    QAbstractItemView* view = shlllstvwFiles();
    const int row = firstSelectedRow();
    // Needs the keyboard focus in the visible view, so a selection left behind while the user
    // works elsewhere opens nothing.
    if (!view->hasFocus() || row < 0) return;
    auto* dialog = new TPropertiesDialog(QFileInfo(ItemPath(row)), this);
    // The dialog deletes itself on closing, so a receiver of PropertiesShown must not keep the
    // pointer beyond that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    emit PropertiesShown(dialog);
}

void TconExplorerFrame::pmLargeIconsClick() {
    setViewStyle(TViewStyle::vsIcon);
}
void TconExplorerFrame::pmSmallIconsClick() {
    setViewStyle(TViewStyle::vsSmallIcon);
}
void TconExplorerFrame::pmListClick() {
    setViewStyle(TViewStyle::vsList);
}
void TconExplorerFrame::pmDetailsClick() {
    setViewStyle(TViewStyle::vsReport);
}

void TconExplorerFrame::setViewStyle(TViewStyle style) {
    // Asked before FViewStyle changes, since shlllstvwFiles then answers with the other view. The
    // focus would otherwise stay with a view that is no longer shown.
    const bool hadFocus = shlllstvwFiles()->hasFocus();
    FViewStyle = style;
    FIconView->SetViewStyle(style);
    FPnlRight->setCurrentWidget(shlllstvwFiles());
    FViewSwitch->Check(style);
    if (hadFocus) shlllstvwFiles()->setFocus();
    emit ListResized();
}

// A folder is entered by the activated index itself, while a file is opened by way of the selected
// row.
void TconExplorerFrame::itemActivated(const QModelIndex& index) {
    if (FModel->isDir(index))
        SetCurrentFolder(FModel->filePath(index));
    else
        shlllstvwFilesDblClick();
}

void TconExplorerFrame::shlllstvwFilesDblClick() {
    const int row = firstSelectedRow();
    if (row < 0) return;
    const QModelIndex index = FModel->index(row, 0, rootIndex());
    // Folders are left to itemActivated, which enters them.
    if (FModel->isDir(index)) return;
    if (!OpenDocument(FModel->filePath(index)))
        ShowError(tr("No application is set to open \"%1\".").arg(FModel->fileName(index)));
}

// Copies the given files and folders into the shown folder, going on after a failure and gathering
// the messages into one box. An empty list or a special place copies nothing and returns false.
bool TconExplorerFrame::DropFiles(const QStringList& paths) {
    const QString target = FFolder;
    if (IsSpecialPlace(target) || paths.isEmpty()) return false;
    bool ok = false;
    QStringList errors;
    for (const QString& path : paths) {
        const QFileInfo source(path);
        QString error;
        // Dropping the shown folder's own entries back onto it copies nothing.
        if (QDir::cleanPath(source.absolutePath()) == target) {
            ok = false;
            continue;
        }
        // Copying a folder into itself would keep meeting its own output. The added slashes
        // compare whole names: "/a/b" is refused for the target "/a/b/c" but not for "/a/bc".
        if (source.isDir() && (target + '/').startsWith(QDir::cleanPath(path) + '/')) {
            error = tr("Cannot copy \"%1\" into itself.").arg(path);
            ok = false;
        } else {
            ok = copyRecursively(path, joinPath(target, source.fileName()), error);
        }
        if (!ok) errors << error;
    }
    // A failed copy may have left its message empty; such entries would show as blank lines.
    errors.removeAll(QString());
    if (!errors.isEmpty()) ShowError(errors.join(QLatin1Char('\n')));
    if (ok) tlbtnRefreshClick();
    return ok;
}

namespace {
// What the remote list puts on a drag of its lines.
const QString kRemoteItemsFormat = QStringLiteral("application/x-quillon-remote-items");
} // namespace

bool TconExplorerFrame::eventFilter(QObject* watched, QEvent* event) {
    const bool isViewport = watched == FIconView->viewport() || watched == FDetailsView->viewport();
    // Only the visible view's resizes are reported, and the event still goes on to the view.
    if (watched == shlllstvwFiles() && event->type() == QEvent::Resize) emit ListResized();
    if (!isViewport) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The enter and move events both derive from QDropEvent, so one cast serves them.
        auto* drag = static_cast<QDropEvent*>(event);
        if ((drag->mimeData()->hasUrls() || drag->mimeData()->hasFormat(kRemoteItemsFormat)) &&
            !IsSpecialPlace(FFolder)) {
            // Copy is set whatever the source proposes, since after a move the source may remove
            // its originals.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // Returning true keeps the event from the view, which is set to drag only and would turn
        // it down.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Tested before the URLs, so a drag that carries both kinds counts as remote items.
        if (drop->mimeData()->hasFormat(kRemoteItemsFormat)) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // Keeps the folder as it was at the drop, in case the pane has moved on when the timer
            // runs.
            const QString folder = FFolder;
            QTimer::singleShot(0, this, [this, folder] { emit RemoteItemsDropped(folder); });
            return true;
        }
        QStringList paths;
        // URLs that name no local file are left out; if none remains, DropFiles does nothing.
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Copy after the drag has ended, so that an error box does not block the source.
        QTimer::singleShot(0, this, [this, paths] { DropFiles(paths); });
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace quillon
