/*
 * Shows a remote directory in two stacked Qt views, a details tree and an icon list, which share
 * one model and one selection model, so a change of style keeps both lines and selection. Listing
 * entries become lines owned by the model, and folders, files and bytes are counted on the way.
 * The widget keeps the sort mode and a direction flag per mode, and resort() applies them to the
 * model and the header arrow. Edits, key releases and dropped files leave as signals; an accepted
 * rename comes back through SetCaption.
 */
#include "visualftp/FtpListSupport.h"

#include "ftplist/IdFTPListTypes.h"
#include "platform/DateTime.h"
#include "widgets/Icons.h"
#include "widgets/Text.h"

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
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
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

std::string lookUpTypeName(const std::string& Ext, bool IsFolder) {
    if (IsFolder) {
        const QString comment = FolderTypeComment();
        return comment.isEmpty() ? std::string("Folder") : ToUtf8(comment);
    }
    // By the extension alone (not the whole name), so the text depends on nothing the cache
    // does not key on: "CMakeLists.txt" and "notes.txt" must read alike.
    if (const QString comment = MimeTypeComment(Ext); !comment.isEmpty()) return ToUtf8(comment);
    // The fallback drops the dot and appends a word: ".abc" gives "ABC File". With no extension
    // the text is " File", which trimmed() turns into "File".
    const QString upper = Ext.empty() ? QString() : ToQString(Ext).mid(1).toUpper();
    return ToUtf8((upper + QStringLiteral(" File")).trimmed());
}

