// Parsers for IBM MVS and MUSIC/SP listings.
#include "ftplist/IdFTPListParseMVS.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Convert.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>

namespace quillon {

namespace {

// Words of a line: the first taken from the line as it stands, each later one after the blanks
// before it are skipped.
struct WordCursor {
    // The part of the line not yet handed out. It is a view, so the string it was made from must
    // outlive the cursor.
    std::string_view rest;
    bool first = true;

    // False when the line has no further word.
    bool next(std::string_view& word) {
        // Skipping blanks before the empty test makes trailing padding count as no further word.
        // The first word is exempt: a line that begins with a blank hands out an empty first word,
        // and the columns behind it keep their places.
        if (!first) rest = TrimLeftView(rest);
        first = false;
        if (rest.empty()) return false;
        word = CutField(rest, " ");
        return true;
    }
};

// Despite its name it does not stop at the nearest limit: a number outside the range of int
// becomes 0, so 3000000000 gives 0.
int clampedInt(std::int64_t n) {
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return 0;
    return int(n);
}

// Lets a caller compare a column without checking the field count first. The empty string is
// static because the result is a reference and has to stay valid after the return.
const std::string& column(const TStrings& f, std::size_t n) {
    static const std::string none;
    return n < f.size() ? f[n] : none;
}

} // namespace

// Current serves two callers. Detection passes jjsNone, so that a result other than jjsNone proves
// the word is a state; the line parsers pass the item's own state, which an unknown word then
// leaves alone.
TIdJesJobState JesJobStateFromText(std::string_view Word, TIdJesJobState Current) {
    if (Word == "INPUT") return jjsInput;
    if (Word == "HELD") return jjsHeld;
    if (Word == "ACTIVE") return jjsActive;
    if (Word == "OUTPUT") return jjsOutput;
    return Current;
}

TDateTime ParseDateMVS(std::string_view Text) {
    // Each call cuts one part off the front of t, so the order of the calls below decides which
    // part becomes month, day or year. A part that is not a number comes back empty.
    auto piece = [](std::string_view& t) { return TryStrToInt(TrimView(CutField(t, "/"))); };
    std::string_view t = Text;
    std::optional<int> year, month, day;
    // A slash at index 2 means a two-digit first part, which is either a month or a year. From 1
    // to 12 it is the month: "03/15/99" gives month 3, day 15, year 99. Otherwise it is the year:
    // "99/03/15" gives year 99, month 3, day 15. "1999/03/15" has its slash at index 4 and goes
    // straight to year, month, day.
    if (Text.find('/') == 2) {
        const auto n = piece(t);
        if (n && *n >= 1 && *n <= 12) {
            month = n;
            day = piece(t);
            year = piece(t);
        } else {
            year = n;
            month = piece(t);
            day = piece(t);
        }
    } else {
        year = piece(t);
        month = piece(t);
        day = piece(t);
    }
    // A part that is not there makes no date: never one taken from the clock.
    if (!year || !month || !day) return ListEncodeDate(0, 0, 0);
    return ListEncodeDate(ExpandYear(*year), *month, *day);
}

// ---- MVS data sets ---------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPMVS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdMVSFTPListItem>();
}

bool TIdFTPLPMVS::IsHeaderLine(const std::string& Line) const {
    // Volume is tested by itself because the loop below only compares a title with the one before
    // it: a missing Volume at position 0 would let Unit pass.
    const int volume = PosText("Volume", Line);
    if (volume == 0) return false;
    int referred = PosText("Referred", Line);
    // The date column goes by either of two titles, and "Date" is looked for only when "Referred"
    // is absent.
    if (referred == 0) referred = PosText("Date", Line);
    const int order[] = {volume,
                         PosText("Unit", Line),
                         referred,
                         PosText("Ext", Line),
                         PosText("Used", Line),
                         PosText("Lrecl", Line),
                         PosText("BlkSz", Line),
                         PosText("Dsorg", Line),
                         PosText("Dsname", Line)};
    // The titles must stand in strictly rising positions. One that is missing has position 0,
    // which cannot exceed its predecessor, so this single test covers both presence and order.
    for (std::size_t i = 1; i < std::size(order); ++i)
        if (order[i] <= order[i - 1]) return false;
    return true;
}

