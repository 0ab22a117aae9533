// Parsers for VMS and minicomputer listings.
#include "ftplist/IdFTPListParseVMS.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillon {

namespace {

// Left-trims Text, then cuts the text up to the next space.
std::string NextWord(std::string& Text) {
    // Columns are padded with runs of spaces. Without the trim, the cut would stop at the first
    // padding space and return an empty word.
    Text = TrimLeft(Text);
    return CutField(Text, " ");
}

bool BeginsWith(std::string_view Text, std::string_view Prefix) {
    // substr shortens its count to what is there, so a Text shorter than Prefix compares unequal
    // instead of reading past its end.
    return Text.substr(0, Prefix.size()) == Prefix;
}

bool Contains(std::string_view Text, std::string_view Sub) {
    return Text.find(Sub) != std::string_view::npos;
}

// The text after the first Open up to the next Close (to the end when there is none).
std::string Between(std::string_view Text, char Open, char Close) {
    const auto open = Text.find(Open);
    if (open == std::string_view::npos) return {};
    Text.remove_prefix(open + 1);
    return std::string(Text.substr(0, Text.find(Close)));
}

// Blocks times block size in 64 bits: files of 2 GB and more are common on these systems.
std::int64_t BlocksToBytes(std::int64_t Blocks, int BlockSize) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The limits are tested by division before the multiplication, since signed overflow is
    // undefined in C++. A result out of range is held at the nearest limit. BlockSize must be
    // above zero because both tests divide by it.
    if (Blocks > max / BlockSize) return max;
    if (Blocks < min / BlockSize) return min;
    return Blocks * BlockSize;
}

// The text without its last "."-part (the TOPS-20 generation number).
std::string WithoutLastPart(const std::string& Text) {
    // MAIL.TXT.1 gives MAIL.TXT, and a text without a dot comes back unchanged.
    const auto p = Text.rfind('.');
    return p == std::string::npos ? Text : Text.substr(0, p);
}

} // namespace

// ---- VMS -----------------------------------------------------------------------------------

bool TIdFTPLPVMS::IsDirectoryHeader(const std::string& Line) {
    // Matches lines such as DISK:[SMITH]. ParseEntries relies on the closing bracket being there
    // when it cuts the header at it.
    const std::string_view t = TrimRightView(Line);
    return !t.empty() && t.back() == ']' && Contains(t, ":[");
}

bool TIdFTPLPVMS::IsSummaryLine(const std::string& Line) {
    // Upper case lets one spelling match both "Total of" and "TOTAL OF". In "TOTAL OF 3 FILES" the
    // text " FILE" starts at character 11, but in "TOTAL OF FILES" at 9, so the position test
    // below asks for something between the two.
    const std::string u = UpperCase(TrimRightView(Line));
    if (!BeginsWith(u, "TOTAL OF ") && !BeginsWith(u, "GRAND TOTAL OF ")) return false;
    // The block count is left out when the server lists without sizes ("Total of 3 files."),
    // and some servers end the line without a period.
    return PosText(" FILE", u) >= 10;
}

// ParseEntries uses this to drop leftover lines. It looks for a leading space, whereas the test
// that joins wrapped lines there takes a tab as well.
bool TIdFTPLPVMS::IsContinuationLine(const std::string& Line) {
    return !Line.empty() && Line[0] == ' ' && !Contains(Line, ";");
}

TIdFTPListItem& TIdFTPLPVMS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVMSFTPListItem>();
}

// The first line that is not empty decides. It is either a directory header or starts with a word
// like LOGIN.COM;3, whose part after the semicolon is a number.
bool TIdFTPLPVMS::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    for (const auto& line : Listing) {
        if (line.empty()) continue;
        if (line.size() < 2) return false;
        if (IsDirectoryHeader(line)) return true;
        std::string_view rest = line;
        const std::string_view word = CutField(rest, " ");
        const auto semi = word.find(';');
        return semi != std::string_view::npos && IsIntegerText(word.substr(semi + 1));
    }
    // Reached when the listing has no lines or just empty ones.
    return false;
}

