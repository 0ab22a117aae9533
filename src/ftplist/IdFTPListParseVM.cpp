// Parsers for IBM VM listings; the family also registers the VSE views.
#include "ftplist/IdFTPListParseVM.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListParseVSE.h"
#include "ftplist/IdFTPListUtils.h"

#include <cstdint>

namespace quillon {

namespace {

// Character Pos (1-based) of Line is Ch; false past the end.
bool charAt(std::string_view Line, int Pos, char Ch) {
    // Pos is tested against 1 before the conversion to std::size_t, because a Pos of 0 would pass
    // the length test and then index far outside the text.
    return Pos >= 1 && std::size_t(Pos) <= Line.size() && Line[std::size_t(Pos - 1)] == Ch;
}

// The year-month-day date of the narrow CMS layout starts at character 44.
bool hasNarrowCmsDate(std::string_view Line) {
    // With a date such as 2003-03-17 starting at character 44, the year fills 44 to 47, so the
    // dashes fall at 48 and 51.
    return charAt(Line, 48, '-') && charAt(Line, 51, '-');
}

} // namespace

// ---- VM/CMS ----------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVMCMS::CreateEntry(TIdFTPListItems& Dir) const {
    // ParseEntryLine casts its item to this type without a check, so the two must change together.
    return Dir.Add<TIdVMCMSFTPListItem>();
}

// Judges by the first line alone: a known record format in characters 19 to 21, and date
// separators at the places one of three layouts would put them. A date from character 54 has its
// slashes at 56 and 59 (03/17/03) or its dashes at 58 and 61 (2003-03-17).
bool TIdFTPLPVMCMS::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    const std::string_view line = Listing[0];
    const std::string_view format = TrimView(CopyView(line, 19, 3));
    if (format != "F" && format != "V" && format != "DIR") return false;
    return (charAt(line, 56, '/') && charAt(line, 59, '/')) ||
           (charAt(line, 58, '-') && charAt(line, 61, '-')) || hasNarrowCmsDate(line);
}

bool TIdFTPLPVMCMS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdVMCMSFTPListItem&>(Item);
    const std::string_view line = item.RawLine;
    const int length = int(line.size());
    const bool narrow = hasNarrowCmsDate(line);

    std::string name = Trim(CopyView(line, 1, 8));
    // The type normally starts at character 10 after a blank; when character 9 is filled, the type
    // is read from there instead, so its first letter is not lost.
    const std::string type =
        charAt(line, 9, ' ') ? Trim(CopyView(line, 10, 9)) : Trim(CopyView(line, 9, 9));
    if (!type.empty()) name += "." + type;
    item.SetEntryName(name);

    item.RecordFormat = Trim(CopyView(line, 19, 3));
    if (item.RecordFormat == "DIR") {
        item.EntryKind = ekDirectory;
        item.RecordLength = 0;
    } else {
        item.EntryKind = ekFile;
        item.RecordLength = IntegerOf(CopyView(line, 22, 9), 0);
        // The column is cut at its first space, so stray text further right in it does not spoil
        // the number.
        std::string_view records = TrimView(CopyView(line, 31, 11));
        item.RecordCount = IntegerOf(CutField(records, " "), 0);
        // In 64 bits: a 32-bit product turns negative past 2 GB.
        item.ByteSize = std::int64_t(item.RecordLength) * item.RecordCount;
        // The narrow layout has its date where the block count would be, and no block count.
        if (!narrow) {
            item.BlockCount = IntegerOf(CopyView(line, 42, 11), 0);
            // Variable records are counted at their maximum length; the blocks bound the size.
            const std::int64_t blockBytes = std::int64_t(item.BlockCount) * 4096;
            // For example, 1000 records of at most 80 bytes give 80000, but 5 blocks hold no more
            // than 20480, so 20480 is kept.
            if (item.RecordFormat == "V" && item.ByteSize > blockBytes) item.ByteSize = blockBytes;
        }
    }

    TStrings f;
    SplitFields(narrow ? CopyView(line, 44, length) : CopyView(line, 54, length), f, " ");
    if (!f.empty()) {
        // Three leading digits can only be the start of a four-digit year: "200" from 2003-03-17
        // selects year-month-day, while "03/" from 03/17/03 selects month-day-year.
        item.ModifiedTime =
            IsIntegerText(CopyView(f[0], 1, 3)) ? ParseDateYMD(f[0]) : ParseDateMDY(f[0]);
        if (f.size() > 1) item.ModifiedTime += ParseTimeOfDay(f[1]);
    }
    // A lone dash stands for no owner, and OwnerName then stays empty.
    if (f.size() > 2 && f[2] != "-") item.OwnerName = f[2];
    return true;
}

