#pragma once

#include "ftplist/IdFTPListTypes.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::cli {

// Lines of a listing as the server sent them: LF or CR LF line ends.
TStrings SplitListingLines(std::string_view Data);

// One entry as the JSON object of the listing output.
void AppendEntryJson(std::string& Out, const TIdFTPListItem& Item);
// {"format": ..., "entries": [...]}
std::string ListingJson(std::string_view FormatId, const TIdFTPListItems& Dir);

// quillon-cli parse-listing [--system TEXT] [--names-only] [--format ID] [--today YYYY-MM-DD]
//                           [--count] [FILE|-]
int RunParseListing(const std::vector<std::string>& Args);

std::string_view EntryKindName(TIdEntryKind Kind);

} // namespace quillon::cli
