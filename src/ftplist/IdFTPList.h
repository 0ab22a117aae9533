#pragma once

#include "ftplist/IdFTPListParseBase.h"

#include <string>
#include <vector>

namespace quillon {

// The ordered list of parsers; order of registration is the order of detection.
class TIdFTPRegParseList {
  public:
    virtual ~TIdFTPRegParseList() = default;

    void Add(TIdFTPListParseClass Parser);
    void Remove(TIdFTPListParseClass Parser);
    int Count() const { return int(FParsers.size()); }
    TIdFTPListParseClass operator[](int Index) const { return FParsers.at(std::size_t(Index)); }
    const std::vector<TIdFTPListParseClass>& Parsers() const { return FParsers; }

    TIdFTPListParseClass FindParserById(std::string_view FormatId) const;
    // The first parser, in registration order, that claims the listing and reads most of its
    // lines; the first claimant when none reads most of them.
    TIdFTPListParseClass FindParserForListing(const TStrings& Listing,
                                              const std::string& SysDescription,
                                              bool Details) const;
    // The same without the fallback to the name list for a detailed listing that no parser
    // claims but that reads as names only.
    TIdFTPListParseClass FindClaimingParser(const TStrings& Listing,
                                            const std::string& SysDescription, bool Details) const;

    virtual bool ParseWithFormat(const TStrings& Listing, TIdFTPListItems& Dir,
                                 std::string_view FormatId) const;
    virtual bool DetectAndParse(const TStrings& Listing, TIdFTPListItems& Dir,
                                std::string& FormatId) const;
    virtual std::string DetectFormat(const TStrings& Listing, const std::string& SysDescription,
                                     bool Details) const;
    virtual bool DetectAndParseWith(const TStrings& Listing, TIdFTPListItems& Dir,
                                    std::string& FormatId, TIdFTPListParseClass& ParserClass,
                                    const std::string& SysDescription, bool Details) const;

  private:
    std::vector<TIdFTPListParseClass> FParsers;
};

// The single registry, filled with the built-in parsers in detection order on first use.
TIdFTPRegParseList& ListParserRegistry();

// The identifiers of the detection table, in order.
const std::vector<std::string_view>& DetectionOrder();

void RegisterListParser(TIdFTPListParseClass Parser);
void UnregisterListParser(TIdFTPListParseClass Parser);

bool ParseDirListing(const TStrings& Listing, TIdFTPListItems& Dir, std::string_view FormatId);
bool DetectAndParseDirListing(const TStrings& Listing, TIdFTPListItems& Dir, std::string& FormatId,
                              TIdFTPListParseClass& ParserClass,
                              const std::string& SysDescription = {}, bool Details = true);

} // namespace quillon
