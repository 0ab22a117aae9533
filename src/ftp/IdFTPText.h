/*
 * Cuts server text into words or parts, joins reply lines and rejects arguments that would break a
 * command line. The functions keep no state, and the cutting and joining ones return copies.
 */
#pragma once

// Text helpers shared by the FTP client's sources.

#include "ftp/IdFTPCommon.h"
#include "platform/Text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::ftp_detail {

inline std::vector<std::string> splitWords(std::string_view s) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        // Control characters count as blanks. The cast keeps bytes from 0x80 up, as in UTF-8
        // names, from being negative and taken for blanks.
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
            ++i;
        const std::size_t start = i;
        while (i < s.size() && static_cast<unsigned char>(s[i]) > ' ')
            ++i;
        if (i > start) words.emplace_back(s.substr(start, i - start));
    }
    return words;
}

// Keeps empty parts, unlike splitWords: "a;;b" gives "a", "" and "b", and empty text gives one
// empty part.
inline std::vector<std::string> split(std::string_view s, char delimiter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = s.find(delimiter, start);
        parts.emplace_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

// The separator stands between lines, with none after the last.
inline std::string joinLines(const TStrings& lines, std::string_view separator = "\r\n") {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += separator;
        out += lines[i];
    }
    return out;
}

inline bool contains(const std::vector<int>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Arguments travel inside one command line; CR or LF would start another command.
inline void checkArgument(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        throw EIdFTPIllegalCommandCharacter();
    }
}

} // namespace quillon::ftp_detail
