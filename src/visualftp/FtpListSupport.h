#pragma once

// Pieces the list model and the list view share; not part of their interface.

#include "visualftp/FtpListView.h"

#include <string>

namespace quillon::listview_detail {

enum TSortMode { smName = 0, smDate = 1, smSize = 2, smType = 3 };

inline constexpr int modeOfColumn(int Column) {
    switch (Column) {
    case TFtpListModel::colSize:
        return smSize;
    case TFtpListModel::colDate:
        return smDate;
    case TFtpListModel::colType:
        return smType;
    default:
        return smName;
    }
}

inline constexpr int columnOfMode(int Mode) {
    switch (Mode) {
    case smSize:
        return TFtpListModel::colSize;
    case smDate:
        return TFtpListModel::colDate;
    case smType:
        return TFtpListModel::colType;
    default:
        return TFtpListModel::colName;
    }
}

// The extension with its dot, taken after the last path separator; empty when none.
inline std::string extensionOf(const std::string& Name) {
    const auto dot = Name.rfind('.');
    if (dot == std::string::npos) return {};
    const auto slash = Name.rfind('/');
    if (slash != std::string::npos && slash > dot) return {};
    return Name.substr(dot);
}

} // namespace quillon::listview_detail
