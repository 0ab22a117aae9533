#pragma once

#include "ftplist/IdFTPListParseBase.h"

namespace quillon {

class TIdSterCommEntUxFTPListItem : public TIdOwnerFTPListItem {
  public:
    std::string FlagText;      // the first word of the line
    std::string IndicatorText; // the second word
};

class TIdSterCommEntUxNSFTPListItem : public TIdOwnerFTPListItem {};

class TIdSterCommEntUxRootFTPListItem : public TIdMinimalFTPListItem {};

class TIdSterCommExpOS390FTPListItem : public TIdFTPListItem {
  public:
    std::string RecordFormat;
    int RecordLength = 0;
    int BlockLength = 0;
};

// CONNECT:Enterprise for UNIX mailbox listings; not registered itself.
class TIdFTPLPSterComEntBase : public TIdFTPListBaseHeader {
  public:
    // "Total number of batches listed: N" and its variants.
    bool IsFooterLine(const std::string& Line) const override;

    // "---" or one of TCP BSC FTP ASY AS2 FTS; or one of the letters A B F G H Q W.
    static bool IsTransferCode(std::string_view Text);
    // "---" or one of BIN ASC EBC; or one of the letters Y Z K.
    static bool IsDataCode(std::string_view Text);
    // Non-empty; only the letters of "ACDEGIMNPRTUXS", spaces and '-'.
    static bool IsFlagText(std::string_view Text);
};

// Batch view: "-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST".
class TIdFTPLPSterCommEntUx : public TIdFTPLPSterComEntBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "CONNECT:Enterprise for UNIX"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Name view: owner, a word, size, <name>, a yymmdd-hhmm stamp, flags, transfer and data codes.
class TIdFTPLPSterCommEntUxNS : public TIdFTPLPSterComEntBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "CONNECT:Enterprise for UNIX$$"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

// Root view: one mailbox per line, single letters in fixed columns, the name from character 27.
class TIdFTPLPSterCommEntUxRoot : public TIdFTPLPSterComEntBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "CONNECT:Enterprise for UNIX ROOT"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    // "Total number of Mailboxes = N".
    bool IsFooterLine(const std::string& Line) const override;
};

// Connect:Express for OS/390: record format, record and block length, data set name.
class TIdFTPLPSterCommExpOS390 : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "Connect:Express for OS/390"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
};

} // namespace quillon
