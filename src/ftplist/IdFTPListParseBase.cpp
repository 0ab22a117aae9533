#include "ftplist/IdFTPListParseBase.h"

#include "ftplist/IdFTPListUtils.h"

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

void TIdFTPListBase::ParseLine(const std::string& Line, TIdFTPListItems& Dir,
                               const std::string& Path) const {
    TIdFTPListItem& item = CreateEntry(Dir);
    item.RawLine = Line;
    ParseEntryLine(item, Path);
}

bool TIdFTPListBase::ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const {
    TIdFTPListBlockState state;
    return ParseBlock(Listing, Dir, state);
}

bool TIdFTPListBase::ParseBlock(const TStrings& Block, TIdFTPListItems& Dir,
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

bool TIdFTPListBaseHeader::ParseBlock(const TStrings&, TIdFTPListItems&,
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
