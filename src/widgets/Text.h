#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace quillon {

// Text is UTF-8 inside the engine and QString only at the GUI edge; these are the crossings.
// Bytes that are not UTF-8 become U+FFFD, one per bad sequence.
inline QString ToQString(std::string_view Utf8) {
    return QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size()));
}

inline std::string ToUtf8(const QString& Text) {
    const QByteArray bytes = Text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace quillon