// ---- VM/BFS ----------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVMBFS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVMBFSFTPListItem>();
}

// Takes the first line as proof: it must end in a quote once trailing blanks are gone, and its
// columns must hold a date, F or D as the third and a number as the fifth.
bool TIdFTPLPVMBFS::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    const std::string_view line = TrimRightView(Listing[0]);
    if (line.empty() || line.back() != '\'') return false;
    TStrings f;
    SplitFields(line, f, " ");
    // The size column must be a number: "-" there is some other listing's placeholder.
    return f.size() > 4 && IsMonthDayYear(f[0], "/") && (f[2] == "F" || f[2] == "D") &&
           IsIntegerText(f[4]);
}

bool TIdFTPLPVMBFS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    std::string_view rest = Item.RawLine;
    // Cutting at the first quote before splitting keeps spaces inside the name from being counted
    // as columns.
    const std::string_view columns = CutField(rest, "'");
    // Quotes inside the name stay; only the closing one goes.
    std::string_view name = rest;
    // The text o'neil' becomes o'neil; without a closing quote, the whole remainder is the name.
    if (const std::string_view trimmed = TrimRightView(rest); trimmed.ends_with('\''))
        name = trimmed.substr(0, trimmed.size() - 1);
    Item.SetEntryName(std::string(name));

    TStrings f;
    SplitFields(columns, f, " ");
    if (!f.empty()) Item.ModifiedTime = ParseDateMDY(f[0]);
    if (f.size() > 1) Item.ModifiedTime += ParseTimeOfDay(f[1]);
    if (f.size() > 2) Item.EntryKind = f[2] == "D" ? ekDirectory : ekFile;
    if (f.size() > 4) Item.ByteSize = Integer64Of(f[4], 0);
    return true;
}

// ---- VM virtual reader -----------------------------------------------------------------------

TIdFTPListItem& TIdFTPLVirtualReader::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVMVirtualReaderFTPListItem>();
}

// A spool line is known by a four-digit first field and an eight-digit third field, which
// ParseEntryLine reads as the record count.
bool TIdFTPLVirtualReader::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    TStrings f;
    SplitFields(Listing[0], f, " ");
    return f.size() >= 3 && f[0].size() == 4 && IsIntegerText(f[0]) && f[2].size() == 8 &&
           IsIntegerText(f[2]);
}

bool TIdFTPLVirtualReader::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdVMVirtualReaderFTPListItem&>(Item);
    TStrings f;
    SplitFields(item.RawLine, f, " ");
    // The sixth and seventh fields are joined with a dot; a line that stops after the sixth gives
    // a name without one.
    if (f.size() > 5) item.SetEntryName(f.size() > 6 ? f[5] + "." + f[6] : f[5]);
    if (f.size() > 2) item.RecordCount = IntegerOf(f[2], 0);
    if (f.size() > 3) item.ModifiedTime = ParseDateYMD(f[3]);
    if (f.size() > 4) item.ModifiedTime += ParseTimeOfDay(f[4]);
    return true;
}

// Appends, so parsers already in the set stay ahead of these, and the VM parsers come before the
// VSE ones.
void AddVMListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLVirtualReader>());
    Parsers.push_back(ParserClass<TIdFTPLPVMBFS>());
    Parsers.push_back(ParserClass<TIdFTPLPVMCMS>());
    Parsers.push_back(ParserClass<TIdFTPLPVSELibrary>());
    Parsers.push_back(ParserClass<TIdFTPLPVSEPowerQueue>());
    Parsers.push_back(ParserClass<TIdFTPLPVSERootDir>());
    Parsers.push_back(ParserClass<TIdFTPLPVSESubLibrary>());
    Parsers.push_back(ParserClass<TIdFTPLPVSEVSAMCatalog>());
    Parsers.push_back(ParserClass<TIdFTPLPVSEVTOC>());
}

} // namespace quillon