// Turns the listing into one raw line per entry and hands each to ParseLine with the subdirectory
// it was listed under. Leading blanks, headers and summaries are taken out here, and wrapped lines
// are joined, so ParseEntryLine sees complete entries.
bool TIdFTPLPVMS::ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const {
    std::size_t i = 0;
    std::size_t end = Listing.size();
    while (i < end && IsBlankLine(Listing[i]))
        ++i;

    std::string basePrefix;
    if (i < end && IsDirectoryHeader(Listing[i])) {
        const std::string_view header = TrimRightView(Listing[i]);
        // The bracket is replaced by a dot so that subdirectory headers start with this prefix:
        // DISK:[SMITH] gives "DISK:[SMITH.", and cutting that length from DISK:[SMITH.SUB] leaves
        // "SUB]", from which the path "[.SUB]" is made.
        basePrefix = std::string(header.substr(0, header.find(']'))) + ".";
        ++i;
    }
    // The test of end against i comes first, so an empty or fully blank listing does not index
    // before its start.
    while (end > i && (IsBlankLine(Listing[end - 1]) || IsSummaryLine(Listing[end - 1])))
        --end;

    // A wrapped entry continues on lines that are indented and carry no ";version".
    auto continues = [&Listing](std::size_t k) {
        // The caller must have checked k against the end of the entries; the joining loop does so
        // before each call.
        const std::string& l = Listing[k];
        return !l.empty() && (l[0] == ' ' || l[0] == '\t') && !IsBlankLine(l) && !Contains(l, ";");
    };

    // The attributes of a wrapped entry: no ";version", and a size, date or owner first.
    auto attributesOnly = [](const std::string& l) {
        if (Contains(l, ";") || IsBlankLine(l) || IsSummaryLine(l) || IsDirectoryHeader(l))
            return false;
        const std::string_view t = TrimLeftView(l);
        // The star admits a size column of "******", which readVMSSize accepts as a size that is
        // not known.
        return !t.empty() && (IsDigitChar(t[0]) || t[0] == '[' || t[0] == '*');
    };

    // Set by each directory header and kept for the entries after it, until the next header. It is
    // empty for the top directory, whose entries get no prefix.
    std::string path;
    while (i < end) {
        // i is advanced here, so from this point it names the line after the entry, where a
        // continuation would be.
        const std::string& line = Listing[i++];
        // A recursive listing puts a summary after every directory block, not just at the end.
        if (IsBlankLine(line) || IsSummaryLine(line)) continue;
        if (IsDirectoryHeader(line)) {
            const std::string header(TrimRightView(line));
            if (header.substr(0, header.find(']')) + "." == basePrefix)
                path.clear(); // back at the top directory
            else
                path = "[." + (basePrefix.size() < header.size() ? header.substr(basePrefix.size())
                                                                 : std::string());
            continue;
        }
        // Indented lines directly after an entry are taken up by the joining loop below. One met
        // here was left over, and it is dropped rather than read as an entry of its own.
        if (IsContinuationLine(line)) continue;
        std::string raw = Trim(line);
        // Worked out before anything is joined to raw, because the joined columns bring spaces
        // with them.
        const bool nameAlone = raw.find(' ') == std::string::npos && Contains(raw, ";");
        // Remembers where the continuations would start; if i still equals it after the loop, no
        // indented line was joined and the unindented case may be tried.
        const std::size_t next = i;
        for (; i < end && continues(i); ++i) {
            // The space keeps the last word of one line from running into the first of the next:
            // "LONG_NAME.TXT;1" and "   2 17-MAR-2003" become "LONG_NAME.TXT;1 2 17-MAR-2003".
            raw += ' ';
            raw += Trim(Listing[i]);
        }
        // Some servers wrap a long name without indenting the attributes' line.
        if (nameAlone && i == next && i < end && attributesOnly(Listing[i])) {
            raw += ' ';
            raw += Trim(Listing[i++]);
        }
        ParseLine(raw, Dir, path);
    }
    return true;
}

