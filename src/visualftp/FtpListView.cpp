#include "visualftp/FtpListView.h"

#include "ftplist/IdFTPListTypes.h"
#include "platform/DateTime.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStackedWidget>
#include <QStyledItemDelegate>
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

namespace {

enum TSortMode { smName = 0, smDate = 1, smSize = 2, smType = 3 };

constexpr int modeOfColumn(int Column) {
    switch (Column) {
    case TFtpListModel::colSize:
        return smSize;
    case TFtpListModel::colDate:
        return smDate;
    case TFtpListModel::colType:
        return smType;
    default:
        return smName;
    }
}

constexpr int columnOfMode(int Mode) {
    switch (Mode) {
    case smSize:
        return TFtpListModel::colSize;
    case smDate:
        return TFtpListModel::colDate;
    case smType:
        return TFtpListModel::colType;
    default:
        return TFtpListModel::colName;
    }
}

// The extension with its dot, taken after the last path separator; empty when none.
std::string extensionOf(const std::string& Name) {
    const auto dot = Name.rfind('.');
    if (dot == std::string::npos) return {};
    const auto slash = Name.rfind('/');
    if (slash != std::string::npos && slash > dot) return {};
    return Name.substr(dot);
}

std::string lookUpTypeName(const std::string& Ext, bool IsFolder) {
    const QMimeDatabase db;
    if (IsFolder) {
        const QString comment = db.mimeTypeForName(QStringLiteral("inode/directory")).comment();
        return comment.isEmpty() ? std::string("Folder") : comment.toStdString();
    }
    // By the extension alone (not the whole name), so the text depends on nothing the cache
    // does not key on: "CMakeLists.txt" and "notes.txt" must read alike.
    if (Ext.size() > 1) {
        const QMimeType mime = db.mimeTypeForFile(
            QLatin1Char('x') + QString::fromUtf8(Ext.data(), qsizetype(Ext.size())),
            QMimeDatabase::MatchExtension);
        if (mime.isValid() && !mime.isDefault() && !mime.comment().isEmpty())
            return mime.comment().toStdString();
    }
    const QString upper =
        Ext.empty() ? QString()
                    : QString::fromUtf8(Ext.data() + 1, qsizetype(Ext.size() - 1)).toUpper();
    return (upper + QStringLiteral(" File")).trimmed().toStdString();
}

bool isUnsafeForDisplay(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QIcon makeIcon(const std::string& Key, bool IsDirectory) {
    const QFileIconProvider provider;
    if (Key == "folder" || (Key.empty() && IsDirectory)) {
        const QIcon themed = QIcon::fromTheme(QStringLiteral("folder"));
        return themed.isNull() ? provider.icon(QFileIconProvider::Folder) : themed;
    }
    if (Key.size() > 4) { // "file" and an extension
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(
            QLatin1Char('x') + QString::fromUtf8(Key.data() + 4, qsizetype(Key.size() - 4)),
            QMimeDatabase::MatchExtension);
        QIcon themed = QIcon::fromTheme(mime.iconName());
        if (themed.isNull()) themed = QIcon::fromTheme(mime.genericIconName());
        if (!themed.isNull()) return themed;
    }
    return provider.icon(QFileIconProvider::File);
}

// Icons per shell image index, made once. Cleared with the application: a QIcon must not
// outlive it.
std::vector<QIcon>& iconCache() {
    static std::vector<QIcon>* cache = [] {
        auto* c = new std::vector<QIcon>();
        qAddPostRoutine([] { iconCache().clear(); });
        return c;
    }();
    return *cache;
}

unsigned char upperAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The name key of the compare rule: a blank before a folder's name, ASCII letters upper-cased.
void appendNameKey(std::string& Out, const TFtpListLine& Line) {
    if (Line.Data.IsDirectory) Out.push_back(' ');
    for (const char c : Line.Caption)
        Out.push_back(char(upperAscii(static_cast<unsigned char>(c))));
}

std::int64_t dateKey(const TFtpListLine& Line) {
    // Whole seconds, as far as the date text shows it; unknown reads as date-time 0.
    return Line.HasModifiedTime ? std::llround(Line.ModifiedTime * 86400.0) : 0;
}

std::string typeKey(const TFtpListLine& Line) {
    if (Line.Data.IsDirectory) return ' ' + Line.Caption;
    return TFtpListView::GetTypeName(Line.Data.Name, false);
}

// The compare rule for one pair, ascending; used to place a single new line.
int compareLines(const TFtpListLine& A, const TFtpListLine& B, int Mode) {
    const auto sign = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (Mode) {
    case smDate:
        return sign(dateKey(A), dateKey(B));
    case smSize:
        return sign(A.Data.Size, B.Data.Size);
    case smType:
        return sign(typeKey(A), typeKey(B));
    default: {
        // The name keys compared in place, as appendNameKey would spell them.
        const auto keyAt = [](const TFtpListLine& L, std::size_t i) {
            if (L.Data.IsDirectory) {
                if (i == 0) return (unsigned char)' ';
                --i;
            }
            return upperAscii(static_cast<unsigned char>(L.Caption[i]));
        };
        const std::size_t a = A.Caption.size() + A.Data.IsDirectory;
        const std::size_t b = B.Caption.size() + B.Data.IsDirectory;
        for (std::size_t i = 0; i < std::min(a, b); ++i)
            if (const int c = sign(keyAt(A, i), keyAt(B, i))) return c;
        return sign(a, b);
    }
    }
}

template <typename Key>
void stableSortKeyed(std::vector<std::pair<Key, int>>& Keyed, bool Descending) {
    if (Descending)
        std::stable_sort(Keyed.begin(), Keyed.end(),
                         [](const auto& a, const auto& b) { return b.first < a.first; });
    else
        std::stable_sort(Keyed.begin(), Keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The new order of Lines as old row numbers. Keys are made once per sort: building them inside
// the comparison would redo that work about log2(n) times per line.
std::vector<int> sortedOrder(const std::vector<std::unique_ptr<TFtpListLine>>& Lines, int Mode,
                             bool Descending) {
    std::vector<int> order;
    order.reserve(Lines.size());
    std::vector<int> rest;
    rest.reserve(Lines.size());
    for (int row = 0; row < int(Lines.size()); ++row)
        (IsParentLink(Lines[std::size_t(row)]->Data) ? order : rest).push_back(row);

    const auto finish = [&](auto& keyed) {
        stableSortKeyed(keyed, Descending);
        for (const auto& k : keyed)
            order.push_back(k.second);
    };
    switch (Mode) {
    case smDate:
    case smSize: {
        std::vector<std::pair<std::int64_t, int>> keyed;
        keyed.reserve(rest.size());
        for (const int row : rest) {
            const auto& line = *Lines[std::size_t(row)];
            keyed.emplace_back(Mode == smDate ? dateKey(line) : line.Data.Size, row);
        }
        finish(keyed);
        break;
    }
    case smType: {
        // Few distinct extensions: one lookup each. Folder keys go to one buffer, sized first
        // so that the views into it stay valid.
        std::unordered_map<std::string, std::string> byExtension;
        std::size_t folderBytes = 0;
        for (const int row : rest)
            if (Lines[std::size_t(row)]->Data.IsDirectory)
                folderBytes += Lines[std::size_t(row)]->Caption.size() + 1;
        std::string folderKeys;
        folderKeys.reserve(folderBytes);
        std::vector<std::pair<std::string_view, int>> keyed;
        keyed.reserve(rest.size());
        for (const int row : rest) {
            const auto& line = *Lines[std::size_t(row)];
            if (line.Data.IsDirectory) {
                const std::size_t start = folderKeys.size();
                folderKeys += ' ';
                folderKeys += line.Caption;
                keyed.emplace_back(std::string_view(folderKeys).substr(start), row);
            } else {
                auto [it, added] = byExtension.try_emplace(extensionOf(line.Data.Name));
                if (added) it->second = TFtpListView::GetTypeName(line.Data.Name, false);
                keyed.emplace_back(std::string_view(it->second), row);
            }
        }
        finish(keyed);
        break;
    }
    default: {
        std::size_t bytes = 0;
        for (const int row : rest)
            bytes += Lines[std::size_t(row)]->Caption.size() + 1;
        std::string keys;
        keys.reserve(bytes);
        std::vector<std::pair<std::string_view, int>> keyed;
        keyed.reserve(rest.size());
        for (const int row : rest) {
            const std::size_t start = keys.size();
            appendNameKey(keys, *Lines[std::size_t(row)]);
            keyed.emplace_back(std::string_view(keys).substr(start), row);
        }
        finish(keyed);
        break;
    }
    }
    return order;
}

bool isDotEntry(const TIdFTPListItem& Entry) {
    return Entry.EntryName() == "." || Entry.EntryName() == "..";
}

// The line of an entry, counted; the caller has left out "." and "..".
std::unique_ptr<TFtpListLine> makeLine(const TIdFTPListItem& Entry, int& Folders, int& Files,
                                       std::int64_t& Bytes) {
    auto line = std::make_unique<TFtpListLine>();
    line->Data = std::move(*CreateExtraFileData(Entry));
    line->Caption = Entry.EntryName();
    line->HasModifiedTime = Entry.HasModifiedTime;
    line->ModifiedTime = Entry.HasModifiedTime ? Entry.ModifiedTime : 0;
    if (line->Data.IsDirectory) {
        ++Folders;
        line->Data.Size = -1;
    } else {
        ++Files;
        Bytes += line->Data.Size;
    }
    return line;
}

// Small icons stand in columns: every item takes the same width and elides a longer name.
class TFixedWidthDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int Width = 0; // 0: as wide as the name

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        if (Width > 0) size.setWidth(Width);
        return size;
    }
};

QStringList localPaths(const QMimeData* Mime) {
    QStringList paths;
    if (!Mime || !Mime->hasUrls()) return paths;
    for (const QUrl& url : Mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

} // namespace

// ---- TFtpListModel ----

TFtpListModel::TFtpListModel(QObject* parent) : QAbstractItemModel(parent) {
    FLocale.setNumberOptions(FLocale.numberOptions() & ~QLocale::OmitGroupSeparator);
}

TFtpListModel::~TFtpListModel() = default;

QModelIndex TFtpListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= Count() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex TFtpListModel::parent(const QModelIndex&) const {
    return {};
}

int TFtpListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

int TFtpListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString TFtpListModel::SizeText(const TFtpListLine& Line) const {
    if (Line.Data.IsDirectory) return {};
    return FLocale.toString(qlonglong(SizeInKB(Line.Data))) + QStringLiteral(" KB");
}

QString TFtpListModel::DateText(const TFtpListLine& Line) const {
    if (!Line.HasModifiedTime) return {};
    DateParts d;
    TimeParts t;
    DecodeDateTime(Line.ModifiedTime, d, t);
    QString text = FLocale.toString(QDate(d.year, d.month, d.day), QLocale::ShortFormat);
    if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.msec != 0)
        text += QLatin1Char(' ') +
                QTime(t.hour, t.minute, t.second).toString(QStringLiteral("hh:mm:ss"));
    return text;
}

QVariant TFtpListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    const TFtpListLine& line = Line(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == colName) return TFtpListView::DisplayName(line.Caption);
        if (role == Qt::EditRole) return {};
        // The ".." line shows its name only.
        if (IsParentLink(line.Data)) return QString();
        if (column == colSize) return SizeText(line);
        if (column == colDate) return DateText(line);
        return QString::fromStdString(
            TFtpListView::GetTypeName(line.Data.Name, line.Data.IsDirectory));
    case Qt::DecorationRole:
        if (column == colName) return TFtpListView::IconFor(line.Data, false);
        return {};
    case Qt::TextAlignmentRole:
        if (column == colSize) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case CaptionBytesRole:
        return QByteArray(line.Caption.data(), qsizetype(line.Caption.size()));
    default:
        return {};
    }
}

