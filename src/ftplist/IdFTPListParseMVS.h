#pragma once

// IBM MVS (data sets, partitioned data-set members, JES job queues) and MUSIC/SP listings.

#include "ftplist/IdFTPListParseBase.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// Ordinals are fixed.
enum TIdJesJobState : std::uint8_t {
    jjsNone = 0, // not a job, or a state word we do not know
    jjsInput = 1,
    jjsHeld = 2,
    jjsActive = 3,
    jjsOutput = 4,
};

// "INPUT", "HELD", "ACTIVE", "OUTPUT" (exact case) give their state; any other word keeps Current.
TIdJesJobState JesJobStateFromText(std::string_view Word, TIdJesJobState Current);

// The dates of the MVS data-set and member tables: yyyy/mm/dd, mm/dd/yy or yy/mm/dd. Pieces that
// are missing or not numbers default to today's.
TDateTime ParseDateMVS(std::string_view Text);

class TIdMVSFTPListItem : public TIdRecFTPListItem {
  public:
    TIdMVSFTPListItem() { HasSize = false; }

    int BlockLength = 0;
    bool IsMigrated = false;
    std::string VolumeSerial;
    std::string DeviceUnit;
    std::string DataSetOrg;
    int ExtentCount = 0;
    int TracksUsed = 0;
};

class TIdMVSJESFTPListItem : public TIdOwnerFTPListItem {
  public:
    TIdJesJobState JobState = jjsNone;
    int SpoolFileCount = 0;
};

class TIdMVSJESIntF2FTPListItem : public TIdOwnerFTPListItem {
  public:
    TIdJesJobState JobState = jjsNone;
    int SpoolFileCount = 0;
    TStrings DetailLines;
};

class TIdMusicFTPListItem : public TIdRecFTPListItem {
  public:
    std::string OwnerName;
};

// The data sets of a catalogue level.
class TIdFTPLPMVS : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MVS"; }
    bool IsHeaderLine(const std::string& Line) const override;
};

// The members of a partitioned data set.
class TIdFTPLPMVSPartitionedDataSet : public TIdFTPListBaseHeader {
  public:
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MVS:  Partitioned Data Set"; }
    bool IsHeaderLine(const std::string& Line) const override;
};

// Jobs on the JES queue, FTP server JESINTERFACELEVEL 1.
class TIdFTPLPMVSJESInterface1 : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MVS:  JES Queue Interface 1"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const override;
    // Reads the listing as a whole.
    bool ParseBlock(std::span<const std::string>, TIdFTPListItems&,
                    TIdFTPListBlockState&) const override {
        return false;
    }

    virtual bool IsNoJobsMessage(const std::string& Line) const;
};

// Jobs on the JES queue, FTP server JESINTERFACELEVEL 2: a fixed-column table, optionally
// followed by the spool-file details of one job.
class TIdFTPLPMVSJESInterface2 : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MVS:  JES Queue Interface 2"; }
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const override;
    // Reads the listing as a whole.
    bool ParseBlock(std::span<const std::string>, TIdFTPListItems&,
                    TIdFTPListBlockState&) const override {
        return false;
    }
};

class TIdFTPLPMusic : public TIdFTPListBaseHeader {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const override;
    std::string_view FormatId() const override { return "MUSIC/SP"; }
    bool IsHeaderLine(const std::string& Line) const override;
};

} // namespace quillon
