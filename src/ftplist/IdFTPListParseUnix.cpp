// Unix-style listings (ls -l and its imitations) and the Unitree variant.
#include "ftplist/IdFTPListParseUnix.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Convert.h"

#include <array>
#include <cmath>
#include <forward_list>

namespace quillon {

namespace {

// Space-separated fields as views, at most N of them (the rest of the line is not needed).
template <std::size_t N> struct Fields {
    std::array<std::string_view, N> f{};
    // The number of fields, counted up to N + 1: enough to tell "more than N", without reading
    // the rest of the line (the name).
    std::size_t count = 0;
    explicit Fields(std::string_view line) {
        std::size_t i = 0;
        while (i < line.size() && count <= N) {
            while (i < line.size() && IsTrimChar(line[i]))
                ++i;
            if (i >= line.size()) break;
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ')
                ++j;
            std::string_view piece = TrimRightView(line.substr(i, j - i));
            if (!piece.empty()) {
                if (count < N) f[count] = piece;
                ++count;
            }
            i = j;
        }
    }
    // 1-based, empty past the end.
    std::string_view operator[](std::size_t n) const {
        return n >= 1 && n <= count && n <= N ? f[n - 1] : std::string_view();
    }
};

bool isInt(std::string_view s) {
    return TryStrToInt64(s).has_value();
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsDigitChar(c)) return false;
    return true;
}

// ---- Mode column ---------------------------------------------------------------------------

bool isPermLetter(char c) {
    switch (UpCase(c)) {
    case 'R':
    case 'W':
    case 'X':
    case 'S':
    case 'T':
    case 'L': // mandatory locking
    case '-':
        return true;
    default:
        return false;
    }
}

// Plan 9: the kind ('d', 'a' append only, 'l' exclusive use, '-'), 'l' or '-', then nine
// permission letters; ACL and context markers never stand eleventh in a permission letter.
bool isPlan9Mode(std::string_view t) {
    if (t.size() != 11 || std::string_view("-dal").find(t[0]) == std::string_view::npos ||
        (t[1] != '-' && t[1] != 'l'))
        return false;
    for (std::size_t i = 2; i < 11; ++i)
        if (std::string_view("rwx-").find(t[i]) == std::string_view::npos) return false;
    return true;
}

// The mode at the start of Text (a line or a column): the common letters, Plan 9's 'a' (append
// only), 'l'/'L' for mandatory locking, and a last triplet some servers leave blank.
bool isModeText(std::string_view t) {
    if (IsUnixModeText(t, false)) return true;
    if (t.size() < 7 || std::string_view("-dlbcpsaDLBCPSA").find(t[0]) == std::string_view::npos)
        return false;
    std::size_t n = 1;
    while (n < t.size() && n < 10 && isPermLetter(t[n]))
        ++n;
    if (n == 10) return true;
    // Some servers drop the last letter: a mode of nine characters.
    if (n == 9 && (t.size() == 9 || t[9] == ' ')) return true;
    return n == 7 && (t.size() == 7 || t.substr(7, 3) == "   ");
}

// "100644": a mode as an octal number, file type bits included; its letters, or empty.
std::string octalModeText(std::string_view Text) {
    if (Text.size() < 5 || Text.size() > 7) return {};
    std::uint32_t bits = 0;
    for (char c : Text) {
        if (c < '0' || c > '7') return {};
        bits = bits << 3 | std::uint32_t(c - '0');
    }
    char kind = 0;
    switch (bits & 0170000) {
    case 0100000:
        kind = '-';
        break;
    case 0040000:
        kind = 'd';
        break;
    case 0120000:
        kind = 'l';
        break;
    case 0020000:
        kind = 'c';
        break;
    case 0060000:
        kind = 'b';
        break;
    case 0010000:
        kind = 'p';
        break;
    case 0140000:
        kind = 's';
        break;
    default:
        return {};
    }
    return kind + ModeBitsToText(bits & 07777);
}

// A listing for machines: "100644 1 1000 1000 1234 1046509200 name" (or the mode as letters),
// numeric ids and the time in seconds since 1970. Out receives the line in the common layout,
// the time as the local date and time, for the column parser to read.
bool rewriteNumericLine(std::string_view Line, std::string& Out) {
    Fields<6> f(Line);
    if (f.count < 7) return false;
    std::string mode = octalModeText(f[1]);
    if (mode.empty() && !(f[1].size() == 10 && IsUnixModeText(f[1], false))) return false;
    for (std::size_t i = 2; i <= 5; ++i)
        if (!isDigits(f[i]) || f[i].size() > 20) return false;
    if (!isDigits(f[6]) || f[6].size() < 9 || f[6].size() > 11) return false;
    if (mode.empty()) mode = std::string(f[1]);
    const std::size_t nameAt = std::size_t(f[6].data() - Line.data()) + f[6].size() + 1;
    const std::string stamp = FormatIsoDateTime(UnixSecondsToLocal(f[6]));
    Out = mode;
    for (std::size_t i = 2; i <= 5; ++i)
        Out.append(" ").append(f[i]);
    Out.append(" ").append(stamp.substr(0, 10)).append(" ").append(stamp.substr(11, 8));
    Out.append(" ").append(Line.substr(std::min(nameAt, Line.size())));
    return true;
}

bool isNumericListingLine(std::string_view Line) {
    Fields<1> f(Line);
    return !octalModeText(f[1]).empty() && [&] {
        std::string out;
        return rewriteNumericLine(Line, out);
    }();
}

// Where a line shows its mode: first, or after an inode number and a block count.
bool hasModeColumn(std::string_view line) {
    if (isModeText(line)) return true;
    if (isNumericListingLine(line)) return true;
    Fields<3> f(line);
    if (isModeText(f[1])) return true;
    if (!isInt(f[1])) return false;
    return isModeText(f[2]) || (isInt(f[2]) && isModeText(f[3]));
}

// "ls: cannot open directory ...", from any ls.
bool isLsMessage(std::string_view line) {
    std::string_view rest = line;
    const std::string_view word = CutField(rest, " ");
    return word.ends_with("ls:");
}

// ---- Dates ---------------------------------------------------------------------------------

// Month abbreviations and short names as ls prints them in other languages, lower case, UTF-8
// (and Latin-1 where the letters differ), with any trailing '.' removed.
struct MonthName {
    std::string_view text;
    int month;
};
constexpr MonthName monthNames[] = {
    // English beyond the three letters
    {"sept", 9},
    {"june", 6},
    {"july", 7},
    // German
    {"m\xc3\xa4r", 3},
    {"m\xe4r", 3},
    {"m\xc3\xa4rz", 3},
    {"m\xe4rz", 3},
    {"mrz", 3},
    {"mai", 5},
    {"okt", 10},
    {"dez", 12},
    // French
    {"janv", 1},
    {"f\xc3\xa9vr", 2},
    {"f\xe9vr", 2},
    {"fevr", 2},
    {"f\xc3\xa9v", 2},
    {"f\xe9v", 2},
    {"fev", 2},
    {"mars", 3},
    {"avr", 4},
    {"avril", 4},
    {"juin", 6},
    {"juil", 7},
    {"ao\xc3\xbbt", 8},
    {"ao\xfbt", 8},
    {"aout", 8},
    {"d\xc3\xa9\x63", 12},
    {"d\xe9\x63", 12},
    // Spanish
    {"ene", 1},
    {"abr", 4},
    {"ago", 8},
    {"dic", 12},
    // Italian
    {"gen", 1},
    {"mag", 5},
    {"giu", 6},
    {"lug", 7},
    {"set", 9},
    {"ott", 10},
    // Dutch
    {"mrt", 3},
    {"mei", 5},
    // German long names
    {"juni", 6},
    {"juli", 7},
    // Swedish, Polish
    {"maj", 5},
    // Hungarian (UTF-8 and Latin-2)
    {"febr", 2},
    {"m\xc3\xa1rc", 3},
    {"m\xe1rc", 3},
    {"\xc3\xa1pr", 4},
    {"\xe1pr", 4},
    {"m\xc3\xa1j", 5},
    {"m\xe1j", 5},
    {"j\xc3\xban", 6},
    {"j\xfan", 6},
    {"j\xc3\xbal", 7},
    {"j\xfal", 7},
    {"szept", 9},
    // Polish
    {"sty", 1},
    {"lut", 2},
    {"kwi", 4},
    {"cze", 6},
    {"lip", 7},
    {"sie", 8},
    {"wrz", 9},
    {"pa\xc5\xba", 10},
    {"lis", 11},
    {"gru", 12},
    // Czech
    {"led", 1},
    {"\xc3\xbano", 2},
    {"b\xc5\x99\x65", 3},
    {"dub", 4},
    {"kv\xc4\x9b", 5},
    {"\xc4\x8dvn", 6},
    {"\xc4\x8dvc", 7},
    {"srp", 8},
    {"z\xc3\xa1\xc5\x99", 9},
    {"\xc5\x99\xc3\xadj", 10},
    {"pro", 12},
    // Finnish
    {"tammi", 1},
    {"helmi", 2},
    {"maalis", 3},
    {"huhti", 4},
    {"touko", 5},
    {"kes\xc3\xa4", 6},
    {"hein\xc3\xa4", 7},
    {"elo", 8},
    {"syys", 9},
    {"loka", 10},
    {"marras", 11},
    {"joulu", 12},
    // Danish and Norwegian
    {"des", 12},
    // Portuguese
    {"out", 10},
    // Russian, nominative and genitive
    {"\xd1\x8f\xd0\xbd\xd0\xb2", 1},                 // янв
    {"\xd1\x84\xd0\xb5\xd0\xb2", 2},                 // фев
    {"\xd1\x84\xd0\xb5\xd0\xb2\xd1\x80", 2},         // февр
    {"\xd0\xbc\xd0\xb0\xd1\x80", 3},                 // мар
    {"\xd0\xbc\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0", 3}, // марта
    {"\xd0\xb0\xd0\xbf\xd1\x80", 4},                 // апр
    {"\xd0\xbc\xd0\xb0\xd0\xb9", 5},                 // май
    {"\xd0\xbc\xd0\xb0\xd1\x8f", 5},                 // мая
    {"\xd0\xb8\xd1\x8e\xd0\xbd", 6},                 // июн
    {"\xd0\xb8\xd1\x8e\xd0\xbd\xd1\x8f", 6},         // июня
    {"\xd0\xb8\xd1\x8e\xd0\xbb", 7},                 // июл
    {"\xd0\xb8\xd1\x8e\xd0\xbb\xd1\x8f", 7},         // июля
    {"\xd0\xb0\xd0\xb2\xd0\xb3", 8},                 // авг
    {"\xd1\x81\xd0\xb5\xd0\xbd", 9},                 // сен
    {"\xd1\x81\xd0\xb5\xd0\xbd\xd1\x82", 9},         // сент
    {"\xd0\xbe\xd0\xba\xd1\x82", 10},                // окт
    {"\xd0\xbd\xd0\xbe\xd1\x8f", 11},                // ноя
    {"\xd0\xbd\xd0\xbe\xd1\x8f\xd0\xb1", 11},        // нояб
    {"\xd0\xb4\xd0\xb5\xd0\xba", 12},                // дек
};

// The month a date column names, in English or another language; 0 for none.
int monthOf(std::string_view Text) {
    if (const int m = MonthNumber(Text)) return m;
    // "Jan.", "szept.", "Juli,"
    if (!Text.empty() && Text.back() == ',') Text.remove_suffix(1);
    if (!Text.empty() && Text.back() == '.') Text.remove_suffix(1);
    // Every column of every line may be asked: numbers and long words leave at once.
    if (Text.size() < 3 || Text.size() > 12 || IsDigitChar(Text[0])) return 0;
    std::array<char, 12> buf{};
    for (std::size_t i = 0; i < Text.size(); ++i) {
        char c = Text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        buf[i] = c;
    }
    // Cyrillic capitals А..П (D0 90..9F) and Р..Я (D0 A0..AF) to their small letters.
    for (std::size_t i = 0; i + 1 < Text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(buf[i]);
        const auto next = static_cast<unsigned char>(buf[i + 1]);
        if (lead != 0xD0 || next < 0x90 || next > 0xAF) continue;
        if (next < 0xA0) {
            buf[i + 1] = char(next + 0x20);
        } else {
            buf[i] = char(0xD1);
            buf[i + 1] = char(next - 0x20);
        }
        ++i;
    }
    const std::string_view key(buf.data(), Text.size());
    if (key.size() == 3 && MonthNumber(key)) return MonthNumber(key);
    for (const auto& name : monthNames)
        if (name.text == key) return name.month;
    return 0;
}

// A day column: 1 to 31, perhaps followed by '.' ("5. Jan").
int dayOf(std::string_view Text) {
    if (!Text.empty() && Text.back() == '.') Text.remove_suffix(1);
    if (!isDigits(Text)) return 0;
    const int day = IntegerOf(Text, 0);
    return day >= 1 && day <= 31 ? day : 0;
}

bool isYearOrTime(std::string_view Text) {
    return Text.find(':') != std::string_view::npos || (Text.size() == 4 && isDigits(Text));
}

// East Asian dates mark their numbers with year, month and day signs (Chinese and Japanese
// 年月日, Korean 년월일): "2003年3月2日", "3月", "2日". Out receives the numbers separated by
// spaces, so the date reads like a numeric one; DayEnds is set when the token holds the day.
bool unmarkEastAsianDate(std::string_view Token, std::string& Out, bool& DayEnds,
                         bool* YearEnds = nullptr) {
    // UTF-8 first, then the legacy code pages servers still list in: Shift_JIS, EUC-JP, GB2312,
    // EUC-KR (Korean and Hanja signs) and Big5.
    static constexpr std::string_view yearSigns[] = {"\xe5\xb9\xb4", "\xeb\x85\x84", "\x94\x4e",
                                                     "\xc7\xaf",     "\xc4\xea",     "\xb3\xe2",
                                                     "\xd2\xb4",     "\xa6\x7e"};
    static constexpr std::string_view monthSigns[] = {"\xe6\x9c\x88", "\xec\x9b\x94", "\x8c\x8e",
                                                      "\xb7\xee",     "\xd4\xc2",     "\xbf\xf9",
                                                      "\xea\xc5",     "\xa4\xeb"};
    static constexpr std::string_view daySigns[] = {"\xe6\x97\xa5", "\xec\x9d\xbc", "\x93\xfa",
                                                    "\xc6\xfc",     "\xc8\xd5",     "\xc0\xcf",
                                                    "\xec\xed",     "\xa4\xe9"};
    if (Token.empty() || !IsDigitChar(Token[0])) return false;
    bool wide = false;
    for (char c : Token)
        wide = wide || static_cast<unsigned char>(c) >= 0x80;
    if (!wide) return false; // the signs are the only bytes beyond ASCII it may hold
    std::string out;
    bool marked = false, dayEnds = false, yearEnds = false;
    std::size_t i = 0;
    while (i < Token.size()) {
        if (IsDigitChar(Token[i])) {
            out += Token[i++];
            continue;
        }
        const std::string_view rest = Token.substr(i);
        bool matched = false;
        for (const auto* signs : {&yearSigns, &monthSigns, &daySigns}) {
            for (auto sign : *signs) {
                if (!rest.starts_with(sign)) continue;
                out += ' ';
                i += sign.size();
                matched = true;
                dayEnds = signs == &daySigns;
                yearEnds = signs == &yearSigns;
                break;
            }
            if (matched) break;
        }
        if (!matched) return false;
        marked = true;
    }
    if (!marked) return false;
    Out = Trim(out);
    DayEnds = dayEnds && i == Token.size();
    if (YearEnds) *YearEnds = yearEnds && i == Token.size();
    return true;
}

// Whether Text begins with a date in a form that tells itself from a size column: a month name
// and day, a day and month name, an East Asian or an ISO date.
bool startsWithDate(std::string_view Text) {
    std::string_view rest = TrimLeftView(Text);
    // The common case, a size column of three digits or more, answers at once.
    if (const std::string_view first = CutField(rest, " "); first.size() > 2 && isDigits(first))
        return false;
    Fields<3> f(Text);
    std::string unmarked;
    bool dayEnds = false;
    if (unmarkEastAsianDate(f[1], unmarked, dayEnds) || IsNumericDate(f[1])) return true;
    if (monthOf(f[1]) && dayOf(f[2]) && isYearOrTime(f[3])) return true;
    return dayOf(f[1]) && monthOf(f[2]) && isYearOrTime(f[3]);
}

std::size_t leadingDigits(std::string_view Text) {
    std::size_t n = 0;
    while (n < Text.size() && IsDigitChar(Text[n]))
        ++n;
    return n;
}

bool hasHighByte(std::string_view Text) {
    for (char c : Text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The pieces of a numeric date written as one column: "2001-01-05", "01/05/01", "2001.01.05".
// A dash or slash marks a date column also with a month name in it ("05-Jan-2001").
bool isNumericDateToken(std::string_view Token) {
    if (Token.find_first_of("-/") != std::string_view::npos) return true;
    // Dots only between three numbers, so "5." (a day) and names stay as they are.
    std::size_t pieces = 0;
    std::string_view rest = Token;
    while (!rest.empty()) {
        const std::string_view piece = CutField(rest, ".");
        if (!isDigits(piece) || piece.size() > 4) return false;
        ++pieces;
    }
    return pieces == 3 && !Token.ends_with('.');
}

std::string_view firstDatePiece(std::string_view Token) {
    return Token.substr(0, Token.find_first_of("-/."));
}

std::string_view lastDatePiece(std::string_view Token) {
    const auto at = Token.find_last_of("-/.");
    return at == std::string_view::npos ? Token : Token.substr(at + 1);
}

// Whether the columns after the size begin with a date at all: a line may list none, and then
// the name follows the size.
bool startsWithDateColumns(std::string_view Text) {
    Fields<2> f(Text);
    const std::string_view first = f[1];
    if (first.empty()) return false;
    if (monthOf(first)) return true;
    if (isNumericDateToken(first)) {
        const std::string_view sep = first.find('/') != std::string_view::npos   ? "/"
                                     : first.find('-') != std::string_view::npos ? "-"
                                                                                 : ".";
        std::string_view rest = first;
        std::size_t numbers = 0, months = 0, pieces = 0;
        while (!rest.empty()) {
            const std::string_view piece = CutField(rest, sep);
            ++pieces;
            if (isDigits(piece))
                ++numbers;
            else if (monthOf(piece))
                ++months;
        }
        return pieces >= 2 && numbers + months == pieces && months <= 1;
    }
    if (!isDigits(first) || first.size() > 4) return dayOf(first) && monthOf(f[2]);
    return isDigits(f[2]) || monthOf(f[2]) || dayOf(f[2]);
}

// "+0100": the zone that long ISO times carry.
bool isZoneOffset(std::string_view Text) {
    return Text.size() == 5 && (Text[0] == '+' || Text[0] == '-') && isDigits(Text.substr(1));
}

// ---- Sizes ---------------------------------------------------------------------------------

// "33.5k", "1.2M", "4G", "980B": a size as ls -h shows it, in multiples of 1024.
std::optional<std::int64_t> unitSize(std::string_view Text) {
    std::size_t n = 0;
    while (n < Text.size() && (IsDigitChar(Text[n]) || Text[n] == '.'))
        ++n;
    if (n == 0 || !IsDigitChar(Text[0]) || n == Text.size()) return std::nullopt;
    std::string_view unit = Text.substr(n);
    if (unit.size() > 1 && (unit.back() == 'B' || unit.back() == 'b')) unit.remove_suffix(1);
    if (unit.size() > 1 && unit.back() == 'i') unit.remove_suffix(1);
    if (unit.size() != 1) return std::nullopt;
    int power = -1;
    switch (UpCase(unit[0])) {
    case 'B':
        power = 0;
        break;
    case 'K':
        power = 1;
        break;
    case 'M':
        power = 2;
        break;
    case 'G':
        power = 3;
        break;
    case 'T':
        power = 4;
        break;
    case 'P':
        power = 5;
        break;
    default:
        return std::nullopt;
    }
    // Read by hand: the C library reads a decimal point by the process's locale.
    std::string_view whole = Text.substr(0, n), fraction;
    if (const auto dot = whole.find('.'); dot != std::string_view::npos) {
        fraction = whole.substr(dot + 1);
        whole = whole.substr(0, dot);
        if (fraction.find('.') != std::string_view::npos) return std::nullopt;
    }
    double value = 0;
    for (char c : whole)
        value = value * 10 + (c - '0');
    double scale = 1;
    for (char c : fraction)
        value += (c - '0') * (scale /= 10);
    value *= std::pow(1024.0, power);
    if (value >= 9.2e18) return std::nullopt;
    return std::int64_t(std::llround(value));
}

// A number too large for a size ("18446744073709551615", an unsigned -1) is still the size
// column, of a size that is not known.
bool isSizeText(std::string_view Text) {
    return IsIntegerText(Text) || isDigits(Text) || unitSize(Text).has_value();
}

std::int64_t sizeOf(std::string_view Text) {
    Text = TrimView(Text);
    if (auto size = TryStrToInt64(Text)) return *size;
    return unitSize(Text).value_or(0);
}

// A size too wide for its column runs into the group name: "ftpadmin125435904". The group is
// the owner's name when the glued text begins with it, else the text up to its last letter.
bool splitGluedSize(std::string_view Owner, std::string_view& Group, std::string_view& Size) {
    if (Group.empty() || !IsDigitChar(Group.back()) || isSizeText(Group)) return false;
    std::size_t at = Group.size();
    if (!Owner.empty() && Group.starts_with(Owner) && isDigits(Group.substr(Owner.size())))
        at = Owner.size();
    else
        while (at > 0 && IsDigitChar(Group[at - 1]))
            --at;
    if (at == 0) return false;
    Size = Group.substr(at);
    Group = Group.substr(0, at);
    return true;
}

bool lacksOwnerColumns(std::string_view line) {
    Fields<10> all(line);
    if (all.count < 3) return false;
    std::size_t first = 1;
    if (isInt(all[first])) ++first;
    if (isInt(all[first])) ++first;
    if (all.count - (first - 1) < 6) return false;
    auto field = [&](std::size_t n) { return all[first + n - 1]; };
    return MonthNumber(field(4)) && isInt(field(5)) &&
           (isInt(field(6)) || field(6).find(':') != std::string_view::npos);
}

// The column cursor over the working copy of a line. Text put in front of the rest is kept for
// the whole line, so every column taken so far stays readable.
struct Cursor {
    std::string_view rest;
    std::forward_list<std::string> owned;

    std::string_view take() { return CutField(rest, " "); }
    std::string_view peek() const {
        std::string_view r = rest;
        return CutField(r, " ");
    }
    void skipBlanks() { rest = TrimLeftView(rest); }
    // Keeps Text for as long as the cursor.
    std::string_view keep(std::string Text) {
        owned.push_front(std::move(Text));
        return owned.front();
    }
    void replaceRest(std::string Text) { rest = keep(std::move(Text)); }
    void putBack(std::string_view text) {
        std::string joined;
        joined.reserve(text.size() + 1 + rest.size());
        joined.append(text).append(" ").append(rest);
        replaceRest(std::move(joined));
    }
    // Rewrites the first Count columns as Text; what follows, spacing and all, stays.
    void replaceColumns(std::size_t Count, std::string_view Text) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < Count; ++i) {
            while (at < rest.size() && IsTrimChar(rest[at]))
                ++at;
            while (at < rest.size() && rest[at] != ' ')
                ++at;
        }
        std::string joined(Text);
        joined.append(rest.substr(at));
        replaceRest(std::move(joined));
    }
};

// Reads a Unix line into its entry one column at a time, in the order the columns come; each
// reader takes its columns from the cursor and leaves what the next ones need.
class UnixColumns {
  public:
    UnixColumns(TIdUnixFTPListItem& Item, bool Unitree) : item(Item), unitree(Unitree) {
        const bool numeric = rewriteNumericLine(item.RawLine, numericLine);
        c.rest = numeric ? std::string_view(numericLine) : std::string_view(item.RawLine);
    }

