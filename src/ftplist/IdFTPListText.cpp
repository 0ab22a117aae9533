/*
 * Cuts, searches and tests single lines of text for the listing parsers. Character positions go in
 * and out 1-based with 0 for not found, while the standard string classes count from 0, so the
 * helpers shift by one at their edges. CutField eats a text from the front, and LastField and
 * DelimiterCount are loops over it; both public splitters run splitImpl and differ in trimming.
 * Nothing here keeps state, and a returned view lasts only as long as the characters it was cut
 * from.
 */
#include "ftplist/IdFTPListText.h"

#include "ftplist/IdFTPListPermissions.h"
#include "platform/Convert.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace quillon {

// ---- Basic text ----------------------------------------------------------------------------

int PosText(std::string_view Sub, std::string_view Text, int From) {
    if (From < 1) From = 1;
    // From may be one past the end, where find simply meets no more characters; further out the
    // answer is 0 at once. PosText("b", "abcb", 3) searches from index 2, finds index 3 and
    // returns 4.
    if (std::size_t(From - 1) > Text.size()) return 0;
    auto p = Text.find(Sub, std::size_t(From - 1));
    return p == std::string_view::npos ? 0 : int(p) + 1;
}

std::string_view CopyView(std::string_view Text, int Start, int Count) {
    // A Start below 1 moves to 1 without shortening Count, so Start -1 and Count 2 on "abc" give
    // "ab".
    if (Start < 1) Start = 1;
    if (Count <= 0 || std::size_t(Start - 1) >= Text.size()) return {};
    return Text.substr(std::size_t(Start - 1), std::size_t(Count));
}

std::string Copy(std::string_view Text, int Start, int Count) {
    return std::string(CopyView(Text, Start, Count));
}

// ---- String primitives ---------------------------------------------------------------------

std::string_view CutField(std::string_view& Text, std::string_view Delim, bool Remove) {
    std::size_t p = std::string_view::npos;
    if (Delim.size() == 1) {
        // The usual case, a short field before one character: a plain loop beats a library
        // search, which pays its set-up for every field of every line.
        for (std::size_t i = 0; i < Text.size(); ++i)
            if (Text[i] == Delim[0]) {
                p = i;
                break;
            }
    } else if (!Delim.empty()) {
        p = Text.find(Delim);
    }
    // No delimiter, or an empty one, makes the whole text the field. With Remove the text then
    // becomes empty, which is what ends the callers' loops.
    if (p == std::string_view::npos) {
        std::string_view all = Text;
        if (Remove) Text = {};
        return all;
    }
    std::string_view head = Text.substr(0, p);
    // Only the view's start moves, not the characters, so head stays valid.
    if (Remove) Text.remove_prefix(p + Delim.size());
    return head;
}

std::string CutField(std::string& Text, std::string_view Delim, bool Remove) {
    const auto p = Delim.empty() ? std::string::npos : Text.find(Delim);
    if (p == std::string::npos) {
        std::string all = Remove ? std::move(Text) : Text;
        // A moved-from string has an unspecified value, so it is cleared explicitly.
        if (Remove) Text.clear();
        return all;
    }
    std::string head = Text.substr(0, p);
    if (Remove) Text.erase(0, p + Delim.size());
    return head;
}

