/*
 * Turns a QListView into the three icon styles and supplies the radio actions that pick a style.
 * The two classes do not know each other: a chosen action only emits StyleChosen, and the receiver
 * has to call SetViewStyle. The view steers its delegate through Width, which the delegate reads
 * whenever the layout asks for a size hint.
 */
#include "widgets/ViewStyle.h"

#include "widgets/Icons.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QStyledItemDelegate>

#include <algorithm>

namespace quillon {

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

TIconListView::TIconListView(QWidget* Parent) : QListView(Parent) {
    // setItemDelegate does not take ownership, so the view is made the parent and deletes the
    // delegate.
    FDelegate = new TFixedWidthDelegate(this);
    setItemDelegate(FDelegate);
    // A style switch on a large folder must not lay out every item before painting.
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
}

void TIconListView::SetViewStyle(TViewStyle Style) {
    if (Style == TViewStyle::vsReport) return;
    const bool drags = dragEnabled();
    const bool drops = viewport()->acceptDrops();
    const int line = fontMetrics().height();
    // Reset first, as a switch away from small icons would otherwise keep their column width.
    FDelegate->Width = 0;
    switch (Style) {
    case TViewStyle::vsIcon:
        setViewMode(QListView::IconMode);
        setIconSize(QSize(32, 32));
        // With a font 16 high this gives max(96, 112) by 32 + 48, a cell of 112 by 80.
        setGridSize(QSize(std::max(96, line * 7), 32 + line * 3));
        setWordWrap(true);
        setFlow(QListView::LeftToRight);
        break;
    case TViewStyle::vsSmallIcon:
        setViewMode(QListView::ListMode);
        setIconSize(QSize(16, 16));
        setGridSize(QSize(std::max(160, line * 12), std::max(16, line) + 4));
        // A font 16 high gives cells of 192 by 20 and items 184 wide, leaving a gap of 8 between
        // columns.
        FDelegate->Width = gridSize().width() - 8;
        setWordWrap(false);
        setFlow(QListView::LeftToRight);
        break;
    default:
        setViewMode(QListView::ListMode);
        setIconSize(QSize(16, 16));
        setGridSize(QSize());
        setWordWrap(false);
        setFlow(QListView::TopToBottom);
        break;
    }
    // Equal sizes let a large folder lay out without measuring every name; only the columns of
    // small icons have them.
    setUniformItemSizes(Style == TViewStyle::vsSmallIcon);
    // setMovement(Static) also turns dragging and dropping off, so the saved flags are put back
    // after it.
    setMovement(QListView::Static);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setDragEnabled(drags);
    viewport()->setAcceptDrops(drops);
}

TViewStyleSwitch::TViewStyleSwitch(const std::array<TItem, 4>& Items, bool Images, QObject* Parent)
    : QObject(Parent) {
    FGroup = new QActionGroup(this);
    for (const TViewStyle style : AllViewStyles) {
        const TItem& item = Items[std::size_t(style)];
        auto* action = Images ? new QAction(ViewStyleImage(style), item.Caption, this)
                              : new QAction(item.Caption, this);
        if (item.Name) action->setObjectName(QString::fromLatin1(item.Name));
        action->setCheckable(true);
        FGroup->addAction(action);
        // triggered, unlike toggled, is not emitted by setChecked, which keeps Check silent.
        connect(action, &QAction::triggered, this, [this, style] { emit StyleChosen(style); });
        FActions[std::size_t(style)] = action;
    }
    Check(TViewStyle::vsReport);
}

void TViewStyleSwitch::AddTo(QMenu* Menu) const {
    for (QAction* action : FActions)
        Menu->addAction(action);
}

void TViewStyleSwitch::Check(TViewStyle Style) {
    Action(Style)->setChecked(true);
}

} // namespace quillon