    void readNumbersBeforeMode();
    void readMode();
    void readLinks();
    void readOwnerAndGroup();
    void readSize();
    void readDate();
    // False when the date is not known in full: the entry's time is then forgotten.
    bool readYearOrTime();
    // False when the line ends before the name.
    bool readNameAndTarget(const std::string& Path);

  private:
    bool readTime(std::string_view Text);
    void unmarkDateColumns();

    TIdUnixFTPListItem& item;
    const bool unitree;
    std::string numericLine;
    Cursor c;

    char kindLetter = '\0';
    bool plan9 = false;
    std::string_view links;
    bool sizeAfterMode = false;
    bool ownerColumns = true;
    std::string_view linkCountText;
    // Pieces of the line where it holds them, so that the entry refers to them there.
    std::string_view owner, group, sizeText;

    bool dayFirst = false, numericDate = false, dated = false;
    int year = 0, month = 0, day = 0;
    bool dateRead = true;
    bool yearRead = false;
    bool dayRead = false;
    bool commaAfterDay = false; // "Oct 08, 2002 09:47"
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool nextDay = false;
    TIdTimePrecision precision = tpDay;
};

int numberOf(std::string_view Text) {
    return isDigits(Text) && Text.size() <= 4 ? IntegerOf(Text, 0) : 0;
}

// Inode and block count may precede the mode.
void UnixColumns::readNumbersBeforeMode() {
    std::string_view firstNumber, secondNumber;
    c.skipBlanks();
    if (!isModeText(c.peek())) {
        firstNumber = c.take();
        c.skipBlanks();
        if (!isModeText(c.peek())) {
            secondNumber = c.take();
            c.skipBlanks();
        }
    }
    item.BlockCount = IntegerOf(secondNumber, 0);
    item.InodeNumber = IntegerOf(firstNumber, 0);
}

void UnixColumns::readMode() {
    const std::string_view mode = c.take();
    c.skipBlanks();
    plan9 = isPlan9Mode(mode);
    kindLetter = mode.empty() ? '\0' : UpCase(mode[0]);
    if (plan9) {
        // Its 'l' marks exclusive use, not a link; there are no links.
        item.SetPermissionText(mode);
        if (kindLetter != 'D') kindLetter = '-';
        item.SetUserPerms(CopyView(mode, 3, 3));
        item.SetGroupPerms(CopyView(mode, 6, 3));
        item.SetOtherPerms(CopyView(mode, 9, 3));
    } else {
        item.SetPermissionText(mode.substr(0, 10));
        item.SetUserPerms(CopyView(mode, 2, 3));
        item.SetGroupPerms(CopyView(mode, 5, 3));
        item.SetOtherPerms(CopyView(mode, 8, 3));
    }
    switch (kindLetter) {
    case 'D':
        item.EntryKind = ekDirectory;
        break;
    case 'L':
        item.EntryKind = ekSymbolicLink;
        break;
    case 'B':
        item.EntryKind = ekBlockDevice;
        break;
    case 'C':
        item.EntryKind = ekCharDevice;
        break;
    case 'P':
        item.EntryKind = ekFifo;
        break;
    case 'S':
        item.EntryKind = ekSocket;
        break;
    default:
        item.EntryKind = ekFile;
        break;
    }
}

// The link count, or what stands in its place; decides whether owner and group follow.
void UnixColumns::readLinks() {
    c.skipBlanks();
    // Plan 9 shows the device type letter and device number where the link count would be.
    bool deviceColumns = false;
    if (plan9 && c.peek().size() == 1 && !IsDigitChar(c.peek()[0])) {
        c.take();
        c.skipBlanks();
        if (isInt(c.peek())) c.take();
        c.skipBlanks();
        deviceColumns = true;
    }
    links = deviceColumns ? std::string_view("0") : c.take();
    c.skipBlanks();
    // No link count at all: the column is the owner ("-rw-r--r-- root other 531 Jan 26 2001").
    if (!deviceColumns && !links.empty() && !IsDigitChar(links[0]) && !SameText(links, "folder") &&
        !isSizeText(c.peek())) {
        c.putBack(links);
        links = {};
    }
    // The old VShell layout: the size straight after the mode, then "Mon DD, YYYY HH:MM".
    sizeAfterMode = isDigits(links) && monthOf(c.peek());
    if (SameText(links, "folder") || sizeAfterMode) {
        ownerColumns = false;
    } else {
        if (links.size() >= 4 && links[0] == '0') {
            // A link count of 0 glued to the owner name.
            linkCountText = "0";
            c.putBack(links.substr(1));
        } else {
            linkCountText = links;
        }
        // Without owner and group a month follows the size; the common line leaves at once.
        std::string_view ahead = c.rest;
        CutField(ahead, " ");
        ahead = TrimLeftView(ahead);
        ownerColumns = !(MonthNumber(CutField(ahead, " ")) && lacksOwnerColumns(item.RawLine));
        c.skipBlanks();
    }
    item.LinkCount = IntegerOf(linkCountText, 0);
}

void UnixColumns::readOwnerAndGroup() {
    if (!ownerColumns) return;
    owner = c.take();
    c.skipBlanks();
    group = c.take();
    c.skipBlanks();
}

// The size, possibly after shifted or multi-word owner and group columns.
void UnixColumns::readSize() {
    const auto startsWithLetter = [](std::string_view s) {
        return !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    };
    const bool letterNext = startsWithLetter(c.rest);
    const bool dateNext = !unitree && !letterNext && startsWithDate(c.rest);
    if (sizeAfterMode) {
        sizeText = links;
    } else if ((letterNext || dateNext) && !unitree) {
        // A size too wide for its column may have run into the group name.
        const bool glued = !group.empty() && IsDigitChar(group.back()) &&
                           (dateNext || startsWithDate(c.rest)) &&
                           splitGluedSize(owner, group, sizeText);
        if (!glued) {
            sizeText = group;
            group = owner;
            owner = {};
            if (!isSizeText(sizeText)) {
                owner = group;
                std::string words(sizeText);
                sizeText = {};
                while (!c.rest.empty()) {
                    c.skipBlanks();
                    std::string_view col = c.take();
                    if (isSizeText(col)) {
                        sizeText = col;
                        break;
                    }
                    words.append(" ").append(col);
                }
                group = c.keep(std::move(words));
                c.skipBlanks();
            }
        }
    } else {
        std::string_view col = c.take();
        if (const auto comma = col.find(','); comma != std::string_view::npos) {
            // "5, 0" or "5,0": major and minor device number.
            if (comma + 1 == col.size()) {
                c.skipBlanks();
                c.take();
            }
            c.skipBlanks();
        } else if (const std::size_t digits = leadingDigits(col);
                   digits > 0 && digits < col.size() && monthOf(col.substr(digits))) {
            // A size that runs into the month: "4096Jul 28 02:41".
            sizeText = col.substr(0, digits);
            c.putBack(col.substr(digits));
        } else {
            sizeText = col;
        }
        c.skipBlanks();
        if (sizeText == "AR" || sizeText == "DK") {
            if (auto* u = dynamic_cast<TIdUnitreeFTPListItem*>(&item)) {
                u->Migrated = sizeText == "AR";
                u->FileFamily = std::string(c.take());
            }
            c.skipBlanks();
            sizeText = c.take();
            c.skipBlanks();
        }
    }
    item.SetOwnerName(owner);
    item.SetGroupName(group);
    item.ByteSize = sizeOf(sizeText);
    if (isDigits(sizeText) && !TryStrToInt64(sizeText)) item.HasSize = false;
}

// Dates in forms other than "Jan  5" are rewritten into numbers the date reader takes.
void UnixColumns::unmarkDateColumns() {
    // East Asian dates: their signed numbers read as a numeric date. A year after the day
    // ("3月 2日 2003年") comes along.
    const std::string_view firstDate = c.peek();
    if (!firstDate.empty() && IsDigitChar(firstDate[0]) && hasHighByte(firstDate)) {
        std::string unmarked;
        std::size_t columns = 0;
        Fields<4> f(c.rest);
        bool dayDone = false;
        for (std::size_t i = 1; i <= 4; ++i) {
            std::string piece;
            bool dayEnds = false, yearEnds = false;
            if (!unmarkEastAsianDate(f[i], piece, dayEnds, &yearEnds)) break;
            if (dayDone && !yearEnds) break;
            if (!unmarked.empty()) unmarked += ' ';
            unmarked += piece;
            ++columns;
            if (dayDone) break;
            dayDone = dayEnds;
        }
        if (columns) c.replaceColumns(columns, unmarked);
    }
    // Numeric dates: "2001-01-05", "01/05/01", "05-01-2001", "2001.01.05". Which of two small
    // numbers is the day: dashes and dots put it first when the year comes last (the European
    // order), slashes put the month first.
    dated = startsWithDateColumns(c.rest);
    if (std::string_view r = c.rest, token = CutField(r, " "); dated && isNumericDateToken(token)) {
        std::string dateBuf;
        dateBuf.reserve(c.rest.size());
        for (char ch : token)
            dateBuf += (ch == '-' || ch == '/' || ch == '.') ? ' ' : ch;
        numericDate = true;
        dayFirst = token.find('/') == std::string_view::npos && firstDatePiece(token).size() <= 2 &&
                   lastDatePiece(token).size() == 4;
        if (!r.empty() || c.rest.size() > token.size()) dateBuf.append(" ").append(r);
        c.replaceRest(std::move(dateBuf));
    }
}

// Month and day, in whichever order the line gives them. A part that was not read leaves the
// whole date unknown: nothing is taken from the clock, except the year of a date listed with a
// time and no year, as ls means it.
void UnixColumns::readDate() {
    unmarkDateColumns();
    if (!dated) {
        dateRead = false;
        // Two columns that are no date before a time or year still hold the date's place;
        // otherwise the line lists no date and the name follows the size.
        if (Fields<4> f(c.rest); f.count >= 4 && isYearOrTime(f[3])) {
            for (int i = 0; i < 3; ++i) {
                c.skipBlanks();
                c.take();
            }
        }
    } else if (std::string_view col = c.take(); const int named = monthOf(col)) {
        month = named;
    } else {
        if (col.size() > 3) {
            year = col.size() == 4 ? numberOf(col) : 0;
            yearRead = year != 0;
            dateRead = yearRead;
            col = c.take();
        }
        c.skipBlanks();
        if (isDigits(col) || dayOf(col)) {
            if (const int named = monthOf(c.peek()); named && dayOf(col)) {
                day = dayOf(col); // day first: "15 Apr", "5. Jan"
                month = named;
                c.take();
                dayRead = true;
            } else if (dayFirst && !yearRead) {
                day = numberOf(col);
                c.skipBlanks();
                month = numberOf(c.take());
                dayRead = true;
            } else {
                month = numberOf(col);
                if (month > 12) {
                    day = month;
                    c.skipBlanks();
                    std::string_view m = c.take();
                    month = isDigits(m) ? numberOf(m) : monthOf(m);
                    dayRead = true;
                }
            }
        } else {
            month = monthOf(col);
        }
    }
    if (dateRead && !dayRead) {
        // Servers pad a one-digit day ("Jan  5"); the blanks are not a column of their own.
        c.skipBlanks();
        std::string_view dayText = c.take();
        if (dayText.ends_with(',')) {
            dayText.remove_suffix(1);
            commaAfterDay = true;
        }
        day = dayOf(dayText);
    }
}

// "12:30", "12:30:05", "12:30:05.123456789"; false for a column that is no time.
bool UnixColumns::readTime(std::string_view Text) {
    std::string_view timeRest = Text;
    const std::string_view h = CutField(timeRest, ":");
    const std::string_view m = CutField(timeRest, ":");
    std::string_view secondText = CutField(timeRest, ":");
    if (!isDigits(h) || h.size() > 2 || !isDigits(m) || m.size() != 2) return false;
    hour = IntegerOf(h, 0);
    minute = IntegerOf(m, 0);
    precision = tpMinute;
    if (const auto dot = secondText.find('.'); dot != std::string_view::npos) {
        // "05.123456789": the fraction gives the milliseconds.
        const std::string_view fraction = secondText.substr(dot + 1, 3);
        if (isDigits(fraction))
            msec = IntegerOf(fraction, 0) * (fraction.size() == 1   ? 100
                                             : fraction.size() == 2 ? 10
                                                                    : 1);
        secondText = secondText.substr(0, dot);
    }
    if (!secondText.empty()) {
        second = IntegerOf(secondText, 0);
        precision = tpSecond;
    }
    // "24:00" is the end of the day: midnight of the next.
    if (hour == 24 && minute == 0 && second == 0 && msec == 0) {
        hour = 0;
        nextDay = true;
    }
    return true;
}

// Year or time of day; servers pad a year to the width of a time ("Jan 05  2001"). After a
// date that carried its year, a column without ':' begins the name.
bool UnixColumns::readYearOrTime() {
    c.skipBlanks();
    if (dateRead && (!yearRead || c.peek().find(':') != std::string_view::npos)) {
        std::string_view yt = c.take();
        if (yt.find(':') == std::string_view::npos) {
            // A year of one to three digits is no year a server means, but for the two digits
            // that a numeric date ("01/05/01") writes, in the usual 1970-2069 window.
            year = yt.size() == 4 ? numberOf(yt) : 0;
            if (numericDate && yt.size() == 2 && isDigits(yt)) {
                const int twoDigits = IntegerOf(yt, 0);
                year = twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits;
            }
            yearRead = year != 0;
            if (!yearRead) dateRead = false;
            std::string_view ahead = TrimLeftView(c.rest);
            if (yearRead && (commaAfterDay || numericDate) &&
                IsTimeOfDay(CutField(ahead, " "), ":")) {
                c.skipBlanks();
                readTime(c.take());
            }
        } else {
            if (!readTime(yt)) dateRead = false;
            if (!yearRead) year = InferYear(day, month);
            if (yt.find(':') != yt.rfind(':')) {
                if (isZoneOffset(c.peek()))
                    c.take(); // the server's clock is what it lists
                else if (const std::string_view y = c.peek(); y.size() == 4 && isDigits(y))
                    year = IntegerOf(c.take(), year);
            }
        }
    }
    dateRead = dateRead && year >= 1 && month >= 1 && month <= 12 && day >= 1;
    if (!dateRead) return false;
    item.ModifiedTime = ListEncodeDate(year, month, day) + (nextDay ? 1 : 0) +
                        ListEncodeTime(hour, minute, second, msec);
    item.ModifiedPrecision = precision;
    return true;
}

// The rest of the line: the name, and for a link " -> " and its target.
bool UnixColumns::readNameAndTarget(const std::string& Path) {
    std::string_view name = c.rest;
    if (item.EntryKind == ekSymbolicLink) {
        auto arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) {
            std::string_view target = name.substr(arrow + 4);
            name = name.substr(0, arrow);
            if (!target.empty() && target.back() == '/') {
                target.remove_suffix(1);
                item.EntryKind = ekSymbolicLinkDir;
            }
            item.SetLinkTarget(target);
        } else {
            item.SetLinkTarget({});
        }
    }