namespace {

// "17-MAR-2003": a day, a month name and perhaps a year, parted by dashes.
bool isVMSDate(std::string_view Column) {
    // The year is left unchecked, so "17-MAR" passes too. The month must be a name that
    // MonthNumber knows, which keeps numeric columns with dashes out.
    std::string_view rest = Column;
    const std::string_view day = CutField(rest, "-");
    return !day.empty() && day.size() <= 2 && IsIntegerText(day) &&
           MonthNumber(CutField(rest, "-")) != 0;
}

// A size column in blocks: "2", "1/16" (used/allocated), "2KB" or "1MB" with a unit, and
// "******" for a number too wide for the column. Blocks is -1 when the size is not known.
bool readVMSSize(std::string_view Column, std::int64_t& Blocks, std::int64_t& Bytes) {
    // A column made up of stars alone is still a size column. Returning true with -1 lets the
    // caller mark the size as found but unknown, instead of passing the column over.
    if (!Column.empty() && Column.find_first_not_of('*') == std::string_view::npos) {
        Blocks = Bytes = -1;
        return true;
    }
    std::string_view used = Column.substr(0, Column.find('/'));
    // With a slash, the part after it must be a number as well: "1/16" is read as 1 block used,
    // while "1/x" is refused. Blocks and Bytes are left untouched on refusal.
    if (used.size() < Column.size() && !IsIntegerText(Column.substr(used.size() + 1))) return false;
    std::int64_t unit = 0; // bytes per unit; 0: blocks
    for (const auto& [suffix, bytes] : {std::pair<std::string_view, std::int64_t>{"KB", 1024},
                                        {"MB", 1024 * 1024},
                                        {"GB", 1024 * 1024 * 1024}}) {
        // The column must be longer than the suffix, so a bare "KB" is not cut down to an empty
        // number.
        if (used.size() > suffix.size() &&
            SameText(used.substr(used.size() - suffix.size()), suffix)) {
            used.remove_suffix(suffix.size());
            unit = bytes;
            break;
        }
    }
    const auto number = TryStrToInt64(used);
    if (!number) return false;
    // "2" gives 2 blocks and 1024 bytes; "2KB" gives 2048 bytes and -1 blocks, since a size in
    // units says nothing about the block count. A unit size too large for 64 bits becomes -1,
    // while a block size is held at the limit by BlocksToBytes.
    Blocks = unit ? -1 : *number;
    Bytes = unit ? (*number > std::numeric_limits<std::int64_t>::max() / unit ? -1 : *number * unit)
                 : BlocksToBytes(*number, 512);
    return true;
}

} // namespace

// Takes the name and version off the front, reduces a directory's name to its plain form, puts
// Path before it, and then sorts the remaining columns by their content. It returns false just for
// a line without a semicolon; missing attributes are marked on the item instead.
bool TIdFTPLPVMS::ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const {
    auto& item = static_cast<TIdVMSFTPListItem&>(Item);
    std::string rest = item.RawLine;
    // A line without ";version" is no file of a VMS listing.
    if (rest.find(';') == std::string::npos) return false;
    // LOGIN.COM;3 is taken apart so that the local name is login.com without a version, and the
    // entry name is put together again below as LOGIN.COM;3.
    std::string name = CutField(rest, ";");
    item.SetLocalName(LowerCase(name));
    const std::string version = NextWord(rest);
    item.FileVersion = IntegerOf(version, 0);
    name += ";" + version;

    // VMS names are case-blind; servers that list in lower case still mark folders with .dir.
    if (!Contains(UpperCase(name), ".DIR;")) {
        item.EntryKind = ekFile;
        item.SetEntryName(name);
    } else {
        item.EntryKind = ekDirectory;
        std::string dirPart;
        // A bracketed prefix may itself contain dots, so it is set aside before the name is cut at
        // its first dot: [.SUB]DATA.DIR;1 becomes [.SUB]DATA. Without this the cut would fall
        // inside the brackets.
        if (const auto close = name.find(']'); close != std::string::npos) {
            dirPart = name.substr(0, close + 1);
            name.erase(0, close + 1);
        }
        item.SetEntryName(dirPart + CutField(name, "."));
        item.SetLocalName(LowerCase(item.EntryName()));
    }
    // Path "[.SUB]" and name "LOGIN.COM;3" give "[.SUB]LOGIN.COM;3". The local name was set from
    // the name without Path.
    if (!Path.empty()) item.SetEntryName(Path + item.EntryName());

    TStrings cols;
    SplitFields(rest, cols, " ");
    if (cols.empty()) return true;

    const std::string& first = cols[0];
    // A dash before a digit is a negative number in the size column, not a message. readVMSSize
    // then gives negative bytes, which are treated below as an unknown size.
    const bool negative = first.size() > 1 && first[0] == '-' && IsDigitChar(first[1]);
    if (!IsDigitChar(first[0]) && first[0] != '[' && first[0] != '(' && first[0] != '*' &&
        !negative && !isVMSDate(first)) {
        // A message such as "%RMS-E-PRV, insufficient privilege" in place of the attributes.
        item.HasSize = false;
        item.HasModifiedTime = false;
        return true;
    }

    // The columns by what they hold: servers order size, date, owner and protection
    // differently, and leave any of them out.
    bool sized = false, dated = false, owned = false;
    // The flags let the first date, size and owner win. A second date column fits none of the
    // branches and is passed over, so it cannot replace the first.
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const std::string& col = cols[k];
        std::int64_t blocks = 0, bytes = 0;
        if (!dated && isVMSDate(col)) {
            dated = true;
            std::string_view date = col;
            // A part that is missing leaves the date unknown: no day or year is made up.
            const int day = IntegerOf(CutField(date, "-"), 0);
            const int month = MonthNumber(CutField(date, "-"));
            const int year = IntegerOf(CutField(date, "-"), 0);
            item.ModifiedTime = ListEncodeDate(year, month, day);
            item.ModifiedPrecision = tpDay;
            // The time is recognised by its colon in the column right after the date. Stepping k
            // past it keeps the loop from looking at it again.
            if (k + 1 < cols.size() && Contains(cols[k + 1], ":")) {
                const std::string& time = cols[++k];
                item.ModifiedTime += ParseTimeOfDay(time);
                // Two colons, as in 10:15:44, mean seconds were listed; a single one, as in 10:15,
                // gives precision to the minute.
                item.ModifiedPrecision = DelimiterCount(":", time) > 1 ? tpSecond : tpMinute;
            }
        } else if (!sized && readVMSSize(col, blocks, bytes)) {
            sized = true;
            if (bytes < 0) {
                item.HasSize = false; // "******": too many blocks for the column
            } else {
                item.ByteSize = bytes;
                if (blocks >= 0) {
                    // BlockCount is an int, so a larger count is held at the int maximum; ByteSize
                    // was set from the 64-bit value and is not affected. Sizes given in KB, MB or
                    // GB do not come here, as their blocks are -1.
                    item.BlockCount =
                        int(std::min<std::int64_t>(blocks, std::numeric_limits<int>::max()));
                    item.BlockLength = 512;
                }
            }
        } else if (!owned && col[0] == '[') {
            owned = true;
            // [STAFF,SMITH] gives the group STAFF, and what is left after the comma is the owner
            // SMITH.
            std::string uic = Between(col, '[', ']');
            item.GroupName = Trim(CutField(uic, ","));
            item.SetOwnerName(Trim(uic));
        } else if (col[0] == '(') {
            std::string rights = Between(col, '(', ')');
            // The full text is stored before the cuts below use up rights. From (RWED,RWED,RE,)
            // system and owner get RWED, group gets RE and world is empty.
            item.SetPermissionText("(" + rights + ")");
            item.SystemRights = Trim(CutField(rights, ","));
            item.OwnerRights = Trim(CutField(rights, ","));
            item.GroupRights = Trim(CutField(rights, ","));
            item.WorldRights = Trim(rights);
        }
        // Other columns (a server's extra ones) are passed over.
    }
    // A column that was not listed is marked as unknown, so that its default value is not taken
    // for a real size or date.
    if (!sized) item.HasSize = false;
    if (!dated) item.HasModifiedTime = false;
    return true;
}

