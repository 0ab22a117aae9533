#pragma once

#include "widgets/Icons.h"

#include <QToolButton>

class QMenu;
class QToolBar;

namespace quillon {

// The tool bar above each pane's list. Both panes' bars are of this height, so that the local
// folder box and the remote directory box, and the lists below them, start level.
inline constexpr int PaneToolBarHeight = 24;

QToolBar* CreatePaneToolBar(QWidget* Parent);
// A button of the bar with Hint as its text and tool tip.
QAction* AddPaneButton(QToolBar* Bar, const QString& Name, TPaneImage Image, const QString& Hint);
// A button that opens Menu (Mode: on a click, or from its arrow).
QToolButton* AddPaneMenuButton(QToolBar* Bar, const QString& Name, TPaneImage Image,
                               const QString& Hint, QMenu* Menu,
                               QToolButton::ToolButtonPopupMode Mode);

} // namespace quillon
