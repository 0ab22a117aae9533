#pragma once

#include "ftplist/IdFTPList.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillon {

// A listing that went past the limits its reader was given.
class EIdFTPListingTooLarge : public EIdException {
  public:
    using EIdException::EIdException;
};

// Reads a listing that arrives in pieces (a transfer in progress, a file too large to hold) and
// parses it while it arrives, giving the entries and the format that parsing the whole listing
// gives, however the text is cut.
//
// The format is the one named, or the one detection (FindParserForListing) finds on the whole
// listing. Meanwhile, a block of lines at a time, the entries are made with the parser that
// detection finds on the first block, when its format reads blockwise; Finish keeps them when the
// whole listing gets the same parser, and parses the listing again otherwise. A format that needs
// the whole listing is parsed at the end.
//
// What a server sends is bounded: a line longer than IdMaxLineLength (without its line break) is
// skipped as it arrives, never held whole, and counted as not understood; text past the limits
// (SetLimits) raises EIdFTPListingTooLarge.
class TIdFTPListReader : public TStream {
  public:
    static constexpr std::size_t DefaultBlockLines = 4096;

    // Entries go into Dir. An empty FormatId detects the format; an unknown one parses nothing.
    // SysDescription and Details go to detection as with DetectAndParseDirListing. Detection
    // keeps every line, and Dir keeps them for its entries to refer to.
    explicit TIdFTPListReader(TIdFTPListItems& Dir, std::string FormatId = {},
                              std::string SysDescription = {}, bool Details = true,
                              std::size_t BlockLines = DefaultBlockLines);
    // Entries go into a list of the reader's own (TakeEntries), and every line is kept (Lines).
    explicit TIdFTPListReader(std::string FormatId = {}, std::string SysDescription = {},
                              std::size_t BlockLines = DefaultBlockLines);
    ~TIdFTPListReader() override;

    // The most lines (skipped ones aside) and bytes the listing may have; 0 or less: no limit.
    void SetLimits(std::int64_t MaxLines, std::int64_t MaxBytes);

    // Takes the next piece of the listing text; lines end with LF or CR LF, and may be cut
    // anywhere between pieces.
    void Add(std::string_view Text);
    std::size_t Read(void* Buffer, std::size_t Count) override;
    void Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // Ends the text: its last line need not end with a line break. Finish does it too.
    void EndText();
    // Decides the format and parses what is left. False when no format was recognised. A fault
    // in a line raises here when it was met on the way with every line kept, as it would have
    // in parsing the whole listing; otherwise where it was met.
    bool Finish();

    // The format, once known.
    const std::string& FormatId() const { return FFormatId; }
    TIdFTPListParseClass ParserClass() const { return FParser; }
    std::size_t LineCount() const { return FLineCount; }
    // The lines kept, as split at LF with a CR before it dropped; entries refer to them.
    std::shared_ptr<const TStrings> Lines() const { return FLines; }
    // The entries, after Finish, when the reader has a list of its own.
    std::unique_ptr<TIdFTPListItems> TakeEntries() { return std::move(FOwnDir); }

  private:
    void AddLine(std::string_view Line);
    void BlockFull();
    bool ParseOnTheWay() const;

    std::unique_ptr<TIdFTPListItems> FOwnDir;
    TIdFTPListItems* FDir;
    std::string FFormatId;
    std::string FSysDescription;
    bool FDetails;
    std::size_t FBlockLines;
    TIdFTPListParseClass FParser = nullptr; // the named parser, or the one Finish decides on
    TIdFTPListParseClass FGuess = nullptr;  // what parses on the way
    enum class TMode { Undecided, Blockwise, Whole, Finished } FMode = TMode::Undecided;
    bool FFaulted = false; // a fault on the way, for the whole parse to meet again
    TIdFTPListBlockState FState;
    // Every line, when kept (detection needs the whole listing, or the caller the lines).
    std::shared_ptr<TStrings> FLines;
    std::size_t FBlockStart = 0; // the first kept line not parsed yet
    // Otherwise the lines waiting to be parsed: the first FUsed of FPending. The strings beyond
    // stay allocated for the next block's lines.
    TStrings FPending;
    std::size_t FUsed = 0;
    std::string FPartial;   // a line cut by the end of a piece
    bool FSkipping = false; // within a line too long to keep
    bool FEnded = false;
    std::size_t FLineCount = 0;
    int FOverlong = 0;
    std::int64_t FSize = 0;
    std::int64_t FMaxLines = 0;
    std::int64_t FMaxBytes = 0;
};

} // namespace quillon