// ---- TOPS-20 -------------------------------------------------------------------------------

namespace {

// "17-Mar-2003 10:15:44": a day-month-year word and a time of day.
bool IsTOPS20DateTime(std::string_view Field) {
    // Fields split at commas may begin with blanks; without the trim, the cut at the first space
    // would give an empty date.
    Field = TrimLeftView(Field);
    const std::string_view date = CutField(Field, " ");
    return IsDayMonthNameYear(date, "-") && IsTimeOfDay(TrimView(Field), ":");
}

} // namespace

TIdFTPListItem& TIdFTPLPTOPS20::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdTOPS20FTPListItem>();
}

// A system description whose first word is TOPS20 settles it without a look at the lines.
// Otherwise the first line must be either a full entry with commas and two date-times, or a
// directory header followed by plain names.
bool TIdFTPLPTOPS20::AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                                    bool) const {
    std::string_view sys = SysDescription;
    if (CutField(sys, " ") == "TOPS20") return true;
    if (Listing.empty()) return false;

    const std::string& first = Listing[0];
    bool accepted = false;
    TStrings fields;
    SplitFieldsRaw(first, fields, ",");
    // In <SMITH>MAIL.TXT.1;P777700;A,12,... the first comma field holds two semicolons, and the
    // third and fourth fields hold the dates.
    if (fields.size() > 3 && CountChar(';', fields[0]) == 2)
        accepted = IsTOPS20DateTime(fields[2]) && IsTOPS20DateTime(fields[3]);

    // PS:<SMITH> followed by NAME.EXT.GENERATION lines.
    const auto header = first.find(":<");
    const auto close = first.find('>');
    if (header != std::string::npos && close != std::string::npos && header < close) {
        // The header is believed until a later line contradicts it: a space, or a three-part name
        // whose last part is not a number. MAIL.TXT.1 passes and MAIL.TXT.OLD does not, while
        // names with another number of parts are not held against it.
        accepted = true;
        TStrings parts;
        for (std::size_t k = 1; k < Listing.size(); ++k) {
            const std::string& line = Listing[k];
            if (Contains(line, " ")) {
                accepted = false;
                break;
            }
            SplitFieldsRaw(line, parts, ".");
            if (parts.size() == 3 && !IsIntegerText(parts[2])) {
                accepted = false;
                break;
            }
        }
    }
    return accepted;
}

