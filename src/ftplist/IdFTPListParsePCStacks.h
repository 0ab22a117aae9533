/*
 * Declares, for each PC or Macintosh server format, an entry class and the parser that goes with
 * it. The parsers share one interface: AcceptsListing judges whether a listing has their format,
 * CreateEntry supplies an entry in the caller's list, and ParseEntryLine fills that entry from its
 * line. The parser classes here declare no data members and their methods are const, so what must
 * last from line to line travels in the arguments. The choice of base class decides what is
 * inherited: plain lines, header and footer handling, name lists or the DOS layout.
 */
#pragma once

// Windows NT, OS/2 and the DOS, Windows and Macintosh TCP/IP packages: layouts modelled on the
// DOS dir command.

#include "ftplist/IdFTPListParseBase.h"
#include "ftplist/IdFTPListParseMLST.h"

#include <string>
#include <string_view>

namespace quillon {

// Adds no fields, but the distinct type lets code holding a base reference find out with
// dynamic_cast which format an entry came from.
class TIdWindowsNTFTPListItem : public TIdFTPListItem {};
class TIdWinQVNetFTPListItem : public TIdFTPListItem {};
// Built on the owner variant, so an entry can carry an owner name, set through SetOwnerName.
class TIdWfFTPFTPListItem : public TIdOwnerFTPListItem {};
class TIdSuperTCPFTPListItem : public TIdFTPListItem {
  public:
    // Empty until set, and reachable only through this type: code that holds a base reference has
    // to cast first.
    std::string ShortName;
};
class TIdPCNFSDFTPListItem : public TIdFTPListItem {};
class TIdNCSAforDOSFTPListItem : public TIdFTPListItem {};
// Shares its minimal base with the CONNECT:Enterprise root view, whose parser fills in just a name
// and a kind.
class TIdNCSAforMACOSFTPListItem : public TIdMinimalFTPListItem {};
class TIdKA9QFTPListItem : public TIdFTPListItem {};
class TIdOS2FTPListItem : public TIdDOSBaseFTPListItem {};
class TIdDistinctTCPIPFTPListItem : public TIdDOSBaseFTPListItem {
  public:
    // Kept as text rather than decoded into flags; empty until set.
    std::string AttributeColumn;
};
class TIdChameleonNewtFTPListItem : public TIdDOSBaseFTPListItem {};

// The NT FTP service in MS-DOS style: "01-05-01  03:45PM       <DIR>          My Dir".
class TIdFTPLPWindowsNT : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    // Path comes in as an argument because the parser keeps no current directory; between blocks
    // of a recursive listing it has to live in the State given to ParseBlock.
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    // The view refers to a string literal, which lasts as long as the program. An override that
    // returned a view of a locally built string would leave it dangling.
    std::string_view FormatId() const override { return "Windows NT"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    // Recursive listings: a "sub:" line sets the path of the entries below it.
    bool ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                    TIdFTPListBlockState& State) const override;
};

class TIdFTPLPWinQVNet : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "WinQVT/NET"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Relies on the inherited AcceptsListing and supplies the header and footer tests instead, the
// reverse of the parsers here that judge the listing themselves.
class TIdFTPLPWfFTP : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "WfFTP"; }
    bool IsHeaderLine(const std::string& Line) const override;
    bool IsFooterLine(const std::string& Line) const override;
};

class TIdFTPLPSuperTCP : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "SuperTCP"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

class TIdFTPLPPCNFSD : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "PC-NFSD"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Overrides the footer test but not the header test, so what counts as a header is decided by the
// base class.
class TIdFTPLPNCSAforDOS : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "NCSA for MS-DOS (CU/TCP)"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool IsFooterLine(const std::string& Line) const override;
};

// Names only; recognised from the system reply alone.
class TIdFTPLPNCSAforMACOS : public TIdFTPLPNList {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "NCSA for MACOS"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Up to two entries per line; a count line closes the listing.
class TIdFTPLPKA9Q : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    // Fills a single entry, so a line with two entries cannot be handled here alone; ParseBodyLine
    // receives the whole list and can add more than one.
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "KA9Q"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool IsFooterLine(const std::string& Line) const override;

  protected:
    // A line holding two entries yields both.
    void ParseBodyLine(const std::string& Line, TIdFTPListItems& Dir) const override;
};

// Parser and entry both build on the DOS base pair; keep the two in step, since a DOS parser may
// expect the fields of a DOS entry.
class TIdFTPLPOS2 : public TIdFTPLPBaseDOS {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "OS/2"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Times are listed in GMT.
class TIdFTPLPDistinctTCPIP : public TIdFTPLPBaseDOS {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Distinct TCP/IP"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

class TIdFTPLPChameleonNewt : public TIdFTPLPBaseDOS {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "NetManage Chameleon/Newt"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

} // namespace quillon