QVariant TFtpListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) {
        static const char* const names[ColumnCount] = {"Name", "Size", "Date", "Type"};
        return QString::fromLatin1(names[section]);
    }
    if (role == Qt::TextAlignmentRole && section == colSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TFtpListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (FEditable && index.column() == colName && !IsParentLink(Line(index.row()).Data))
        f |= Qt::ItemIsEditable;
    return f;
}

QStringList TFtpListModel::mimeTypes() const {
    return {QString::fromLatin1(RemoteItemsMimeType)};
}

QMimeData* TFtpListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& i : indexes)
        if (i.isValid()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray names;
    for (int row : rows) {
        if (IsParentLink(Line(row).Data)) continue;
        names += QByteArray::fromStdString(Line(row).Caption) + '\n';
    }
    if (names.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(RemoteItemsMimeType), names);
    return data;
}

bool TFtpListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != colName ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    emit CaptionEdited(index.row(), value.toString());
    return false; // nothing changed here
}

void TFtpListModel::sort(int column, Qt::SortOrder order) {
    SortLines(modeOfColumn(column), order == Qt::DescendingOrder);
}

void TFtpListModel::ClearLines() {
    beginResetModel();
    FLines.clear();
    endResetModel();
}

void TFtpListModel::InsertLine(std::unique_ptr<TFtpListLine> Line) {
    // Parent links lead whatever the order.
    const auto firstOther = std::find_if(FLines.begin(), FLines.end(),
                                         [](const auto& l) { return !IsParentLink(l->Data); });
    auto at = FLines.end();
    if (IsParentLink(Line->Data)) {
        at = firstOther;
    } else if (FKeepSorted) {
        at = std::upper_bound(firstOther, FLines.end(), Line, [this](const auto& a, const auto& b) {
            const int c = compareLines(*a, *b, FSortMode);
            return FSortDescending ? c > 0 : c < 0;
        });
    }
    const int row = int(at - FLines.begin());
    beginInsertRows({}, row, row);
    FLines.insert(at, std::move(Line));
    endInsertRows();
}