// Matches control characters and the Unicode marks that change text direction. A right-to-left
// override (U+202E) before "gpj.exe" would make it read "exe.jpg". All these ranges lie below the
// surrogates, so testing one UTF-16 unit at a time is enough.
bool isUnsafeForDisplay(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The folder test must come first, since "folder" is also longer than four characters and would be
// cut to "er". For a file key the first four characters are dropped: "file.txt" asks for the icon
// of ".txt", and plain "file" for the one without extension.
QIcon makeIcon(const std::string& Key, bool IsDirectory) {
    if (Key == "folder" || (Key.empty() && IsDirectory)) return FolderIcon();
    // "file" and the extension, if any.
    return FileIcon(Key.size() > 4 ? std::string_view(Key).substr(4) : std::string_view());
}

// Icons per shell image index, made once. Cleared with the application: a QIcon must not
// outlive it.
std::vector<QIcon>& iconCache() {
    // The vector itself is never deleted, so references to it stay valid during static
    // destruction; only its icons are released. The post routine runs when the application object
    // is destroyed, long after this initializer has finished, so its call to iconCache() just
    // returns the existing vector.
    static std::vector<QIcon>* cache = [] {
        auto* c = new std::vector<QIcon>();
        qAddPostRoutine([] { iconCache().clear(); });
        return c;
    }();
    return *cache;
}

// The server may list these itself. The line for ".." comes from AddParentLink instead, so letting
// one through would show it twice.
bool isDotEntry(const TIdFTPListItem& Entry) {
    return Entry.EntryName() == "." || Entry.EntryName() == "..";
}

// The line of an entry, counted; the caller has left out "." and "..".
std::unique_ptr<TFtpListLine> makeLine(const TIdFTPListItem& Entry, int& Folders, int& Files,
                                       std::int64_t& Bytes) {
    auto line = std::make_unique<TFtpListLine>();
    // The pointer returned lives until the end of this statement, so its contents can be moved out
    // instead of copied.
    line->Data = std::move(*CreateExtraFileData(Entry));
    line->Caption = Entry.EntryName();
    line->HasModifiedTime = Entry.HasModifiedTime;
    line->ModifiedTime = Entry.HasModifiedTime ? Entry.ModifiedTime : 0;
    if (line->Data.IsDirectory) {
        ++Folders;
        // A folder's size is overwritten here and never reaches Bytes. The counters belong to the
        // caller and keep adding up from call to call.
        line->Data.Size = -1;
    } else {
        ++Files;
        Bytes += line->Data.Size;
    }
    return line;
}

// Web addresses and other non-local URLs are left out, so a mixed drag yields just its local
// files. An empty result, also given for null data, means there is nothing to accept.
QStringList localPaths(const QMimeData* Mime) {
    QStringList paths;
    if (!Mime || !Mime->hasUrls()) return paths;
    for (const QUrl& url : Mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

} // namespace

// ---- TFtpListView ----

TFtpListView::TFtpListView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InternalListView"));
    FModel = new TFtpListModel(this);
    FStack = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FStack);

    FDetailsView = new QTreeView(FStack);
    FDetailsView->setRootIsDecorated(false);
    FDetailsView->setItemsExpandable(false);
    FDetailsView->setUniformRowHeights(true);
    FDetailsView->setAllColumnsShowFocus(true);
    FDetailsView->setSortingEnabled(false); // ColumnClick decides
    FIconView = new TIconListView(FStack);
    FStack->addWidget(FDetailsView);
    FStack->addWidget(FIconView);

    FDetailsView->setModel(FModel);
    FIconView->setModel(FModel);
    // setModel() gives a view a fresh selection model of its own, so the shared one may only be
    // installed after it. That is why setupView() follows both setModel() calls.
    FSelection = new QItemSelectionModel(FModel, this);
    setupView(FDetailsView);
    setupView(FIconView);
    connect(FSelection, &QItemSelectionModel::selectionChanged, this,
            &TFtpListView::SelectionChanged);
    connect(FModel, &TFtpListModel::CaptionEdited, this, &TFtpListView::CaptionEdited);

    QHeaderView* header = FDetailsView->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(TFtpListModel::colName, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &TFtpListView::ColumnClick);

    // Built once and shared by every menu made from them.
    FViewSwitch = new TViewStyleSwitch({{{nullptr, tr("Large icons")},
                                         {nullptr, tr("Small icons")},
                                         {nullptr, tr("List")},
                                         {nullptr, tr("Details")}}},
                                       false, this);
    connect(FViewSwitch, &TViewStyleSwitch::StyleChosen, this, &TFtpListView::setViewStyle);
    FOrderGroup = new QActionGroup(this);
    // This order fixes the indexes of FOrderActions: name 0, size 1, date 2, type 3. It differs
    // from TSortMode, where date is 1 and size is 2, so the two must not be used for each other.
    const std::pair<const char*, void (TFtpListView::*)()> orders[4] = {
        {"by Name", &TFtpListView::SortByName},
        {"by Size", &TFtpListView::SortBySize},
        {"by Date", &TFtpListView::SortByDate},
        {"by Type", &TFtpListView::SortByType}};
    for (int i = 0; i < 4; ++i) {
        FOrderActions[i] = new QAction(tr(orders[i].first), this);
        FOrderActions[i]->setCheckable(true);
        FOrderGroup->addAction(FOrderActions[i]);
        // triggered() is not emitted by setChecked(), so the SortBy methods can check their action
        // without being called again.
        connect(FOrderActions[i], &QAction::triggered, this, orders[i].second);
    }
    FOrderActions[0]->setChecked(true);

    SetReadOnly(true);
    // Comes last because it uses the style switch, the stack and both views.
    setViewStyle(TFtpViewStyle::vsReport);
}

TFtpListView::~TFtpListView() {
    // Views first: they must not see the model's lines go. The filter must not see the views
    // go: the first one's events would reach it after the other is gone.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FDetailsView),
                                    static_cast<QAbstractItemView*>(FIconView)}) {
        view->removeEventFilter(this);
        view->viewport()->removeEventFilter(this);
    }
    // Takes both views with it as children of the stack. The model and the selection model are
    // children of this widget and are destroyed later, by the base class.
    delete FStack;
    FStack = nullptr;
}

