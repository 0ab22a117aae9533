#pragma once

#include "ftplist/IdFTPListParseBase.h"

namespace quillon {

class TIdFTPLPGOS8ListItem : public TIdUnixPermFTPListItem {};

// Bull GCOS 7: fixed columns, owner from character 25, "Jan 12, 1998" at 42-53, name from 55.
class TIdFTPLPGOS7 : public TIdFTPLineOwnedList {
  public:
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Bull GCOS7"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Bull GCOS 8: a mode column of three spaced triplets, size, mm/dd/yy, time, owner, name from 60.
class TIdFTPLPGOS8 : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Bull GCOS8"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

} // namespace quillon
