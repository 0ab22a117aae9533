#pragma once

#include "ftplist/IdFTPList.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quillon {

// A listing that went past the limits its collector was given.
class EIdFTPListingTooLarge : public EIdException {
  public:
    using EIdException::EIdException;
};

// Parses a listing that arrives in pieces (a transfer in progress, a file too large to hold)
// while it arrives. A format whose lines stand alone is parsed a block of lines at a time, so
// neither the text nor, with TIdFTPListItems::HandOffEvery, the entries need to be held whole;
// any other format is kept and parsed whole at the end.
//
// Detection differs from the whole listing's only in what it sees: the first block decides for a
// format parsed blockwise; for any other the whole listing decides at the end, as it would have.
class TIdFTPListReader {
  public:
    static constexpr std::size_t DefaultBlockLines = 4096;

    // An empty FormatId detects the format; an unknown one parses nothing.
    // SysDescription and Details go to detection as with DetectAndParseDirListing.
    explicit TIdFTPListReader(TIdFTPListItems& Dir, std::string FormatId = {},
                              std::string SysDescription = {}, bool Details = true,
                              std::size_t BlockLines = DefaultBlockLines);

    // Takes the next piece of the listing text; lines end with LF or CR LF, and may be cut
    // anywhere between pieces.
    void Add(std::string_view Text);
    // Parses what is left. False when no format was recognised.
    bool Finish();

    // The format, once known.
    const std::string& FormatId() const { return FFormatId; }
    TIdFTPListParseClass ParserClass() const { return FParser; }
    std::size_t LineCount() const { return FLineCount; }

  private:
    void AddLine(std::string_view Line);
    void BlockFull();
    TIdFTPListParseClass Detect() const;

    TIdFTPListItems& FDir;
    std::string FFormatId;
    std::string FSysDescription;
    bool FDetails;
    std::size_t FBlockLines;
    TIdFTPListParseClass FParser = nullptr;
    enum class TMode { Undecided, Blockwise, Whole, Skip } FMode = TMode::Undecided;
    TIdFTPListBlockState FState;
    // Lines waiting to be parsed: the first FUsed of FPending. The strings beyond stay
    // allocated for the next block's lines.
    TStrings FPending;
    std::size_t FUsed = 0;
    std::string FPartial; // a line cut by the end of a piece
    std::size_t FLineCount = 0;
};

// A stream a listing is received into: it keeps the listing's lines, as a whole listing needs
// them, and meanwhile parses them when the format its first block shows parses blockwise, so the
// parse overlaps the transfer. Whether those entries stand is for the caller to decide against
// detection on the whole listing (TakeEntries).
//
// What a server sends is bounded: a line longer than IdMaxLineLength (without its line break) is
// skipped as it arrives, never held whole, and a write past the limits raises
// EIdFTPListingTooLarge.
class TIdFTPListCollector : public TStream {
  public:
    // An empty FormatId detects the format from the first block.
    explicit TIdFTPListCollector(std::string FormatId = {}, std::string SysDescription = {},
                                 std::size_t BlockLines = TIdFTPListReader::DefaultBlockLines);

    std::size_t Read(void* Buffer, std::size_t Count) override;
    void Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // The most lines (skipped ones aside) and bytes the listing may have; 0 or less: no limit.
    void SetLimits(std::int64_t MaxLines, std::int64_t MaxBytes);

    // Ends the listing: its last line need not end with a line break.
    void Finish();
    // The lines, as split at LF with a CR before it dropped.
    TStrings TakeLines();
    // The entries parsed while the listing arrived, when Parser made them of the whole listing;
    // null when Parser is another or the listing was not parsed on the way.
    std::unique_ptr<TIdFTPListItems> TakeEntries(TIdFTPListParseClass Parser);

  private:
    void AddLine(std::string_view Line);
    void BlockFull();

    std::string FFormatId;
    std::string FSysDescription;
    std::size_t FBlockLines;
    TIdFTPListParseClass FParser = nullptr;
    bool FParsing = true; // until the format turns out to need the whole listing or fails
    bool FDetected = false;
    TIdFTPListBlockState FState;
    std::unique_ptr<TIdFTPListItems> FEntries = std::make_unique<TIdFTPListItems>();
    TStrings FLines;
    TStrings FBlock;
    std::string FPartial;
    bool FSkipping = false; // within a line too long to keep
    std::int64_t FSize = 0;
    std::int64_t FMaxLines = 0;
    std::int64_t FMaxBytes = 0;
};

} // namespace quillon
