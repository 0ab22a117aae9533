#pragma once

#include "session/FtpExtraFileData.h"
#include "visualftp/FtpListModel.h"
#include "visualftp/FtpOptionsView.h"
#include "widgets/ViewStyle.h"

#include <QIcon>
#include <QLocale>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemView;
class QAction;
class QActionGroup;
class QItemSelectionModel;
class QMenu;
class QStackedWidget;
class QTreeView;

namespace quillon {

class TIdFTPListItem;
class TIdFTPListItems;

using TFtpViewStyle = TViewStyle;

// The list of the current remote folder: one line per entry with name, size, date and type, in
// four view styles, sortable by each column in either direction, with the selection flags the
// component's action rules read.
class TFtpListView : public QWidget {
    Q_OBJECT
  public:
    explicit TFtpListView(QWidget* parent = nullptr);
    ~TFtpListView() override;

    // Off: entries whose names start with "." are left out of the listings added.
    bool ShowHiddenFiles = false;

    TFtpListModel* Model() const { return FModel; }
    // The item view of the current style (the details tree or the icon/list view).
    QAbstractItemView* CurrentView() const;
    QTreeView* DetailsView() const { return FDetailsView; }
    TIconListView* IconView() const { return FIconView; }
    TFtpViewStyle ViewStyle() const { return FViewStyle; }

    // ---- Filling ----
    void ClearItems();
    // The ".." line the component adds in every folder but "/".
    void AddParentLink();
    // Adds nothing for "." and ".."; counts folders, files and bytes.
    void AddListItem(const TIdFTPListItem& Entry);
    // All entries of a listing at once (one model insertion).
    void AddListItems(const TIdFTPListItems& Entries);
    void SetFileCount(int Value) { FFileCount = Value; }
    void SetFolderCount(int Value) { FFolderCount = Value; }
    void SetTotalBytes(std::int64_t Value) { FTotalBytes = Value; }
    int FileCount() const { return FFileCount; }
    int FolderCount() const { return FFolderCount; }
    std::int64_t TotalBytes() const { return FTotalBytes; }
    void SetupColumns(bool Connected, const TOptionsView& Options);

    // ---- Sorting and styles ----
    // After a listing: the lines take the current order, and keep it from then on.
    void SetSorted(bool Value);
    bool Sorted() const { return FSorted; }
    // 0 name, 1 date, 2 size, 3 type.
    int SortMode() const { return FSortMode; }
    bool Descending(int Mode) const;
    void ColumnClick(int Column);
    void SortByName();
    void SortBySize();
    void SortByDate();
    void SortByType();
    void ViewLargeIcons();
    void ViewSmallIcons();
    void ViewList();
    void ViewDetails();
    // The "View" submenu (four radio items, "Details" checked) and the "Order" submenu.
    QMenu* CreateViewMenu(QWidget* Owner);
    QMenu* CreateOrderMenu();

    // ---- Lines and selection ----
    int Count() const;
    const TExtraFileData& Data(int Row) const;
    const std::string& Caption(int Row) const;
    // Selected rows in list order; the first of them, or -1.
    std::vector<int> SelectedRows() const;
    int SelectedRow() const;
    void SelectRow(int Row, bool Add = false);
    void ClearSelection();
    // Names of the selected folders and files in list order; the files' KB rounded up per file.
    void GetSelection(std::vector<std::string>& Folders, std::vector<std::string>& Files,
                      std::int64_t& SizeKB) const;
    void UpdateSelectionState();
    bool HasSelection = false;
    bool SingleSelection = false;
    bool NoParentSelected = true;
    bool BatchSelectable = true;
    bool FileSelected = false;
    bool FolderSelected = false;
    bool RenameSelectable = false;

    // ---- Editing ----
    void SetReadOnly(bool Value);
    // Starts in-place editing of a line's name.
    void EditCaption(int Row);
    // After a rename the server accepted: caption, data name, image and type of the line.
    void SetCaption(int Row, const std::string& Name);

    // ---- Texts ----
    // The type text of a name: the MIME comment found by the name alone, else "TXT File" for
    // .txt or "File" without an extension. One-entry cache as the list needs it.
    static std::string GetTypeName(const std::string& FileName, bool IsFolder);
    // A name as shown: invalid UTF-8 and control or direction-changing characters replaced, so
    // a hostile server cannot make a name look like another.
    static QString DisplayName(const std::string& Name);
    static QIcon IconFor(const TExtraFileData& Data, bool Large);

  signals:
    void SelectionChanged();
    void ItemDoubleClicked(int row);
    void CaptionEdited(int row, const QString& text);
    // Key released in the list (Qt::Key values).
    void KeyReleased(int key);
    void ContextMenuRequested(const QPoint& globalPos);
    // Local files and folders dropped on the list.
    void FilesDropped(const QStringList& paths);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setViewStyle(TFtpViewStyle Style);
    void resort();
    void setupView(QAbstractItemView* View);
    bool editorHasFocus(const QAbstractItemView* View) const;

    TFtpListModel* FModel = nullptr;
    QItemSelectionModel* FSelection = nullptr;
    QAction* FOrderActions[4] = {}; // by name, size, date, type
    QStackedWidget* FStack = nullptr;
    QTreeView* FDetailsView = nullptr;
    TIconListView* FIconView = nullptr;
    TFtpViewStyle FViewStyle = TFtpViewStyle::vsReport;
    TViewStyleSwitch* FViewSwitch = nullptr;
    QActionGroup* FOrderGroup = nullptr;
    QMenu* FViewMenu = nullptr;
    QMenu* FOrderMenu = nullptr;
    int FSortMode = 0;
    bool FNameDescending = false, FDateDescending = false, FSizeDescending = false,
         FTypeDescending = false;
    bool FSorted = false;
    bool FReadOnly = true;
    std::int64_t FTotalBytes = 0;
    int FFolderCount = 0;
    int FFileCount = 0;
};

} // namespace quillon