    // An ls -F type marker; a name of the marker alone is the name, to be refused or taken as
    // it is, never dropped unseen.
    if (name.size() > 1 && (name.back() == '/' || name.back() == '*')) name.remove_suffix(1);
    if (name.empty()) return false; // the line ended before the name: nothing to list
    if (Path.empty()) {
        item.SetEntryName(name);
        return true;
    }
    item.SetLocalName(name);
    std::string full = Path + "/" + std::string(name);
    if (full.starts_with("./")) {
        full.erase(0, 1);
        if (full.starts_with('/')) full.erase(0, 1);
    }
    item.SetEntryName(full);
    return true;
}
} // namespace

TIdFTPListItem& TIdFTPLPUnix::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdUnixFTPListItem>();
}

TIdFTPListItem& TIdFTPLPUnitree::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdUnitreeFTPListItem>();
}

bool TIdFTPLPUnix::LooksLikeUnixLine(const std::string& Text) const {
    // Some servers indent every line by a blank or two.
    const std::string_view Line = TrimLeftView(Text);
    if (isNumericListingLine(Line)) return true;
    if (!isModeText(Line)) {
        Fields<3> f(Line);
        if (f.count <= 3 || !isInt(f[1])) return false;
        return isModeText(f[2]) || (isInt(f[2]) && isModeText(f[3]));
    }
    const char kind = UpCase(Line[0]);
    if (kind == 'C' || kind == 'B') return true;
    Fields<10> f(Line);
    if (f.count > 9) {
        if (SameText(f[10], "AM") || SameText(f[10], "PM")) return false;
        // A month in field 7 means a column too many, unless the date reads day first or the
        // extra column is a word of a group name with a blank ("Domain Users").
        if (f[9].find(':') == std::string_view::npos && MonthNumber(f[7].substr(0, 3)) &&
            !(dayOf(f[6]) && isYearOrTime(f[8])) && isInt(f[5]))
            return false;
    }
    return true;
}

