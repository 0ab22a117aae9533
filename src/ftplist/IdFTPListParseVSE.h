#pragma once

// IBM VSE listings: the root directory, the VTOC, the POWER queues, the VSAM catalogue,
// libraries and sub-libraries.

#include "ftplist/IdFTPListParseBase.h"

#include <cstdint>
#include <string>

namespace quillon {

// A POWER queue entry's disposition letter. Ordinals are fixed.
enum TIdPowerDisposition : std::uint8_t {
    pdA = 0,
    pdD = 1,
    pdH = 2,
    pdK = 3,
    pdL = 4,
    pdX = 5,
    pdY = 6,
    pdStar = 7,
    pdI = 8,
    pdN = 9,
    pdT = 10,
};

// pdD for D and for every letter POWER does not define.
TIdPowerDisposition PowerDispositionFromLetter(char Ch);

class TIdVSERootDirFTPListItem : public TIdMinimalFTPListItem {};

class TIdVSEVTOCFTPListItem : public TIdFTPListItem {
  public:
    TIdVSEVTOCFTPListItem() { HasSize = false; }
};

class TIdVSEPowerQueueFTPListItem : public TIdOwnerFTPListItem {
  public:
    TIdPowerDisposition Disposition = pdA;
    int Priority = 0;
    int RecordCount = 0;
};

class TIdVSEVSAMCatalogFTPListItem : public TIdFTPListItem {};

class TIdVSELibraryFTPListItem : public TIdFTPListItem {
  public:
    int BlockCount = 0;
};

class TIdVSESubLibraryFTPListItem : public TIdVSELibraryFTPListItem {
  public:
    int RecordCount = 0;
    TDateTime CreationTime = 0;
};

// The top level: each object's name and a kind label such as <Library>.
class TIdFTPLPVSERootDir : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VSE:  Root Directory"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// The volume table of contents: name, date, time, a number and a type letter.
class TIdFTPLPVSEVTOC : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VSE:  VTOC"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// A POWER queue: entry name, record and page counts, priority, disposition, owner.
class TIdFTPLPVSEPowerQueue : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VSE:  PowerQueue"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// The VSAM catalogue: name, date, time, size and a type letter.
class TIdFTPLPVSEVSAMCatalog : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VSE:  VSAM Catalog"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// A library: one line per sub-library, labelled <Sub Library>.
class TIdFTPLPVSELibrary : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VSE:  Library"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// A sub-library: its members, with a trailing F or S marker.
class TIdFTPLPVSESubLibrary : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VSE:  Sublibrary"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

} // namespace quillon