// Handles three shapes of line in turn: a directory header such as PS:<SMITH>, a bare file name,
// and a full line that starts with the directory in angle brackets. The first two carry no
// attributes, so size and time are marked as absent.
bool TIdFTPLPTOPS20::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdTOPS20FTPListItem&>(Item);
    const std::string& line = item.RawLine;

    const auto header = line.find(":<");
    if (header != std::string::npos && line.find('>') == line.size() - 1) {
        item.SetEntryName(line);
        item.EntryKind = ekDirectory;
        // For PS:<SMITH> the marker is at index 2 and the line is 10 long, so 5 characters from
        // index 4 give SMITH.
        std::string dir = line.substr(header + 2, line.size() - 1 - (header + 2));
        item.SetLocalName(LowerCase(CutField(dir, ".")));
        item.HasSize = false;
        item.HasModifiedTime = false;
        return true;
    }

    if (line.empty() || line[0] != '<') {
        item.SetEntryName(line);
        // MAIL.TXT.1 keeps its generation in the entry name, while the local name becomes
        // mail.txt.
        item.SetLocalName(LowerCase(WithoutLastPart(line)));
        item.HasSize = false;
        item.HasModifiedTime = false;
        if (Contains(line, ".DIRECTORY.")) item.EntryKind = ekDirectory;
        return true;
    }

    // <SMITH>MAIL.TXT.1;P777700;A,12,17-Mar-2003 10:15:44,18-Mar-2003 09:00:01
    std::string rest = line;
    item.SetEntryName(CutField(rest, ";"));
    // These three cuts step over P777700, then A, then 12 in the sample line, leaving rest at the
    // creation date. They depend on the order of the separators.
    CutField(rest, ";");
    CutField(rest, ",");
    CutField(rest, ",");
    const std::string created = NextWord(rest);
    // The creation time ends at the comma that parts it from the second date; the written time
    // below has nothing after it and takes the whole remainder.
    const std::string createdTime = Trim(CutField(rest, ","));
    item.CreationTime = ParseDateDMonY(created, "-") + ParseTimeOfDay(createdTime);
    const std::string written = NextWord(rest);
    item.ModifiedTime = ParseDateDMonY(written, "-") + ParseTimeOfDay(Trim(rest));
    item.HasModifiedTime = true;

    std::string local = LowerCase(item.EntryName());
    // The entry name still has its directory in front; the local name drops it, so
    // <smith>mail.txt.1 becomes mail.txt.1.
    if (const auto gt = local.find('>'); gt != std::string::npos) local.erase(0, gt + 1);
    // The name was lower-cased above, so the directory marker is looked for in lower case.
    if (Contains(local, ".directory.")) {
        item.EntryKind = ekDirectory;
        // work.directory.1 becomes work: a directory loses both the marker and the generation,
        // whereas a file loses its generation alone.
        item.SetLocalName(CutField(local, "."));
    } else {
        item.SetLocalName(WithoutLastPart(local));
    }
    return true;
}

// ---- Tandem NonStop Guardian ---------------------------------------------------------------

TIdFTPListItem& TIdFTPLPTandemGuardian::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdTandemGuardianFTPListItem>();
}

// The words are compared after splitting, so column spacing does not matter, but their case and
// order do. "Last Modification" counts as two words.
bool TIdFTPLPTandemGuardian::IsHeaderLine(const std::string& Line) const {
    TStrings cols;
    SplitFields(Line, cols, " ");
    return cols == TStrings{"File", "Code", "EOF", "Last", "Modification", "Owner", "RWEP"};
}

bool TIdFTPLPTandemGuardian::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    // ALV   101   2522 27-Aug-02 13:55:59 144,144 "nnnn"
    auto& item = static_cast<TIdTandemGuardianFTPListItem&>(Item);
    // Each column is taken off the front of rest, so the statements below must stay in the order
    // of the columns.
    std::string rest = Trim(item.RawLine);
    item.EntryKind = ekFile;
    item.SetEntryName(NextWord(rest));
    item.FileCode = IntegerOf(NextWord(rest), 0);
    item.ByteSize = Integer64Of(NextWord(rest), 0);

    // The date is taken in a statement of its own because C++ does not fix the order in which the
    // operands of + are evaluated; with both words taken inside one sum, date and time could be
    // swapped.
    std::string date = NextWord(rest);
    item.ModifiedTime = ParseDateDMonY(date, "-") + ParseTimeOfDay(NextWord(rest));

    rest = TrimLeft(rest);
    // In 144,144 the part before the comma is the group. The owner then ends at the space before
    // the quoted access text.
    item.GroupName = Trim(CutField(rest, ","));
    item.SetOwnerName(NextWord(rest));
    item.AccessText = Unquote(TrimLeft(rest));
    // AccessText holds the bare letters, and the permission text gets its quotes back to look as
    // it was listed.
    item.SetPermissionText("\"" + item.AccessText + "\"");
    return true;
}