// Call once per view, after its model is set: it replaces the selection model and installs the
// filters and connections.
void TFtpListView::setupView(QAbstractItemView* View) {
    QItemSelectionModel* own = View->selectionModel();
    View->setSelectionModel(FSelection);
    // setSelectionModel() does not delete the model it replaces, so the old one is fetched
    // beforehand and freed once the view has let go of it.
    delete own;
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    View->setAcceptDrops(true);
    View->viewport()->setAcceptDrops(true);
    View->setDragEnabled(true);
    View->setDragDropMode(QAbstractItemView::DragDrop);
    View->setDefaultDropAction(Qt::CopyAction);
    // Both objects are watched because key events go to the view while drag and drop events arrive
    // at its viewport.
    View->installEventFilter(this);
    View->viewport()->installEventFilter(this);
    // activated() also fires on Enter and follows the platform's single-click setting, so
    // ItemDoubleClicked is not tied to a real double click.
    connect(View, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { emit ItemDoubleClicked(index.row()); });
    connect(View, &QWidget::customContextMenuRequested, this, [this, View](const QPoint& pos) {
        emit ContextMenuRequested(View->viewport()->mapToGlobal(pos));
    });
}

// The answer follows FViewStyle at once, so code that needs the old view must ask before changing
// the style.
QAbstractItemView* TFtpListView::CurrentView() const {
    return FViewStyle == TFtpViewStyle::vsReport ? static_cast<QAbstractItemView*>(FDetailsView)
                                                 : static_cast<QAbstractItemView*>(FIconView);
}

// ---- Filling ----

void TFtpListView::ClearItems() {
    const bool hadSelection = FSelection->hasSelection();
    FModel->ClearLines();
    // A reset clears the selection without saying so.
    if (hadSelection) emit SelectionChanged();
}

// This line is built by hand and is not included in the folder count.
void TFtpListView::AddParentLink() {
    auto line = std::make_unique<TFtpListLine>();
    line->Data.Name = "..";
    line->Data.IsDirectory = true;
    line->Data.Size = -1;
    UpdateImageIndex(line->Data);
    line->Caption = "..";
    FModel->InsertLine(std::move(line));
}

void TFtpListView::AddListItem(const TIdFTPListItem& Entry) {
    if (isDotEntry(Entry)) return;
    FModel->InsertLine(makeLine(Entry, FFolderCount, FFileCount, FTotalBytes));
}

void TFtpListView::AddListItems(const TIdFTPListItems& Entries) {
    TFtpListModel::TLines lines;
    lines.reserve(std::size_t(Entries.Count()));
    // rfind with position 0 only tests the start of the name: ".profile" counts as hidden, "a.txt"
    // does not. Entries skipped here are not counted either.
    for (const auto& entry : Entries)
        if (!isDotEntry(*entry) && (ShowHiddenFiles || entry->EntryName().rfind('.', 0) != 0))
            lines.push_back(makeLine(*entry, FFolderCount, FFileCount, FTotalBytes));
    FModel->AppendLines(std::move(lines));
}

void TFtpListView::SetupColumns(bool Connected, const TOptionsView& Options) {
    QHeaderView* header = FDetailsView->header();
    // Without AutoWidth a column gets 150 pixels. With it, the width follows the contents when
    // connected and the header text otherwise. Contents are measured as they are now, so lines
    // added later do not widen the column.
    const auto fit = [&](int column) {
        header->showSection(column);
        if (!Options.AutoWidth)
            header->resizeSection(column, 150);
        else if (Connected)
            FDetailsView->resizeColumnToContents(column);
        else
            header->resizeSection(column, header->sectionSizeHint(column));
    };
    fit(TFtpListModel::colName);
    if (Options.VisibleColumns & vcSize) {
        header->showSection(TFtpListModel::colSize);
        // Size does not go through fit(): its width is 100 pixels whatever AutoWidth says.
        header->resizeSection(TFtpListModel::colSize, 100);
    } else {
        header->hideSection(TFtpListModel::colSize);
    }
    if (Options.VisibleColumns & vcDate)
        fit(TFtpListModel::colDate);
    else
        header->hideSection(TFtpListModel::colDate);
    if (Options.VisibleColumns & vcType)
        fit(TFtpListModel::colType);
    else
        header->hideSection(TFtpListModel::colType);
}

// ---- Sorting and styles ----

void TFtpListView::SetSorted(bool Value) {
    // The model gets the flag as well, because it places later insertions itself. Switching
    // sorting off leaves the lines in their present order.
    FSorted = Value;
    FModel->FKeepSorted = Value;
    if (Value) resort();
}