bool TIdFTPLPMVS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    // The cast is unchecked and relies on the item having been made by this parser's CreateEntry.
    auto& item = static_cast<TIdMVSFTPListItem&>(Item);
    // Some servers part the columns by tabs.
    std::string line = item.RawLine;
    // Done on the copy, so RawLine keeps its tabs while the column split and the search for the
    // name below see blanks only.
    std::replace(line.begin(), line.end(), '\t', ' ');
    item.HasSize = false;
    // Switched on again further down only when the third column begins with a digit; lines without
    // columns leave it off.
    item.HasModifiedTime = false;

    // Lines that begin with one of these words carry no column values. They skip the table below
    // and get only a name, plus the migrated mark or the directory kind where that applies.
    const bool migrated = line.starts_with("Migrated") || line.starts_with("MIGRAT");
    const bool pseudoDirectory = line.starts_with("Pseudo Directory");
    const bool error = line.starts_with("Error");
    if (migrated) item.IsMigrated = true;
    if (pseudoDirectory) item.EntryKind = ekDirectory;

    if (!migrated && !pseudoDirectory && !error) {
        TStrings f;
        SplitFields(line, f, " ");
        // A block size too wide for its column runs into the Dsorg: "32760PO-E".
        if (f.size() > 8 && !f[7].empty() && IsDigitChar(f[7][0])) {
            const auto digits = f[7].find_first_not_of("0123456789");
            // The cast to unsigned char is required: std::isupper is undefined for a negative
            // char, which a byte above 127 may be.
            if (digits != std::string::npos &&
                std::isupper(static_cast<unsigned char>(f[7][digits]))) {
                // The letters are copied into a field of their own before erase drops them.
                // "32760PO-E" becomes "32760" at index 7 and "PO-E" at index 8, and the name moves
                // up to index 9.
                f.insert(f.begin() + 8, f[7].substr(digits));
                f[7].erase(digits);
            }
        }
        // Every column is guarded by itself, so a short line fills the leading fields and leaves
        // the others at their defaults.
        const auto has = [&f](std::size_t n) { return n < f.size(); };
        if (has(0)) item.VolumeSerial = f[0];
        if (has(1)) item.DeviceUnit = f[1];
        // A word that does not begin with a digit is no date, and the item then stays without a
        // modified time.
        if (has(2) && IsDigitChar(f[2][0])) {
            item.ModifiedTime = ParseDateMVS(f[2]);
            item.HasModifiedTime = true;
        }
        if (has(3)) item.ExtentCount = IntegerOf(f[3], 0);
        if (has(4)) item.TracksUsed = IntegerOf(f[4], 0);
        if (has(5)) item.RecordFormat = f[5];
        if (has(6)) item.RecordLength = IntegerOf(f[6], 0);
        if (has(7)) item.BlockLength = IntegerOf(f[7], 0);
        if (has(8)) {
            item.DataSetOrg = f[8];
            // Only a partitioned data set holds members to step into.
            item.EntryKind = f[8] == "PO" ? ekDirectory : ekFile;
        }
    }

    // Some servers pad records with blanks; the name is the last word either way.
    const std::string_view text = TrimRightView(line);
    std::string_view name = text;
    const auto firstQuote = text.find('\'');
    // The second condition rules out a lone quote at the very end, where the length below would
    // wrap around. For "PO 'A.B'" the size is 8 and the first quote is at index 3, so 3 characters
    // from index 4 are taken: A.B.
    if (!text.empty() && text.back() == '\'' && firstQuote + 1 < text.size()) {
        // A fully qualified name is listed in quotes.
        name = text.substr(firstQuote + 1, text.size() - firstQuote - 2);
    } else if (const int space = LastTextPos(" ", text); space > 0) {
        // LastTextPos counts from 1, so its result used as a zero-based index already points
        // behind the blank: in "PO A.B" the blank is at position 3 and index 3 is the A. Without a
        // blank the whole text is the name.
        name = text.substr(std::size_t(space));
    }
    item.SetEntryName(std::string(name));
    return true;
}

// ---- MVS partitioned data set members --------------------------------------------------------

bool TIdFTPLPMVSPartitionedDataSet::IsHeaderLine(const std::string& Line) const {
    const int name = PosText("Name", Line);
    // Both titles must be there, with Name first. A missing Size gives 0 and fails the comparison;
    // a missing Name would pass it and so needs its own test.
    return name != 0 && name < PosText("Size", Line);
}

bool TIdFTPLPMVSPartitionedDataSet::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    Item.HasSize = false;
    Item.HasModifiedTime = false;
    TStrings f;
    SplitFields(Item.RawLine, f, " ");
    if (!f.empty()) Item.SetEntryName(f[0]);
    // Members without ISPF statistics list only their name (load modules: no date at all).
    if (f.size() > 7 && IsDigitChar(f[3][0]) && f[3].find('/') != std::string::npos) {
        Item.ModifiedTime = ParseDateMVS(f[3]) + ParseTimeOfDay(f[4]);
        Item.HasModifiedTime = true;
    }
    return true;
}

