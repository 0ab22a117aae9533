#pragma once

// Small text helpers used across the layers. Text is bytes (UTF-8 or whatever a server sent);
// case rules touch ASCII letters only, and "trim" removes the characters with codes 0 to 32.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline bool IsTrimChar(char c) {
    return static_cast<unsigned char>(c) <= 32;
}
// Inline: called for every column of every line.
inline std::string_view TrimLeftView(std::string_view Text) {
    std::size_t i = 0;
    while (i < Text.size() && IsTrimChar(Text[i]))
        ++i;
    return Text.substr(i);
}
inline std::string_view TrimRightView(std::string_view Text) {
    std::size_t n = Text.size();
    while (n > 0 && IsTrimChar(Text[n - 1]))
        --n;
    return Text.substr(0, n);
}
inline std::string_view TrimView(std::string_view Text) {
    return TrimRightView(TrimLeftView(Text));
}
std::string Trim(std::string_view Text);
std::string TrimLeft(std::string_view Text);
std::string TrimRight(std::string_view Text);
std::string UpperCase(std::string_view Text);
std::string LowerCase(std::string_view Text);
char UpCase(char c);
bool SameText(std::string_view A, std::string_view B);
bool StartsText(std::string_view Prefix, std::string_view Text); // case-insensitive
bool EndsText(std::string_view Suffix, std::string_view Text);   // case-insensitive

// Hexadecimal digits of Data, two per byte.
std::string HexEncode(std::string_view Data, bool Upper = false);
inline std::string HexEncode(const unsigned char* Data, std::size_t Size, bool Upper = false) {
    return HexEncode(std::string_view(reinterpret_cast<const char*>(Data), Size), Upper);
}
// The value of one hexadecimal digit, or -1.
int HexDigitValue(char c);

// Text as it may be shown on a terminal or in a window: C0 controls (tab and line feed
// included) and DEL as "\x1b", the C1 controls U+0080 to U+009F as "\u009b", and each byte that
// is not part of valid UTF-8 as "\xe9"; all other text, valid UTF-8 included, stays as it is.
// The result holds no control character and no invalid UTF-8, so escaping it again changes
// nothing. For display only: a name is sent and stored as its bytes.
std::string EscapeControls(std::string_view Text);
void AppendEscapedControls(std::string& Out, std::string_view Text);

// The lines of Text, split at LF with a CR before it dropped; a last line without LF counts, a
// final LF starts no empty line.
std::vector<std::string> SplitLines(std::string_view Text);

} // namespace quillon
