// Parsers for embedded and real-time system listings.
#include "ftplist/IdFTPListParseEmbedded.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Convert.h"

#include <limits>

namespace quillon {

namespace {

// Left-trims Text, then cuts the text up to the next space.
std::string NextWord(std::string& Text) {
    // Blanks that pad the columns are removed by the call for the next field, so what is left
    // after the last call may still begin with some.
    Text = TrimLeft(Text);
    return CutField(Text, " ");
}

// Hexadecimal digits as a signed 64-bit value; Default on anything else.
std::int64_t HexOf(std::string_view Text, std::int64_t Default) {
    const auto value = TryHexToUInt64(TrimView(Text));
    // A value above the signed range would turn negative in the cast: 7FFFFFFFFFFFFFFF is the
    // largest accepted, and 8000000000000000 gives Default.
    if (!value || *value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return Default;
    return std::int64_t(*value);
}

} // namespace

// ---- VxWorks -------------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPVxWorks::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdVxWorksFTPListItem>();
}

bool TIdFTPLPVxWorks::IsHeaderLine(const std::string& Line) const {
    TStrings cols;
    SplitFields(Line, cols, " ");
    // The names must match in lower case and in this order; further columns after them do no harm.
    return cols.size() >= 4 && cols[0] == "size" && cols[1] == "date" && cols[2] == "time" &&
           cols[3] == "name";
}

bool TIdFTPLPVxWorks::IsFooterLine(const std::string& Line) const {
    // Compare shortens the range to the line's length, so a line below five characters just does
    // not match.
    return Line.compare(0, 5, "value") == 0;
}

bool TIdFTPLPVxWorks::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    //  4096    JAN-12-2003  10:15:20   vxWorks.st
    std::string rest = Trim(Item.RawLine);
    Item.ByteSize = Integer64Of(NextWord(rest), 0);
    Item.ModifiedTime = ParseDateMonthDY(NextWord(rest), "-", false);
    // Adds the time to the date stored just before, as a part of a day: 10:15:20 is 36920 of 86400
    // seconds, about 0.4273.
    Item.ModifiedTime += ParseTimeOfDay(NextWord(rest));
    constexpr std::string_view dirMark = "<DIR>";
    // The line was trimmed at both ends, so the mark can only be the very end of the rest. The
    // size test keeps the subtraction from wrapping below zero on short names.
    if (rest.size() >= dirMark.size() &&
        rest.compare(rest.size() - dirMark.size(), dirMark.size(), dirMark) == 0) {
        Item.EntryKind = ekDirectory;
        rest.erase(rest.size() - dirMark.size());
    }
    Item.SetEntryName(Trim(rest));
    return true;
}

// ---- Xecom MicroRTOS -----------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPXecomMicroRTOS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdXecomMicroRTOSTPListItem>();
}

bool TIdFTPLPXecomMicroRTOS::IsHeaderLine(const std::string& Line) const {
    TStrings cols;
    SplitFields(Line, cols, " ");
    // The whole line must match; "File name" is one heading but splits into two fields.
    return cols == TStrings{"Start", "End", "length", "File", "name"};
}

bool TIdFTPLPXecomMicroRTOS::IsFooterLine(const std::string& Line) const {
    // ** Total 1 files, 32768 bytes **
    TStrings cols;
    SplitFields(Line, cols, " ");
    // The comma stays with its word, so the sample line gives exactly seven fields.
    return cols.size() == 7 && cols[0] == "**" && cols[1] == "Total" && IsIntegerText(cols[2]) &&
           cols[3] == "files," && IsIntegerText(cols[4]) && cols[5] == "bytes" && cols[6] == "**";
}

bool TIdFTPLPXecomMicroRTOS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    // Relies on CreateEntry above having made the entry; an item of another class must not be
    // passed in.
    auto& item = static_cast<TIdXecomMicroRTOSTPListItem&>(Item);
    std::string rest = item.RawLine;
    // The columns are cut from the front in order: start, end, length, and then the name with any
    // blanks inside it. An address that is not hexadecimal becomes 0.
    item.MemoryStart = HexOf(NextWord(rest), 0);
    item.MemoryEnd = HexOf(NextWord(rest), 0);
    item.ByteSize = Integer64Of(NextWord(rest), 0);
    item.SetEntryName(TrimLeft(rest));
    return true;
}

// ---- Microware OS-9 ------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPMicrowareOS9::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdMicrowareOS9FTPListItem>();
}

bool TIdFTPLPMicrowareOS9::IsHeaderLine(const std::string& Line) const {
    TStrings cols;
    SplitFields(Line, cols, " ");
    if (cols.size() < 3) return false;
    // "Directory of .  15:33:28"
    if (cols[0] == "Directory" && cols[1] == "of" && DelimiterCount(":", cols.back()) == 2)
        return true;
    return cols ==
           TStrings{"Owner", "Last", "modified", "Attributes", "Sector", "Bytecount", "Name"};
}

bool TIdFTPLPMicrowareOS9::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    //  0.0     97/06/02 1440   d-ewrewr     A3       320 CMDS
    auto& item = static_cast<TIdMicrowareOS9FTPListItem&>(Item);
    std::string rest = item.RawLine;
    item.SetOwnerName(NextWord(rest));
    item.ModifiedTime = ParseDateYMD(NextWord(rest));
    // The field still has to be cut, or "1440" would be taken for the attributes. ModifiedTime
    // therefore holds the date alone.
    NextWord(rest); // hhmm of the last change: not kept
    const std::string attributes = NextWord(rest);
    item.EntryKind = !attributes.empty() && attributes[0] == 'd' ? ekDirectory : ekFile;
    item.SetPermissionText(attributes);
    // Positions count from 1: "d-ewrewr" splits into "d-", then "ewr" from 3 to 5 and "ewr" from 6
    // to 8.
    item.MiscAttributes = Copy(attributes, 1, 2);
    item.PublicAccess = Copy(attributes, 3, 3);
    item.OwnerAccess = Copy(attributes, 6, 3);
    // Keeps the low 32 bits: "A3" gives 163, while "FFFFFFFF" wraps to -1.
    item.SectorNumber = int(std::uint32_t(std::uint64_t(HexOf(NextWord(rest), 0))));
    item.ByteSize = Integer64Of(NextWord(rest), 0);
    item.SetEntryName(rest);
    return true;
}

// ---- Cisco IOS -----------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPCiscoIOS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdCiscoIOSFTPListItem>();
}

bool TIdFTPLPCiscoIOS::AcceptsListing(const TStrings&, const std::string& SysDescription,
                                      bool) const {
    // The blank after the name is part of the ten characters compared. Neither the lines nor the
    // detail flag has a say.
    return SysDescription.compare(0, 10, "Cisco IOS ") == 0;
}

void AddEmbeddedListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPVxWorks>());
    Parsers.push_back(ParserClass<TIdFTPLPXecomMicroRTOS>());
    Parsers.push_back(ParserClass<TIdFTPLPMicrowareOS9>());
    Parsers.push_back(ParserClass<TIdFTPLPCiscoIOS>());
}

} // namespace quillon
