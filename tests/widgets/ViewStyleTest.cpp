/*
 * These tests pin down how a style switch, its menu items and an icon list view work together.
 * Triggering a menu item makes the switch emit StyleChosen, and a connection made by the test
 * carries that style into the list's SetViewStyle, whose effect is then read back through
 * QListView's getters. The later tests look at the switch or the list alone: moving the check
 * mark, sharing items between menus, item images, drag and drop, and item widths.
 */
#include "widgets/ViewStyle.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace quillon;

namespace {

// Builds the four-item switch the tests share. The order of the pairs is what they index by: 0 is
// vsIcon, 1 vsSmallIcon, 2 vsList and 3 vsReport. The first string of a pair becomes the action's
// object name, and the null one leaves the list item unnamed. Parent owns the result, so no test
// deletes it.
TViewStyleSwitch* makeSwitch(QObject* Parent, bool Images = false) {
    return new TViewStyleSwitch({{{"large", QStringLiteral("Large")},
                                  {"small", QStringLiteral("Small")},
                                  {nullptr, QStringLiteral("List")},
                                  {"details", QStringLiteral("Details")}}},
                                Images, Parent);
}

// Returns the texts of all checked items in menu order, so comparing with a one-element list
// proves both which item is checked and that no other is.
QStringList checkedItems(const QMenu& Menu) {
    QStringList checked;
    for (const QAction* a : Menu.actions())
        if (a->isChecked()) checked << a->text();
    return checked;
}

} // namespace

// A pane's view menu drives its icon list: each item sets the list's mode and is then the one
// checked item.
TEST(ViewStyleSwitch, EachMenuItemSetsTheListsModeAndIsTheOneChecked) {
    // The pane comes before its menu so that the menu is destroyed first and detaches itself; in
    // the reverse order the pane would delete a child that lives on the stack.
    QWidget pane;
    QMenu menu(&pane);
    TViewStyleSwitch* views = makeSwitch(&pane);
    views->AddTo(&menu);
    auto* list = new TIconListView(&pane);
    QObject::connect(views, &TViewStyleSwitch::StyleChosen, list, &TIconListView::SetViewStyle);
    QSignalSpy chosen(views, &TViewStyleSwitch::StyleChosen);
    // An assertion rather than an expectation, because the code below indexes actions up to 3.
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(checkedItems(menu), QStringList{"Details"}) << "details until the user chooses";

    struct Case {
        const char* Row;
        // Index into the menu's actions, which follows the pair order in makeSwitch.
        int Item;
        TViewStyle Style;
        QListView::ViewMode Mode;
        int IconSize;
        QListView::Flow Flow;
        bool WordWrap;
        bool Uniform;
        // Whether the style sets a grid size; QListView's default size is invalid, meaning no
        // grid.
        bool Grid;
    };
    const Case cases[] = {
        {"large icons", 0, TViewStyle::vsIcon, QListView::IconMode, 32, QListView::LeftToRight,
         true, false, true},
        {"small icons", 1, TViewStyle::vsSmallIcon, QListView::ListMode, 16, QListView::LeftToRight,
         false, true, true},
        {"list", 2, TViewStyle::vsList, QListView::ListMode, 16, QListView::TopToBottom, false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        // Emptied for each row so that the count of one below covers this trigger alone.
        chosen.clear();
        menu.actions()[c.Item]->trigger();
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.front().front().value<TViewStyle>(), c.Style);
        EXPECT_EQ(checkedItems(menu), QStringList{menu.actions()[c.Item]->text()});
        EXPECT_EQ(list->viewMode(), c.Mode);
        EXPECT_EQ(list->iconSize(), QSize(c.IconSize, c.IconSize));
        EXPECT_EQ(list->flow(), c.Flow);
        EXPECT_EQ(list->wordWrap(), c.WordWrap);
        EXPECT_EQ(list->uniformItemSizes(), c.Uniform);
        EXPECT_EQ(list->gridSize().isValid(), c.Grid);
        EXPECT_TRUE(list->isWrapping());
        EXPECT_EQ(list->movement(), QListView::Static);
    }

    // The details style belongs to the pane's tree: the list stays as it was.
    chosen.clear();
    menu.actions()[3]->trigger();
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(checkedItems(menu), QStringList{"Details"});
    // TopToBottom is left over from the last row, the list style; the other two rows set
    // LeftToRight, so reordering the rows would break this check.
    EXPECT_EQ(list->flow(), QListView::TopToBottom);
}

