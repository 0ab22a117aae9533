// Parsers for Windows NT, DOS and PC-stack listings.
#include "ftplist/IdFTPListParsePCStacks.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <array>

namespace quillon {

namespace {

// "Take a column" cuts up to the next single space; "skip blanks" drops leading blanks.
struct Columns {
    // Views into the caller's text, so that text must outlive the Columns and must not change
    // while columns are being read.
    std::string_view rest;

    // Does not skip blanks first, so on text that begins with a blank the column comes back empty.
    // Parsers that call this first therefore expect the name or date to start in column 1.
    std::string_view Take() { return CutField(rest, " "); }
    void SkipBlanks() { rest = TrimLeftView(rest); }
    // Treats a run of blanks as one separator. Once the line is used up it returns an empty view,
    // which the callers' checks on numbers, dates or times have to turn down.
    std::string_view Next() {
        SkipBlanks();
        return Take();
    }
    // Unlike SkipBlanks this also drops blanks at the end of the text, so a name taken from the
    // rest afterwards has no trailing padding.
    void Trim() { rest = TrimView(rest); }
};

// The fields of SplitFields as views (no copies): pieces between Separators, trimmed, empty ones
// dropped. Only the first N are kept, but all are counted.
template <std::size_t N> struct LineFields {
    std::array<std::string_view, N> f{};
    // May exceed N. Callers rely on that to refuse lines with too many fields: with N = 4, a
    // six-word line gives count 6 and fails a test for exactly 4.
    std::size_t count = 0;

    explicit LineFields(std::string_view line, std::string_view Separators = " ") {
        std::size_t i = 0;
        while (i < line.size()) {
            std::size_t j = line.find_first_of(Separators, i);
            if (j == std::string_view::npos) j = line.size();
            std::string_view piece = TrimView(line.substr(i, j - i));
            if (!piece.empty()) {
                // Pieces past the Nth are counted but not stored; without this test a long line
                // would write beyond the array.
                if (count < N) f[count] = piece;
                ++count;
            }
            i = j + 1;
        }
    }
    // 1-based; empty past the end.
    std::string_view operator[](std::size_t n) const {
        // Both limits are needed: count guards against short lines and N against fields that were
        // counted but not kept. With N = 5 and eight pieces, field 6 is empty.
        return n >= 1 && n <= count && n <= N ? f[n - 1] : std::string_view();
    }
};

// Pos counts from 1. A position outside the text gives NUL, so comparing a fixed column with a
// separator simply fails on a short line.
char CharAt(std::string_view Text, std::size_t Pos) {
    return Pos >= 1 && Pos <= Text.size() ? Text[Pos - 1] : '\0';
}

bool IsDirMarker(std::string_view Text) {
    return SameText(Text, "<DIR>");
}

// A size column, thousands separators allowed; its 64-bit value must not be -1 (the failure
// default of the conversion).
bool IsSizeText(std::string_view Text) {
    // The digits are gathered on the stack to avoid an allocation during detection. "1,234,567"
    // becomes "1234567"; more than 40 characters besides commas are refused instead of overrunning
    // the buffer.
    std::array<char, 40> buf{};
    std::size_t n = 0;
    for (char c : Text) {
        if (c == ',') continue;
        if (n == buf.size()) return false;
        buf[n++] = c;
    }
    return Integer64Of(std::string_view(buf.data(), n), -1) != -1;
}

// Reads what IsSizeText accepts. The text is copied only when there is a comma to remove, so
// "1,234" gives 1234 and a plain "1234" is converted in place.
std::int64_t SizeOf(std::string_view Text, std::int64_t Default) {
    if (Text.find(',') == std::string_view::npos) return Integer64Of(Text, Default);
    std::string digits(Text);
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return Integer64Of(digits, Default);
}

bool IsMonthDayYearAny(std::string_view Text) {
    return IsMonthDayYear(Text, "/") || IsMonthDayYear(Text, "-");
}

// ---- Windows NT ----------------------------------------------------------------------------

// VM/BFS lines also begin with a date: "08/20/2000 12:14:36 F 1 65536 'name'". Only an integer
// text passes as the fifth field, the same answer as the VM/BFS column test.
bool IsBfsStyleLine(std::string_view Line) {
    LineFields<5> f(TrimRightView(Line));
    // Fields beyond the fifth are fine, since a file name with blanks adds more of them; fewer
    // than five cannot be this layout.
    if (f.count < 5) return false;
    const std::string_view kind = f[3];
    // An NT line has a size or <DIR> as its third field. The example's lone "F" passes here, while
    // "<DIR>" fails on its length.
    if (kind.size() != 1 || (UpCase(kind[0]) != 'F' && UpCase(kind[0]) != 'D')) return false;
    return IsIntegerText(f[5]);
}

bool IsClockTime(std::string_view Text) {
    // The suffix is cut before the test, so "03:45PM" is checked as "03:45"; a 24-hour time
    // without suffix is checked as it stands.
    if (EndsText("AM", Text) || EndsText("PM", Text)) Text.remove_suffix(2);
    return IsTimeOfDay(Text, ":");
}

// The fixed columns fail for servers that do not right-align sizes to column 38 and for sizes
// with many thousands separators; the date, time and size-or-<DIR> columns still fit.
bool HasNTColumns(std::string_view Line) {
    LineFields<3> f(Line);
    return f.count >= 3 && IsClockTime(f[2]) && (IsDirMarker(f[3]) || IsSizeText(f[3]));
}

// The first two tests see only eight characters, the width of a date such as "01-05-01". The last
// two are handed the whole line, for dates that do not fit that width.
bool IsNTDateLine(std::string_view Line) {
    const std::string_view head = CopyView(Line, 1, 8);
    return IsMonthDayYear(head, "-") || IsMonthDayYear(head, "/") || IsNumericDate(Line) ||
           IsMonthDayYear(Line, "-");
}

bool HasNTLayout(std::string_view Line) {
    std::string_view dirText = CopyView(Line, 25, 5);
    // Two blanks followed by "<DI" mean that the marker starts at column 27 instead of 25, so five
    // characters are read again from there.
    if (SameText(dirText, "  <DI")) dirText = CopyView(Line, 27, 5);
    dirText = TrimLeftView(dirText);
    // Digits here belong to a long right-aligned size, not to a marker. A 14-digit size ending in
    // column 38 starts in column 25, so this piece would be its first five digits; clearing it
    // lets the size test below decide.
    if (IsIntegerText(dirText)) dirText = {};
    if (IsDirMarker(dirText)) return true;
    // Columns 20 to 38 are the size field. "1,234,567,890" misses this branch because its piece in
    // columns 25 to 29 is "1,23", which is no integer, and HasNTColumns then accepts the line.
    if (dirText.empty() && IsSizeText(TrimLeftView(CopyView(Line, 20, 19)))) return true;
    return HasNTColumns(Line);
}

// ---- SuperTCP ------------------------------------------------------------------------------

bool IsDosShortName(std::string_view T) {
    // These two have an empty base name and would fail the rules below.
    if (T == "." || T == "..") return true;
    static constexpr std::string_view allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrtstuvwxyz0123456789_$~!#%&-{}()@'\xB4";
    // The split is at the first dot. As a dot is not an allowed character, a second one ends up in
    // the extension and makes the name fail: "a.b.c" is refused, "a.b" and "README" pass.
    const auto dot = T.find('.');
    const std::string_view base = T.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : T.substr(dot + 1);
    auto fits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(),
                           [](char c) { return allowed.find(c) != std::string_view::npos; });
    };
    return fits(base) && fits(ext);
}

bool IsValidLongName(std::string_view T) {
    if (T == "." || T == "..") return true;
    // Testing for empty first is what makes the calls to back() valid.
    if (T.empty() || T.back() == ' ' || T.back() == '.') return false;
    // The length is given explicitly because the last of the ten characters is a NUL; without it
    // the view would end before the NUL and not forbid it.
    static constexpr std::string_view forbidden("\"*/:<>?\\|\0", 10);
    return T.find_first_of(forbidden) == std::string_view::npos;
}

// ---- PC-NFSD -------------------------------------------------------------------------------

bool IsPcNfsdLine(std::string_view Line) {
    // The line ends with the time's "a" or "p": a quick answer for the other listings, whose
    // every line detection asks about.
    const std::string_view trimmed = TrimRightView(Line);
    if (trimmed.empty() || (trimmed.back() != 'a' && trimmed.back() != 'p')) return false;
    LineFields<5> f(Line);
    // Name, size, date and time make four fields; a separate extension makes five. A sixth is
    // counted though not kept, so longer lines are refused too.
    if (f.count < 4 || f.count > 5) return false;
    // Fields are addressed from the end because the optional extension shifts the others: the time
    // is f[4] or f[5], the size f[2] or f[3].
    std::string_view time = f[f.count];
    if (time.back() != 'a' && time.back() != 'p') return false;
    // Cuts the half-day letter, so "1:15p" is tested as "1:15". When a letter does not occur, find
    // gives npos and substr keeps the whole text.
    time = time.substr(0, time.find('a'));
    time = time.substr(0, time.find('p'));
    if (!IsTimeOfDay(time, ":")) return false;
    if (!IsMonthDayYear(f[f.count - 1], "-")) return false;
    const std::string_view size = f[f.count - 2];
    return IsIntegerText(size) || size == "<dir>";
}

// ---- NCSA for MS-DOS -----------------------------------------------------------------------

bool LacksWinQvtLayout(std::string_view Line) {
    // Tests the same columns as TIdFTPLPWinQVNet::AcceptsListing: date in 36 to 45, a blank in 46,
    // time in 47 to 51. Change both together, or a listing may be claimed by both parsers or by
    // neither.
    return !(IsMonthDayYear(CopyView(Line, 36, 10), "-") && CharAt(Line, 46) == ' ' &&
             IsTimeOfDay(CopyView(Line, 47, 5), ":"));
}

// ---- KA9Q ----------------------------------------------------------------------------------

bool IsKa9qTime(std::string_view T) {
    // Exactly one colon is required, so a time with seconds does not pass.
    return DelimiterCount(":", T) == 1 && IsTimeOfDay(T, ":");
}

bool IsKa9qDate(std::string_view T) {
    return DelimiterCount("/", T) == 2 && IsMonthDayYear(T, "/");
}

// Parses the first entry of Text into Item and returns what is left for a further entry.
std::string_view ParseKa9qEntry(TIdFTPListItem& Item, std::string_view Text) {
    Columns c{Text};
    // Taken without skipping blanks: text that starts with a blank gives an empty column, and the
    // item is left without a name.
    const std::string_view first = c.Take();
    if (first.empty()) return {};
    std::string_view name = first;
    // A trailing slash marks a directory, and such an entry has no size column: in "bin/ 12:30
    // 1/05/98" the time follows the name directly. Reading a size here would swallow the time.
    if (first.back() == '/') {
        name = first.substr(0, first.find('/'));
        Item.EntryKind = ekDirectory;
        Item.HasSize = false;
    } else {
        Item.EntryKind = ekFile;
        c.Trim();
        Item.ByteSize = LeadingNumber(c.Take(), true);
    }
    Item.SetEntryName(std::string(name));
    c.Trim();
    const std::string_view time = c.Take();
    // A truncated entry keeps the name and size read so far. The empty result tells ParseBodyLine
    // that nothing more follows.
    if (time.empty()) return {};
    // The time is assigned and the date added to it below, as the time comes first in these
    // listings.
    Item.ModifiedTime = ParseTimeOfDay(time);
    c.Trim();
    const std::string_view date = c.Take();
    if (date.empty()) return {};
    Item.ModifiedTime += ParseDateMDY(date);
    // From "a.txt 12 12:30 1/05/98 b.txt 99 13:00 1/06/98" this returns the part starting at
    // "b.txt". Being trimmed, it can go straight into the next call.
    return TrimView(c.rest);
}

} // namespace

// ---- Windows NT ----------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPWindowsNT::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdWindowsNTFTPListItem>();
}

bool TIdFTPLPWindowsNT::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    // The last line with a date in front decides.
    bool result = false;
    for (const auto& line : Listing) {
        if (line.empty() || IsSubDirHeader(line)) continue;
        // Lines without a date in front, such as totals or banners, are passed over and do not
        // count against the format.
        if (!IsNTDateLine(line)) continue;
        // A dated line that does not have the NT layout leaves the earlier verdict standing; one
        // in VM/BFS style turns it to false.
        if (HasNTLayout(line)) result = !IsBfsStyleLine(line);
    }
    return result;
}

bool TIdFTPLPWindowsNT::ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                                   TIdFTPListBlockState& State) const {
    // A reference, so that the folder of the last header outlasts this call and still applies to
    // lines at the start of the next block.
    std::string& path = State.Path;
    for (const auto& line : Block) {
        if (line.empty()) continue;
        if (IsSubDirHeader(line)) {
            // Drops the last character of the header. The line cannot be empty here, so the
            // subtraction does not wrap.
            path.assign(line, 0, line.size() - 1);
            continue;
        }
        ParseLine(line, Dir, path);
    }
    return true;
}

bool TIdFTPLPWindowsNT::ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const {
    const std::string_view line = Item.RawLine;
    Columns c{line};
    try {
        // Four digits followed by a non-digit tell a year from a month: "2001-01-05" takes this
        // branch, "01-05-01" fails because its third character is a dash.
        if (IsIntegerText(CopyView(line, 1, 4)) && !IsDigitChar(CharAt(line, 5))) {
            // Year first: "2001-01-05  15:45  1234 a.txt".
            std::string date;
            // The date is rebuilt from fixed positions with slashes, so the separators used by the
            // server do not matter: "2001-01-05" becomes "2001/01/05".
            date.append(CopyView(line, 1, 4)).append("/");
            date.append(CopyView(line, 6, 2)).append("/");
            date.append(CopyView(line, 9, 2));
            // The date fills ten characters. The min keeps substr from throwing on a shorter line.
            c.rest = TrimView(line.substr(std::min<std::size_t>(10, line.size())));
            const std::string_view time = c.Take();
            Item.ModifiedTime = ParseDateYMD(date) + ParseTimeOfDay(time);
        } else {
            const std::string_view date = c.Take();
            const std::string_view time = c.Next();
            Item.ModifiedTime = ParseDateMDY(date) + ParseTimeOfDay(time);
        }
    } catch (const EConvertError&) {
        // Only the time is lost. Both branches take their columns before converting them, so c
        // already stands behind the time and the size and name below are still read correctly.
        Item.ModifiedTime = 0;
    }
    c.Trim();
    const std::string_view sizeText = c.Take();
    std::string name;
    if (IsDirMarker(sizeText)) {
        Item.EntryKind = ekDirectory;
        Item.HasSize = false;
        // The name stands ten spaces after the marker; a shorter gap must not cut into it.
        name = StripLeadingSpaces(c.rest, 9);
    } else {
        Item.EntryKind = ekFile;
        Item.ByteSize = SizeOf(sizeText, 0);
        // Only the single space after the size was cut, so a file name that begins with blanks
        // keeps them.
        name.assign(c.rest);
    }
    Item.SetLocalName({});
    // Below a subdirectory header the bare name goes to the local name and the entry name gets the
    // path in front: path ".\sub" and "a.txt" give "sub\a.txt" after the leading ".\" is removed.
    if (!Path.empty()) {
        Item.SetLocalName(name);
        name = Path + "\\" + name;
        if (name.starts_with(".\\")) name.erase(0, 2);
    }
    Item.SetEntryName(name);
    return true;
}

// ---- WinQVT/NET ----------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPWinQVNet::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdWinQVNetFTPListItem>();
}

bool TIdFTPLPWinQVNet::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    const std::string_view line = Listing.front();
    // Only the first line is examined. The single-character tests come first as a cheap way out
    // before the date and time are checked.
    return CharAt(line, 38) == '-' && CharAt(line, 41) == '-' && CharAt(line, 49) == ':' &&
           IsMonthDayYear(CopyView(line, 36, 10), "-") && CharAt(line, 46) == ' ' &&
           IsTimeOfDay(CopyView(line, 47, 5), ":");
}

bool TIdFTPLPWinQVNet::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    const std::string_view line = Item.RawLine;
    // The name field is twelve wide, enough for eight characters, a dot and three more.
    std::string_view shortName = CopyView(line, 1, 12);
    std::string name(CutField(shortName, "."));
    const std::string_view ext = TrimView(shortName);
    if (!ext.empty()) {
        Columns e{ext};
        name.append(".").append(e.Take());
    }
    // Cuts the directory slash and what follows it. Without a slash, find gives npos, which erase
    // would answer with an exception; min turns it into the length, so nothing is removed.
    name.erase(std::min(name.find('/'), name.size()));
    // The 8.3 column is padded with blanks that do not belong to the name.
    Item.SetEntryName(TrimRight(name));
    // One column more than the name field is searched, as a full twelve-character name pushes its
    // slash into column 13.
    if (CopyView(line, 1, 13).find('/') != std::string_view::npos) Item.EntryKind = ekDirectory;
    Columns c{line.substr(std::min<std::size_t>(13, line.size()))};
    Item.ByteSize = Integer64Of(c.Next(), 0);
    Item.ModifiedTime = ParseDateMDY(c.Next());
    Item.ModifiedTime += ParseTimeOfDay(TrimView(c.rest));
    return true;
}

// ---- WfFTP ---------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPWfFTP::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdWfFTPFTPListItem>();
}

bool TIdFTPLPWfFTP::IsHeaderLine(const std::string& Line) const {
    return Line.starts_with(" Volume - drive ") || Line.starts_with(" Directory of ");
}

bool TIdFTPLPWfFTP::IsFooterLine(const std::string& Line) const {
    for (std::string_view total :
         {"bytes - Total size", "bytes - Contiguous free space", "bytes - Available free space"}) {
        const auto p = Line.find(total);
        // Text must stand in front of the phrase, as in "123456 bytes - Total size"; a line that
        // begins with the phrase is not taken for a footer.
        if (p != std::string::npos && p > 0) return true;
    }
    LineFields<6> f(Line);
    // The row of column titles is handled as a footer too, so that it does not become an entry.
    // The exact count keeps a longer line that starts with the same words.
    return f.count == 6 && f[1] == "File" && f[2] == "Name" && f[3] == "Size" && f[4] == "Date" &&
           f[5] == "Day" && f[6] == "Time";
}

bool TIdFTPLPWfFTP::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    Columns c{Item.RawLine};
    Item.EntryKind = ekFile;
    // The name has to start in column 1, since Take does not skip blanks; the later columns may be
    // padded freely.
    Item.SetEntryName(std::string(c.Take()));
    Item.ByteSize = Integer64Of(c.Next(), 0);
    Item.ModifiedTime = ParseDateMDY(c.Next());
    c.Next(); // day of the week
    Item.ModifiedTime += ParseTimeOfDay(c.Next());
    return true;
}

// ---- SuperTCP ------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPSuperTCP::CreateEntry(TIdFTPListItems& Dir) const {
    // ParseEntryLine casts its item to this type without a check, so the two must be changed
    // together.
    return Dir.Add<TIdSuperTCPFTPListItem>();
}

bool TIdFTPLPSuperTCP::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    for (const auto& line : Listing) {
        Columns c{line};
        // One misfit anywhere rejects the whole listing, so an unexpected banner or blank line is
        // enough to refuse this format.
        if (!IsDosShortName(c.Take())) return false;
        const std::string_view size = c.Next();
        if (size != "<DIR>" && !IsIntegerText(size)) return false;
        if (!IsMonthDayYearAny(c.Next())) return false;
        if (!IsTimeOfDay(c.Next(), ":")) return false;
        c.SkipBlanks();
        // The long name is optional and is the whole rest of the line, blanks included.
        if (!c.rest.empty() && !IsValidLongName(c.rest)) return false;
    }
    return true;
}

bool TIdFTPLPSuperTCP::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& entry = static_cast<TIdSuperTCPFTPListItem&>(Item);
    Columns c{Item.RawLine};
    entry.ShortName.assign(c.Take());
    // The short name serves as entry name until a long name turns up at the end of the line.
    entry.SetEntryName(entry.ShortName);
    const std::string_view size = c.Next();
    if (size == "<DIR>") {
        entry.EntryKind = ekDirectory;
        entry.HasSize = false;
    } else {
        entry.EntryKind = ekFile;
        // From here on a false result can leave a partly filled item: the names are already set,
        // but size or time may not be.
        if (!IsIntegerText(size)) return false;
        entry.ByteSize = Integer64Of(size, 0);
    }
    const std::string_view date = c.Next();
    if (!IsMonthDayYearAny(date)) return false;
    entry.ModifiedTime = ParseDateMDY(date);
    const std::string_view time = c.Next();
    // A bad time is remembered instead of returned at once, so that the long name behind it is
    // still stored before the method reports failure.
    const bool timeFits = IsTimeOfDay(time, ":");
    if (timeFits) entry.ModifiedTime += ParseTimeOfDay(time);
    c.SkipBlanks();
    if (!c.rest.empty()) entry.SetEntryName(std::string(c.rest));
    return timeFits;
}

// ---- PC-NFSD -------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPPCNFSD::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdPCNFSDFTPListItem>();
}

bool TIdFTPLPPCNFSD::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    // A single matching line is enough here, so headers and totals around the entries do no harm.
    return std::any_of(Listing.begin(), Listing.end(),
                       [](const std::string& line) { return IsPcNfsdLine(line); });
}

bool TIdFTPLPPCNFSD::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    LineFields<6> f(Item.RawLine);
    if (f.count < 4) return false;
    std::string name(f[1]);
    // Index of the date field, with the size just before it and the time just after. For "a txt 12
    // 1-5-98 1:15p" it becomes 4, giving size f[3] and time f[5]; without an extension it stays 3.
    std::size_t next = 3;
    // A name without extension leaves four fields; a small size must not pass for an extension.
    if (f.count >= 5 && f[2].size() <= 3) {
        name.append(".").append(f[2]);
        ++next;
    }
    const std::string_view size = f[next - 1];
    Item.SetEntryName(name);
    if (size == "<dir>") {
        Item.EntryKind = ekDirectory;
        Item.HasSize = false;
    } else {
        const std::int64_t bytes = LeadingNumber(size, false);
        // LeadingNumber's -1 is treated as "no number" and must not be stored as a size.
        if (bytes == -1) return false;
        Item.ByteSize = bytes;
    }
    const std::string_view date = f[next];
    if (!IsMonthDayYear(date, "-")) return false;
    Item.ModifiedTime = ParseDateMDY(date);
    const std::string_view time = f[next + 1];
    if (time.empty() || (time.back() != 'a' && time.back() != 'p')) return false;
    // The trailing "a" or "p" stays on the text passed on, unlike in IsPcNfsdLine, which cuts it
    // before its check.
    Item.ModifiedTime += ParseTimeOfDay(time);
    return true;
}

// ---- NCSA for MS-DOS -----------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPNCSAforDOS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdNCSAforDOSFTPListItem>();
}

bool TIdFTPLPNCSAforDOS::IsFooterLine(const std::string& Line) const {
    // "  123456 Bytes Available", dashes counting as blanks: the last two fields decide.
    std::string_view previous, last;
    std::size_t count = 0;
    std::size_t i = 0;
    // LineFields keeps the first fields, but here the last two are wanted, so previous and last
    // slide along the line. "123456 Bytes Available" ends with "Bytes" and "Available" in them.
    while (i < Line.size()) {
        std::size_t j = Line.find_first_of(" -", i);
        if (j == std::string::npos) j = Line.size();
        const std::string_view piece = TrimView(std::string_view(Line).substr(i, j - i));
        if (!piece.empty()) {
            previous = last;
            last = piece;
            ++count;
        }
        i = j + 1;
    }
    return count >= 2 && previous == "Bytes" && last == "Available";
}

bool TIdFTPLPNCSAforDOS::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    // Stops before the last line, which is tested as the footer below. Writing i + 1 avoids
    // subtracting from an unsigned size. A listing that is only a footer skips the loop and is
    // accepted.
    for (std::size_t i = 0; i + 1 < Listing.size(); ++i) {
        const std::string& line = Listing[i];
        LineFields<4> f(line);
        if (f.count != 4) return false;
        if (f[2] != "<DIR>" && !IsIntegerText(f[2])) return false;
        if (!IsTimeOfDay(f[4], ":") || !IsMonthDayYear(f[3], "-")) return false;
        // Keeps WinQVT/NET listings out, whose lines can otherwise show the same four fields.
        if (!LacksWinQvtLayout(line)) return false;
    }
    return IsFooterLine(Listing.back());
}

bool TIdFTPLPNCSAforDOS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    Columns c{Item.RawLine};
    Item.SetEntryName(std::string(c.Take()));
    c.Trim();
    const std::string_view size = c.Take();
    if (size == "<DIR>") {
        Item.EntryKind = ekDirectory;
        Item.HasSize = false;
    } else {
        Item.EntryKind = ekFile;
        Item.ByteSize = Integer64Of(size, 0);
    }
    // Date and time are optional: a line that stops after the size still counts as parsed, with
    // its time left untouched.
    if (c.rest.empty()) return true;
    c.Trim();
    const std::string_view date = c.Take();
    if (date.empty()) return true;
    Item.ModifiedTime = ParseDateMDY(date);
    c.Trim();
    const std::string_view time = c.Take();
    if (!time.empty()) Item.ModifiedTime += ParseTimeOfDay(time);
    return true;
}

// ---- NCSA for MACOS ------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPNCSAforMACOS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdNCSAforMACOSFTPListItem>();
}

bool TIdFTPLPNCSAforMACOS::AcceptsListing(const TStrings&, const std::string& SysDescription,
                                          bool) const {
    // The lines are bare names with nothing to recognise, so only the server's system description
    // decides. The second form is matched on its 19-character beginning, so that the text behind
    // it may differ.
    return SysDescription == "MAC NCSA" || CopyView(SysDescription, 1, 19) == " MAC-OS TCP/Connect";
}

bool TIdFTPLPNCSAforMACOS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    std::string_view name = Item.RawLine;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        // Removes just the one trailing separator that marks a directory; the empty test above it
        // is needed before back().
        name.remove_suffix(1);
        Item.EntryKind = ekDirectory;
    } else {
        Item.EntryKind = ekFile;
    }
    Item.SetEntryName(std::string(name));
    return true;
}

// ---- KA9Q ----------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPKA9Q::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdKA9QFTPListItem>();
}

bool TIdFTPLPKA9Q::IsFooterLine(const std::string& Line) const {
    if (Line == "#") return true;
    // A summary such as "12 files." has its keyword as second field. Dashes separate as blanks do,
    // so dashes around the number do not shift the fields.
    LineFields<2> f(Line, " -");
    return f.count >= 2 && IndexOfText(f[2], {"files.", "file.", "files", "file"}, true) >= 0;
}

bool TIdFTPLPKA9Q::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    LineFields<4> f(Listing.front());
    if (f.count < 3) return false;
    // A directory needs three fields and a file four, because only files show a size. More are
    // allowed, since a second entry may share the line.
    if (f[1].back() == '/') return IsKa9qTime(f[2]) && IsKa9qDate(f[3]);
    return f.count >= 4 && LeadingNumber(f[2], false) >= 0 && IsKa9qTime(f[3]) && IsKa9qDate(f[4]);
}

bool TIdFTPLPKA9Q::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    // Without the list at hand only the first entry of the line can be filled; ParseEntries
    // appends the second one.
    ParseKa9qEntry(Item, Item.RawLine);
    return true;
}

void TIdFTPLPKA9Q::ParseBodyLine(const std::string& Line, TIdFTPListItems& Dir) const {
    // Each entry of the line stands alone: one that cannot be read does not cost the other.
    auto read = [&Dir](TIdFTPListItem& Item) {
        // Created anew for each entry, so that a bad date in one entry does not mark the next one
        // on the line.
        TIdDateFaultTrap dates;
        // Copied: the rest lies in this entry, which Add may hand over or KeepEntry drop.
        std::string rest(ParseKa9qEntry(Item, Item.RawLine));
        // The entry loses its time but is still offered to KeepEntry, together with the news that
        // its date failed.
        if (dates.Caught()) ForgetTime(Item);
        KeepEntry(Dir, Item, !dates.Caught());
        return rest;
    };
    TIdFTPListItem& first = CreateEntry(Dir);
    // Must come before read, which parses the item's RawLine. After read the item must not be used
    // again, as KeepEntry may have dropped it.
    first.SetRawLine(Line);
    std::string rest = read(first);
    // Ends because each pass takes at least a name off the front: rest is trimmed and not empty,
    // so its first column cannot be empty.
    while (!rest.empty()) {
        // Only the first entry of a line has the type made by CreateEntry; further ones are plain
        // TIdFTPListItem objects.
        TIdFTPListItem& item = Dir.Add<TIdFTPListItem>();
        // Moving is fine because rest gets a new value from read on the next line.
        item.SetRawLine(std::move(rest));
        rest = read(item);
    }
}

// ---- OS/2 ----------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPOS2::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdOS2FTPListItem>();
}

bool TIdFTPLPOS2::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    Columns c{Listing.front()};
    if (!IsIntegerText(c.Next())) return false;
    while (true) {
        std::string_view column = c.Next();
        // The DIR word may stand before the date or among the attributes, so it is skipped and the
        // column behind it is judged instead.
        if (column == "DIR") column = c.Next();
        if (IsMonthDayYear(column, "-")) {
            // Three blanks to the time as a rule; servers with a four-digit year keep one or two.
            const std::string_view after = c.rest;
            const std::size_t blanks = after.find_first_not_of(' ');
            // Next has already cut one blank behind the date, so zero to two here stand for one to
            // three in the line. Nothing but blanks after the date is a refusal.
            if (blanks == std::string_view::npos || blanks > 2) return false;
            return IsTimeOfDay(c.Next(), ":");
        }
        // Whatever stands between the size and the date must be attribute letters.
        if (!IsAttributeText(std::string(column))) return false;
    }
}

bool TIdFTPLPOS2::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& entry = static_cast<TIdOS2FTPListItem&>(Item);
    Columns c{Item.RawLine};
    const std::string_view size = c.Next();
    entry.ByteSize = Integer64Of(size, 0);
    while (!c.rest.empty()) {
        std::string_view column = c.Next();
        // Some servers show a folder's size too.
        if (column == "DIR") {
            entry.EntryKind = ekDirectory;
            column = c.Next();
        }
        if (IsMonthDayYear(column, "-")) {
            entry.ModifiedTime = ParseDateMDY(column);
            const std::string_view time = c.Next();
            // Without a readable time the entry keeps its date and is still accepted; the minute
            // precision is set only when a time was added.
            if (IsTimeOfDay(time, ":")) {
                entry.ModifiedTime += ParseTimeOfDay(time);
                entry.ModifiedPrecision = tpMinute;
            }
            // Next took one blank after the time and this takes a second. Further blanks are kept
            // as part of the name.
            if (c.rest.starts_with(' ')) c.rest.remove_prefix(1);
            entry.SetEntryName(std::string(c.rest));
            return true;
        }
        entry.Attributes.AddAttributeLetters(std::string(column));
    }
    // The line ended without a date. The name follows the date, so none has been set.
    return false;
}

// ---- Distinct TCP/IP -----------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPDistinctTCPIP::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdDistinctTCPIPFTPListItem>();
}

bool TIdFTPLPDistinctTCPIP::AcceptsListing(const TStrings& Listing, const std::string&,
                                           bool) const {
    if (Listing.empty()) return false;
    LineFields<3> f(Listing.front());
    if (f.count < 3) return false;
    const std::string_view attributes = f[1];
    if (attributes.size() != 5 || (attributes[0] != '-' && attributes[0] != 'd')) return false;
    // Limits the column to the letters w, a, s, h and d and the dash; with the test above, "d" or
    // "-" must come first.
    if (attributes.find_first_not_of("wash-d") != std::string_view::npos) return false;
    return IsIntegerText(f[2]) && MonthNumber(f[3]) != 0;
}

bool TIdFTPLPDistinctTCPIP::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& entry = static_cast<TIdDistinctTCPIPFTPListItem&>(Item);
    // Entries start out as read-only, and the letters of the attribute column are applied on top
    // of that, so this has to come first.
    entry.Attributes.SetRead_Only(true);
    Columns c{TrimLeftView(Item.RawLine)};
    entry.AttributeColumn.assign(c.Take());
    entry.Attributes.AddAttributeLetters(entry.AttributeColumn);
    if (entry.AttributeColumn.starts_with('d')) entry.EntryKind = ekDirectory;
    entry.ByteSize = Integer64Of(c.Next(), 0);
    const std::string_view month = c.Next();
    if (MonthNumber(month) == 0) return false;
    std::string date(month);
    // Day and year share one column joined by a comma. "Jan" and "5,2001" give "Jan 5,2001", and
    // the replacement below turns it into "Jan 5 2001".
    date.append(" ").append(c.Next());
    std::replace(date.begin(), date.end(), ',', ' ');
    entry.ModifiedTime = ParseDateMonthDY(date, " ", true);
    const std::string_view time = c.Next();
    if (!IsTimeOfDay(time, ":")) return false;
    entry.ModifiedTime += ParseTimeOfDay(time);
    // Listed in GMT.
    entry.ModifiedTimeUtc = entry.ModifiedTime;
    // The GMT value must be saved before this shift. With a bias of five hours, 18:00 in the
    // listing becomes 13:00 local time.
    entry.ModifiedTime = entry.ModifiedTime - LocalTimeBias();
    entry.SetEntryName(StripLeadingSpaces(c.rest, 1));
    return true;
}

// ---- Chameleon/Newt ------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPChameleonNewt::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdChameleonNewtFTPListItem>();
}

bool TIdFTPLPChameleonNewt::AcceptsListing(const TStrings& Listing, const std::string&,
                                           bool) const {
    if (Listing.empty()) return false;
    for (const auto& line : Listing) {
        Columns c{line};
        c.Take(); // name
        const std::string_view size = c.Next();
        if (size != "<DIR>" && !IsIntegerText(size)) return false;
        if (MonthNumber(c.Next()) == 0) return false;
        // The default 0 lies outside the range tested next, so text that is no number fails
        // together with impossible days.
        const std::int64_t day = Integer64Of(c.Next(), 0);
        if (day < 1 || day > 31) return false;
        if (!IsIntegerText(c.Next())) return false;
        if (!IsTimeOfDay(c.Next(), ":")) return false;
        // Attributes may be absent altogether; if present, each remaining column must consist of
        // them.
        for (c.SkipBlanks(); !c.rest.empty(); c.SkipBlanks())
            if (!IsAttributeText(std::string(c.Take()))) return false;
    }
    return true;
}

bool TIdFTPLPChameleonNewt::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    // Relies on the item coming from CreateEntry above, as the cast is not checked.
    auto& entry = static_cast<TIdChameleonNewtFTPListItem&>(Item);
    Columns c{Item.RawLine};
    entry.SetEntryName(std::string(c.Take()));
    const std::string_view size = c.Next();
    if (size == "<DIR>") {
        entry.EntryKind = ekDirectory;
        entry.HasSize = false;
    } else {
        entry.EntryKind = ekFile;
        if (!IsIntegerText(size)) return false;
        entry.ByteSize = Integer64Of(size, 0);
    }
    const int month = MonthNumber(c.Next());
    if (month == 0) return false;
    const std::int64_t day = Integer64Of(c.Next(), 0);
    if (day < 1 || day > 31) return false;
    const std::string_view year = c.Next();
    if (!IsIntegerText(year)) return false;
    // The range test above makes the narrowing of day to int harmless. The time is added only
    // after this assignment, which would otherwise overwrite it.
    entry.ModifiedTime = ListEncodeDate(ExpandYear(IntegerOf(year, 0)), month, int(day));
    const std::string_view time = c.Next();
    if (!IsTimeOfDay(time, ":")) return false;
    entry.ModifiedTime += ParseTimeOfDay(time);
    // Stops with false at the first column that is not accepted as attributes, although name, size
    // and time are already filled in.
    for (c.SkipBlanks(); !c.rest.empty(); c.SkipBlanks())
        if (!entry.Attributes.AddAttributeLetters(std::string(c.Take()))) return false;
    return true;
}

// Appends to the set without clearing it. NCSA for MS-DOS stands ahead of WinQVT/NET and turns
// down that format's lines itself, through LacksWinQvtLayout. A new parser has to be added here to
// be part of this group.
void AddPCStackListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPChameleonNewt>());
    Parsers.push_back(ParserClass<TIdFTPLPDistinctTCPIP>());
    Parsers.push_back(ParserClass<TIdFTPLPKA9Q>());
    Parsers.push_back(ParserClass<TIdFTPLPNCSAforDOS>());
    Parsers.push_back(ParserClass<TIdFTPLPNCSAforMACOS>());
    Parsers.push_back(ParserClass<TIdFTPLPOS2>());
    Parsers.push_back(ParserClass<TIdFTPLPPCNFSD>());
    Parsers.push_back(ParserClass<TIdFTPLPSuperTCP>());
    Parsers.push_back(ParserClass<TIdFTPLPWfFTP>());
    Parsers.push_back(ParserClass<TIdFTPLPWinQVNet>());
    Parsers.push_back(ParserClass<TIdFTPLPWindowsNT>());
}

} // namespace quillon
