// Parsers for the IBM VSE catalogue views (registered with the VM family).
#include "ftplist/IdFTPListParseVSE.h"

#include "ftplist/IdFTPListUtils.h"

namespace quillon {

namespace {

// Short lines give fewer columns, so a caller has to check the size before it indexes. The parsers
// below rely on this to accept lines with trailing columns missing.
TStrings columnsOf(std::string_view Line) {
    TStrings f;
    SplitFields(Line, f, " ");
    return f;
}

// The text after the first word, trimmed.
std::string_view afterFirstWord(std::string_view Line) {
    // Line is a by-value view, so cutting it leaves the caller's view where it was. The result
    // points into the same text and must not outlive it.
    CutField(Line, " ");
    return TrimView(Line);
}

// Date in column DateAt and time in the next column, when the line has them.
void readDateTime(const TStrings& f, std::size_t DateAt, TDateTime& Into) {
    // The date is assigned and the time added to it, so the date has to come first. With DateAt 1
    // the columns are f[1] and f[2]; a line that ends after the date leaves the time at midnight,
    // and one that ends before it leaves Into unchanged.
    if (f.size() > DateAt) Into = ParseDateYMD(f[DateAt]);
    if (f.size() > DateAt + 1) Into += ParseTimeOfDay(f[DateAt + 1]);
}

} // namespace

// Matching is case-sensitive: 'H' gives pdH but 'h' falls through to pdD. An entry whose line has
// no disposition column is not sent through here and keeps the pdA its item starts with.
TIdPowerDisposition PowerDispositionFromLetter(char Ch) {
    switch (Ch) {
    case 'A':
        return pdA;
    case 'H':
        return pdH;
    case 'K':
        return pdK;
    case 'L':
        return pdL;
    case 'X':
        return pdX;
    case 'Y':
        return pdY;
    case '*':
        return pdStar;
    case 'I':
        return pdI;
    case 'N':
        return pdN;
    case 'T':
        return pdT;
    default:
        return pdD;
    }
}

// ---- Root directory --------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVSERootDir::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVSERootDirFTPListItem>();
}

bool TIdFTPLPVSERootDir::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    // Only the first line is judged, by the label after its name. "<Library>" belongs to this
    // view, while "<Sub Library>" is what TIdFTPLPVSELibrary looks for.
    return IndexOfText(afterFirstWord(Listing[0]),
                       {"<Directory>", "<VSE VTOC>", "<Library>", "<Power Queues>",
                        "<VSAM Catalog>", "Entry Seq VSAM"},
                       true) >= 0;
}

bool TIdFTPLPVSERootDir::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    std::string_view rest = Item.RawLine;
    // Cutting the name also moves rest on to the label, which the kind test below needs. "PAYFILE
    // Entry Seq VSAM" leaves "Entry Seq VSAM" and becomes a file; "LIB1 <Library>" becomes a
    // directory.
    Item.SetEntryName(std::string(CutField(rest, " ")));
    // An entry-sequenced VSAM file is the one object here that is not a container.
    Item.EntryKind = TrimView(rest) == "Entry Seq VSAM" ? ekFile : ekDirectory;
    return true;
}

// ---- VTOC ------------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVSEVTOC::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVSEVTOCFTPListItem>();
}

bool TIdFTPLPVSEVTOC::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    const TStrings f = columnsOf(Listing[0]);
    // The VSAM catalogue check also wants five columns with an integer in the fourth. The type
    // letter tells the two views apart, so the sets SDVIU and EKR must not come to share a letter.
    return f.size() == 5 && std::string_view("SDVIU").find(f[4]) != std::string_view::npos &&
           IsIntegerText(f[3]);
}

bool TIdFTPLPVSEVTOC::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    const TStrings f = columnsOf(Item.RawLine);
    if (!f.empty()) Item.SetEntryName(f[0]);
    readDateTime(f, 1, Item.ModifiedTime);
    // The number in column 3 is not a byte count.
    Item.EntryKind = ekFile;
    return true;
}

// ---- POWER queues ----------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVSEPowerQueue::CreateEntry(TIdFTPListItems& Dir) const {
    // ParseEntryLine casts its item to this type without a check, so the two must change together.
    // The same holds for the library and sub-library parsers.
    return Dir.Add<TIdVSEPowerQueueFTPListItem>();
}

bool TIdFTPLPVSEPowerQueue::AcceptsListing(const TStrings& Listing, const std::string&,
                                           bool) const {
    if (Listing.empty()) return false;
    const TStrings f = columnsOf(Listing[0]);
    // The owner in the seventh column is optional. This test has to stay ahead of the ones below,
    // which index up to f[5] without looking at the size again.
    if (f.size() != 6 && f.size() != 7) return false;
    // A queue entry name has three parts: "JOB.00123.00" passes, "JOB.00123" does not.
    if (CountChar('.', f[0]) != 2) return false;
    for (std::size_t i = 1; i <= 4; ++i)
        if (!IsIntegerText(f[i])) return false;
    // These are the letters PowerDispositionFromLetter has cases for, plus D, which it handles by
    // its default. A new disposition has to be added in both places.
    return std::string_view("ADHKLXY*INT").find(f[5][0]) != std::string_view::npos;
}

