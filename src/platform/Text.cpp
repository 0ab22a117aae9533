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

namespace {

// The length of the valid UTF-8 sequence at the start of Text (shortest form, no surrogates,
// at most U+10FFFF), or 0.
std::size_t utf8SequenceLength(std::string_view Text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (Text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

void appendHexEscape(std::string& Out, const char* Prefix, unsigned Value) {
    static const char digits[] = "0123456789abcdef";
    Out += Prefix;
    Out += digits[(Value >> 4) & 15];
    Out += digits[Value & 15];
}

} // namespace

void AppendEscapedControls(std::string& Out, std::string_view Text) {
    std::size_t i = 0;
    while (i < Text.size()) {
        // Plain ASCII text goes in runs: names are mostly that.
        std::size_t run = i;
        while (run < Text.size() && Text[run] >= 0x20 && Text[run] < 0x7F)
            ++run;
        Out.append(Text.substr(i, run - i));
        i = run;
        if (i == Text.size()) break;
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x80) {
            appendHexEscape(Out, "\\x", c);
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(Text.substr(i));
        if (length == 0) {
            appendHexEscape(Out, "\\x", c);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(Text[i + 1]) < 0xA0) {
            appendHexEscape(Out, "\\u00", static_cast<unsigned char>(Text[i + 1]));
            i += 2;
        } else {
            Out.append(Text.substr(i, length));
            i += length;
        }
    }
}

std::string EscapeControls(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    AppendEscapedControls(out, Text);
    return out;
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