TEST(ViewStyleSwitch, CheckMovesTheMarkWithoutSayingSoAndMenusShareTheItems) {
    QWidget pane;
    QMenu toolBarMenu(&pane), contextMenu(&pane);
    TViewStyleSwitch* views = makeSwitch(&pane);
    views->AddTo(&toolBarMenu);
    views->AddTo(&contextMenu);
    QSignalSpy chosen(views, &TViewStyleSwitch::StyleChosen);
    views->Check(TViewStyle::vsList);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(checkedItems(toolBarMenu), QStringList{"List"});
    // Both menus hold the same QAction objects, so a trigger in one moves the mark in the other.
    contextMenu.actions()[1]->trigger();
    EXPECT_EQ(checkedItems(toolBarMenu), QStringList{"Small"});
    EXPECT_EQ(views->Action(TViewStyle::vsSmallIcon), contextMenu.actions()[1]);
    EXPECT_EQ(pane.findChild<QAction*>("details"), views->Action(TViewStyle::vsReport));
    EXPECT_TRUE(views->Action(TViewStyle::vsList)->objectName().isEmpty());
}

TEST(ViewStyleSwitch, ItemsShowTheStylesImagesOnlyWhenAsked) {
    QObject owner;
    for (const bool images : {false, true}) {
        SCOPED_TRACE(images ? "with images" : "without");
        TViewStyleSwitch* views = makeSwitch(&owner, images);
        for (const TViewStyle style : AllViewStyles)
            EXPECT_EQ(views->Action(style)->icon().isNull(), !images);
    }
}

// QListView's mode setters turn drag and drop off; a pane that drags and drops keeps doing so in
// every style, and one that does not is not made to.
TEST(IconListView, EveryStyleKeepsTheViewsDragAndDrop) {
    for (const bool on : {true, false}) {
        // One list goes through all the styles in turn, so a setting lost in one style would also
        // show in the next.
        TIconListView list;
        list.setDragEnabled(on);
        list.viewport()->setAcceptDrops(on);
        for (const TViewStyle style : AllViewStyles) {
            SCOPED_TRACE(std::string(on ? "on, style " : "off, style ") +
                         std::to_string(int(style)));
            list.SetViewStyle(style);
            EXPECT_EQ(list.dragEnabled(), on);
            EXPECT_EQ(list.viewport()->acceptDrops(), on);
        }
    }
}

// Small icons stand in columns of one width whatever the name; the list style gives each name
// its own width.
TEST(IconListView, SmallIconsGiveEveryNameTheColumnsWidth) {
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("a")));
    // Two hundred wide letters make a name that cannot fit the column, while "a" falls far short
    // of it.
    model.appendRow(new QStandardItem(QString(200, QLatin1Char('w'))));
    TIconListView list;
    list.setModel(&model);
    list.resize(600, 300);
    const QModelIndex shortName = model.index(0, 0), longName = model.index(1, 0);

    list.SetViewStyle(TViewStyle::vsSmallIcon);
    // The item hint is expected to be 8 pixels narrower than the grid cell: a 160-pixel cell gives
    // 152 for both names.
    const int column = list.gridSize().width() - 8;
    EXPECT_GE(list.gridSize().width(), 160);
    EXPECT_GE(list.gridSize().height(), list.fontMetrics().height());
    EXPECT_EQ(list.sizeHintForIndex(shortName).width(), column);
    EXPECT_EQ(list.sizeHintForIndex(longName).width(), column);

    list.SetViewStyle(TViewStyle::vsList);
    // The same two names now fall on either side of the old column width, which shows that the
    // fixed width does not outlast the change of style.
    EXPECT_GT(list.sizeHintForIndex(longName).width(), column);
    EXPECT_LT(list.sizeHintForIndex(shortName).width(), column);

    list.SetViewStyle(TViewStyle::vsIcon);
    EXPECT_GE(list.gridSize().width(), 96);
    // 32 is the icon height in this style, so a cell no taller would leave no space for text.
    EXPECT_GT(list.gridSize().height(), 32) << "room for the name below the icon";
}
