// The actions and menus, what enables them, and the keys of the list and the folder bar.

#include "visualftp/VisualFTPInternal.h"

namespace quillon {

// FListView and FFtpConnection must exist before this runs: the view and order menus come from the
// list, and the transfer type first checked comes from the client. CancelAction must exist too,
// because the closing UpdateActions uses it without a null test. The order of the statements is
// the order of the entries in the context menu.
void TQvVisualFTP::BuildActions() {
    FContextMenu = new QMenu(this);
    FContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    // An action made here starts disabled, and ActionListUpdate decides when it can be used.
    // Action is a reference to the member, so the member is set before the handler is connected.
    auto make = [this](QAction*& Action, const char* Name, const QString& Caption,
                       const QString& Hint, auto Handler) {
        Action = new QAction(Caption, this);
        Action->setObjectName(QLatin1String(Name));
        Action->setToolTip(Hint);
        Action->setStatusTip(Hint);
        Action->setEnabled(false);
        // The pointer is copied because Action is a parameter of make, which is gone when the user
        // triggers the action; the connected lambda keeps this copy.
        QAction* self = Action;
        connect(Action, &QAction::triggered, this, [this, self, Handler] {
            // The rule runs again at the moment of triggering, since the enabled state may date
            // from before a call began or the connection went away.
            ActionListUpdate(self);
            if (self->isEnabled()) (this->*Handler)();
        });
        FContextMenu->addAction(Action);
    };
    // The caption is a placeholder: ActionListUpdate replaces it with "Open" for a folder and "Get
    // File" otherwise.
    make(OpenAction, "OpenAction", QStringLiteral("(runtime)"),
         tr("Open folder / download selected file"), &TQvVisualFTP::OpenSelected);
    FContextMenu->addSeparator();
    make(DownloadAction, "DownloadAction", tr("Download"), tr("Download the selected folder"),
         &TQvVisualFTP::DownloadSelected);
    make(DeleteAction, "DeleteAction", tr("Delete"), tr("Delete the selected file or folder"),
         &TQvVisualFTP::DeleteSelected);
    make(RenameAction, "RenameAction", tr("Rename"), tr("Rename the selected object"),
         &TQvVisualFTP::RenameSelected);
    make(NewFolderAction, "NewFolderAction", tr("New folder"),
         tr("Create a new folder on the FTP server"), &TQvVisualFTP::NewFolder);
    FViewMenu = FListView->CreateViewMenu(this);
    FViewMenu->menuAction()->setToolTip(tr("Change view style"));
    FContextMenu->addMenu(FViewMenu);
    FContextMenu->addSeparator();
    FOrderMenu = FListView->CreateOrderMenu();
    FOrderMenu->menuAction()->setToolTip(tr("Change order"));
    FContextMenu->addMenu(FOrderMenu);
    FContextMenu->addSeparator();
    FTransferTypeMenu = new QMenu(tr("Transfer type"), this);
    FTransferTypeMenu->setObjectName(QStringLiteral("TransferTypeMenu"));
    // A QActionGroup is exclusive by default, so checking one transfer type unchecks the other.
    auto* group = new QActionGroup(FTransferTypeMenu);
    FAsciiItem = FTransferTypeMenu->addAction(tr("ASCII"), this, [this] { SetAsciiTransfer(); });
    FBinaryItem = FTransferTypeMenu->addAction(tr("Binary"), this, [this] { SetBinaryTransfer(); });
    for (QAction* item : {FAsciiItem, FBinaryItem}) {
        item->setCheckable(true);
        group->addAction(item);
    }
    (FFtpConnection->Client().Binary() ? FBinaryItem : FAsciiItem)->setChecked(true);
    FContextMenu->addMenu(FTransferTypeMenu);
    make(RefreshAction, "RefreshAction", tr("Refresh"), tr("Refresh the display"),
         &TQvVisualFTP::RefreshList);
    FContextMenu->addSeparator();
    make(BackAction, "BackAction", tr("Back"), tr("Back to the parent folder"),
         &TQvVisualFTP::ChangeDirUp);
    FContextMenu->addSeparator();
    make(PermissionsAction, "PermissionsAction", tr("Permissions..."),
         tr("Change the permissions of the selected files and folders"),
         &TQvVisualFTP::ChangePermissionsSelected);
    // Not built with make: it is checkable, its handler needs the new state, and it stays enabled
    // without a connection because the setting also applies to later listings.
    ShowHiddenFilesAction = new QAction(tr("Show hidden files"), this);
    ShowHiddenFilesAction->setObjectName(QStringLiteral("ShowHiddenFilesAction"));
    ShowHiddenFilesAction->setToolTip(tr("List the names that start with a dot"));
    ShowHiddenFilesAction->setCheckable(true);
    connect(ShowHiddenFilesAction, &QAction::triggered, this, [this](bool On) {
        // The setChecked inside SetShowHiddenFiles does not emit triggered, so this cannot call
        // itself, and the host's event fires for the user's switch but not for a call from code.
        SetShowHiddenFiles(On);
        if (OnShowHiddenFilesChanged) OnShowHiddenFilesChanged(*this);
    });
    FViewMenu->addSeparator();
    FViewMenu->addAction(ShowHiddenFilesAction);
    connect(FContextMenu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    UpdateActions();
}

// An empty image list leaves the actions without icons; a list with one to six images throws, as
// the loop below would read past its end.
void TQvVisualFTP::ApplyActionSettings() {
    FTransferTypeMenu->menuAction()->setVisible((FtpClientPrivileges & cpSwitchTransferType) != 0);
    if (!FtpOptionsView.ActionImages.isEmpty()) {
        if (FtpOptionsView.ActionImages.size() < 7) {
            throw Exception(objectName().toStdString() +
                            ": FtpOptionsView.ActionImages needs at least 7 images.");
        }
        // Images are matched by position, from 0 for Open to 6 for Back, so this order is part of
        // what the host relies on.
        const QList<QAction*> actions{OpenAction,      DownloadAction, DeleteAction, RenameAction,
                                      NewFolderAction, RefreshAction,  BackAction};
        for (int i = 0; i < actions.size(); ++i)
            actions[i]->setIcon(FtpOptionsView.ActionImages[i]);
    }
    UpdateActions();
}

// Permissions, hidden files and Cancel are left out; UpdateActions handles Permissions and Cancel
// by name.
QList<QAction*> TQvVisualFTP::Actions() const {
    return {OpenAction,      DownloadAction, DeleteAction, RenameAction,
            NewFolderAction, RefreshAction,  BackAction};
}

// The caption of Open and the state of the two submenus are refreshed whichever action is passed,
// even null; the chain of tests then sets the one action given.
void TQvVisualFTP::ActionListUpdate(QAction* Action) {
    // Both the busy flag and the guard are asked, because a BusyScope can end while its call goes
    // on, as during the question in DeleteSelected.
    const bool c = Connected() && !FBusy && !FGuard.InCall();
    if (OpenAction) OpenAction->setText(FListView->FolderSelected ? tr("Open") : tr("Get File"));
    // With privileges of 3 (delete and download), 3 & cpAllowRename is 3 & 16 = 0, so Rename and
    // Permissions stay disabled. Opening a folder needs no privilege, while opening a file needs
    // cpAllowDownload.
    const TFtpPrivileges p = FtpClientPrivileges;
    const TFtpListView& v = *FListView;
    if (Action && Action == OpenAction)
        Action->setEnabled(c && (v.FolderSelected || (v.FileSelected && (p & cpAllowDownload))));
    else if (Action && Action == DownloadAction)
        Action->setEnabled(c && (p & cpAllowDownload) && v.BatchSelectable);
    else if (Action && Action == DeleteAction)
        Action->setEnabled(c && (p & cpAllowDelete) && v.NoParentSelected);
    else if (Action && Action == RenameAction)
        Action->setEnabled(c && (p & cpAllowRename) && v.RenameSelectable);
    else if (Action && Action == NewFolderAction)
        Action->setEnabled(c && (p & cpAllowNewFolder));
    else if (Action && Action == RefreshAction)
        Action->setEnabled(c);
    else if (Action && Action == PermissionsAction)
        Action->setEnabled(c && (p & cpAllowRename) && v.NoParentSelected &&
                           !v.SelectedRows().empty());
    else if (Action && Action == BackAction)
        // The folder of the last listing; asking the server on every update would put a round
        // trip into each repaint of a menu or tool bar.
        Action->setEnabled(c && !FCurrentDir.empty() && FCurrentDir != "/");
    if (FViewMenu) FViewMenu->menuAction()->setEnabled(c);
    if (FOrderMenu) FOrderMenu->menuAction()->setEnabled(c);
}

void TQvVisualFTP::UpdateActions() {
    for (QAction* a : Actions())
        if (a) ActionListUpdate(a);
    if (PermissionsAction) ActionListUpdate(PermissionsAction);
    // Cancel follows the opposite rule to the others: it is enabled while a call runs.
    CancelAction->setEnabled(FGuard.InCall());
}

// A disabled action is ignored without a message. For actions built by make, trigger runs the rule
// once more before the handler.
void TQvVisualFTP::ExecuteAction(QAction* Action) {
    if (!Action) return;
    ActionListUpdate(Action);
    if (Action->isEnabled()) Action->trigger();
}

void TQvVisualFTP::SelectionChanged() {
    // The selection flags must be fresh first, since the action rules read them.
    FListView->UpdateSelectionState();
    UpdateActions();
}

void TQvVisualFTP::ListKeyUp(int Key) {
    // The commands refuse themselves while a call runs.
    if (!Connected() || FBusy) return;
    switch (Key) {
    case Qt::Key_Delete:
        // DeleteSelected does not test the privilege itself, so the key has to; F2 can go without,
        // because RenameOnEdit tests it when the edit ends.
        if (FtpClientPrivileges & cpAllowDelete) DeleteSelected();
        break;
    case Qt::Key_F2:
        RenameSelected();
        break;
    case Qt::Key_F5:
        RefreshList();
        break;
    case Qt::Key_Backspace:
        // An empty folder name means nothing has been listed yet, and "/" has no parent.
        if (!FCurrentDir.empty() && FCurrentDir != "/") ChangeDirUp();
        break;
    default:
        break;
    }
}

void TQvVisualFTP::DirectoryKeyUp(int Key) {
    if (!Connected()) return;
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        const std::string dir = FDirectoryPanel->GetDirectory();
        // Empty text in the folder bar is ignored and not sent to the server.
        if (!dir.empty()) ChangeDir(dir);
    } else if (Key == Qt::Key_Up) {
        ChangeDirUp();
    }
}

} // namespace quillon