// ---- TSX+ ----------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPTSXPlus::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdTSXPlusFTPListItem>();
}

// No line counts as a header here; AcceptsListing goes by the footer.
bool TIdFTPLPTSXPlus::IsHeaderLine(const std::string&) const {
    return false;
}

// Checks the parts from left to right: the word Directory, a bracketed device, a slash, and then
// both counts. The text inside the brackets is not examined.
bool TIdFTPLPTSXPlus::IsFooterLine(const std::string& Line) const {
    // Directory [DK:] / 4 Files 120 Blocks
    const auto open = Line.find('[');
    if (open == std::string::npos) return false;
    if (TrimRightView(std::string_view(Line).substr(0, open)) != "Directory") return false;
    const auto close = Line.find(']', open);
    if (close == std::string::npos) return false;
    const std::string_view after = TrimLeftView(std::string_view(Line).substr(close + 1));
    if (after.empty() || after[0] != '/') return false;
    const std::string_view counts = after.substr(1);
    return Contains(counts, "Files") && Contains(counts, "Block");
}

// Searches from the end, where the footer normally is, so a long listing is usually settled
// quickly. Lines after the footer do not prevent a match.
bool TIdFTPLPTSXPlus::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    for (auto it = Listing.rbegin(); it != Listing.rend(); ++it)
        if (!it->empty() && IsFooterLine(*it)) return true;
    return false;
}

// Reads one "name.ext blocks" group from the front of Text into Item and returns what is left,
// which ParseBodyLine feeds back in for the next entry.
std::string TIdFTPLPTSXPlus::ParseGroup(TIdTSXPlusFTPListItem& Item, const std::string& Text) {
    std::string rest = TrimLeft(Text);
    // Names are padded to a fixed width before the dot.
    const std::string name = TrimRight(CutField(rest, "."));
    const std::string extension = NextWord(rest);
    // The extension dsk marks a directory and is left out of its name; other extensions stay part
    // of the file name.
    if (extension == "dsk") {
        Item.EntryKind = ekDirectory;
        Item.SetEntryName(name);
    } else {
        Item.EntryKind = ekFile;
        Item.SetEntryName(name + "." + extension);
    }
    Item.BlockCount = IntegerOf(NextWord(rest), 0);
    // Trailing blanks must go, because ParseBodyLine stops on an empty remainder and would
    // otherwise add an entry without a name.
    return TrimRight(rest);
}

// Reads the first group and drops the remainder; lines with several groups are handled by
// ParseBodyLine.
bool TIdFTPLPTSXPlus::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    ParseGroup(static_cast<TIdTSXPlusFTPListItem&>(Item), Item.RawLine);
    return true;
}

void TIdFTPLPTSXPlus::ParseBodyLine(const std::string& Line, TIdFTPListItems& Dir) const {
    // Every group of the line becomes an entry, in line order, each keeping the whole line.
    std::string rest = Line;
    // The body runs before the test, so even an empty line adds one entry.
    do {
        auto& item = static_cast<TIdTSXPlusFTPListItem&>(CreateEntry(Dir));
        item.SetRawLine(Line);
        rest = ParseGroup(item, rest);
    } while (!rest.empty());
}

// ---- Stratus VOS ---------------------------------------------------------------------------

