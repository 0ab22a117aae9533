/*
 * Builds the panes' tool bars from Qt widgets, with pictures from PaneImage. CreatePaneToolBar
 * makes the empty bar, and the two other functions append to it, so buttons stand in the order of
 * the calls.
 */
#include "widgets/PaneToolBar.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace quillon {

QToolBar* CreatePaneToolBar(QWidget* Parent) {
    auto* bar = new QToolBar(Parent);
    bar->setObjectName(QStringLiteral("tlbrButtons"));
    bar->setIconSize(QSize(16, 16));
    bar->setFixedHeight(PaneToolBarHeight);
    bar->setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));
    return bar;
}

QAction* AddPaneButton(QToolBar* Bar, const QString& Name, TPaneImage Image, const QString& Hint) {
    QAction* action = Bar->addAction(PaneImage(Image), Hint);
    // The object name lets other code find the action with findChild or address it in a style
    // sheet.
    action->setObjectName(Name);
    action->setToolTip(Hint);
    return action;
}

QToolButton* AddPaneMenuButton(QToolBar* Bar, const QString& Name, TPaneImage Image,
                               const QString& Hint, QMenu* Menu,
                               QToolButton::ToolButtonPopupMode Mode) {
    auto* button = new QToolButton(Bar);
    button->setObjectName(Name);
    button->setIcon(PaneImage(Image));
    button->setToolTip(Hint);
    // The button does not take ownership of the menu, so the caller must keep it alive as long as
    // the button.
    button->setMenu(Menu);
    button->setPopupMode(Mode);
    // Puts the button into the bar's layout; being a child of the bar alone would not place it
    // there.
    Bar->addWidget(button);
    return button;
}

} // namespace quillon
