/*
 * Breaks the text of an FTP directory listing into fields and turns those into numbers, dates,
 * times and permission strings. The base is CutField, which takes one piece off the front of a
 * view and moves the view on; the counting, testing and date-parsing helpers are chains of such
 * cuts. Text positions are 1-based, with 0 for not found. Calendar dates and times end in
 * ListEncodeDate and ListEncodeTime, which ask TIdDateFaultTrap before they raise on an impossible
 * value. The state kept here is a per-thread cache of today's date, used to complete short or
 * missing years.
 */
#include "ftplist/IdFTPListUtils.h"

#include "platform/Convert.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cmath>

namespace quillon {

// ---- Basic text ----------------------------------------------------------------------------

int PosText(std::string_view Sub, std::string_view Text, int From) {
    if (From < 1) From = 1;
    // From may stand one past the last character, where an empty Sub is still found; beyond that
    // the answer is 0.
    if (std::size_t(From - 1) > Text.size()) return 0;
    auto p = Text.find(Sub, std::size_t(From - 1));
    return p == std::string_view::npos ? 0 : int(p) + 1;
}

// The result points into Text and lives no longer than it. A Count that runs past the end is cut
// short by substr, so CopyView("abc", 2, 9) is "bc".
std::string_view CopyView(std::string_view Text, int Start, int Count) {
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
    // With no delimiter left, or an empty Delim, the whole rest is the piece and Text becomes
    // empty. Loops of the form "while Text is not empty, cut" rely on this to end. Two delimiters
    // in a row give an empty piece: "a  b" cut at a space yields "a", "", "b".
    if (p == std::string_view::npos) {
        std::string_view all = Text;
        if (Remove) Text = {};
        return all;
    }
    std::string_view head = Text.substr(0, p);
    if (Remove) Text.remove_prefix(p + Delim.size());
    return head;
}

std::string CutField(std::string& Text, std::string_view Delim, bool Remove) {
    const auto p = Delim.empty() ? std::string::npos : Text.find(Delim);
    if (p == std::string::npos) {
        std::string all = Remove ? std::move(Text) : Text;
        // A moved-from string has an unspecified value, so it is cleared to give the caller a text
        // that is surely empty.
        if (Remove) Text.clear();
        return all;
    }
    std::string head = Text.substr(0, p);
    if (Remove) Text.erase(0, p + Delim.size());
    return head;
}

namespace {

// Fields and Columns run in parallel: Columns[i] is the 1-based place in Line where Fields[i]
// starts. Trimming "  ab  c" at spaces gives "ab" at column 3 and "c" at column 7, and the empty
// piece between them is dropped. Line must not view a string held in Fields, which is cleared
// before Line is read.
void splitImpl(std::string_view Line, TStrings& Fields, std::string_view Delim,
               std::vector<int>* Columns, bool trimming) {
    Fields.clear();
    if (Columns) Columns->clear();
    std::size_t offset = 0;
    std::string_view text = Line;
    if (trimming) {
        std::string_view t = TrimLeftView(Line);
        // The spaces trimmed off the front are remembered, since columns count from the start of
        // the untrimmed Line.
        offset = Line.size() - t.size();
        text = TrimRightView(t);
    }
    // An empty delimiter would be found at pos each time and pos would never advance, so the loop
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
            start += piece.size() - t.size();
            piece = TrimRightView(t);
        }
        // Raw splitting keeps empty pieces, so that field numbers stay fixed: "a,,b," gives four
        // fields, the second and the last of them empty.
        if (!trimming || !piece.empty()) {
            Fields.emplace_back(piece);
            if (Columns) Columns->push_back(int(offset + start) + 1);
        }
        if (p == std::string_view::npos) break;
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

// Gives the 0-based index of the first match and -1 for none, unlike the position functions, where
// 0 means not found.
int IndexOfText(std::string_view Text, std::initializer_list<std::string_view> Values,
                bool CaseSensitive) {
    int i = 0;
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
    // A position below 1 is a caller's error and raises, while one past the end of a short line is
    // an ordinary "no".
    if (Pos < 1) throw EIdException("Invalid ACharPos in CharIsInSet.");
    if (std::size_t(Pos) > Text.size()) return false;
    return Set.find(Text[std::size_t(Pos - 1)]) != std::string_view::npos;
}

std::string CharSpan(unsigned char First, unsigned char Last) {
    std::string s;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never pass a
    // Last of 255.
    for (int c = First; c <= Last; ++c)
        s += char(c);
    return s;
}

// Only Text is upper-cased, so Prefix must be given in capitals. An empty Text is refused even for
// an empty Prefix; IsTotalLine needs that before it looks at the last character.
bool TextStartsWith(std::string_view Text, std::string_view Prefix) {
    if (Text.empty() || Text.size() < Prefix.size()) return false;
    for (std::size_t i = 0; i < Prefix.size(); ++i)
        if (UpCase(Text[i]) != Prefix[i]) return false;
    return true;
}

// Searches backwards, ignoring case. Start is the highest position at which a match may begin, and
// -1 sets no limit: for "." in "a.b.c" the answer is 4, but with Start 3 it is 2.
int LastTextPos(std::string_view Sub, std::string_view Text, int Start) {
    if (Sub.empty() || Sub.size() > Text.size()) return 0;
    int last = int(Text.size() - Sub.size()) + 1;
    if (Start != -1) last = std::min(last, Start);
    for (int p = last; p >= 1; --p)
        if (SameText(Text.substr(std::size_t(p - 1), Sub.size()), Sub)) return p;
    return 0;
}

std::string RightChars(std::string_view Text, int Count) {
    // A negative Count, like one that covers the whole text, returns all of it; this also keeps
    // the subtraction below from going under zero.
    if (Count < 0 || std::size_t(Count) >= Text.size()) return std::string(Text);
    return std::string(Text.substr(Text.size() - std::size_t(Count)));
}

std::string StripLeadingSpaces(std::string_view Text, int Max) {
    std::size_t i = 0;
    while (int(i) < Max && i < Text.size() && Text[i] == ' ')
        ++i;
    return std::string(Text.substr(i));
}

// A delimiter at the very end does not count as the start of an empty field: the last field of
// "a/b/" is "b".
std::string LastField(std::string_view Text, std::string_view Delim) {
    std::string_view piece;
    while (!Text.empty())
        piece = CutField(Text, Delim);
    return std::string(piece);
}

int CountChar(char Ch, std::string_view Text) {
    return int(std::count(Text.begin(), Text.end(), Ch));
}

// Counts the delimiters that have text after them, as the number of pieces less one: "a/b/c" gives
// 2, but "a/b/" gives 1. The date and time tests below thereby turn down a text whose last part is
// missing.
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

// Reads the digits at the front and skips commas, so "1,234 KB" gives 1234. ZeroDefault chooses
// the fallback handed on for a text without a usable number: 0 or -1. AfterLeadingNumber stops at
// the same character and returns the remainder, here " KB".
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
    for (std::size_t i = 0; i < Text.size(); ++i)
        if (!IsDigitChar(Text[i]) && Text[i] != ',') return std::string(Text.substr(i));
    return {};
}

std::string Unquote(std::string_view Text) {
    if (Text.empty() || Text[0] != '"') return std::string(Text);
    std::string_view rest = Text.substr(1);
    auto q = rest.find('"');
    // A missing closing quote is tolerated and everything after the opening one is returned; text
    // behind a closing quote is dropped.
    return std::string(q == std::string_view::npos ? rest : rest.substr(0, q));
}

std::string TextInBrackets(std::string_view Text) {
    auto open = Text.find('[');
    auto close = Text.find(']');
    // The first bracket of each kind is taken, so a closing one that comes before the opening one
    // gives an empty result.
    if (open == std::string_view::npos || close == std::string_view::npos || open > close)
        return {};
    return Trim(Text.substr(open + 1, close - open - 1));
}

std::string StripAngleBrackets(std::string_view Text) {
    if (!Text.empty() && Text[0] == '<') Text.remove_prefix(1);
    // The end is cut only if the last character is '>', which also guarantees that find succeeds;
    // the cut is then at the first '>'.
    if (!Text.empty() && Text.back() == '>') Text = Text.substr(0, Text.find('>'));
    return std::string(Text);
}

// ---- Line tests ----------------------------------------------------------------------------

bool IsBlankLine(std::string_view Line) {
    return std::all_of(Line.begin(), Line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool IsRuleLine(std::string_view Line) {
    // The character is compared as unsigned because a plain char may be signed, and a negative
    // value would never equal 0x96. An empty line passes, as it does in IsBlankLine.
    return std::all_of(Line.begin(), Line.end(), [](char c) {
        return c == ' ' || c == '-' || c == '+' || static_cast<unsigned char>(c) == 0x96;
    });
}

bool IsTotalLine(std::string_view Line) {
    return TextStartsWith(Line, "TOTAL") && Line.back() != ':';
}

bool IsSubDirHeader(std::string_view Line) {
    // A file entry whose name ends in a colon would look like a header too, so lines that open
    // with a mode text are excluded.
    return !Line.empty() && Line.back() == ':' && !IsUnixModeText(Line, false);
}

bool IsLsErrorLine(std::string_view Line) {
    return Line.starts_with("/bin/ls:");
}

namespace {

// For sets of a few characters tested on every line (a library search per character costs more).
constexpr bool oneOf(char c, std::string_view Set) {
    for (char s : Set)
        if (s == c) return true;
    return false;
}

} // namespace

// Looks at the first ten characters only, so a whole line may be passed. Strict takes lower case,
// with 'd' or '-' in front, and lets the tenth character be a space. The loose test ignores case
// and has a set for each place: "lrwxrwxrwx" passes there but fails the strict one.
bool IsUnixModeText(std::string_view Text, bool Strict) {
    if (Text.size() < 10) return false;
    if (Strict) {
        if (Text[0] != 'd' && Text[0] != '-') return false;
        for (int i = 1; i <= 8; ++i)
            if (!oneOf(Text[std::size_t(i)], "tsrwx-")) return false;
        return oneOf(Text[9], "tsrwx- ");
    }
    static constexpr std::string_view sets[10] = {"LD-BCPS", "TSRWX-", "TSRWX-A", "TSRWX-",
                                                  "TSRWX-H", "TSRWX-", "TSRWX-Y", "TSRWX-A",
                                                  "TSRWX-",  "TSRWX-"};
    for (std::size_t i = 0; i < 10; ++i)
        if (!oneOf(UpCase(Text[i]), sets[i])) return false;
    return true;
}

// Accepts capitals and dashes in any order and number, but not an empty text, for which all_of
// alone would say true.
bool IsNovellRightsText(std::string_view Text) {
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) {
        return std::string_view("-RWCEAFMS").find(c) != std::string_view::npos;
    });
}

// ---- Dates and times -----------------------------------------------------------------------

int MonthNumber(std::string_view Text) {
    if (Text.size() != 3) return 0;
    // The three letters, upper-cased, as one number: a line asks for a month several times.
    constexpr auto key = [](char a, char b, char c) {
        // The casts to an unsigned byte keep a character above 127 from spreading its sign bit
        // over the other two. "jan" becomes 0x4A414E, the same number as the table's first entry.
        return std::uint32_t(std::uint8_t(a)) << 16 | std::uint32_t(std::uint8_t(b)) << 8 |
               std::uint8_t(c);
    };
    static constexpr std::uint32_t names[12] = {
        key('J', 'A', 'N'), key('F', 'E', 'B'), key('M', 'A', 'R'), key('A', 'P', 'R'),
        key('M', 'A', 'Y'), key('J', 'U', 'N'), key('J', 'U', 'L'), key('A', 'U', 'G'),
        key('S', 'E', 'P'), key('O', 'C', 'T'), key('N', 'O', 'V'), key('D', 'E', 'C')};
    const std::uint32_t k = key(UpCase(Text[0]), UpCase(Text[1]), UpCase(Text[2]));
    for (int i = 0; i < 12; ++i)
        if (names[i] == k) return i + 1;
    return 0;
}

// Splitting a day into its parts is done once per day and thread; later calls compare the day
// number and return the copy. Being thread_local, the cache needs no lock, and it renews itself
// when the date changes at midnight.
DateParts TodayParts() {
    thread_local double lastDay = -1;
    thread_local DateParts today;
    const double day = std::floor(Clock::Now());
    if (day != lastDay) {
        today = DecodeDate(day);
        lastDay = day;
    }
    return today;
}

int CurrentYear() {
    return TodayParts().year;
}

// Years from 1000 up stand as they are. With a current century of 2000, 24 becomes 2024 and 99
// becomes 1999; a count of years since 1900 works as well, as 124 gives 124 + 2000 - 100 = 2024. A
// negative year must be caught before this call.
int ExpandYear(int Year) {
    if (Year >= 1000) return Year;
    const int base = (CurrentYear() / 100) * 100;
    return Year > 50 ? Year + base - 100 : Year + base;
}

int InferYear(int Day, int Month) {
    return InferYear(Day, Month, TodayParts());
}

// A listed day later in the year than today must belong to last year. If today is 10 March 2024,
// then 10 March gives 2024 and 11 March gives 2023.
int InferYear(int Day, int Month, const DateParts& Today) {
    if (Today.month < Month || (Today.month == Month && Today.day < Day)) return Today.year - 1;
    return Today.year;
}

namespace {

bool isIntAt(std::string_view Text, int Start, int Count) {
    // The length is checked first because substr would shorten the piece in silence, and "20"
    // would pass for a four-digit year.
    if (std::size_t(Start - 1 + Count) > Text.size()) return false;
    return IsIntegerText(Text.substr(std::size_t(Start - 1), std::size_t(Count)));
}

bool isDateSep(std::string_view Text, int Pos) {
    return std::size_t(Pos) <= Text.size() &&
           (Text[std::size_t(Pos - 1)] == '/' || Text[std::size_t(Pos - 1)] == '-');
}

} // namespace

// Tests the layout alone, four digits first or two digits first, and no ranges: "2024-13-45"
// passes. Text after the date is allowed, so in "12-31-2023" just the first two digits of the year
// are looked at.
bool IsNumericDate(std::string_view Text) {
    if (isDateSep(Text, 5) && isDateSep(Text, 8) && isIntAt(Text, 1, 4) && isIntAt(Text, 6, 2) &&
        isIntAt(Text, 9, 2))
        return true;
    return isDateSep(Text, 3) && isDateSep(Text, 6) && isIntAt(Text, 1, 2) && isIntAt(Text, 4, 2) &&
           isIntAt(Text, 7, 2);
}

bool IsDayMonthNameYear(std::string_view Text, std::string_view Delim) {
    if (DelimiterCount(Delim, Text) != 2) return false;
    // Text is this function's own copy of the view, so the cuts leave the caller's text whole. The
    // fallback 0 lies outside the range tested next, which turns down a piece that is no number.
    const int day = IntegerOf(CutField(Text, Delim), 0);
    if (day < 1 || day > 31) return false;
    if (MonthNumber(CutField(Text, Delim)) == 0) return false;
    return IsIntegerText(CutField(Text, Delim));
}

bool IsMonthDayYear(std::string_view Text, std::string_view Delim) {
    if (DelimiterCount(Delim, Text) != 2) return false;
    const int month = IntegerOf(CutField(Text, Delim), 0);
    if (month < 1 || month > 12) return false;
    const int day = IntegerOf(CutField(Text, Delim), 0);
    if (day < 1 || day > 31) return false;
    return IsIntegerText(Text);
}

bool IsTimeOfDay(std::string_view Text, std::string_view Delim) {
    if (DelimiterCount(Delim, Text) < 1) return false;
    // Zero is a valid hour and minute, so the fallback here has to be -1.
    const int hour = IntegerOf(CutField(Text, Delim), -1);
    if (hour < 0 || hour > 23) return false;
    const int minute = IntegerOf(CutField(Text, Delim), -1);
    if (minute < 0 || minute > 59) return false;
    std::string_view third = CutField(Text, Delim);
    // Seconds are optional: "14:30" passes as well as "14:30:15".
    if (!third.empty()) {
        const int second = IntegerOf(third, -1);
        if (second < 0 || second > 59) return false;
    }
    return true;
}

// The trap is asked only after the encoding has failed. If it takes the fault, the caller gets
// result back without an exception; otherwise EncodeDate is called again just to raise its error.
// ListEncodeTime works in the same way.
TDateTime ListEncodeDate(int Year, int Month, int Day) {
    TDateTime result = 0;
    if (TryEncodeDate(Year, Month, Day, result) || TIdDateFaultTrap::Take()) return result;
    return EncodeDate(Year, Month, Day); // raises
}

TDateTime ListEncodeTime(int Hour, int Minute, int Second, int MSec) {
    TDateTime result = 0;
    if (TryEncodeTime(Hour, Minute, Second, MSec, result) || TIdDateFaultTrap::Take())
        return result;
    return EncodeTime(Hour, Minute, Second, MSec); // raises
}

namespace {

// A year piece that is missing or no number: -1, so that no year is made up for it.
int listedYear(std::string_view Piece) {
    return IntegerOf(Piece, -1);
}

// A date whose year was not listed is no date (an impossible one, so the entry's time is unknown).
TDateTime encodeListedDate(int Year, int Month, int Day) {
    // Without this test a missing year, -1, would be expanded to a real one, 1999 in the current
    // century. Month 0 cannot be encoded, so the fault goes the usual way through ListEncodeDate.
    if (Year < 0) return ListEncodeDate(0, 0, 0);
    return ListEncodeDate(ExpandYear(Year), Month, Day);
}

} // namespace

// The first character that is no digit serves as delimiter, so "2024-03-05" and "2024/03/05" both
// work. The pieces are cut in separate statements because each cut changes Text, and the order in
// which C++ evaluates function arguments is not fixed.
TDateTime ParseDateYMD(std::string_view Text) {
    const std::string delim = FirstNonDigit(Text);
    const int y = listedYear(CutField(Text, delim));
    const int m = IntegerOf(CutField(Text, delim), 0);
    const int d = IntegerOf(CutField(Text, delim), 0);
    return encodeListedDate(y, m, d);
}

TDateTime ParseDateMDY(std::string_view Text) {
    const std::string delim = FirstNonDigit(Text);
    const int m = IntegerOf(CutField(Text, delim), 0);
    const int d = IntegerOf(CutField(Text, delim), 0);
    const int y = listedYear(CutField(Text, delim));
    return encodeListedDate(y, m, d);
}

TDateTime ParseDateMonthDY(std::string_view Text, std::string_view Delim, bool InferMissingYear) {
    std::string_view monthText = CutField(Text, Delim);
    int m = IntegerOf(monthText, 0);
    // The month may be a number or a three-letter name; one that is neither stays 0 and is refused
    // by the encoding.
    if (m == 0) m = MonthNumber(monthText);
    const int d = IntegerOf(CutField(Text, Delim), 0);
    const std::string_view yearText = CutField(Text, Delim);
    int y = listedYear(yearText);
    // A layout that lists recent dates without a year means the last such day up to today.
    if (InferMissingYear && TrimView(yearText).empty()) y = InferYear(d, m);
    return encodeListedDate(y, m, d);
}

TDateTime ParseDateDMonY(std::string_view Text, std::string_view Delim) {
    const int d = IntegerOf(CutField(Text, Delim), 0);
    const int m = MonthNumber(CutField(Text, Delim));
    const int y = listedYear(CutField(Text, Delim));
    return encodeListedDate(y, m, d);
}

TDateTime ParseDateYMonD(std::string_view Text, std::string_view Delim) {
    const int y = listedYear(CutField(Text, Delim));
    const int m = MonthNumber(CutField(Text, Delim));
    const int d = IntegerOf(CutField(Text, Delim), 0);
    return encodeListedDate(y, m, d);
}

// Text must start with its hour, since the first character that is no digit becomes the delimiter.
// "1:30PM" loses its marker, splits into 1 and 30, and becomes 13:30. Parts that are not listed
// count as 0.
TDateTime ParseTimeOfDay(std::string_view Text) {
    const std::string delim = FirstNonDigit(Text);
    std::string s = UpperCase(Text);
    bool pm = false, am = false;
    auto cutAt = [&s](std::string_view marker) {
        auto p = s.find(marker);
        if (p == std::string::npos) return false;
        // Everything from the marker on is dropped, so the searches that follow see only what
        // stood before it.
        s.erase(p);
        return true;
    };
    if (cutAt("PM")) pm = true;
    if (cutAt("AM")) am = true;
    if (cutAt("P")) pm = true;
    if (cutAt("A")) am = true;
    std::string_view t = TrimView(s);
    int hour = IntegerOf(CutField(t, delim), 0);
    const int minute = IntegerOf(CutField(t, delim), 0);
    const int second = IntegerOf(CutField(t, delim), 0);
    const int msec = IntegerOf(CutField(t, delim), 0);
    // Noon and midnight are the special cases: 12 PM stays 12 and 12 AM becomes 0. An hour already
    // given as 13 or more is left alone.
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    return ListEncodeTime(hour, minute, second, msec);
}

// Reads fixed columns: four digits of year, then two each for month, day, hour, minute and second.
// "20240305143000" is 5 March 2024, 14:30:00. If the time is left off, the copies are empty and it
// counts as midnight; a missing month or day goes to the date fault.
TDateTime MachineTimeToUtc(std::string_view Text) {
    if (Text.empty()) return 0;
    const int year = IntegerOf(CopyView(Text, 1, 4), 0);
    const int month = IntegerOf(CopyView(Text, 5, 2), 0);
    const int day = IntegerOf(CopyView(Text, 7, 2), 0);
    const int hour = IntegerOf(CopyView(Text, 9, 2), 0);
    const int minute = IntegerOf(CopyView(Text, 11, 2), 0);
    const int second = IntegerOf(CopyView(Text, 13, 2), 0);
    int msec = 0;
    auto dot = Text.find('.');
    if (dot != std::string_view::npos) msec = IntegerOf(Text.substr(dot + 1), 0);
    return ListEncodeDate(year, month, day) + ListEncodeTime(hour, minute, second, msec);
}

TDateTime MachineTimeToLocal(std::string_view Text) {
    // An empty text must stay 0; adding the offset would turn it into a different time.
    if (Text.empty()) return 0;
    return MachineTimeToUtc(Text) + LocalGmtOffsetDays();
}

TDateTime UnixSecondsToUtc(std::string_view Text) {
    const auto seconds = TryStrToInt64(Text);
    // The trap is asked only for unreadable text. If it takes the fault, the seconds count as 0
    // and the result is the epoch itself.
    if (!seconds && !TIdDateFaultTrap::Take()) StrToInt64(Text); // raises
    // A TDateTime counts in days, so seconds are divided by 86400: 43200 adds half a day.
    return UnixEpochDate + double(seconds.value_or(0)) / 86400.0;
}

TDateTime UnixSecondsToLocal(std::string_view Text) {
    // The bias is subtracted, whereas MachineTimeToLocal adds its offset; the two values are not
    // interchangeable.
    return UnixSecondsToUtc(Text) - LocalTimeBias();
}

// ---- Permissions ---------------------------------------------------------------------------

std::string ModeBitsToText(std::uint32_t Bits) {
    std::string s(9, '-');
    auto triplet = [&](int at, std::uint32_t r, std::uint32_t w, std::uint32_t special,
                       char specialLetter, std::uint32_t x) {
        if (Bits & r) s[std::size_t(at)] = 'r';
        if (Bits & w) s[std::size_t(at + 1)] = 'w';
        // The special letter takes the place of 'x' and is shown whether or not the execute bit is
        // set.
        if (Bits & special)
            s[std::size_t(at + 2)] = specialLetter;
        else if (Bits & x)
            s[std::size_t(at + 2)] = 'x';
    };
    triplet(0, 0x100, 0x80, 0x800, 's', 0x40);
    triplet(3, 0x20, 0x10, 0x400, 's', 0x8);
    triplet(6, 0x4, 0x2, 0x200, 't', 0x1);
    return s;
}

// N is a decimal number whose digits are read as octal ones: 755 is split into 7, 5 and 5 and
// gives 0x1ED. It should have four digits at most, as the leading one is not reduced by % 10. A
// minus sign is ignored.
std::uint32_t OctalDigitsToModeBits(std::int64_t N) {
    if (N < 0) N = -N;
    std::uint32_t bits = 0;
    auto digitBits = [&bits](std::int64_t digit, std::uint32_t four, std::uint32_t two,
                             std::uint32_t one) {
        if (digit & 4) bits |= four;
        if (digit & 2) bits |= two;
        if (digit & 1) bits |= one;
    };
    digitBits(N / 1000, 0x800, 0x400, 0x200);
    digitBits(N / 100 % 10, 0x100, 0x80, 0x40);
    digitBits(N / 10 % 10, 0x20, 0x10, 0x8);
    digitBits(N % 10, 0x4, 0x2, 0x1);
    return bits;
}

std::string OctalModeToText(std::int64_t N) {
    // With a fourth digit the special letters appear: 4755 gives "rwsr-xr-x".
    return ModeBitsToText(OctalDigitsToModeBits(N));
}

} // namespace quillon
