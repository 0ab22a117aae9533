#pragma once

// Embedded and real-time system listings: VxWorks, Xecom MicroRTOS, Microware OS-9, Cisco IOS.

#include "ftplist/IdFTPListParseBase.h"
#include "ftplist/IdFTPListParseMLST.h"

#include <cstdint>
#include <string>

namespace quillon {

class TIdVxWorksFTPListItem : public TIdFTPListItem {};

class TIdXecomMicroRTOSTPListItem : public TIdFTPListItem {
  public:
    TIdXecomMicroRTOSTPListItem() { HasModifiedTime = false; }
    // Addresses of 32-bit targets reach past the signed 32-bit range.
    std::int64_t MemoryStart = 0;
    std::int64_t MemoryEnd = 0;
};

class TIdMicrowareOS9FTPListItem : public TIdOwnerFTPListItem {
  public:
    std::string OwnerAccess;
    std::string PublicAccess;
    std::string MiscAttributes;
    int SectorNumber = 0;
};

class TIdCiscoIOSFTPListItem : public TIdMinimalFTPListItem {};

// The VxWorks target shell: "size date time name" header, "value = 0 = 0x0" at the end.
class TIdFTPLPVxWorks : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Wind River VxWorks"; }
    bool IsHeaderLine(const std::string& Line) const override;
    bool IsFooterLine(const std::string& Line) const override;
};

// Files shown as the hexadecimal memory range they occupy.
class TIdFTPLPXecomMicroRTOS : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Xercom Micro RTOS"; }
    bool IsHeaderLine(const std::string& Line) const override;
    bool IsFooterLine(const std::string& Line) const override;
};

class TIdFTPLPMicrowareOS9 : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MicroWare OS-9"; }
    bool IsHeaderLine(const std::string& Line) const override;
};

// Cisco IOS lists bare names; only the system reply tells it apart.
class TIdFTPLPCiscoIOS : public TIdFTPLPNList {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    std::string_view FormatId() const override { return "Cisco IOS"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

} // namespace quillon
