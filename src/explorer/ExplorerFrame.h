#pragma once

#include "explorer/PropertiesDialog.h"
#include "widgets/ViewStyle.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractItemView;
class QComboBox;
class QFileIconProvider;
class QFileSystemModel;
class QMenu;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeView;

namespace quillon {

// The local file browser: a folder box, a list of the shown folder's entries in four view
// styles and a tool bar for up, refresh, new folder, rename, delete, properties and views.
class TconExplorerFrame : public QWidget {
    Q_OBJECT
  public:
    using TViewStyle = quillon::TViewStyle;
    explicit TconExplorerFrame(QWidget* parent = nullptr);
    ~TconExplorerFrame() override;

    QComboBox* ShellComboBox1() const { return FShellComboBox1; }
    QToolBar* tlbrButtons() const { return FTlbrButtons; }
    QAbstractItemView* shlllstvwFiles() const;
    QToolButton* ToolButton1() const { return FToolButton1; }
    QMenu* pmnuViews() const { return FPmnuViews; }

    void SetMultiSelect(bool multi);
    TViewStyle ViewStyle() const { return FViewStyle; }

    // The folder the list shows; SetCurrentFolder returns false when it is no folder.
    QString CurrentFolder() const { return FFolder; }
    bool SetCurrentFolder(const QString& path);
    // The shown folder's entries in list order, and the selected ones.
    int ItemCount() const;
    QString ItemPath(int row) const;
    QStringList SelectedPaths() const;
    QList<int> SelectedRows() const;
    void SelectRow(int row, bool add = false);
    // The folder selected in the folder box, empty when none.
    QString FolderBoxPath() const;

    // A place the commands refuse: "Control Panel", "Recycle Bin", empty, or containing
    // "nethood" (all case-sensitive).
    static bool IsSpecialPlace(const QString& path);

    // Hooks for the user interaction, replaced in tests.
    std::function<void(const QString& message)> ShowError;
    std::function<bool(const QString& question)> Confirm;
    std::function<bool(const QString& path)> OpenDocument;

  public slots:
    void tlbtnUpClick();
    void tlbtnRefreshClick();
    void tlbtnCreateFolderClick();
    void ToolButton1Click();
    void tlbtnDeleteClick();
    void tlbtnPropertiesClick();
    void pmLargeIconsClick();
    void pmSmallIconsClick();
    void pmListClick();
    void pmDetailsClick();
    void shlllstvwFilesDblClick();
    // Copies the files (and folders) into the shown folder; true when the last copy worked.
    bool DropFiles(const QStringList& paths);

  signals:
    void FolderChanged(const QString& path);
    // The list has re-read its folder after a refresh.
    void Refreshed();
    void SelectionChanged();
    void PropertiesShown(quillon::TPropertiesDialog* dialog);
    // The list view changed its width (the main window keeps the folder box as wide).
    void ListResized();
    // Lines of the remote list were dropped on the list: the host downloads them into Folder.
    void RemoteItemsDropped(const QString& folder);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void attachModel(int reselectRow);
    void setViewStyle(TViewStyle style);
    void fillFolderBox();
    void itemActivated(const QModelIndex& index);
    QModelIndex rootIndex() const;
    int firstSelectedRow() const;

    QToolBar* FTlbrButtons = nullptr;
    QComboBox* FShellComboBox1 = nullptr;
    QStackedWidget* FPnlRight = nullptr;
    TIconListView* FIconView = nullptr;
    QTreeView* FDetailsView = nullptr;
    QToolButton* FToolButton1 = nullptr;
    QMenu* FPmnuViews = nullptr;
    TViewStyleSwitch* FViewSwitch = nullptr;
    // The models use it from their own threads; the destructor frees them first.
    std::unique_ptr<QFileIconProvider> FIconProvider;
    QFileSystemModel* FModel = nullptr;
    QString FFolder;
    TViewStyle FViewStyle = TViewStyle::vsReport;
};

} // namespace quillon
