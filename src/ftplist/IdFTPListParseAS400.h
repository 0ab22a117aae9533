#pragma once

#include "ftplist/IdFTPListParseBase.h"

namespace quillon {

class TIdAS400FTPListItem : public TIdOwnerFTPListItem {};

// OS/400 (IBM i): owner, size, date, time, object type and name, e.g.
// "QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/".
class TIdFTPLPAS400 : public TIdFTPLineOwnedList {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "AS400"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;

    // The job's date format decides the order of the numbers: day/month/year is assumed, a
    // month above 12 means month/day/year and a day above 31 means the year came first.
    // 0 when the text has no delimiter.
    static TDateTime ParseDateDMYSwap(std::string_view Text);
};

} // namespace quillon
