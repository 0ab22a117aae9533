#pragma once

// IBM VM listings: CMS minidisk files, the Byte File System and the virtual reader.

#include "ftplist/IdFTPListParseBase.h"

#include <string>

namespace quillon {

class TIdVMCMSFTPListItem : public TIdRecFTPListItem {
  public:
    std::string OwnerName;
    int BlockCount = 0;
};

class TIdVMBFSFTPListItem : public TIdFTPListItem {};

class TIdVMVirtualReaderFTPListItem : public TIdFTPListItem {
  public:
    TIdVMVirtualReaderFTPListItem() { HasSize = false; }

    int RecordCount = 0;
};

// CMS files: a fixed-column table of name, type, record format, length, records and blocks.
class TIdFTPLPVMCMS : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VM/CMS"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Byte File System files: date, time, type letter, size, then the name in single quotes.
class TIdFTPLPVMBFS : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VM/BFS"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// The spool files waiting in the virtual reader.
class TIdFTPLVirtualReader : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VM Virtual Reader"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

} // namespace quillon
