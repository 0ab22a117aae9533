/*
 * Builds a pane's toolbar inside a shown window and checks its geometry, then its behaviour under
 * a real mouse click. Both tests create their own PaneBar and wait for the window to be exposed
 * before measuring or clicking, because layout and event delivery depend on it.
 */
#include "widgets/PaneToolBar.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace quillon;

namespace {

// A pane's bar as the panes make it: plain buttons, separators and two with menus.
struct PaneBar {
    QWidget Pane;
    // Members initialize in declaration order: Pane must precede Bar, and Bar must precede Up,
    // whose initializer already adds a button to it.
    QToolBar* Bar = CreatePaneToolBar(&Pane);
    QMenu Menu;
    QAction* Up = AddPaneButton(Bar, QStringLiteral("up"), TPaneImage::Up, QStringLiteral("Up"));
    QToolButton* Views = nullptr;
    QToolButton* Properties = nullptr;

    // The order of calls is the order on the bar: up, separator, rename, properties, views. Both
    // menu buttons share the one Menu.
    PaneBar() {
        Bar->addSeparator();
        AddPaneButton(Bar, QStringLiteral("rename"), TPaneImage::Rename, QString());
        Properties =
            AddPaneMenuButton(Bar, QStringLiteral("properties"), TPaneImage::Properties,
                              QStringLiteral("Properties"), &Menu, QToolButton::MenuButtonPopup);
        Views = AddPaneMenuButton(Bar, QStringLiteral("views"), TPaneImage::Views,
                                  QStringLiteral("Views"), &Menu, QToolButton::InstantPopup);
        Pane.resize(400, 100);
        Pane.show();
    }
};

} // namespace

TEST(PaneToolBar, HasTheOneHeightOfBothPanesAndEveryIconFits) {
    PaneBar p;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Pane));
    EXPECT_EQ(p.Bar->height(), PaneToolBarHeight);
    EXPECT_EQ(p.Bar->minimumHeight(), p.Bar->maximumHeight()) << "no layout stretches it";
    // With 16-pixel icons, the height check below asks for buttons of at least 20 pixels.
    EXPECT_EQ(p.Bar->iconSize(), QSize(16, 16));
    for (QToolButton* button : p.Bar->findChildren<QToolButton*>()) {
        // The arrow is itself a QToolButton child of the bar and stays hidden while the buttons
        // fit the width.
        if (!button->isVisible()) continue; // the extension arrow
        SCOPED_TRACE(button->objectName().toStdString());
        // Maps the button's top-left corner into the bar's coordinates, so both rectangles share
        // one origin.
        const QRect inBar(button->mapTo(p.Bar, QPoint()), button->size());
        EXPECT_TRUE(p.Bar->rect().contains(inBar)) << "cut at the bar's edge";
        // Room for the icon and the frame drawn around it under the mouse.
        EXPECT_GE(button->height(), p.Bar->iconSize().height() + 4) << "the icon is cut";
    }
}

TEST(PaneToolBar, AButtonTriggersItsActionAndShowsItsHint) {
    PaneBar p;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Pane));
    // The spy records emissions from its construction on, so it has to exist before the click.
    QSignalSpy triggered(p.Up, &QAction::triggered);
    auto* button = qobject_cast<QToolButton*>(p.Bar->widgetForAction(p.Up));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(triggered.size(), 1);
    EXPECT_EQ(button->toolTip(), "Up");
    EXPECT_EQ(p.Up->objectName(), "up");
    EXPECT_FALSE(button->icon().isNull());

    EXPECT_EQ(p.Views->menu(), &p.Menu);
    EXPECT_EQ(p.Views->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(p.Properties->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(p.Views->toolTip(), "Views");
    // The name passed in ends up on the button itself here, whereas for a plain button the test
    // above reads it from the action.
    EXPECT_EQ(p.Bar->findChild<QToolButton*>("views"), p.Views);
}