namespace {

// Fields and Columns are emptied before Line is read, so Line must not view a string held in
// Fields. Example, trimming "  ab  c" at " ": offset is 2, "ab" starts at 0 and gets column 3, the
// empty piece between the two spaces is dropped, and "c" starts at 4 and gets column 7.
void splitImpl(std::string_view Line, TStrings& Fields, std::string_view Delim,
               std::vector<int>* Columns, bool trimming) {
    Fields.clear();
    if (Columns) Columns->clear();
    std::size_t offset = 0;
    std::string_view text = Line;
    if (trimming) {
        std::string_view t = TrimLeftView(Line);
        // What trimming took off the front is added back to each column, so columns count in the
        // line as given.
        offset = Line.size() - t.size();
        text = TrimRightView(t);
    }
    // An empty delimiter would be found at pos every time and pos would never advance, so the loop
    // would not end.
    if (Delim.empty()) Delim = " ";
    std::size_t pos = 0;
    while (true) {
        auto p = text.find(Delim, pos);
        std::string_view piece =
            text.substr(pos, p == std::string_view::npos ? text.npos : p - pos);
        std::size_t start = pos;
        if (trimming) {
            std::string_view t = TrimLeftView(piece);
            // Blanks before the piece move its column too; those after it do not.
            start += piece.size() - t.size();
            piece = TrimRightView(t);
        }
        if (!trimming || !piece.empty()) {
            Fields.emplace_back(piece);
            if (Columns) Columns->push_back(int(offset + start) + 1);
        }
        if (p == std::string_view::npos) break;
        // After a delimiter at the very end pos equals the text's size, which substr still
        // accepts; the empty last piece is kept by raw splitting only.
        pos = p + Delim.size();
    }
    // Trimmed splitting of an empty line yields nothing; raw splitting of an empty text as well.
    if (!trimming && text.empty()) {
        Fields.clear();
        if (Columns) Columns->clear();
    }
}

} // namespace

void SplitFields(std::string_view Line, TStrings& Fields, std::string_view Delim,
                 std::vector<int>* Columns) {
    splitImpl(Line, Fields, Delim, Columns, true);
}

void SplitFieldsRaw(std::string_view Line, TStrings& Fields, std::string_view Delim,
                    std::vector<int>* Columns) {
    splitImpl(Line, Fields, Delim, Columns, false);
}

bool IsIntegerText(std::string_view Text) {
    return TryStrToInt64(Text).has_value();
}

int IndexOfText(std::string_view Text, std::initializer_list<std::string_view> Values,
                bool CaseSensitive) {
    int i = 0;
    // The first match wins when Values holds duplicates; the index is 0-based, unlike the text
    // positions.
    for (auto v : Values) {
        if (CaseSensitive ? v == Text : SameText(v, Text)) return i;
        ++i;
    }
    return -1;
}

int IndexOfText(std::string_view Text, const TStrings& Values, bool CaseSensitive) {
    for (std::size_t i = 0; i < Values.size(); ++i)
        if (CaseSensitive ? Values[i] == Text : SameText(Values[i], Text)) return int(i);
    return -1;
}

bool CharIsInSet(std::string_view Text, int Pos, std::string_view Set) {
    if (Pos < 1) throw EIdException("Invalid ACharPos in CharIsInSet.");
    if (std::size_t(Pos) > Text.size()) return false;
    return Set.find(Text[std::size_t(Pos - 1)]) != std::string_view::npos;
}

std::string CharSpan(unsigned char First, unsigned char Last) {
    std::string s;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never pass a
    // Last of 255. First above Last gives an empty string.
    for (int c = First; c <= Last; ++c)
        s += char(c);
    return s;
}

bool TextStartsWith(std::string_view Text, std::string_view Prefix) {
    return !Text.empty() && StartsText(Prefix, Text);
}

int LastTextPos(std::string_view Sub, std::string_view Text, int Start) {
    if (Sub.empty() || Sub.size() > Text.size()) return 0;
    // The last position at which Sub still fits. For "ab" in "xabab" it is 5 - 2 + 1 = 4, a match;
    // with Start 3 the scan begins at 3, meets "ba", and then matches at 2.
    int last = int(Text.size() - Sub.size()) + 1;
    if (Start != -1) last = std::min(last, Start);
    for (int p = last; p >= 1; --p)
        if (SameText(Text.substr(std::size_t(p - 1), Sub.size()), Sub)) return p;
    return 0;
}

std::string RightChars(std::string_view Text, int Count) {
    // A negative Count returns the whole text, as does one at least as long as the text.
    if (Count < 0 || std::size_t(Count) >= Text.size()) return std::string(Text);
    return std::string(Text.substr(Text.size() - std::size_t(Count)));
}

std::string StripLeadingSpaces(std::string_view Text, int Max) {
    std::size_t i = 0;
    while (int(i) < Max && i < Text.size() && Text[i] == ' ')
        ++i;
    return std::string(Text.substr(i));
}

