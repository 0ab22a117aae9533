#pragma once

// NetWare listings: rights letters in square brackets, such as "[RWCEAFMS]".

#include "ftplist/IdFTPListParseBase.h"

namespace quillon {

class TIdNovellNetwareFTPListItem : public TIdNovellBaseFTPListItem {};
class TIdHellSoftFTPListItem : public TIdNovellNetwareFTPListItem {};
class TIdNovellPSU_DOSFTPListItem : public TIdNovellBaseFTPListItem {};
class TIdNovellPSU_NFSFTPListItem : public TIdUnixBaseFTPListItem {};

// "d [RWCEAFMS] supervisor   512 Jan 16 18:53 login", possibly after a "total" line.
class TIdFTPLPNovellNetware : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Novell Netware"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const override;
    // Reads the listing as a whole.
    bool ParseBlock(std::span<const std::string>, TIdFTPListItems&,
                    TIdFTPListBlockState&) const override {
        return false;
    }
};

// A NetWare look-alike with seven rights letters; parsed by the NetWare rules.
class TIdFTPLPHellSoft : public TIdFTPLPNovellNetware {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    std::string_view FormatId() const override { return "Hellsoft"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// "d [RWCEAFMS] owner 512 Dec 10, 1998 11:53 AM dir1"
class TIdFTPLPNetwarePSUDos : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override {
        return "Novell Netware Print Services for Unix:  DOS Namespace";
    }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// "-rwxrwxrwx  1 owner group  1234 Dec 10, 1998 11:53 PM a -> b"
class TIdFTPLPNetwarePSUNFS : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override {
        return "Novell Netware Print Services for Unix:  NFS Namespace";
    }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

} // namespace quillon
