/*
 * Builds JSON by appending to a caller's string, for values that may hold bytes outside UTF-8.
 * AppendJsonMember writes the key and hands the value to AppendJsonString, which copies valid
 * sequences through, escapes the rest as JSON needs and reports whether it replaced a byte. On
 * such a report the member is followed by a second key that carries the whole value in hex.
 */
#include "cli/Json.h"

#include "platform/Text.h"

#include <cstdint>

namespace quillon::cli {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t min;
    if (b0 < 0x80) return 1;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    // Keeps the payload bits of the lead byte: 0x7F >> 2 leaves 0x1F for two bytes, 0x7F >> 4
    // leaves 0x07 for four.
    std::uint32_t cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0, which is
    // below the minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void appendControlEscape(std::string& out, unsigned value) {
    const auto byte = static_cast<unsigned char>(value);
    out += "\\u00" + HexEncode(&byte, 1);
}

} // namespace

bool AppendJsonString(std::string& Out, std::string_view Text) {
    bool valid = true;
    Out += '"';
    for (std::size_t i = 0; i < Text.size();) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c >= 0x80) {
            const std::size_t len = utf8Length(Text, i);
            if (len == 0) {
                Out += "\xEF\xBF\xBD"; // U+FFFD
                valid = false;
                // Skips one byte only, so a valid character directly after the bad byte is still
                // found.
                ++i;
            } else {
                Out.append(Text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                appendControlEscape(Out, c);
            else
                Out += char(c);
        }
        ++i;
    }
    Out += '"';
    return valid;
}

void AppendJsonMember(std::string& Out, std::string_view Key, std::string_view Text) {
    Out += '"';
    Out += Key;
    Out += "\": ";
    if (AppendJsonString(Out, Text)) return;
    Out += ", \"";
    Out += Key;
    Out += "_bytes\": \"";
    Out += HexEncode(Text);
    Out += '"';
}

} // namespace quillon::cli