namespace {

// The part of the listing being read, which decides how its lines are checked and parsed.
enum class VOSSection { Files, Dirs, Links };

// Section is written just when the line is a section header. Callers rely on this to carry the
// current section over the entry lines. The position test asks for something between the two
// words, as in "Files: 3 Blocks: 12".
bool IsVOSSectionLine(const std::string& Line, VOSSection& Section) {
    if (BeginsWith(Line, "Files: ") && PosText("Blocks: ", Line) > 8) {
        Section = VOSSection::Files;
        return true;
    }
    if (BeginsWith(Line, "Dirs: ")) {
        Section = VOSSection::Dirs;
        return true;
    }
    if (BeginsWith(Line, "Links: ")) {
        Section = VOSSection::Links;
        return true;
    }
    return false;
}

// Checks access code, block count, optional format, date and time of a file or directory line.
bool IsVOSSizedLine(const std::string& Line, bool WithFormat) {
    std::string rest = Line;
    // One leading space is allowed for. With a second one the cut below returns an empty access
    // code, and the line is refused.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (CutField(rest, " ").size() != 1) return false;
    if (!IsIntegerText(NextWord(rest))) return false;
    std::string word = NextWord(rest);
    // If the word after the block count does not start with two digits it is taken as the format,
    // and the next word must be the date. In 03-03-17 the "03" shows that the word is the date
    // already.
    if (WithFormat && !IsIntegerText(Copy(word, 1, 2))) word = NextWord(rest);
    if (!IsNumericDate(word)) return false;
    return IsTimeOfDay(NextWord(rest), ":");
}

// Fills Item column by column and returns false at the first one that does not fit, leaving the
// earlier fields set. AddParsedEntry therefore calls it on a scratch entry.
bool ParseVOSSizedLine(TIdStratusVOSFTPListItem& Item, bool WithFormat) {
    std::string rest = Item.RawLine;
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    Item.AccessCode = CutField(rest, " ");
    if (Item.AccessCode.size() != 1) {
        Item.AccessCode.clear();
        return false;
    }
    // For files the access code also serves as the permission text; for directories it stays in
    // AccessCode alone.
    if (WithFormat) Item.SetPermissionText(Item.AccessCode);
    const std::string blocks = NextWord(rest);
    if (!IsIntegerText(blocks)) return false;
    Item.BlockCount = IntegerOf(blocks, 0);
    // Blocks are 4096 bytes here, so 3 blocks give 12288. The count is read again in 64 bits so
    // that the size does not depend on the int in BlockCount.
    Item.ByteSize = BlocksToBytes(Integer64Of(blocks, 0), 4096);
    Item.HasSize = true;
    if (WithFormat) Item.FileFormat = NextWord(rest);
    const std::string date = NextWord(rest);
    if (!IsNumericDate(date)) return false;
    Item.ModifiedTime = ParseDateYMD(date);
    const std::string time = NextWord(rest);
    if (!IsTimeOfDay(time, ":")) return false;
    Item.ModifiedTime += ParseTimeOfDay(time);
    // The whole remainder is the name, so spaces inside it are kept.
    Item.SetEntryName(TrimLeft(rest));
    return true;
}

// Carries a parsed entry from the scratch list to the real one. A field added to the item type
// needs a line here unless Assign already copies it, or its value is lost on the way.
void CopyVOSEntry(TIdStratusVOSFTPListItem& Dest, const TIdStratusVOSFTPListItem& Source) {
    Dest.Assign(Source);
    Dest.SetLocalName(Source.LocalName());
    Dest.HasSize = Source.HasSize;
    Dest.HasModifiedTime = Source.HasModifiedTime;
    Dest.ModifiedTimeUtc = Source.ModifiedTimeUtc;
    Dest.SetPermissionText(Source.PermissionText());
    Dest.AccessCode = Source.AccessCode;
    Dest.BlockCount = Source.BlockCount;
    Dest.FileFormat = Source.FileFormat;
    Dest.LinkTarget = Source.LinkTarget;
}

} // namespace

bool TIdFTPLPStratusVOS::IsFileLine(const std::string& Line) {
    return IsVOSSizedLine(Line, true);
}

bool TIdFTPLPStratusVOS::IsDirectoryLine(const std::string& Line) {
    return IsVOSSizedLine(Line, false);
}

bool TIdFTPLPStratusVOS::ParseDirectoryLine(TIdStratusVOSFTPListItem& Item) {
    return ParseVOSSizedLine(Item, false);
}

bool TIdFTPLPStratusVOS::ParseFileLine(TIdStratusVOSFTPListItem& Item) {
    return ParseVOSSizedLine(Item, true);
}

bool TIdFTPLPStratusVOS::ParseLinkLine(TIdStratusVOSFTPListItem& Item) {
    // 03-03-17 10:15:44  backup -> %sys#m1>backups>daily
    std::string rest = TrimLeft(Item.RawLine);
    // The date is checked before it is parsed, and so is the time below, so a line of another
    // shape returns false and is not read as a link.
    const std::string date = CutField(rest, " ");
    if (!IsNumericDate(date)) return false;
    Item.ModifiedTime = ParseDateYMD(date);
    const std::string time = NextWord(rest);
    if (!IsTimeOfDay(time, ":")) return false;
    Item.ModifiedTime += ParseTimeOfDay(time);
    rest = TrimLeft(rest);
    // The first arrow parts the name from the target. The '>' signs inside a target such as
    // %sys#m1>backups>daily come after it and stay.
    Item.SetEntryName(TrimRight(CutField(rest, "->")));
    Item.LinkTarget = Trim(rest);
    Item.HasSize = false;
    return true;
}

