#pragma once

#include "ftplist/IdFTPListParseBase.h"

namespace quillon {

class TIdMPiXFTPListItem : public TIdRecFTPListItem {
  public:
    TIdMPiXFTPListItem() { HasModifiedTime = false; }
    int RecordLimit = 0;
};

// Shared by the two MPE/iX listing forms; not registered itself.
class TIdFTPLPMPiXBase : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    std::string_view FormatId() const override { return "MPE/iX:  "; }
    // The column-title line "SIZE TYP EOF LIMIT ..." or the answer for a pattern that matches no
    // file ("X@ not found"); Fields is the line with '-' blanked, already split.
    virtual bool IsSecondHeader(const TStrings& Fields) const;
};

// LISTF: the name in characters 1-8, then file code, size, type, EOF and limit columns.
class TIdFTPLPMPiX : public TIdFTPLPMPiXBase {
  public:
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MPE/iX:  LISTF"; }
    bool IsHeaderLine(const std::string& Line) const override;
};

// The form with POSIX names: the columns first, the name last ("/" ends a directory).
class TIdFTPLPMPiXWithPOSIX : public TIdFTPLPMPiXBase {
  public:
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MPE/iX:  With POSIX"; }
    bool IsHeaderLine(const std::string& Line) const override;
};

} // namespace quillon