// CutField leaves nothing behind a delimiter that ends the text, so "a,b," gives "b" and not an
// empty field.
std::string LastField(std::string_view Text, std::string_view Delim) {
    std::string_view piece;
    while (!Text.empty())
        piece = CutField(Text, Delim);
    return std::string(piece);
}

int CountChar(char Ch, std::string_view Text) {
    return int(std::count(Text.begin(), Text.end(), Ch));
}

// Counts the pieces CutField yields, less one, so a delimiter that ends the text adds nothing:
// "a,b" and "a,b," both give 1.
int DelimiterCount(std::string_view Delim, std::string_view Text) {
    int pieces = 0;
    while (!Text.empty()) {
        CutField(Text, Delim);
        ++pieces;
    }
    return pieces > 0 ? pieces - 1 : 0;
}

std::string FirstNonDigit(std::string_view Text) {
    for (char c : Text)
        if (!IsDigitChar(c)) return std::string(1, c);
    return {};
}

// Commas are passed over as digit grouping, so "1,234 KB" gives 1234. Digits that do not convert
// give 0 or -1, as ZeroDefault chooses.
std::int64_t LeadingNumber(std::string_view Text, bool ZeroDefault) {
    std::string digits;
    for (char c : Text) {
        if (IsDigitChar(c))
            digits += c;
        else if (c != ',')
            break;
    }
    return Integer64Of(digits, ZeroDefault ? 0 : -1);
}

std::string AfterLeadingNumber(std::string_view Text) {
    // Skips the same characters LeadingNumber reads, so "1,234 KB" leaves " KB".
    for (std::size_t i = 0; i < Text.size(); ++i)
        if (!IsDigitChar(Text[i]) && Text[i] != ',') return std::string(Text.substr(i));
    return {};
}

std::string Unquote(std::string_view Text) {
    if (Text.empty() || Text[0] != '"') return std::string(Text);
    std::string_view rest = Text.substr(1);
    auto q = rest.find('"');
    // A missing closing quote keeps all that follows the opening one; text after a closing quote
    // is dropped.
    return std::string(q == std::string_view::npos ? rest : rest.substr(0, q));
}

std::string TextInBrackets(std::string_view Text) {
    auto open = Text.find('[');
    auto close = Text.find(']');
    // Both searches take the first bracket of their kind, so "a]b[c]" has open 3 and close 1 and
    // gives an empty string.
    if (open == std::string_view::npos || close == std::string_view::npos || open > close)
        return {};
    return Trim(Text.substr(open + 1, close - open - 1));
}

std::string StripAngleBrackets(std::string_view Text) {
    if (!Text.empty() && Text[0] == '<') Text.remove_prefix(1);
    // Cuts at the first '>', but only when the text also ends with one: "<a>b>" gives "a", "<a>b"
    // gives "a>b".
    if (!Text.empty() && Text.back() == '>') Text = Text.substr(0, Text.find('>'));
    return std::string(Text);
}

// ---- Line tests ----------------------------------------------------------------------------

bool IsBlankLine(std::string_view Line) {
    // An empty line counts as blank, since all_of is true for an empty range.
    return std::all_of(Line.begin(), Line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool IsRuleLine(std::string_view Line) {
    // Empty and all-space lines pass as well. The cast is needed because a signed char holding
    // 0x96 is negative and would never equal it.
    return std::all_of(Line.begin(), Line.end(), [](char c) {
        return c == ' ' || c == '-' || c == '+' || static_cast<unsigned char>(c) == 0x96;
    });
}

bool IsTotalLine(std::string_view Line) {
    // Calling back() needs a non-empty line, which TextStartsWith has ensured by then. A final ':'
    // is left for IsSubDirHeader.
    return TextStartsWith(Line, "TOTAL") && Line.back() != ':';
}

bool IsSubDirHeader(std::string_view Line) {
    // A line that IsUnixModeText accepts is no header even when it ends with ':'.
    return !Line.empty() && Line.back() == ':' && !IsUnixModeText(Line, false);
}

bool IsLsErrorLine(std::string_view Line) {
    return Line.starts_with("/bin/ls:");
}

} // namespace quillon