// ---- JES queue, interface level 1 ------------------------------------------------------------

TIdFTPListItem& TIdFTPLPMVSJESInterface1::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdMVSJESFTPListItem>();
}

bool TIdFTPLPMVSJESInterface1::IsNoJobsMessage(const std::string& Line) const {
    return Line == "No jobs found on JES queue";
}

bool TIdFTPLPMVSJESInterface1::AcceptsListing(const TStrings& Listing, const std::string&,
                                              bool) const {
    if (Listing.empty()) return false;
    TStrings f;
    SplitFields(Listing[0], f, " ");
    // This format has no header, so the first line must look like a job: a state as third word,
    // then nothing, a whole number, or a word beginning with a dash. "USER1 JOB00012 OUTPUT 3
    // Spool Files" is accepted.
    if (f.size() >= 3 && JesJobStateFromText(Trim(f[2]), jjsNone) != jjsNone &&
        (f.size() < 4 || IsIntegerText(f[3]) || f[3].starts_with('-')))
        return true;
    // An empty queue is claimed too; ParseEntries then succeeds and adds no items.
    return IsNoJobsMessage(Listing[0]);
}

bool TIdFTPLPMVSJESInterface1::ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const {
    if (Listing.empty() || IsNoJobsMessage(Listing[0])) return true;
    // Every job line counts, headers there are none; a blank line names no job.
    for (const auto& line : Listing)
        if (!IsBlankLine(line)) ParseLine(line, Dir, {});
    return true;
}

bool TIdFTPLPMVSJESInterface1::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdMVSJESFTPListItem&>(Item);
    item.HasSize = false;
    item.HasModifiedTime = false;
    // The words come in fixed order: owner, job ID, state, spool-file count. A line that ends
    // early leaves the later fields at their defaults.
    WordCursor words{item.RawLine};
    std::string_view word;
    if (words.next(word)) item.SetOwnerName(std::string(word));
    if (words.next(word)) item.SetEntryName(std::string(word));
    if (words.next(word)) item.JobState = JesJobStateFromText(word, item.JobState);
    if (words.next(word)) item.SpoolFileCount = IntegerOf(word, 0);
    return true;
}

// ---- JES queue, interface level 2 ------------------------------------------------------------

namespace {
// Compared as a whole line. The titles after the first start at columns 10, 19, 28 and 35, the
// same positions at which ParseEntryLine cuts a job line.
constexpr std::string_view JesInterface2Header = "JOBNAME  JOBID    OWNER    STATUS CLASS";
constexpr std::string_view JesDetailSeparator = "--------";
} // namespace

TIdFTPListItem& TIdFTPLPMVSJESInterface2::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdMVSJESIntF2FTPListItem>();
}

bool TIdFTPLPMVSJESInterface2::AcceptsListing(const TStrings& Listing, const std::string&,
                                              bool) const {
    return !Listing.empty() && Listing[0] == JesInterface2Header;
}

bool TIdFTPLPMVSJESInterface2::ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const {
    // The header is skipped if present but not demanded, so a listing without it is read from its
    // first line.
    std::size_t i = !Listing.empty() && Listing[0] == JesInterface2Header ? 1 : 0;
    for (; i < Listing.size(); ++i) {
        const auto& line = Listing[i];
        if (line == JesDetailSeparator) break;
        // A blank line names no job.
        if (!IsBlankLine(line)) ParseLine(line, Dir, {});
    }
    if (i >= Listing.size()) return true;
    // The spool-file details below the separator belong to the job listed last.
    TIdMVSJESIntF2FTPListItem* job = nullptr;
    // The cast is checked here because Dir may already hold items of another type. If the last
    // item is not a job of this kind, the details are dropped and the parse still succeeds.
    if (!Dir.Empty()) job = dynamic_cast<TIdMVSJESIntF2FTPListItem*>(&Dir[Dir.Count() - 1]);
    if (!job) return true;
    // The increment steps over the separator itself. What follows is kept as received, blank lines
    // included.
    for (++i; i < Listing.size(); ++i)
        job->DetailLines.push_back(Listing[i]);
    return true;
}

