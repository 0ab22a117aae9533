/*
 * Builds the widgets, actions and menus of the main window and wires them to the window's slots,
 * the local file frame and the remote FTP browser. Three actions for connecting, site setup and
 * settings are the hub: buttons and File menu items copy their state through the link helpers and
 * trigger them back, and the actions then run the window's slots. Remote commands go to the
 * browser component or its list view, local ones straight to the frame. buildControls has to run
 * before buildMenus, which reads the pointers it fills. Controls that need a connection start
 * disabled, to match a window that opens unconnected.
 */
#include "app/FmLumbra2.h"

#include "app/ConfigureApplicationForm.h"
#include "app/ConfigureSiteForm.h"
#include "app/HelpWindow.h"
#include "app/TrustDialog.h"
#include "app/UpdateReminder.h"
#include "app/mess.h"
#include "app/reabout.h"
#include "config/FtpUrl.h"
#include "config/SiteStore.h"
#include "explorer/ExplorerFrame.h"
#include "platform/RegistryIniFile.h"
#include "visualftp/FtpGuiParts.h"
#include "visualftp/FtpListView.h"
#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTP.h"
#include "widgets/PaneToolBar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace quillon {

namespace {

// A button or menu item of the window shows the enabling of the component's action it runs.
void followEnabling(QAction* Item, QAction* Action) {
    // The copy goes one way, from Action to Item. Setting Item's state emits Item's own changed
    // signal, which is not connected back, so no loop arises.
    const auto follow = [Item, Action] { Item->setEnabled(Action->isEnabled()); };
    // Item is the context object of the connection, so Qt drops the connection when Item is
    // destroyed and the captured pointer is not used after that.
    QObject::connect(Action, &QAction::changed, Item, follow);
    // changed reports later changes only; without this first call Item would stay enabled until
    // Action next changed, even if Action is disabled now.
    follow();
}

// A button or menu item that stands for an action: it follows the action's enabled state,
// caption and hint, and triggering it executes the action (which does nothing while the action
// is disabled). Its own enabled state can still be set apart from the action's.
void linkButton(QToolButton* button, QAction* action, const QString& ownCaption = {}) {
    // The caption is captured by value because the lambda outlives this call. An own caption wins
    // at each sync: btnSiteOptions keeps "Site Manager" although its action's text is "Sites
    // Manager". With an empty one the action's text is taken, so a new text on the action reaches
    // the button by itself.
    const auto sync = [button, action, ownCaption] {
        button->setEnabled(action->isEnabled());
        button->setText(ownCaption.isEmpty() ? action->text() : ownCaption);
        button->setIcon(action->icon());
        button->setToolTip(action->toolTip());
    };
    sync();
    // changed fires for a new text or icon as well as for enabling, and sync writes all four
    // values each time. An enabled state set directly on the button therefore lasts until the
    // action's next change of any kind.
    QObject::connect(action, &QAction::changed, button, sync);
    // The button does not call the window's slot itself. It triggers the action, whose triggered
    // signal is connected to the slot, so a click and the matching menu item take the same path.
    QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
}

// The counterpart of linkButton for menu items. It copies enabling, caption and icon but no tool
// tip, so a tool tip set on the action, such as the long one of actConfigureSite, stays off the
// menu item.
void linkMenuItem(QAction* item, QAction* action, const QString& ownCaption = {}) {
    const auto sync = [item, action, ownCaption] {
        item->setEnabled(action->isEnabled());
        item->setText(ownCaption.isEmpty() ? action->text() : ownCaption);
        item->setIcon(action->icon());
    };
    sync();
    QObject::connect(action, &QAction::changed, item, sync);
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
}

} // namespace

// The window's controls and menus, made once by the constructor.