bool TIdFTPLPUnix::IsUnitreeLine(const std::string& Line) const {
    Fields<5> f(Line);
    if (f.count >= 5 && (f[5] == "AR" || f[5] == "DK")) return true;
    return IsUnitreeHeader(Line);
}

bool TIdFTPLPUnix::IsUnitreeHeader(const std::string& Line) const {
    return Line.starts_with('/') && Line.ends_with(").") && Line.find('(') != std::string::npos;
}

bool TIdFTPLPUnix::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    const bool unitree = FormatId() == "Unitree";
    for (const auto& line : Listing) {
        if (line.empty()) continue;
        if (LooksLikeUnixLine(line)) return IsUnitreeLine(line) == unitree;
        if (IsTotalLine(line) || IsSubDirHeader(line)) continue;
        return false;
    }
    return false;
}

bool TIdFTPLPUnix::ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                              TIdFTPListBlockState& State) const {
    std::string& path = State.Path;
    for (const auto& line : Block) {
        if (line.empty()) {
            State.EntryOpen = false;
            continue;
        }
        const bool header = line.back() == ':' && IsSubDirHeader(line) && !LooksLikeUnixLine(line);
        if (!header && hasModeColumn(line)) {
            State.EntryOpen = ParseLine(line, Dir, path);
            continue;
        }
        if (header || IsBlankLine(line) || IsTotalLine(line) || IsLsErrorLine(line) ||
            IsUnitreeHeader(line) || isLsMessage(line)) {
            if (header) path = line.substr(0, line.size() - 1);
            State.EntryOpen = false;
        } else {
            TakeOddLine(line, Dir, State, path); // the rest of a name, or not understood
        }
    }
    return true;
}

bool TIdFTPLPUnix::ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const {
    UnixColumns line(static_cast<TIdUnixFTPListItem&>(Item), FormatId() == "Unitree");
    line.readNumbersBeforeMode();
    line.readMode();
    line.readLinks();
    line.readOwnerAndGroup();
    line.readSize();
    line.readDate();
    if (!line.readYearOrTime()) ForgetTime(Item);
    return line.readNameAndTarget(Path);
}

void AddUnixListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPUnix>());
    Parsers.push_back(ParserClass<TIdFTPLPUnitree>());
}

} // namespace quillon
