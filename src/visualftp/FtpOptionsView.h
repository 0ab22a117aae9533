#pragma once

#include <QIcon>
#include <QList>

namespace quillon {

enum TVisibleColumn { vcSize = 1, vcDate = 2, vcType = 4 };
// A set of TVisibleColumn bits.
using TVisibleColumns = unsigned;
inline constexpr TVisibleColumns AllVisibleColumns = vcSize | vcDate | vcType;

// How the remote browser looks; read when the component loads and, for AutoWidth and
// VisibleColumns, whenever the columns are set up again.
struct TOptionsView {
    // Images of the seven actions, in their order; empty: none. At least 7 when set.
    QList<QIcon> ActionImages;
    bool AutoWidth = false;
    bool ShowLogWindow = true;
    bool ShowRemoteDirectory = true;
    TVisibleColumns VisibleColumns = AllVisibleColumns;
};

} // namespace quillon