void TFtpListModel::AppendLines(TLines&& Lines) {
    if (Lines.empty()) return;
    const int first = Count();
    beginInsertRows({}, first, first + int(Lines.size()) - 1);
    FLines.reserve(FLines.size() + Lines.size());
    for (auto& line : Lines)
        FLines.push_back(std::move(line));
    endInsertRows();
    if (FKeepSorted) SortLines(FSortMode, FSortDescending);
}

void TFtpListModel::SortLines(int Mode, bool Descending) {
    FSortMode = Mode;
    FSortDescending = Descending;
    const std::vector<int> order = sortedOrder(FLines, Mode, Descending);
    bool same = true;
    for (int row = 0; row < int(order.size()) && same; ++row)
        same = order[std::size_t(row)] == row;
    if (same) return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    TLines sorted;
    sorted.reserve(FLines.size());
    std::vector<int> newRowOf(order.size());
    for (int row = 0; row < int(order.size()); ++row) {
        const int old = order[std::size_t(row)];
        newRowOf[std::size_t(old)] = row;
        sorted.push_back(std::move(FLines[std::size_t(old)]));
    }
    FLines = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to << createIndex(newRowOf[std::size_t(i.row())], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFtpListModel::LineChanged(int Row) {
    emit dataChanged(index(Row, 0), index(Row, ColumnCount - 1));
    if (FKeepSorted) SortLines(FSortMode, FSortDescending);
}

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
    FIconView = new QListView(FStack);
    FIconView->setItemDelegate(new TFixedWidthDelegate(FIconView));
    // A style switch on a large folder must not lay out every item before painting.
    FIconView->setLayoutMode(QListView::Batched);
    FIconView->setBatchSize(2000);
    FStack->addWidget(FDetailsView);
    FStack->addWidget(FIconView);

    FDetailsView->setModel(FModel);
    FIconView->setModel(FModel);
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
    FViewGroup = new QActionGroup(this);
    const std::pair<const char*, void (TFtpListView::*)()> views[4] = {
        {"Large icons", &TFtpListView::ViewLargeIcons},
        {"Small icons", &TFtpListView::ViewSmallIcons},
        {"List", &TFtpListView::ViewList},
        {"Details", &TFtpListView::ViewDetails}};
    for (int i = 0; i < 4; ++i) {
        FViewActions[i] = new QAction(tr(views[i].first), this);
        FViewActions[i]->setCheckable(true);
        FViewGroup->addAction(FViewActions[i]);
        connect(FViewActions[i], &QAction::triggered, this, views[i].second);
    }
    FViewActions[3]->setChecked(true);
    FOrderGroup = new QActionGroup(this);
    const std::pair<const char*, void (TFtpListView::*)()> orders[4] = {
        {"by Name", &TFtpListView::SortByName},
        {"by Size", &TFtpListView::SortBySize},
        {"by Date", &TFtpListView::SortByDate},
        {"by Type", &TFtpListView::SortByType}};
    for (int i = 0; i < 4; ++i) {
        FOrderActions[i] = new QAction(tr(orders[i].first), this);
        FOrderActions[i]->setCheckable(true);
        FOrderGroup->addAction(FOrderActions[i]);
        connect(FOrderActions[i], &QAction::triggered, this, orders[i].second);
    }
    FOrderActions[0]->setChecked(true);

    SetReadOnly(true);
    setViewStyle(TFtpViewStyle::vsReport);
}

TFtpListView::~TFtpListView() {
    // Views first: they must not see the model's lines go.
    delete FStack;
    FStack = nullptr;
}

void TFtpListView::setupView(QAbstractItemView* View) {
    QItemSelectionModel* own = View->selectionModel();
    View->setSelectionModel(FSelection);
    delete own;
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    View->setAcceptDrops(true);
    View->viewport()->setAcceptDrops(true);
    View->setDragEnabled(true);
    View->setDragDropMode(QAbstractItemView::DragDrop);
    View->setDefaultDropAction(Qt::CopyAction);
    View->installEventFilter(this);
    View->viewport()->installEventFilter(this);
    connect(View, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { emit ItemDoubleClicked(index.row()); });
    connect(View, &QWidget::customContextMenuRequested, this, [this, View](const QPoint& pos) {
        emit ContextMenuRequested(View->viewport()->mapToGlobal(pos));
    });
}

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
    for (const auto& entry : Entries)
        if (!isDotEntry(*entry))
            lines.push_back(makeLine(*entry, FFolderCount, FFileCount, FTotalBytes));
    FModel->AppendLines(std::move(lines));
}

