#pragma once

// VMS and other minicomputer listings: VMS, TOPS-20, Tandem NonStop Guardian, TSX+, Stratus VOS.

#include "ftplist/IdFTPListParseBase.h"

#include <cstdint>
#include <string>

namespace quillon {

class TIdVMSFTPListItem : public TIdOwnerFTPListItem {
  public:
    std::string GroupName;
    std::string OwnerRights;
    std::string WorldRights;
    std::string SystemRights;
    std::string GroupRights;
    int BlockCount = 0;
    int BlockLength = 0; // bytes per block
    int FileVersion = 0;
};

class TIdTandemGuardianFTPListItem : public TIdOwnerFTPListItem {
  public:
    std::string GroupName;
    int FileCode = 0;
    std::string AccessText; // the quoted RWEP column without its quotes
};

class TIdTSXPlusFTPListItem : public TIdMinimalFTPListItem {
  public:
    int BlockCount = 0;
};

class TIdTOPS20FTPListItem : public TIdCreationDateFTPListItem {};

class TIdStratusVOSFTPListItem : public TIdFTPListItem {
  public:
    std::string AccessCode; // one letter
    int BlockCount = 0;
    std::string FileFormat;
    std::string LinkTarget;
};

// VMS: entries that may wrap onto a second line, ";version" names, sizes in 512-byte blocks,
// "Directory" headers (several in a recursive listing) and "Total of" summaries.
class TIdFTPLPVMS : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "VMS"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const override;
    // Reads the listing as a whole.
    bool ParseBlock(std::span<const std::string>, TIdFTPListItems&,
                    TIdFTPListBlockState&) const override {
        return false;
    }

    // DISK$USER:[SMITH] (also after a "Directory " prefix).
    static bool IsDirectoryHeader(const std::string& Line);
    // "Total of 3 files, 7 blocks." / "Grand total of 2 directories, 9 files, 40 blocks."
    static bool IsSummaryLine(const std::string& Line);
    // The indented attribute half of a wrapped entry.
    static bool IsContinuationLine(const std::string& Line);
};

// TOPS-20: PS:<DIR> headers, name-only NAME.EXT.GEN lines and detailed lines starting with '<'.
class TIdFTPLPTOPS20 : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "TOPS20"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

class TIdFTPLPTandemGuardian : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Tandem NonStop Guardian"; }
    bool IsHeaderLine(const std::string& Line) const override;
};

// TSX+: several "name.ext blocks" groups per line, closed by a "Directory [DK:] / ..." summary.
class TIdFTPLPTSXPlus : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    // Parses the first group of the line only; ParseBodyLine makes the entries of the others.
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "TSX+"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool IsHeaderLine(const std::string& Line) const override;
    bool IsFooterLine(const std::string& Line) const override;

  private:
    // Fills Item from the first group of Text and returns the groups after it.
    static std::string ParseGroup(TIdTSXPlusFTPListItem& Item, const std::string& Text);

  protected:
    void ParseBodyLine(const std::string& Line, TIdFTPListItems& Dir) const override;
};

// Stratus VOS: "Files:", "Dirs:" and "Links:" sections; a link may continue on '+' lines.
class TIdFTPLPStratusVOS : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    // Dispatches on the EntryKind that the section preset.
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Stratus VOS"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const override;
    // Reads the listing as a whole.
    bool ParseBlock(std::span<const std::string>, TIdFTPListItems&,
                    TIdFTPListBlockState&) const override {
        return false;
    }

    static bool ParseDirectoryLine(TIdStratusVOSFTPListItem& Item);
    static bool ParseFileLine(TIdStratusVOSFTPListItem& Item);
    static bool ParseLinkLine(TIdStratusVOSFTPListItem& Item);
    static bool IsFileLine(const std::string& Line);
    static bool IsDirectoryLine(const std::string& Line);

  private:
    // Parses a line of a known kind and keeps the entry only when its layout fits.
    void AddParsedEntry(const std::string& RawLine, TIdEntryKind Kind, TIdFTPListItems& Dir) const;
};

} // namespace quillon
