#pragma once

#include "cli/CommandLine.h"
#include "ftplist/IdFTPListTypes.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::cli {

// Text on one line: its lines trimmed and joined, for messages that must each take one line;
// control characters and bytes that are not UTF-8 escaped (EscapeControls): server texts and
// names must not drive the terminal.
std::string OneLine(std::string_view Text);

// Whether the listing in format FormatId gave the entry's size and modification time.
bool EntryHasSize(const TIdFTPListItem& Item, std::string_view FormatId);
bool EntryHasModifiedTime(const TIdFTPListItem& Item, std::string_view FormatId);

// One entry of a listing in format FormatId as the JSON object of the listing output: null for a
// size or date the listing does not give; see AppendJsonMember for names that are not UTF-8.
void AppendEntryJson(std::string& Out, const TIdFTPListItem& Item, std::string_view FormatId);
// {"format": ..., "entries": [...]}
std::string ListingJson(std::string_view FormatId, const TIdFTPListItems& Dir);

// quillon-cli parse-listing [OPTIONS] [FILE|-]: the listing as JSON; see UsageText.
int RunParseListing(const std::vector<std::string>& Args);
const std::vector<CliOption>& ParseListingOptions();

std::string_view EntryKindName(TIdEntryKind Kind);
// How finely the listing gave the time, as a JSON value: "day", "minute", "second" or null.
std::string_view PrecisionJson(TIdTimePrecision Precision);

} // namespace quillon::cli