void TLumbraForm2::buildControls() {
    // The order below matters: the three actions exist before linkButton reads them, and the
    // remote browser exists before its actions, list view and queue bridge are used. Each object
    // gets a Qt parent, so none has to be deleted by hand.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    // SpeedButton3 and the Connect1 menu item are linked to this action without a caption of their
    // own, so changing its text, icon or tool tip is enough to update them; the menu item leaves
    // out the tool tip.
    actConnectDisconnect = new QAction(ThemedIcon("network-connect", QStyle::SP_DriveNetIcon),
                                       QStringLiteral("Connect"), this);
    actConnectDisconnect->setObjectName(QStringLiteral("actConnectDisconnect"));
    actConnectDisconnect->setToolTip(QStringLiteral("Connect"));
    // "category" is a dynamic property: Qt stores it on the action but gives it no meaning of its
    // own.
    actConnectDisconnect->setProperty("category", QStringLiteral("Connection"));
    connect(actConnectDisconnect, &QAction::triggered, this,
            &TLumbraForm2::actConnectDisconnectExecute);
    actConfigureSite = new QAction(ThemedIcon("folder-remote", QStyle::SP_DirLinkIcon),
                                   QStringLiteral("Sites Manager"), this);
    actConfigureSite->setObjectName(QStringLiteral("actConfigureSite"));
    actConfigureSite->setToolTip(
        QStringLiteral("Configure the currently selected site\n(To add a new one type the "
                       "location in then click this button)\n(To delete click this button then "
                       "click delete)\n(To edit click this button)"));
    actConfigureSite->setProperty("category", QStringLiteral("Configuration"));
    connect(actConfigureSite, &QAction::triggered, this, &TLumbraForm2::actConfigureSiteExecute);
    actConfigureApplication = new QAction(ThemedIcon("preferences-system", QStyle::SP_ComputerIcon),
                                          QStringLiteral("Settings"), this);
    actConfigureApplication->setObjectName(QStringLiteral("actConfigureApplication"));
    actConfigureApplication->setToolTip(QStringLiteral("Configure application settings"));
    actConfigureApplication->setProperty("category", QStringLiteral("Configuration"));
    connect(actConfigureApplication, &QAction::triggered, this,
            &TLumbraForm2::actConfigureApplicationExecute);

    // The top row in the designed order and widths; a layout rather than fixed places, so a
    // wider font does not cut the label.
    auto* top = new QWidget(central);
    // The height is the 22 pixels of the buttons and the combo box plus the 2 pixels of bottom
    // margin set below. A change to one of these numbers needs the others to follow.
    top->setFixedHeight(24);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 2);
    row->setSpacing(0);
    // Like the designed form, the window may be narrower than the row; the row is cut then.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    // Qt treats a minimum of 0 as not set and would then use the layout's own minimum. The fixed
    // widths and gaps add up to 160 + 10 + 6 + 168 + 11 + 160 + 160 = 675 pixels plus the label,
    // and the window could not get narrower than that. A minimum of 1 overrides it.
    top->setMinimumWidth(1);
    // Makes a flat button of the given width as a child of top. It gets no place in the row here;
    // the caller adds it, so that gaps and the label can go between.
    const auto button = [top](const char* name, int width) {
        auto* b = new QToolButton(top);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setFixedSize(width, 22);
        return b;
    };
    btnSiteOptions = button("btnSiteOptions", 160);
    linkButton(btnSiteOptions, actConfigureSite, QStringLiteral("Site Manager"));
    row->addWidget(btnSiteOptions);
    row->addSpacing(10);
    Label1 = new QLabel(QStringLiteral("Server Name"), top);
    Label1->setObjectName(QStringLiteral("Label1"));
    row->addWidget(Label1);
    row->addSpacing(6);
    cbFTPAddress = new QComboBox(top);
    cbFTPAddress->setObjectName(QStringLiteral("cbFTPAddress"));
    cbFTPAddress->setEditable(true);
    // Pressing Enter after typing an address does not add it as an item, so the list keeps to the
    // entries that code puts in.
    cbFTPAddress->setInsertPolicy(QComboBox::NoInsert);
    cbFTPAddress->setFixedSize(168, 22);
    // editTextChanged fires when the user types, when an item is chosen and also when code changes
    // the text, so cbFTPAddressChange has to cope with being called while the list is being
    // filled.
    connect(cbFTPAddress, &QComboBox::editTextChanged, this, &TLumbraForm2::cbFTPAddressChange);
    row->addWidget(cbFTPAddress);
    row->addSpacing(11);
    SpeedButton3 = button("SpeedButton3", 160);
    linkButton(SpeedButton3, actConnectDisconnect);
    row->addWidget(SpeedButton3);
    SpeedButton4 = button("SpeedButton4", 160);
    linkButton(SpeedButton4, actConfigureApplication);
    row->addWidget(SpeedButton4);
    // The stretch takes the width left over at the right, which keeps the controls packed to the
    // left in a wide window.
    row->addStretch(1);
    layout->addWidget(top);

    // Panel1: the two browsers with the arrow column between them.
    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Events for Panel1 pass through this window's eventFilter before the panel gets them.
    Panel1->installEventFilter(this);
    auto* panel1Layout = new QHBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, Panel1);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    // Dragging the handle cannot fold a side away altogether. Since both sides have a minimum
    // width of 1, they can still be made very narrow.
    Splitter1->setChildrenCollapsible(false);
    connect(Splitter1, &QSplitter::splitterMoved, this, &TLumbraForm2::Splitter1Moved);
    panel1Layout->addWidget(Splitter1);

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setMinimumWidth(1);
    auto* panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    conExplorerFrame1 = new TconExplorerFrame(Panel2);
    conExplorerFrame1->setObjectName(QStringLiteral("conExplorerFrame1"));
    conExplorerFrame1->SetMultiSelect(true);
    conExplorerFrame1->ToolButton1()->setToolTip(QStringLiteral("Rename"));
    conExplorerFrame1->setMinimumWidth(1);
    connect(conExplorerFrame1, &TconExplorerFrame::ListResized, this,
            &TLumbraForm2::syncFolderBoxWidth);
    panel2Layout->addWidget(conExplorerFrame1);
    // Panel2 goes in before the right side and so has index 0. The stretch factor set further down
    // goes by index and relies on this order.
    Splitter1->addWidget(Panel2);

    auto* right = new QWidget(Splitter1);
    right->setMinimumWidth(1);
    auto* rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    Panel4 = new QWidget(right);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    // Panel4 has no layout; its two buttons are placed by hand and do not move when the window is
    // resized. They span x 2 to 25 of the 28 pixels, and y 152 to 174 and 192 to 214, which leaves
    // a gap of 18 between them.
    Panel4->setFixedWidth(28);
    SpeedButton1 = new QToolButton(Panel4);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(ThemedIcon("go-next", QStyle::SP_ArrowRight));
    SpeedButton1->setToolTip(QStringLiteral("Upload"));
    SpeedButton1->setGeometry(2, 152, 23, 22);
    SpeedButton2 = new QToolButton(Panel4);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setIcon(ThemedIcon("go-previous", QStyle::SP_ArrowLeft));
    SpeedButton2->setToolTip(QStringLiteral("Download"));
    SpeedButton2->setGeometry(2, 192, 23, 22);
    connect(SpeedButton1, &QToolButton::clicked, this, &TLumbraForm2::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TLumbraForm2::SpeedButton2Click);
    // Transfers need a connection.
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(false);
    rightLayout->addWidget(Panel4);

    Panel3 = new QWidget(right);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* panel3Layout = new QVBoxLayout(Panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    panel3Layout->setSpacing(0);
    tlbrButtons = CreatePaneToolBar(Panel3);
    QvVisualFTP1 = new TQvVisualFTP(Panel3);
    QvVisualFTP1->setObjectName(QStringLiteral("QvVisualFTP1"));
    // Adds a toolbar button with its own QAction, which passes clicks to ExecuteAction and follows
    // the enabling of the component's action. The object name is built from the hint without its
    // spaces: "Create Folder" gives tlbtnRemoteCreateFolder. The hint is copied first because
    // remove changes the string in place. Rewording a hint therefore also renames the button.
    const auto remoteButton = [this](TPaneImage image, const QString& hint, QAction* action) {
        QAction* a = AddPaneButton(tlbrButtons,
                                   QStringLiteral("tlbtnRemote") + QString(hint).remove(QChar(' ')),
                                   image, hint);
        connect(a, &QAction::triggered, this,
                [this, action] { QvVisualFTP1->ExecuteAction(action); });
        followEnabling(a, action);
        return a;
    };
    auto* listView = QvVisualFTP1->ListView();
    // The button labelled Up runs BackAction, the same action as the Up item in the Remote menu.
    remoteButton(TPaneImage::Up, QStringLiteral("Up"), QvVisualFTP1->BackAction);
    remoteButton(TPaneImage::Refresh, QStringLiteral("Refresh"), QvVisualFTP1->RefreshAction);
    tlbrButtons->addSeparator();
    remoteButton(TPaneImage::CreateFolder, QStringLiteral("Create Folder"),
                 QvVisualFTP1->NewFolderAction);
    remoteButton(TPaneImage::Rename, QStringLiteral("Rename"), QvVisualFTP1->RenameAction);
    remoteButton(TPaneImage::Delete, QStringLiteral("Delete"), QvVisualFTP1->DeleteAction);
    tlbrButtons->addSeparator();
    auto* popupMenu2 = new QMenu(this);
    popupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // The sort commands call the list view directly and follow no action's enabling. What holds
    // them back without a connection is that the toolbar as a whole is disabled.
    popupMenu2->addAction(QStringLiteral("Order by Name"), listView, &TFtpListView::SortByName);
    popupMenu2->addAction(QStringLiteral("Order by Size"), listView, &TFtpListView::SortBySize);
    popupMenu2->addAction(QStringLiteral("Order by Date"), listView, &TFtpListView::SortByDate);
    popupMenu2->addAction(QStringLiteral("Order by Type"), listView, &TFtpListView::SortByType);
    popupMenu2->addSeparator();
    // This is the component's own action rather than a copy, so its text and enabling show here
    // without followEnabling. The menu does not take ownership of it.
    popupMenu2->addAction(QvVisualFTP1->PermissionsAction);
    AddPaneMenuButton(tlbrButtons, QStringLiteral("tlbtnRemoteProperties"), TPaneImage::Properties,
                      QStringLiteral("Properties"), popupMenu2, QToolButton::MenuButtonPopup);
    auto* pmnuViewsFTP = new QMenu(this);
    pmnuViewsFTP->setObjectName(QStringLiteral("pmnuViewsFTP"));
    auto* remoteViews = new TViewStyleSwitch({{{nullptr, QStringLiteral("Large Icons")},
                                               {nullptr, QStringLiteral("Small Icons")},
                                               {nullptr, QStringLiteral("List")},
                                               {nullptr, QStringLiteral("Details")}}},
                                             true, pmnuViewsFTP);
    remoteViews->AddTo(pmnuViewsFTP);
    connect(remoteViews, &TViewStyleSwitch::StyleChosen, listView, [listView](TViewStyle style) {
        // The chosen style is used as an index into this table, so the entries must stay in the
        // order of TViewStyle's values, and those must run from 0 to 3. A new style needs an entry
        // here as well as a caption above.
        const std::array<void (TFtpListView::*)(), 4> commands = {
            &TFtpListView::ViewLargeIcons, &TFtpListView::ViewSmallIcons, &TFtpListView::ViewList,
            &TFtpListView::ViewDetails};
        (listView->*commands[std::size_t(style)])();
    });
    AddPaneMenuButton(tlbrButtons, QStringLiteral("tlbtnRemoteViews"), TPaneImage::Views,
                      QStringLiteral("Views"), pmnuViewsFTP, QToolButton::MenuButtonPopup);
    // Disabling the toolbar disables the buttons in it whatever their own actions say. Once it is
    // enabled, each remoteButton still depends on its component action, so both conditions have to
    // hold for a click to work.
    tlbrButtons->setEnabled(false);
    panel3Layout->addWidget(tlbrButtons);
    panel3Layout->addWidget(QvVisualFTP1, 1);
    rightLayout->addWidget(Panel3, 1);
    Splitter1->addWidget(right);
    // Index 1 is the right side. It takes the extra width when the window grows, while the left
    // side, with a factor of 0, keeps its width.
    Splitter1->setStretchFactor(1, 1);
    // Panel1 alone stretches vertically. The top row, the bottom splitter and the gauge take 24 +
    // 140 + 18 = 182 fixed pixels, so a central area 600 pixels high leaves 418 for the browsers.
    layout->addWidget(Panel1, 1);

    // The log and, beside it, the transfer queue.
    BottomSplitter = new QSplitter(Qt::Horizontal, central);
    BottomSplitter->setObjectName(QStringLiteral("BottomSplitter"));
    BottomSplitter->setChildrenCollapsible(false);
    Memo2 = new QPlainTextEdit(BottomSplitter);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    // With the scroll bar always shown, the width for text does not change when the log outgrows
    // its pane, so lines already there do not wrap anew at that moment.
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The pane is built on the browser's queue bridge, so QvVisualFTP1 must have been created by
    // now.
    QueuePane = new TQueuePane(QvVisualFTP1->QueueBridge(), BottomSplitter);
    BottomSplitter->addWidget(Memo2);
    BottomSplitter->addWidget(QueuePane);
    // The factors go by index: 0 is the log and 1 the queue, as added above. Qt weighs them with
    // the initial widths, so 1 to 2 is not an exact ratio of the final sizes.
    BottomSplitter->setStretchFactor(0, 1);
    BottomSplitter->setStretchFactor(1, 2);
    BottomSplitter->setFixedHeight(140);
    layout->addWidget(BottomSplitter);

    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(18);
    ProgressBar1->setTextVisible(false);
    // The idle gauge stands at 0 of 100 and looks empty. A range of 0 to 0 would not do for this,
    // as Qt takes it to mean a busy indicator.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setStyleSheet(QStringLiteral("QProgressBar { background: silver; border: 0px; }"
                                               "QProgressBar::chunk { background: #808080; }"));
    layout->addWidget(ProgressBar1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    setStatusBar(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The interval is in milliseconds, so the timer fires every 20 seconds once started. Setting
    // the interval does not start it, and as it is not single-shot it repeats until stopped.
    Timer1->setInterval(20000);
    connect(Timer1, &QTimer::timeout, this, &TLumbraForm2::Timer1Timer);
}

// Fills the menu bar from left to right in the order of the calls. It dereferences the three
// actions, conExplorerFrame1 and QvVisualFTP1, so calling it before buildControls would use null
// pointers.
void TLumbraForm2::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The item is made without a caption because linkMenuItem sets one at once.
    SiteManager1 = file->addAction(QString());
    SiteManager1->setObjectName(QStringLiteral("SiteManager1"));
    linkMenuItem(SiteManager1, actConfigureSite, QStringLiteral("Site Manager"));
    Connect1 = file->addAction(QString());
    Connect1->setObjectName(QStringLiteral("Connect1"));
    linkMenuItem(Connect1, actConnectDisconnect);
    Settings1 = file->addAction(QString());
    Settings1->setObjectName(QStringLiteral("Settings1"));
    linkMenuItem(Settings1, actConfigureApplication);
    file->addSeparator();
    // Quit closes the window like its title bar button does, so closeEvent runs and can still
    // refuse.
    Quit1 = file->addAction(QStringLiteral("Quit"), this, &QWidget::close);
    Quit1->setObjectName(QStringLiteral("Quit1"));

    TconExplorerFrame* frame = conExplorerFrame1;
    mnuLocal = menuBar()->addMenu(QStringLiteral("&Local"));
    // Each row gives an object name, a caption and the frame's slot to call. The items call the
    // slots directly and follow no enabling, and unlike the Remote and Transfer menus this one is
    // not disabled at the start. Rename goes to ToolButton1Click, matching the tool tip given to
    // ToolButton1 in buildControls. Code that finds an item by object name depends on the exact
    // spelling here.
    const struct {
        const char* name;
        const char* caption;
        void (TconExplorerFrame::*slot)();
    } local[] = {{"Up1", "Up", &TconExplorerFrame::tlbtnUpClick},
                 {"Refresh1", "Refresh", &TconExplorerFrame::tlbtnRefreshClick},
                 {"NewFoldeer1", "New Folder", &TconExplorerFrame::tlbtnCreateFolderClick},
                 {"Rename1", "Rename", &TconExplorerFrame::ToolButton1Click},
                 {"Delete1", "Delete", &TconExplorerFrame::tlbtnDeleteClick},
                 {"Properties1", "Properties", &TconExplorerFrame::tlbtnPropertiesClick}};
    for (const auto& item : local)
        mnuLocal->addAction(QString::fromLatin1(item.caption), frame, item.slot)
            ->setObjectName(QString::fromLatin1(item.name));
    QMenu* localView = mnuLocal->addMenu(QStringLiteral("View"));
    const struct {
        const char* name;
        const char* caption;
        void (TconExplorerFrame::*slot)();
    } localViews[] = {{"LargeIcons1", "Large Icons", &TconExplorerFrame::pmLargeIconsClick},
                      {"SmallIcons1", "Small Icons", &TconExplorerFrame::pmSmallIconsClick},
                      {"List1", "List", &TconExplorerFrame::pmListClick},
                      {"Details1", "Details", &TconExplorerFrame::pmDetailsClick}};
    for (const auto& item : localViews)
        localView->addAction(QString::fromLatin1(item.caption), frame, item.slot)
            ->setObjectName(QString::fromLatin1(item.name));

    mnuRemote = menuBar()->addMenu(QStringLiteral("&Remote"));
    mnuRemote->setObjectName(QStringLiteral("Remote1"));
    TQvVisualFTP* remote = QvVisualFTP1;
    // The first row names std::tuple and so fixes the element type; the rows after it are
    // converted to it and must have the same three kinds of value.
    for (const auto& [name, caption, action] :
         {std::tuple{"Up2", "Up", remote->BackAction},
          {"Refresh2", "Refresh", remote->RefreshAction},
          {"NewFolder1", "New Folder", remote->NewFolderAction},
          {"Rename2", "Rename", remote->RenameAction},
          {"Delete2", "Delete", remote->DeleteAction}}) {
        // The action is copied into the lambda under a new name because C++17 does not let a
        // lambda capture a structured binding directly. The copy also stays valid after the loop
        // has ended.
        QAction* item = mnuRemote->addAction(QString::fromLatin1(caption), this,
                                             [remote, a = action] { remote->ExecuteAction(a); });
        item->setObjectName(QString::fromLatin1(name));
        followEnabling(item, action);
    }
    // What the items show is decided now, not at the last selection change.
    connect(mnuRemote, &QMenu::aboutToShow, remote, &TQvVisualFTP::UpdateActions);
    TFtpListView* listView = remote->ListView();
    QMenu* order = mnuRemote->addMenu(QStringLiteral("Order"));
    // The object name Properties2 belongs to this Order menu. The submenu captioned Properties is
    // named RemoteProperties1, so a lookup by name has to tell the two apart.
    order->setObjectName(QStringLiteral("Properties2"));
    for (const auto& [name, caption, slot] :
         {std::tuple{"ByName1", "By Name", &TFtpListView::SortByName},
          {"BySize1", "By Size", &TFtpListView::SortBySize},
          {"ByDate1", "By Date", &TFtpListView::SortByDate},
          {"ByType1", "By Type", &TFtpListView::SortByType}})
        order->addAction(QString::fromLatin1(caption), listView, slot)
            ->setObjectName(QString::fromLatin1(name));
    QMenu* remoteProperties = mnuRemote->addMenu(QStringLiteral("Properties"));
    remoteProperties->setObjectName(QStringLiteral("RemoteProperties1"));
    // Here Permissions is a separate item that goes through ExecuteAction, so it needs
    // followEnabling, whereas the toolbar's popup menu holds PermissionsAction itself.
    QAction* permissions =
        remoteProperties->addAction(QStringLiteral("Permissions..."), this,
                                    [remote] { remote->ExecuteAction(remote->PermissionsAction); });
    permissions->setObjectName(QStringLiteral("Permissions1"));
    followEnabling(permissions, remote->PermissionsAction);
    QMenu* remoteView = mnuRemote->addMenu(QStringLiteral("View"));
    for (const auto& [name, caption, slot] :
         {std::tuple{"LargeIcons2", "Large Icons", &TFtpListView::ViewLargeIcons},
          {"SmallIcons2", "Small Icons", &TFtpListView::ViewSmallIcons},
          {"List2", "List", &TFtpListView::ViewList},
          {"Details2", "Details", &TFtpListView::ViewDetails}})
        remoteView->addAction(QString::fromLatin1(caption), listView, slot)
            ->setObjectName(QString::fromLatin1(name));
    remoteView->addSeparator();
    // The component's own action is added, so whatever state it carries shows here without any
    // syncing.
    remoteView->addAction(remote->ShowHiddenFilesAction);
    // Disabling the menu also greys its title in the menu bar. The Order and View items have no
    // enabling of their own to follow, so this is what keeps them out of reach until there is a
    // connection.
    mnuRemote->setEnabled(false);

    mnuTransfer = menuBar()->addMenu(QStringLiteral("&Transfer"));
    mnuTransfer->setObjectName(QStringLiteral("Transfer1"));
    // Upload and Download call the same slots as the arrow buttons but do not go through them, so
    // disabling the buttons does not disable these items. The menu and both buttons have to be
    // switched together. Note the object names: Download1 is the Upload item and Download2 the
    // Download item.
    mnuTransfer->addAction(QStringLiteral("Upload"), this, &TLumbraForm2::SpeedButton1Click)
        ->setObjectName(QStringLiteral("Download1"));
    mnuTransfer->addAction(QStringLiteral("Download"), this, &TLumbraForm2::SpeedButton2Click)
        ->setObjectName(QStringLiteral("Download2"));
    mnuTransfer->setEnabled(false);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    Contents1 = help->addAction(QStringLiteral("Contents"));
    Contents1->setObjectName(QStringLiteral("Contents1"));
    About1 = help->addAction(QStringLiteral("About"));
    About1->setObjectName(QStringLiteral("About1"));
    connect(Contents1, &QAction::triggered, this, [this] { ShowHelpContents(this); });
    connect(About1, &QAction::triggered, this, &TLumbraForm2::About1Click);
}

} // namespace quillon