bool TIdFTPLPVSEPowerQueue::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdVSEPowerQueueFTPListItem&>(Item);
    const TStrings f = columnsOf(item.RawLine);
    if (!f.empty()) item.SetEntryName(f[0]);
    if (f.size() > 1) {
        item.RecordCount = IntegerOf(f[1], 0);
        // The queue lists records, not bytes, so the size shown is the record count: 12 records
        // give a ByteSize of 12.
        item.ByteSize = item.RecordCount;
    }
    // AcceptsListing saw only the first line, so later lines may be shorter and the remaining
    // columns are tested one by one.
    if (f.size() > 4) item.Priority = IntegerOf(f[4], 0);
    if (f.size() > 5) item.Disposition = PowerDispositionFromLetter(f[5][0]);
    if (f.size() > 6) item.SetOwnerName(f[6]);
    // A queue entry carries no date; do not show the zero date as one.
    item.HasModifiedTime = false;
    item.EntryKind = ekFile;
    return true;
}

// ---- VSAM catalogue --------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVSEVSAMCatalog::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVSEVSAMCatalogFTPListItem>();
}

bool TIdFTPLPVSEVSAMCatalog::AcceptsListing(const TStrings& Listing, const std::string&,
                                            bool) const {
    if (Listing.empty()) return false;
    const TStrings f = columnsOf(Listing[0]);
    // The fourth column is tested as in the VTOC, but here it is the size that ParseEntryLine
    // stores as ByteSize.
    return f.size() == 5 && std::string_view("EKR").find(f[4]) != std::string_view::npos &&
           IsIntegerText(f[3]);
}

bool TIdFTPLPVSEVSAMCatalog::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    const TStrings f = columnsOf(Item.RawLine);
    if (!f.empty()) Item.SetEntryName(f[0]);
    readDateTime(f, 1, Item.ModifiedTime);
    if (f.size() > 3) Item.ByteSize = Integer64Of(f[3], 0);
    Item.EntryKind = ekFile;
    return true;
}

// ---- Library ---------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVSELibrary::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVSELibraryFTPListItem>();
}

bool TIdFTPLPVSELibrary::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    std::string_view label = afterFirstWord(Listing[0]);
    // The label contains a blank, so it cannot be compared as one column. It is cut at '>' and the
    // '>' put back, which keeps the numbers and dates after it out of the comparison.
    return std::string(CutField(label, ">")) + ">" == "<Sub Library>";
}

bool TIdFTPLPVSELibrary::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdVSELibraryFTPListItem&>(Item);
    std::string_view rest = item.RawLine;
    item.SetEntryName(std::string(CutField(rest, " ")));
    // Skipping past '>' removes the whole label, whose inner blank would otherwise shift the
    // columns. After it f[0] is the size, f[1] the blocks, f[2] the date and f[3] the time.
    CutField(rest, ">");
    const TStrings f = columnsOf(rest);
    if (!f.empty()) item.ByteSize = Integer64Of(f[0], 0);
    if (f.size() > 1) item.BlockCount = IntegerOf(f[1], 0);
    readDateTime(f, 2, item.ModifiedTime);
    // A sub-library is entered like a directory.
    item.EntryKind = ekDirectory;
    return true;
}

// ---- Sub-library -----------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVSESubLibrary::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVSESubLibraryFTPListItem>();
}

bool TIdFTPLPVSESubLibrary::AcceptsListing(const TStrings& Listing, const std::string&,
                                           bool) const {
    if (Listing.empty()) return false;
    const std::string_view line = Listing[0];
    // This cheap test on the line end comes before the split. The date and time tests that follow
    // look for '/' in f[3] and ':' in f[4], behind the name and two numbers.
    if (line.size() < 3 || !(line.ends_with(" F") || line.ends_with(" S"))) return false;
    const TStrings f = columnsOf(line);
    return f.size() >= 5 && f[3].find('/') != std::string::npos &&
           f[4].find(':') != std::string::npos && (f.back()[0] == 'F' || f.back()[0] == 'S');
}

// The marker is removed before the split because the column count decides where the modification
// time comes from. Left in, it would be taken for the modification date of a member that has none.
bool TIdFTPLPVSESubLibrary::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdVSESubLibraryFTPListItem&>(Item);
    const std::string_view line = item.RawLine;
    // Keeps size() - 1 from wrapping on an empty line. Such an item is returned with its defaults,
    // EntryKind included.
    if (line.size() <= 1) return true;
    // The last character is the F or S marker.
    const TStrings f = columnsOf(line.substr(0, line.size() - 1));
    if (!f.empty()) item.SetEntryName(f[0]);
    // One column fills both fields, once as a 64-bit size and once as an int count.
    if (f.size() > 1) {
        item.ByteSize = Integer64Of(f[1], 0);
        item.RecordCount = IntegerOf(f[1], 0);
    }
    if (f.size() > 2) item.BlockCount = IntegerOf(f[2], 0);
    readDateTime(f, 3, item.CreationTime);
    // A member never changed carries its creation date and time.
    if (f.size() > 5)
        item.ModifiedTime = ParseDateYMD(f[5]);
    else if (f.size() > 3)
        item.ModifiedTime = ParseDateYMD(f[3]);
    // The time is added to the date chosen just above, so this must follow it. Five columns take
    // both from creation, f[3] and f[4]; seven take them from f[5] and f[6].
    if (f.size() > 6)
        item.ModifiedTime += ParseTimeOfDay(f[6]);
    else if (f.size() > 4)
        item.ModifiedTime += ParseTimeOfDay(f[4]);
    item.EntryKind = ekFile;
    return true;
}

} // namespace quillon
