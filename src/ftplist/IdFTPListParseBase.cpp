/*
 * Turns listing lines into directory entries, with the steps that formats share and the defaults
 * they override. A whole listing goes from ParseEntries through ParseBlock to ParseLine, which
 * adds an entry, stores the raw line in it, lets the format's ParseEntryLine fill it and then
 * keeps or drops it. The entry being read has to stay the newest in Dir, because dropping removes
 * the last one. Dir also gathers the counts of skipped and uncertain lines, which ReadsMostLines
 * weighs on a trial list.
 */
#include "ftplist/IdFTPListParseBase.h"

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace quillon {

TIdFTPListItem& TIdFTPListBase::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add();
}

bool TIdFTPListBase::ParseEntryLine(TIdFTPListItem&, const std::string&) const {
    return false;
}

std::string_view TIdFTPListBase::FormatId() const {
    return {};
}

bool TIdFTPListBase::AcceptsListing(const TStrings&, const std::string&, bool) const {
    return false;
}

bool TIdFTPListBase::ReadEntryLine(TIdFTPListItem& Item, const std::string& Path) const {
    // Has to exist before the line is parsed, so that date faults met on the way are still known
    // when Caught is asked below.
    TIdDateFaultTrap dates;
    bool fits = false;
    try {
        fits = ParseEntryLine(Item, Path);
    } catch (const EConvertError&) {
        dates.Note(); // a conversion the trap does not cover: the line is read as far as it went
    }
    // "-1" and "-2" stand for a size the server does not know, never for a byte count.
    if (Item.ByteSize < 0) {
        Item.ByteSize = 0;
        Item.HasSize = false;
    }
    // A date fault overrides the format's own result: the entry keeps its name and size but loses
    // its time and counts as uncertain.
    if (!dates.Caught()) return fits;
    ForgetTime(Item);
    return false;
}

// A line parser may have stored the date before the time failed, so the values are cleared
// together with the flag.
void TIdFTPListBase::ForgetTime(TIdFTPListItem& Item) {
    Item.HasModifiedTime = false;
    Item.ModifiedTime = 0;
    Item.ModifiedTimeUtc = 0;
    Item.ModifiedPrecision = tpUnstated;
}

bool TIdFTPListBase::KeepEntry(TIdFTPListItems& Dir, TIdFTPListItem& Item, bool Fits) {
    if (Item.EntryName().empty()) {
        // Read before DeleteLast, which removes the entry that Item refers to. Callers must not
        // use Item after a false result either.
        const bool blank = IsBlankLine(Item.RawLine);
        Dir.DeleteLast();
        if (!blank) Dir.NoteSkippedLine();
        return false;
    }
    if (!Fits) Dir.NoteUncertainEntry();
    return true;
}

bool TIdFTPListBase::ParseLine(const std::string& Line, TIdFTPListItems& Dir,
                               const std::string& Path) const {
    TIdFTPListItem& item = CreateEntry(Dir);
    // ParseEntryLine reads its text from the entry, so the raw line goes in first.
    Dir.SetRawLine(item, Line);
    return KeepEntry(Dir, item, ReadEntryLine(item, Path));
}

void TIdFTPListBase::TakeOddLine(const std::string& Line, TIdFTPListItems& Dir,
                                 TIdFTPListBlockState& State, const std::string& Path) const {
    // Names run to a few hundred bytes; a longer run of such lines is not one name, and
    // joining it would parse ever longer lines again.
    constexpr std::size_t maxJoined = 4096;
    const bool joins = State.EntryOpen && !Dir.Empty() &&
                       Dir[Dir.Count() - 1].RawLine.size() + 1 + Line.size() <= maxJoined &&
                       // A stray line of another listing must not change a name.
                       !ListParserRegistry().FindClaimingParser({Line}, {}, true);
    if (!joins) {
        // Closes the entry, so that a further odd line is not joined to it across the gap.
        State.EntryOpen = false;
        Dir.NoteSkippedLine();
        return;
    }
    // Copied out before DeleteLast removes its owner. The joined text becomes the new raw line, so
    // a third line can be added in the same way.
    std::string joined = Dir[Dir.Count() - 1].RawLine.str();
    joined += '\n';
    joined += Line;
    Dir.DeleteLast();
    State.EntryOpen = ParseLine(joined, Dir, Path);
}

bool TIdFTPListBase::ReadsMostLines(const TStrings& Listing) const {
    // The head only, as much as a listing read in blocks shows detection in its first block.
    constexpr std::size_t sampleLines = 256;
    const TStrings sample(Listing.begin(),
                          Listing.begin() + std::ptrdiff_t(std::min(Listing.size(), sampleLines)));
    TIdFTPListItems probe;
    try {
        ParseEntries(sample, probe);
    } catch (const std::exception&) {
        return false;
    }
    const int unread = probe.SkippedLines() + probe.UncertainEntries();
    // Uncertain entries count against the parser and not for it: 10 entries, 2 of them uncertain,
    // and 3 skipped lines give 5 <= 8, which passes. A tie passes too, and so does an empty
    // listing.
    return unread <= std::max(0, probe.Count() - probe.UncertainEntries());
}

bool TIdFTPListBase::ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const {
    TIdFTPListBlockState state;
    return ParseBlock(Listing, Dir, state);
}

bool TIdFTPListBase::ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                                TIdFTPListBlockState&) const {
    static const std::string noPath;
    for (const auto& line : Block)
        if (!line.empty()) ParseLine(line, Dir, noPath);
    return true;
}

bool TIdFTPListBaseHeader::IsHeaderLine(const std::string&) const {
    return false;
}

bool TIdFTPListBaseHeader::IsFooterLine(const std::string&) const {
    return false;
}

bool TIdFTPListBaseHeader::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    for (const auto& line : Listing)
        if (!IsBlankLine(line) && !IsRuleLine(line)) return IsHeaderLine(line);
    return false;
}

bool TIdFTPListBaseHeader::ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const {
    std::size_t i = 0;
    // Headers, blanks and rules may come in any mix here. Once the first body line is met, header
    // lines are no longer looked for.
    while (i < Listing.size() &&
           (IsHeaderLine(Listing[i]) || IsBlankLine(Listing[i]) || IsRuleLine(Listing[i])))
        ++i;
    for (; i < Listing.size(); ++i) {
        const auto& line = Listing[i];
        if (IsBlankLine(line) || IsRuleLine(line) || IsFooterLine(line)) continue;
        ParseBodyLine(line, Dir);
    }
    return true;
}

bool TIdFTPListBaseHeader::ParseBlock(std::span<const std::string>, TIdFTPListItems&,
                                      TIdFTPListBlockState&) const {
    return false; // the headers are known only at the start
}

void TIdFTPListBaseHeader::ParseBodyLine(const std::string& Line, TIdFTPListItems& Dir) const {
    static const std::string noPath;
    ParseLine(Line, Dir, noPath);
}

TIdFTPListItem& TIdFTPLineOwnedList::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdOwnerFTPListItem>();
}

bool TIdFTPLPBaseDOS::IsAttributeText(const std::string& Text) const {
    if (Text.empty()) return false;
    for (char c : Text)
        if (c != 'R' && c != 'A' && c != 'S' && c != 'H') return false;
    return true;
}

} // namespace quillon