TIdFTPListItem& TIdFTPLPStratusVOS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdStratusVOSFTPListItem>();
}

// The line itself does not tell its kind, so EntryKind must be set before the call, as
// AddParsedEntry does. Other kinds return false.
bool TIdFTPLPStratusVOS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdStratusVOSFTPListItem&>(Item);
    switch (item.EntryKind) {
    case ekDirectory:
        return ParseDirectoryLine(item);
    case ekFile:
        return ParseFileLine(item);
    case ekSymbolicLink:
        return ParseLinkLine(item);
    default:
        return false;
    }
}

// Accepts the listing unless a line contradicts its section. Lines before the first section header
// are checked as files, and lines under Links are not checked.
bool TIdFTPLPStratusVOS::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    VOSSection section = VOSSection::Files;
    for (const auto& line : Listing) {
        if (line.empty() || IsVOSSectionLine(line, section)) continue;
        if (section == VOSSection::Files && !IsFileLine(line)) return false;
        if (section == VOSSection::Dirs && !IsDirectoryLine(line)) return false;
    }
    return true;
}

void TIdFTPLPStratusVOS::AddParsedEntry(const std::string& RawLine, TIdEntryKind Kind,
                                        TIdFTPListItems& Dir) const {
    // Parsed aside first, so an entry whose line does not fit never reaches Dir.
    TIdFTPListItems scratch;
    // Made through CreateEntry so that the scratch entry has the type that ParseEntryLine casts
    // to. It lives in scratch and is gone when this method returns, hence the copy below.
    auto& parsed = static_cast<TIdStratusVOSFTPListItem&>(CreateEntry(scratch));
    parsed.EntryKind = Kind;
    parsed.SetRawLine(RawLine);
    // The trap has to exist before the parse, so that a bad date met during it can be asked for
    // afterwards.
    TIdDateFaultTrap dates;
    const bool fits = ParseEntryLine(parsed, {});
    // Asked before fits, so an entry with an impossible date is kept whatever the parse returned.
    if (dates.Caught()) {
        ForgetTime(parsed); // an impossible date costs the entry its time only
    } else if (!fits) {
        // A line that does not fit is counted as skipped unless it is blank, and Dir gets no entry
        // for it.
        if (!IsBlankLine(RawLine)) Dir.NoteSkippedLine();
        return;
    }
    auto& entry = static_cast<TIdStratusVOSFTPListItem&>(CreateEntry(Dir));
    CopyVOSEntry(entry, parsed);
    KeepEntry(Dir, entry, !dates.Caught());
}

// Walks the lines with the current section, starting as Files, and passes each entry line on with
// the kind that section implies. Lines that do not fit are dealt with in AddParsedEntry, so this
// returns true.
bool TIdFTPLPStratusVOS::ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const {
    VOSSection section = VOSSection::Files;
    const std::size_t n = Listing.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& line = Listing[i];
        if (line.empty() || IsVOSSectionLine(line, section)) continue;
        if (section != VOSSection::Links) {
            AddParsedEntry(line, section == VOSSection::Files ? ekFile : ekDirectory, Dir);
            continue;
        }
        std::string link = TrimRight(line);
        // Trailing blanks were trimmed so that an arrow at the very end is found. The length test
        // comes first because size() - 2 would wrap around on a shorter text.
        if (link.size() >= 2 && link.compare(link.size() - 2, 2, "->") == 0) {
            // A long target continues on the following lines that begin with '+'.
            while (i + 1 < n && BeginsWith(Listing[i + 1], "+"))
                link += TrimRight(std::string_view(Listing[++i]).substr(1));
        }
        // A link ending in "->" followed by "+%sys#m1>backups" arrives here as one line ending in
        // "->%sys#m1>backups", which ParseLinkLine splits at the arrow. The added lines were
        // stepped over with i, so the loop does not meet them again.
        AddParsedEntry(link, ekSymbolicLink, Dir);
    }
    return true;
}

// Appends to the set, leaving the parsers already in it ahead of these.
void AddVMSListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPVMS>());
    Parsers.push_back(ParserClass<TIdFTPLPTOPS20>());
    Parsers.push_back(ParserClass<TIdFTPLPTandemGuardian>());
    Parsers.push_back(ParserClass<TIdFTPLPTSXPlus>());
    Parsers.push_back(ParserClass<TIdFTPLPStratusVOS>());
}

} // namespace quillon