void TFtpListView::SetupColumns(bool Connected, const TOptionsView& Options) {
    QHeaderView* header = FDetailsView->header();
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

void TFtpListView::resort() {
    const bool descending = Descending(FSortMode);
    FModel->SortLines(FSortMode, descending);
    FDetailsView->header()->setSortIndicator(columnOfMode(FSortMode),
                                             descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFtpListView::ColumnClick(int Column) {
    const int mode = modeOfColumn(Column);
    if (mode == FSortMode) {
        bool* flag[] = {&FNameDescending, &FDateDescending, &FSizeDescending, &FTypeDescending};
        *flag[mode] = !*flag[mode];
    } else {
        FSortMode = mode;
    }
    resort();
}

void TFtpListView::SortByName() {
    FSortMode = smName;
    FOrderActions[0]->setChecked(true);
    resort();
}

void TFtpListView::SortBySize() {
    FSortMode = smSize;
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
    const bool hadFocus = CurrentView()->hasFocus();
    FViewStyle = Style;
    FViewActions[int(Style)]->setChecked(true);
    if (Style == TFtpViewStyle::vsReport) {
        FStack->setCurrentWidget(FDetailsView);
    } else {
        const int line = fontMetrics().height();
        auto* delegate = static_cast<TFixedWidthDelegate*>(FIconView->itemDelegate());
        delegate->Width = 0;
        switch (Style) {
        case TFtpViewStyle::vsIcon:
            FIconView->setViewMode(QListView::IconMode);
            FIconView->setIconSize(QSize(32, 32));
            FIconView->setGridSize(QSize(std::max(96, line * 7), 32 + line * 3));
            FIconView->setWordWrap(true);
            FIconView->setFlow(QListView::LeftToRight);
            break;
        case TFtpViewStyle::vsSmallIcon:
            FIconView->setViewMode(QListView::ListMode);
            FIconView->setIconSize(QSize(16, 16));
            FIconView->setGridSize(QSize(std::max(160, line * 12), std::max(16, line) + 4));
            delegate->Width = FIconView->gridSize().width() - 8;
            FIconView->setWordWrap(false);
            FIconView->setFlow(QListView::LeftToRight);
            break;
        default:
            FIconView->setViewMode(QListView::ListMode);
            FIconView->setIconSize(QSize(16, 16));
            FIconView->setGridSize(QSize());
            FIconView->setWordWrap(false);
            FIconView->setFlow(QListView::TopToBottom);
            break;
        }
        // Equal sizes let a large folder lay out without measuring every name.
        FIconView->setUniformItemSizes(Style == TFtpViewStyle::vsSmallIcon);
        FIconView->setMovement(QListView::Static);
        FIconView->setWrapping(true);
        FIconView->setResizeMode(QListView::Adjust);
        // The mode and movement setters turn drops off for a static list; files still drop.
        FIconView->viewport()->setAcceptDrops(true);
        FStack->setCurrentWidget(FIconView);
    }
    if (hadFocus) CurrentView()->setFocus();
}

QMenu* TFtpListView::CreateViewMenu(QWidget* Owner) {
    FViewMenu = new QMenu(tr("View"), Owner);
    for (QAction* action : FViewActions)
        FViewMenu->addAction(action);
    return FViewMenu;
}

QMenu* TFtpListView::CreateOrderMenu() {
    FOrderMenu = new QMenu(tr("Order"), this);
    for (QAction* action : FOrderActions)
        FOrderMenu->addAction(action);
    return FOrderMenu;
}

// ---- Lines and selection ----

int TFtpListView::Count() const {
    return FModel->Count();
}

const TExtraFileData& TFtpListView::Data(int Row) const {
    return FModel->Line(Row).Data;
}

const std::string& TFtpListView::Caption(int Row) const {
    return FModel->Line(Row).Caption;
}

std::vector<int> TFtpListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : FSelection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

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
    FSelection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TFtpListView::ClearSelection() {
    FSelection->clearSelection();
}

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
    view->scrollTo(index);
    view->setCurrentIndex(index);
    view->edit(index);
}

void TFtpListView::SetCaption(int Row, const std::string& Name) {
    if (Row < 0 || Row >= Count()) return;
    TFtpListLine& line = FModel->Line(Row);
    line.Caption = Name;
    line.Data.Name = Name;
    UpdateImageIndex(line.Data);
    FModel->LineChanged(Row);
}

// ---- Texts ----

std::string TFtpListView::GetTypeName(const std::string& FileName, bool IsFolder) {
    struct Cache {
        std::mutex Lock;
        std::string Extension = "?";
        bool Folder = false;
        std::string Text = "? File";
    };
    static Cache cache;
    std::string ext = extensionOf(FileName);
    {
        std::lock_guard lock(cache.Lock);
        if (ext == cache.Extension && IsFolder == cache.Folder) return cache.Text;
    }
    std::string text = lookUpTypeName(ext, IsFolder);
    std::lock_guard lock(cache.Lock);
    cache.Extension = std::move(ext);
    cache.Folder = IsFolder;
    cache.Text = text;
    return text;
}

QString TFtpListView::DisplayName(const std::string& Name) {
    QString text = QString::fromUtf8(Name.data(), qsizetype(Name.size()));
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
    if (index >= 0 && std::size_t(index) < cache.size() && !cache[std::size_t(index)].isNull())
        return cache[std::size_t(index)];
    const std::string key = ShellImageKey(index);
    QIcon icon = makeIcon(key, Data.IsDirectory);
    if (!key.empty()) {
        if (cache.size() <= std::size_t(index)) cache.resize(std::size_t(index) + 1);
        cache[std::size_t(index)] = icon;
    }
    return icon;
}

// ---- Events ----

bool TFtpListView::editorHasFocus(const QAbstractItemView* View) const {
    const QWidget* focus = QApplication::focusWidget();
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
    if (!view) return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::KeyRelease: {
        // Keys typed into the name editor reach the view too; Delete there must not delete.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!onViewport && !key->isAutoRepeat() && !editorHasFocus(view))
            emit KeyReleased(key->key());
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (onViewport) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (localPaths(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        break;
    case QEvent::Drop:
        if (onViewport) {
            auto* drop = static_cast<QDropEvent*>(event);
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
