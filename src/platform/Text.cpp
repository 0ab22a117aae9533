/*
 * Trims, changes case, compares, hex-encodes and splits byte strings. The trimming functions copy
 * what the header's inline view versions return, so the result owns its text. Comparisons rest on
 * UpCase, which depends on no locale; StartsText and EndsText cut a slice and hand it to SameText.
 */
#include "platform/Text.h"

#include <algorithm>

namespace quillon {

std::string Trim(std::string_view Text) {
    return std::string(TrimView(Text));
}
std::string TrimLeft(std::string_view Text) {
    return std::string(TrimLeftView(Text));
}
std::string TrimRight(std::string_view Text) {
    return std::string(TrimRightView(Text));
}

char UpCase(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

static char LoCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

std::string UpperCase(std::string_view Text) {
    std::string s(Text);
    for (char& c : s)
        c = UpCase(c);
    return s;
}

std::string LowerCase(std::string_view Text) {
    std::string s(Text);
    for (char& c : s)
        c = LoCase(c);
    return s;
}

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (UpCase(A[i]) != UpCase(B[i])) return false;
    return true;
}

bool StartsText(std::string_view Prefix, std::string_view Text) {
    return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

bool EndsText(std::string_view Suffix, std::string_view Text) {
    // Tested first, because the unsigned subtraction below would wrap for a Suffix longer than
    // Text and substr would throw.
    return Text.size() >= Suffix.size() &&
           SameText(Text.substr(Text.size() - Suffix.size()), Suffix);
}

std::string HexEncode(std::string_view Data, bool Upper) {
    const char* digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(Data.size() * 2);
    for (const char c : Data) {
        // Plain char may be signed, and a byte such as 0xE9 would then give a negative index. As
        // unsigned it gives 14 and 9, hence "e9".
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string> SplitLines(std::string_view Text) {
    std::vector<std::string> lines;
    // Sized once: growing a vector of a million strings moves them all a dozen times.
    lines.reserve(std::size_t(std::count(Text.begin(), Text.end(), '\n')) + 1);
    std::size_t start = 0;
    // For "a\r\nb\n" start reaches the size of Text after "b", so the loop ends with two lines;
    // "a\n\nb" keeps its empty middle line.
    while (start < Text.size()) {
        const auto nl = Text.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? Text.size() : nl;
        std::size_t len = end - start;
        if (len > 0 && Text[start + len - 1] == '\r') --len;
        lines.emplace_back(Text.substr(start, len));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

} // namespace quillon
