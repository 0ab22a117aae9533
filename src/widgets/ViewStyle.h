#pragma once

#include <QListView>
#include <QObject>

#include <array>

class QActionGroup;
class QMenu;
class QToolBar;
class QToolButton;

namespace quillon {

// How a pane shows a folder: the icon list view for the first three, the details tree for the
// last.
enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
inline constexpr std::array<TViewStyle, 4> AllViewStyles = {
    TViewStyle::vsIcon, TViewStyle::vsSmallIcon, TViewStyle::vsList, TViewStyle::vsReport};

class TFixedWidthDelegate;

// The list view of the icon styles. Sizes follow the font, so a larger font does not cut names;
// small icons stand in columns of one width, eliding a longer name.
class TIconListView : public QListView {
    Q_OBJECT
  public:
    explicit TIconListView(QWidget* Parent = nullptr);

    // vsReport leaves the view as it is: the details tree shows that style. Drag and drop stay
    // as they were (the mode setters of QListView turn them off).
    void SetViewStyle(TViewStyle Style);

  private:
    TFixedWidthDelegate* FDelegate = nullptr;
};

// The four radio items that choose a view style, in the order of TViewStyle, to be put in any
// number of menus. Choosing one says so with StyleChosen.
class TViewStyleSwitch : public QObject {
    Q_OBJECT
  public:
    struct TItem {
        const char* Name; // object name, may be empty
        QString Caption;
    };
    // Images: each item shows ViewStyleImage of its style.
    TViewStyleSwitch(const std::array<TItem, 4>& Items, bool Images, QObject* Parent);

    QAction* Action(TViewStyle Style) const { return FActions[std::size_t(Style)]; }
    void AddTo(QMenu* Menu) const;
    // Checks the item of Style without saying so.
    void Check(TViewStyle Style);

  signals:
    void StyleChosen(quillon::TViewStyle Style);

  private:
    QActionGroup* FGroup = nullptr;
    std::array<QAction*, 4> FActions{};
};

} // namespace quillon