bool TIdFTPLPMVSJESInterface2::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdMVSJESIntF2FTPListItem&>(Item);
    const std::string& line = item.RawLine;
    item.HasSize = false;
    item.HasModifiedTime = false;
    // Cut by column rather than by word: an empty owner would otherwise shift the state into its
    // place.
    item.SetEntryName(Trim(CopyView(line, 10, 8)));
    // The OWNER column is eight wide (RACF user IDs run to eight characters).
    item.SetOwnerName(Trim(CopyView(line, 19, 8)));
    if (IsRuleLine(item.OwnerName())) item.SetOwnerName({});
    item.JobState = JesJobStateFromText(TrimView(CopyView(line, 28, 7)), item.JobState);

    const std::string_view rest = TrimView(CopyView(line, 35, int(line.size())));
    const auto spool = rest.find(" spool");
    if (spool != std::string_view::npos) {
        // Walks back from the blank before "spool" to the start of the word in front of it. In "A
        // RC=0000 3 spool files" the match is at index 11, start stops at 10, and the count is 3.
        // Without that text the count keeps its default.
        std::size_t start = spool;
        while (start > 0 && rest[start - 1] != ' ')
            --start;
        item.SpoolFileCount = IntegerOf(rest.substr(start, spool - start), 0);
    }
    return true;
}

// ---- MUSIC/SP --------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPMusic::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdMusicFTPListItem>();
}

bool TIdFTPLPMusic::IsHeaderLine(const std::string& Line) const {
    TStrings f;
    SplitFields(Line, f, " ");
    if (f.size() < 8) return false;
    static constexpr std::string_view heads[] = {"File", "name",  "RlenRf", "Size",
                                                 "Read", "Write", "By",     "Attrbs"};
    bool all = true;
    for (std::size_t i = 0; i < std::size(heads); ++i)
        if (f[i] != heads[i]) all = false;
    // Two headers are accepted: the eight titles followed by "#Recs" as a ninth word, or the last
    // two run together as the eighth. In the second form the other titles are not compared.
    if (all && column(f, 8) == "#Recs") return true;
    return f[7] == "Attrbs#Recs";
}

bool TIdFTPLPMusic::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdMusicFTPListItem&>(Item);
    WordCursor words{item.RawLine};
    std::string_view word;

    // As with the later columns, running out of words ends the parse with success and keeps what
    // was read so far.
    if (!words.next(word)) return true;
    std::string name(word);
    // A trailing backslash marks a directory and is not part of the name.
    if (name.ends_with('\\')) {
        item.EntryKind = ekDirectory;
        name.pop_back();
    }
    item.SetEntryName(name);

    // Record length and format run together: 80F, 0DIR, 255<V>.
    if (!words.next(word)) return true;
    // "255<V>" gives format V and length 255. "0DIR" gives format DIR, which marks a directory
    // even when the name had no backslash.
    item.RecordFormat = StripAngleBrackets(AfterLeadingNumber(word));
    item.RecordLength = clampedInt(LeadingNumber(word, true));
    if (item.RecordFormat == "DIR") item.EntryKind = ekDirectory;

    // Kilobytes. Counted in 64 bits: a 32-bit product turns negative past 2 GB.
    if (!words.next(word)) return true;
    const std::int64_t kilobytes = LeadingNumber(word, true);
    // A count whose product would not fit in 64 bits gives size 0; 3 kilobytes give 3072 bytes.
    item.ByteSize =
        kilobytes <= std::numeric_limits<std::int64_t>::max() / 1024 ? kilobytes * 1024 : 0;

    if (!words.next(word)) return true; // last read: not kept

    // Last written, as 12Jan99.
    if (!words.next(word)) return true;
    // The positions are fixed: characters 1-2 are the day, 3-5 the month, and the rest is the
    // year.
    const int day = IntegerOf(CopyView(word, 1, 2), 0);
    const int month = MonthNumber(CopyView(word, 3, 3));
    // The default of -1 keeps a missing year apart from a listed "00", which is a real year.
    const int year = IntegerOf(CopyView(word, 6, int(word.size())), -1);
    item.ModifiedTime = year < 0 ? ListEncodeDate(0, 0, 0) // no year listed: no date
                                 : ListEncodeDate(ExpandYear(year), month, day);

    if (!words.next(word)) return true;
    item.ModifiedTime += ParseTimeOfDay(word);

    if (!words.next(word)) return true;
    item.OwnerName = std::string(word);

    // An optional attribute word, then the record count.
    std::string_view rest = TrimView(words.rest);
    // Two words left mean the first is the attribute: "SHR 120" and "120" both give 120 records.
    if (rest.find(' ') != std::string_view::npos) {
        CutField(rest, " ");
        rest = TrimView(rest);
    }
    item.RecordCount = IntegerOf(rest, 0);
    return true;
}

void AddMVSListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPMVS>());
    Parsers.push_back(ParserClass<TIdFTPLPMVSPartitionedDataSet>());
    Parsers.push_back(ParserClass<TIdFTPLPMVSJESInterface1>());
    Parsers.push_back(ParserClass<TIdFTPLPMVSJESInterface2>());
    Parsers.push_back(ParserClass<TIdFTPLPMusic>());
}

} // namespace quillon
