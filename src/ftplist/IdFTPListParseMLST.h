#pragma once

#include "ftplist/IdFTPListParseBase.h"

namespace quillon {

class TIdMLSTFTPListItem : public TIdCreationDateFTPListItem {
  public:
    bool HasAttributes = false;
    TIdWin32ea Attributes;
    TDateTime CreationTimeUtc = 0;
    TDateTime LastAccessTime = 0;
    TDateTime LastAccessTimeUtc = 0;
    std::string UniqueId;
    std::string MlstPermissions;
    // Where a symbolic link points, when its type fact names it ("OS.unix=slink:/target").
    std::string LinkTarget;
};

class TIdAEPLFFTPListItem : public TIdFTPListItem {
  public:
    std::string UniqueId;
};

// Facts before the first NameDelim, cut at every FactDelim; the rest is the name.
void SplitFacts(std::string_view Line, TStrings& Facts, std::string_view FactDelim,
                std::string& Name, std::string_view NameDelim);

// MLSD/MLST facts (RFC 3659). Never chosen by detection: the client names it.
class TIdFTPLPMList : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MLST"; }
    bool AcceptsListing(const TStrings&, const std::string&, bool) const override { return false; }
    // A line without facts after a line with facts goes on with that line's name: servers send
    // a line break in a name as it is.
    bool ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                    TIdFTPListBlockState& State) const override;
};

// Easily Parsed LIST Format: '+', comma-separated facts, a tab, the name.
class TIdFTPLPEPLF : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "EPLF"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Bare name list (NLST): one name per line; claims every listing requested without details.
class TIdFTPLPNList : public TIdFTPListBase {
  public:
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "NLIST"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

} // namespace quillon
