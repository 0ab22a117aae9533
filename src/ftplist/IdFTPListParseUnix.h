#pragma once

#include "ftplist/IdFTPListParseBase.h"

namespace quillon {

class TIdUnixFTPListItem : public TIdUnixBaseFTPListItem {
  public:
    int BlockCount = 0;
    int InodeNumber = 0;
};

class TIdUnitreeFTPListItem : public TIdUnixFTPListItem {
  public:
    bool Migrated = false;
    std::string FileFamily;
};

// The long form of the Unix directory listing and its many imitations.
class TIdFTPLPUnix : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Unix"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                    TIdFTPListBlockState& State) const override;

    virtual bool LooksLikeUnixLine(const std::string& Line) const;
    virtual bool IsUnitreeLine(const std::string& Line) const;
    virtual bool IsUnitreeHeader(const std::string& Line) const;
};

// Unitree archive servers: a storage-state column ("AR" migrated, "DK" on disk) before the size.
class TIdFTPLPUnitree : public TIdFTPLPUnix {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    std::string_view FormatId() const override { return "Unitree"; }
};

} // namespace quillon