bool TFtpListView::Descending(int Mode) const {
    switch (Mode) {
    case smName:
        return FNameDescending;
    case smDate:
        return FDateDescending;
    case smSize:
        return FSizeDescending;
    case smType:
        return FTypeDescending;
    default:
        return false;
    }
}

// The direction is looked up by mode, so each mode keeps its own while another is in use.
void TFtpListView::resort() {
    const bool descending = Descending(FSortMode);
    FModel->SortLines(FSortMode, descending);
    FDetailsView->header()->setSortIndicator(columnOfMode(FSortMode),
                                             descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// A click on the current column flips its direction; a click on another one switches to it with
// the direction it last had. Coming from name order, the first click on Size keeps FSizeDescending
// as it was and the second inverts it.
void TFtpListView::ColumnClick(int Column) {
    const int mode = modeOfColumn(Column);
    if (mode == FSortMode) {
        // Indexed by TSortMode, so the pointers must stay in the order name, date, size, type.
        bool* flag[] = {&FNameDescending, &FDateDescending, &FSizeDescending, &FTypeDescending};
        *flag[mode] = !*flag[mode];
    } else {
        FSortMode = mode;
    }
    resort();
}

// Like the other three, this keeps the mode's direction; only a header click flips it. The action
// group unchecks the previous action.
void TFtpListView::SortByName() {
    FSortMode = smName;
    FOrderActions[0]->setChecked(true);
    resort();
}

void TFtpListView::SortBySize() {
    FSortMode = smSize;
    // Index 1 is the place of this action in the menu order, not the value of smSize.
    FOrderActions[1]->setChecked(true);
    resort();
}

void TFtpListView::SortByDate() {
    FSortMode = smDate;
    FOrderActions[2]->setChecked(true);
    resort();
}

void TFtpListView::SortByType() {
    FSortMode = smType;
    FOrderActions[3]->setChecked(true);
    resort();
}

void TFtpListView::ViewLargeIcons() {
    setViewStyle(TFtpViewStyle::vsIcon);
}

void TFtpListView::ViewSmallIcons() {
    setViewStyle(TFtpViewStyle::vsSmallIcon);
}

void TFtpListView::ViewList() {
    setViewStyle(TFtpViewStyle::vsList);
}

void TFtpListView::ViewDetails() {
    setViewStyle(TFtpViewStyle::vsReport);
}

void TFtpListView::setViewStyle(TFtpViewStyle Style) {
    // Asked before FViewStyle changes, while CurrentView() still means the old view. Switching the
    // stack hides that view and takes its focus away, so the focus is handed to the new one at the
    // end.
    const bool hadFocus = CurrentView()->hasFocus();
    FViewStyle = Style;
    FViewSwitch->Check(Style);
    FIconView->SetViewStyle(Style);
    FStack->setCurrentWidget(CurrentView());
    if (hadFocus) CurrentView()->setFocus();
}

// The menu belongs to Owner, and FViewMenu refers to the one made last.
QMenu* TFtpListView::CreateViewMenu(QWidget* Owner) {
    FViewMenu = new QMenu(tr("View"), Owner);
    FViewSwitch->AddTo(FViewMenu);
    return FViewMenu;
}

QMenu* TFtpListView::CreateOrderMenu() {
    FOrderMenu = new QMenu(tr("Order"), this);
    // addAction() does not take ownership, so several menus can show the same actions with the
    // same check marks.
    for (QAction* action : FOrderActions)
        FOrderMenu->addAction(action);
    return FOrderMenu;
}

// ---- Lines and selection ----

int TFtpListView::Count() const {
    return FModel->Count();
}

// Row is not checked and must be from 0 to Count() - 1. The reference ends with the line, for
// instance at ClearItems().
const TExtraFileData& TFtpListView::Data(int Row) const {
    return FModel->Line(Row).Data;
}

const std::string& TFtpListView::Caption(int Row) const {
    return FModel->Line(Row).Caption;
}

// Ranges come in no particular order and may cover a row more than once. Ranges 4-5, 1-2 and 5-5
// give 4, 5, 1, 2, 5 and end as 1, 2, 4, 5. Sorting must come first, as unique() only drops equal
// neighbours.
std::vector<int> TFtpListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : FSelection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The topmost selected row, or -1 when nothing is selected.
int TFtpListView::SelectedRow() const {
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

void TFtpListView::SelectRow(int Row, bool Add) {
    const QModelIndex index = FModel->index(Row, 0);
    if (!index.isValid()) return;
    FSelection->select(index,
                       (Add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                           QItemSelectionModel::Rows);
    // Moves the keyboard position along; NoUpdate keeps this from altering the selection just
    // made.
    FSelection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TFtpListView::ClearSelection() {
    FSelection->clearSelection();
}

// Earlier contents of the outputs are discarded. A selected ".." is returned among the folders
// too; NoParentSelected tells whether that is the case. Folders add nothing to SizeKB.
void TFtpListView::GetSelection(std::vector<std::string>& Folders, std::vector<std::string>& Files,
                                std::int64_t& SizeKB) const {
    Folders.clear();
    Files.clear();
    SizeKB = 0;
    for (const int row : SelectedRows()) {
        const TExtraFileData& data = Data(row);
        if (data.IsDirectory) {
            Folders.push_back(data.Name);
        } else {
            Files.push_back(data.Name);
            SizeKB += SizeInKB(data);
        }
    }
}

// Takes a snapshot that holds until the next call. One file sets FileSelected and RenameSelectable
// and clears BatchSelectable; two files leave BatchSelectable set and the other two clear. A
// selection with ".." clears NoParentSelected and BatchSelectable. With nothing selected those two
// stay true, so HasSelection has to be read along with them.
void TFtpListView::UpdateSelectionState() {
    const std::vector<int> rows = SelectedRows();
    HasSelection = !rows.empty();
    SingleSelection = rows.size() == 1;
    NoParentSelected = true;
    BatchSelectable = true;
    FileSelected = false;
    RenameSelectable = false;
    FolderSelected = false;
    for (const int row : rows) {
        const TExtraFileData& data = Data(row);
        if (data.IsDirectory) {
            if (IsParentLink(data)) {
                NoParentSelected = false;
                BatchSelectable = false;
            } else if (SingleSelection) {
                FolderSelected = true;
                RenameSelectable = true;
            }
        } else if (SingleSelection) {
            FileSelected = true;
            RenameSelectable = true;
            BatchSelectable = false;
        }
    }
}

// ---- Editing ----

void TFtpListView::SetReadOnly(bool Value) {
    // The model flag decides whether a name can be edited at all, the triggers whether a click
    // starts it; both have to change together.
    FReadOnly = Value;
    FModel->SetEditable(!Value);
    // F2 comes through KeyReleased and EditCaption, not through the view's own key trigger.
    const auto triggers =
        Value ? QAbstractItemView::NoEditTriggers : QAbstractItemView::SelectedClicked;
    FDetailsView->setEditTriggers(triggers);
    FIconView->setEditTriggers(triggers);
}

void TFtpListView::EditCaption(int Row) {
    if (FReadOnly) return;
    const QModelIndex index = FModel->index(Row, TFtpListModel::colName);
    if (!index.isValid()) return;
    QAbstractItemView* view = CurrentView();
    // The line is scrolled into view and made current first, so the editor opens where the user
    // can see it. The text entered is reported through CaptionEdited and does not change the line.
    view->scrollTo(index);
    view->setCurrentIndex(index);
    view->edit(index);
}

void TFtpListView::SetCaption(int Row, const std::string& Name) {
    if (Row < 0 || Row >= Count()) return;
    TFtpListLine& line = FModel->Line(Row);
    line.Caption = Name;
    line.Data.Name = Name;
    // The icon can depend on the name, so it is worked out after the new name is stored and before
    // the views are told. No sort is started here.
    UpdateImageIndex(line.Data);
    FModel->LineChanged(Row);
}

// ---- Texts ----

std::string TFtpListView::GetTypeName(const std::string& FileName, bool IsFolder) {
    struct Cache {
        std::mutex Lock;
        // A start value no lookup can match: extensionOf() returns either an empty string or one
        // that begins with a dot.
        std::string Extension = "?";
        bool Folder = false;
        std::string Text = "? File";
    };
    static Cache cache;
    std::string ext = extensionOf(FileName);
    {
        std::lock_guard lock(cache.Lock);
        // Remembers just the last answer, which suits a list with runs of the same type. The text
        // is copied while the lock is held, since another thread may replace it right after.
        if (ext == cache.Extension && IsFolder == cache.Folder) return cache.Text;
    }
    // Runs without the lock, so a slow lookup does not hold up other threads. Two threads may look
    // up at once; each returns its own text and the later one stays in the cache.
    std::string text = lookUpTypeName(ext, IsFolder);
    std::lock_guard lock(cache.Lock);
    cache.Extension = std::move(ext);
    cache.Folder = IsFolder;
    cache.Text = text;
    return text;
}

// For display only: each matching character becomes one replacement character, so the length stays
// the same, and the raw name in the line is untouched. Reading through const iterators avoids
// detaching the string when there is nothing to replace.
QString TFtpListView::DisplayName(const std::string& Name) {
    QString text = ToQString(Name);
    const auto unsafe = [](QChar c) { return isUnsafeForDisplay(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), unsafe)) return text;
    for (QChar& c : text)
        if (unsafe(c)) c = QChar::ReplacementCharacter;
    return text;
}

QIcon TFtpListView::IconFor(const TExtraFileData& Data, bool /*Large*/) {
    // One QIcon carries both sizes; the view's icon size picks the pixmap.
    const int index = Data.ImageIndex;
    std::vector<QIcon>& cache = iconCache();
    // A null icon marks a slot not filled yet. Negative indexes skip the cache.
    if (index >= 0 && std::size_t(index) < cache.size() && !cache[std::size_t(index)].isNull())
        return cache[std::size_t(index)];
    const std::string key = ShellImageKey(index);
    QIcon icon = makeIcon(key, Data.IsDirectory);
    // Without a key the icon depends on IsDirectory and not on the index, so it must not be stored
    // under it. Otherwise the cache grows to fit: with 3 slots, index 7 makes it 8 and leaves
    // slots 3 to 6 null.
    if (!key.empty()) {
        if (cache.size() <= std::size_t(index)) cache.resize(std::size_t(index) + 1);
        cache[std::size_t(index)] = icon;
    }
    return icon;
}

// ---- Events ----

bool TFtpListView::editorHasFocus(const QAbstractItemView* View) const {
    const QWidget* focus = QApplication::focusWidget();
    // The application has no focus widget while its windows are inactive; the window still
    // remembers its own. Focus on the view itself does not count, only on something inside it,
    // such as the name editor.
    if (!focus) focus = View->window()->focusWidget();
    return focus && focus != View && View->isAncestorOf(focus);
}

bool TFtpListView::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* view = nullptr;
    bool onViewport = false;
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(FDetailsView),
                                 static_cast<QAbstractItemView*>(FIconView)}) {
        if (!v) continue;
        if (watched == v) view = v;
        if (watched == v->viewport()) {
            view = v;
            onViewport = true;
        }
    }
    // Events of other objects go to the base class untouched.
    if (!view) return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::KeyRelease: {
        // Keys typed into the name editor reach the view too; Delete there must not delete.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Holding a key produces auto-repeat releases; skipping them gives one signal per key
        // press.
        if (!onViewport && !key->isAutoRepeat() && !editorHasFocus(view))
            emit KeyReleased(key->key());
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (onViewport) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (localPaths(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            // Returning true keeps the event from the view, whose own drag handling would
            // otherwise decide about it.
            return true;
        }
        break;
    case QEvent::Drop:
        if (onViewport) {
            auto* drop = static_cast<QDropEvent*>(event);
            // The data is examined again on the drop itself, and FilesDropped is never emitted
            // with an empty list.
            const QStringList paths = localPaths(drop->mimeData());
            if (paths.isEmpty()) {
                drop->ignore();
            } else {
                drop->acceptProposedAction();
                emit FilesDropped(paths);
            }
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillon
