// Parsers for NetWare listings.
#include "ftplist/IdFTPListParseNovell.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"

namespace quillon {

namespace {

// "Take a column" cuts up to the next single space; "skip blanks" drops leading blanks.
struct Columns {
    // What is left of the line. It views the caller's text, and after the last column is taken it
    // holds the file name with its inner blanks intact.
    std::string_view rest;

    std::string_view Take() { return CutField(rest, " "); }
    // For columns padded with several blanks. Take alone would return an empty column when a blank
    // comes first.
    std::string_view Next() {
        rest = TrimLeftView(rest);
        return Take();
    }
};

bool IsAmPm(std::string_view Text) {
    return SameText(Text, "AM") || SameText(Text, "PM");
}

bool IsKindLetter(char c) {
    return c == 'd' || c == 'D' || c == '-';
}

bool IsPsuDosLine(std::string_view Line) {
    std::string line(Line);
    // The kind letter may touch the bracket. Parting them gives "-[" and "- [" the same number of
    // fields, so the indexes below fit both.
    if (line.size() >= 2 && line[1] == '[') line.insert(1, 1, ' ');
    TStrings f;
    SplitFields(line, f);
    // "-[RWCEAFMS] admin 512 Mar 12, 1999 10:15 AM a.txt" puts 1999 at index 6, 10:15 at 7 and AM
    // at 8.
    return f.size() >= 9 && IsIntegerText(f[6]) && IsTimeOfDay(f[7], ":") && IsAmPm(f[8]);
}

// The number of letters tells the formats apart: eight for NetWare and the print services' DOS
// form, seven for HellSoft.
bool HasRights(std::string_view Text, std::size_t Letters) {
    const std::string rights = TextInBrackets(Text);
    return rights.size() == Letters && IsNovellRightsText(rights);
}

bool IsNetwareLine(std::string_view Line) {
    // Unlike the other formats, a blank is accepted here in place of the kind letter.
    if (Line.empty() || (!IsKindLetter(Line[0]) && Line[0] != ' ')) return false;
    // The DOS form of the print services also shows eight rights letters, so it has to be excluded
    // by its date and time columns or this test would claim it.
    return HasRights(Line, 8) && !IsPsuDosLine(Line);
}

bool IsHellsoftLine(std::string_view Line) {
    return !Line.empty() && IsKindLetter(Line[0]) && HasRights(CopyView(Line, 1, 12), 7);
}

// The line detection looks at: the first, or the second after a "total" line.
const std::string* DecidingLine(const TStrings& Listing) {
    // Null means there is nothing to judge by: the listing is empty or holds just a total line.
    // Callers take that as a refusal.
    if (Listing.empty()) return nullptr;
    if (!IsTotalLine(Listing[0])) return &Listing[0];
    return Listing.size() > 1 ? &Listing[1] : nullptr;
}

void SetRights(TIdNovellBaseFTPListItem& Item, std::string_view Text) {
    Item.RightsText = TextInBrackets(Text);
    // The rights are stored bare in RightsText, while the permission text gets its brackets back.
    Item.SetPermissionText("[" + Item.RightsText + "]");
}

} // namespace

// ---- NetWare and HellSoft ------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPNovellNetware::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdNovellNetwareFTPListItem>();
}

bool TIdFTPLPNovellNetware::AcceptsListing(const TStrings& Listing, const std::string&,
                                           bool) const {
    const std::string* line = DecidingLine(Listing);
    return line && IsNetwareLine(*line);
}

bool TIdFTPLPNovellNetware::ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const {
    static const std::string noPath;
    // Only a total line at the very top is skipped; the lines after it are all passed on, blank
    // ones included.
    std::size_t i = !Listing.empty() && IsTotalLine(Listing[0]) ? 1 : 0;
    for (; i < Listing.size(); ++i)
        ParseLine(Listing[i], Dir, noPath);
    return true;
}

bool TIdFTPLPNovellNetware::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& entry = static_cast<TIdNovellBaseFTPListItem&>(Item);
    const std::string_view line = Item.RawLine;
    entry.EntryKind = !line.empty() && UpCase(line[0]) == 'D' ? ekDirectory : ekFile;
    SetRights(entry, line);
    const auto close = line.find("] ");
    // Without a bracket followed by a blank there are no columns to find, and the entry keeps just
    // its kind and rights.
    if (close == std::string_view::npos) return true;
    std::string_view rest = line.substr(close + 2);
    if (rest.empty()) return true;
    // A second blank after the bracket means one more word stands before the owner, and it is
    // dropped: "]  1 jdoe" loses the 1. With three blanks, "]   jdoe", the dropped word is empty
    // and jdoe remains the owner.
    if (rest.front() == ' ') {
        rest.remove_prefix(1);
        CutField(rest, " ");
    }
    TStrings f;
    SplitFields(rest, f);
    // Owner, size, month, day, and year or time are the least a full entry needs.
    if (f.size() <= 4) return true;

    entry.SetOwnerName(f[0]);
    entry.ByteSize = Integer64Of(f[1], 0);
    // A part that is not there makes an impossible date (0), never one taken from the clock.
    const int month = MonthNumber(f[2]);
    const int day = IntegerOf(f[3], 0);
    int year = 0, hour = 0, minute = 0;
    std::size_t nameStart = 5;
    // A colon in the fifth field means a time is listed instead of a year, so the year has to be
    // inferred from day and month, and the name starts at index 5.
    if (f[4].find(':') != std::string::npos) {
        year = InferYear(day, month);
        std::string_view time = f[4];
        hour = IntegerOf(CutField(time, ":"), 0);
        minute = IntegerOf(CutField(time, ":"), 0);
    } else {
        // The default of -1 separates a field that is no number from a listed "00". The first
        // gives year 0 and so no date.
        const int listed = IntegerOf(f[4], -1);
        year = listed < 0 ? 0 : ExpandYear(listed);
        // After a year a time may still follow. In "jdoe 512 Mar 12 1999 10:15 a.txt" it is at
        // index 5, which moves the start of the name to 6.
        if (f.size() >= 6 && f[5].find(':') != std::string::npos) {
            std::string_view time = f[5];
            hour = IntegerOf(CutField(time, ":"), 0);
            minute = IntegerOf(CutField(time, ":"), 0);
            nameStart = 6;
        }
    }
    entry.ModifiedTime = ListEncodeDate(year, month, day) + ListEncodeTime(hour, minute, 0, 0);
    std::string name;
    // The split removed the blanks, so the words are joined again with one blank each; a longer
    // run inside a name comes out as a single blank.
    for (std::size_t i = nameStart; i < f.size(); ++i) {
        if (!name.empty()) name += ' ';
        name += f[i];
    }
    entry.SetEntryName(name);
    entry.SetLocalName(name);
    return true;
}

TIdFTPListItem& TIdFTPLPHellSoft::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdHellSoftFTPListItem>();
}

bool TIdFTPLPHellSoft::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    const std::string* line = DecidingLine(Listing);
    return line && IsHellsoftLine(*line);
}

// ---- Print services, DOS name space --------------------------------------------------------

TIdFTPListItem& TIdFTPLPNetwarePSUDos::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdNovellPSU_DOSFTPListItem>();
}

bool TIdFTPLPNetwarePSUDos::AcceptsListing(const TStrings& Listing, const std::string&,
                                           bool) const {
    if (Listing.empty()) return false;
    const std::string_view line = Listing.front();
    // Twelve characters are just enough for a kind letter, a blank and eight letters in brackets,
    // which keeps brackets in a file name from counting as rights.
    return !line.empty() && IsKindLetter(line[0]) && HasRights(CopyView(line, 1, 12), 8) &&
           IsPsuDosLine(line);
}

bool TIdFTPLPNetwarePSUDos::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& entry = static_cast<TIdNovellPSU_DOSFTPListItem&>(Item);
    Columns c{Item.RawLine};
    entry.EntryKind = !c.rest.empty() && UpCase(c.rest[0]) == 'D' ? ekDirectory : ekFile;
    // Removing the kind letter lets Next find the rights whether or not a blank stood before the
    // bracket.
    if (!c.rest.empty()) c.rest.remove_prefix(1);
    SetRights(entry, c.Next());
    entry.SetOwnerName(c.Next());
    entry.ByteSize = Integer64Of(c.Next(), 0);
    // The month is cut to three letters and the comma taken off the day, so "March 12, 1999" is
    // handed on as "Mar 12 1999".
    std::string date(CopyView(c.Next(), 1, 3));
    std::string_view day = c.Next();
    date.append(" ").append(CutField(day, ",")).append(" ").append(c.Next());
    entry.ModifiedTime = ParseDateMonthDY(date, " ", false);
    std::string time(c.Next());
    // The AM or PM column is glued to the time, giving "10:15AM", because half of the day depends
    // on it.
    time.append(c.Next());
    entry.ModifiedTime += ParseTimeOfDay(time);
    entry.SetEntryName(std::string(c.rest));
    return true;
}

// ---- Print services, NFS name space --------------------------------------------------------

TIdFTPListItem& TIdFTPLPNetwarePSUNFS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdNovellPSU_NFSFTPListItem>();
}

bool TIdFTPLPNetwarePSUNFS::AcceptsListing(const TStrings& Listing, const std::string&,
                                           bool) const {
    if (Listing.empty()) return false;
    std::string line = Listing.front();
    // Some mode texts have a blank before their last letter. Index 9 is where it falls in
    // "-rwxrwxrw x"; removing it makes the mode one word again and keeps the field indexes below
    // right.
    if (line.size() >= 10 && line[9] == ' ') line.erase(9, 1);
    if (!IsUnixModeText(line, true)) return false;
    TStrings f;
    SplitFields(line, f);
    if (f.size() < 10 || !IsAmPm(f[9])) return false;
    std::string_view day = f[6];
    return IsIntegerText(CutField(day, ",")) && MonthNumber(f[5]) != 0;
}

bool TIdFTPLPNetwarePSUNFS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& entry = static_cast<TIdNovellPSU_NFSFTPListItem&>(Item);
    Columns c{Item.RawLine};
    std::string mode(c.Take());
    {
        std::string_view ahead = c.rest;
        // Looks ahead on a copy of the view. The column after the mode is the link count, so one
        // that is not a number is the mode's split-off last letter and is joined to it.
        if (!IsIntegerText(CutField(ahead, " "))) mode.append(c.Take()); // "-rwxrwxrw x"
    }
    if (!mode.empty()) entry.EntryKind = mode[0] == '-' ? ekFile : ekDirectory;
    // The three groups sit at characters 2-4, 5-7 and 8-10, so the mode has to be whole by now or
    // the last group would come up short.
    entry.SetUserPerms(Copy(mode, 2, 3));
    entry.SetGroupPerms(Copy(mode, 5, 3));
    entry.SetOtherPerms(Copy(mode, 8, 3));
    entry.SetPermissionText(mode);
    entry.LinkCount = IntegerOf(c.Take(), 0);
    entry.SetOwnerName(c.Next());
    entry.SetGroupName(c.Next());
    entry.ByteSize = Integer64Of(c.Next(), 0);
    const std::string month = UpperCase(c.Next());
    std::string_view day = c.Next();
    day = CutField(day, ",");
    std::string date(c.Next());
    // The line lists month, day, year, but ParseDateYMonD takes the year first: "Mar 12, 1999"
    // becomes "1999 MAR 12".
    date.append(" ").append(month).append(" ").append(day);
    entry.ModifiedTime = ParseDateYMonD(date, " ");
    std::string time(c.Next());
    time.append(c.Take());
    entry.ModifiedTime += ParseTimeOfDay(time);
    std::string_view name = c.rest;
    const auto arrow = name.find(" -> ");
    if (arrow != std::string_view::npos) {
        // The target is taken before name is shortened, and the 4 skips the arrow with its blanks:
        // in "a -> b" the arrow is found at index 1 and the target begins at 5.
        entry.SetLinkTarget(name.substr(arrow + 4));
        name = name.substr(0, arrow);
    }
    entry.SetEntryName(std::string(name));
    entry.SetLocalName(name);
    return true;
}

void AddNovellListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPNovellNetware>());
    Parsers.push_back(ParserClass<TIdFTPLPHellSoft>());
    Parsers.push_back(ParserClass<TIdFTPLPNetwarePSUDos>());
    Parsers.push_back(ParserClass<TIdFTPLPNetwarePSUNFS>());
}

} // namespace quillon
