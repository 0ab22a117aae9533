/*
 * Collects a listing that arrives in arbitrary pieces, cuts it into lines and, where it can,
 * parses them block by block before the end is reached. Text goes from Write to Add to AddLine,
 * and a full block goes to BlockFull, which picks a parser and moves the mode from Undecided to
 * Blockwise or Whole. Finish must be called after the last piece: it takes in the unterminated
 * last line, settles the parser, and either completes the block-wise result or parses the whole
 * listing again.
 */
#include "ftplist/IdFTPListReader.h"

#include "platform/TcpClient.h"

#include <span>
#include <string>
#include <utility>

namespace quillon {

namespace {

std::string_view withoutCR(std::string_view Line) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    return Line;
}

} // namespace

TIdFTPListReader::TIdFTPListReader(TIdFTPListItems& Dir, std::string FormatId,
                                   std::string SysDescription, bool Details, std::size_t BlockLines)
    : FDir(&Dir), FFormatId(std::move(FormatId)), FSysDescription(std::move(SysDescription)),
      FDetails(Details), FBlockLines(BlockLines == 0 ? 1 : BlockLines) {
    // With a known format the lines are not kept: they pass through FPending, which is reused for
    // the next block.
    if (!FFormatId.empty()) {
        FParser = ListParserRegistry().FindParserById(FFormatId);
        if (!FParser) FMode = TMode::Finished; // nothing to parse with
    } else {
        // Detection looks at the whole listing.
        FLines = std::make_shared<TStrings>();
        FDir->KeepLines(FLines);
    }
}

// This form owns its item list and keeps the lines even when the format is given. FDir is
// initialised from FOwnDir, so FOwnDir must be declared first in the class.
TIdFTPListReader::TIdFTPListReader(std::string FormatId, std::string SysDescription,
                                   std::size_t BlockLines)
    : FOwnDir(std::make_unique<TIdFTPListItems>()), FDir(FOwnDir.get()),
      FFormatId(std::move(FormatId)), FSysDescription(std::move(SysDescription)), FDetails(true),
      FBlockLines(BlockLines == 0 ? 1 : BlockLines), FLines(std::make_shared<TStrings>()) {
    FDir->KeepLines(FLines);
    if (!FFormatId.empty()) {
        FParser = ListParserRegistry().FindParserById(FFormatId);
        if (!FParser) FMode = TMode::Finished;
    }
}

TIdFTPListReader::~TIdFTPListReader() = default;

// Zero or a negative value turns a limit off.
void TIdFTPListReader::SetLimits(std::int64_t MaxLines, std::int64_t MaxBytes) {
    FMaxLines = MaxLines;
    FMaxBytes = MaxBytes;
}

std::size_t TIdFTPListReader::Read(void*, std::size_t) {
    return 0; // only written to
}

std::int64_t TIdFTPListReader::Seek(std::int64_t, TSeekOrigin) {
    return FSize; // appended to only
}

void TIdFTPListReader::Write(const void* Buffer, std::size_t Count) {
    Add(std::string_view(static_cast<const char*>(Buffer), Count));
}

void TIdFTPListReader::Add(std::string_view Text) {
    // Counts line breaks and dropped lines too. The check precedes the cutting, so a piece that
    // crosses the limit adds no lines at all.
    FSize += std::int64_t(Text.size());
    if (FMaxBytes > 0 && FSize > FMaxBytes) {
        throw EIdFTPListingTooLarge("The listing is larger than the limit of " +
                                    std::to_string(FMaxBytes) + " bytes.");
    }
    // A line is dropped as soon as it is known to be too long to keep. One byte of slack for the
    // CR before the LF.
    while (!Text.empty()) {
        const auto nl = Text.find('\n');
        const std::string_view part = Text.substr(0, nl);
        // FSkipping stays set until the next LF, so a long line spread over several pieces is
        // counted once and its remainder is not stored.
        if (!FSkipping && FPartial.size() + part.size() > IdMaxLineLength + 1) {
            FSkipping = true;
            ++FOverlong;
            FPartial.clear();
            FPartial.shrink_to_fit();
        }
        if (nl == std::string_view::npos) {
            // An unfinished line waits for the next piece: "ab" followed by "c\nd" gives the line
            // "abc" and leaves "d" here.
            if (!FSkipping) FPartial.append(part);
            return;
        }
        if (FSkipping) {
            FSkipping = false;
        } else if (FPartial.empty()) {
            AddLine(withoutCR(part));
        } else {
            // The CR is removed only after joining, so a CR and LF that arrive in different pieces
            // are still handled.
            FPartial.append(part);
            AddLine(withoutCR(FPartial));
            FPartial.clear();
        }
        Text.remove_prefix(nl + 1);
    }
}

void TIdFTPListReader::EndText() {
    if (FEnded) return;
    FEnded = true;
    // An overlong last line was already counted in Add, and its text is gone.
    FSkipping = false;
    if (FPartial.empty()) return;
    const std::string last = std::move(FPartial);
    FPartial.clear();
    AddLine(withoutCR(last));
}

void TIdFTPListReader::AddLine(std::string_view Line) {
    if (Line.size() > IdMaxLineLength) {
        ++FOverlong; // only a last line without a line break gets here
        return;
    }
    // Tested before counting: with a limit of 2 the third line throws. Headers and blank lines
    // count as well.
    if (FMaxLines > 0 && std::int64_t(FLineCount) >= FMaxLines) {
        throw EIdFTPListingTooLarge("The listing is larger than the limit of " +
                                    std::to_string(FMaxLines) + " entries.");
    }
    ++FLineCount;
    std::size_t waiting = 0;
    if (FLines) {
        FLines->emplace_back(Line);
        waiting = FLines->size() - FBlockStart;
    } else if (FMode != TMode::Finished) {
        // Old strings are overwritten to reuse their memory. Only the first FUsed elements are
        // current; those after them are left from an earlier block.
        if (FUsed < FPending.size())
            FPending[FUsed].assign(Line);
        else
            FPending.emplace_back(Line);
        waiting = ++FUsed;
    }
    // In Whole mode lines just accumulate until Finish.
    if (waiting >= FBlockLines && (FMode == TMode::Undecided || FMode == TMode::Blockwise))
        BlockFull();
}

bool TIdFTPListReader::ParseOnTheWay() const {
    // Entries handed off cannot be taken back when the whole listing decides otherwise.
    return FParser || !FDir->HandsOff();
}

void TIdFTPListReader::BlockFull() {
    const std::span<const std::string> block =
        FLines ? std::span<const std::string>(*FLines).subspan(FBlockStart)
               : std::span<const std::string>(FPending).first(FUsed);
    if (FMode == TMode::Undecided) {
        if (!ParseOnTheWay()) {
            FMode = TMode::Whole;
            return;
        }
        // The first block is all lines there are yet.
        FGuess = FParser ? FParser
                         : ListParserRegistry().FindParserForListing(FLines ? *FLines : FPending,
                                                                     FSysDescription, FDetails);
        if (!FGuess) {
            FMode = TMode::Whole;
            return;
        }
    }
    bool blockwise = false;
    if (FLines) {
        // Every line is kept: a fault here is met again where the whole listing is parsed.
        try {
            // A fault leaves blockwise false, so the mode becomes Whole and Finish discards what
            // this parser has added.
            blockwise = FGuess->ParseBlock(block, *FDir, FState);
        } catch (const std::exception&) {
            FFaulted = true;
        }
    } else {
        // Lines of earlier blocks are gone here, so nothing could be parsed again and an exception
        // goes to the caller.
        blockwise = FGuess->ParseBlock(block, *FDir, FState);
    }
    if (!blockwise) {
        // A parser that needs the whole listing parses nothing here and says so.
        FMode = TMode::Whole;
        FGuess = nullptr;
        return;
    }
    FMode = TMode::Blockwise;
    // Marks the block as done in both storage schemes: FBlockStart moves on in the kept lines, and
    // FUsed empties the pending ones.
    FBlockStart += block.size();
    FUsed = 0;
}

bool TIdFTPListReader::Finish() {
    EndText();
    if (FMode == TMode::Finished) return FParser != nullptr; // a second Finish parses nothing
    // Read after EndText, because the last line can still fill a block and change the mode.
    const bool blockwise = FMode == TMode::Blockwise;
    FMode = TMode::Finished;
    // Shrinking to FUsed drops stale strings of an earlier, longer block.
    const TStrings& all = FLines ? *FLines : (FPending.resize(FUsed), FPending);
    if (!FParser)
        FParser = ListParserRegistry().FindParserForListing(all, FSysDescription, FDetails);
    if (FParser) FFormatId = std::string(FParser->FormatId());
    // The first block only gave a guess. Its entries stand if the parser chosen from the complete
    // listing is the same one; otherwise they are cleared and the listing is parsed from the
    // start.
    const bool standing = blockwise && !FFaulted && FParser == FGuess;
    if (!standing && (blockwise || FFaulted)) FDir->Clear();
    for (int i = 0; i < FOverlong; ++i)
        FDir->NoteSkippedLine();
    if (standing) {
        // Only the lines after the last full block remain: 250 lines in blocks of 100 leave 50.
        // FState carries over what the earlier blocks established.
        const auto rest = FLines ? std::span<const std::string>(all).subspan(FBlockStart)
                                 : std::span<const std::string>(all);
        if (!rest.empty()) FParser->ParseBlock(rest, *FDir, FState);
    } else if (FParser) {
        FParser->ParseEntries(all, *FDir);
    }
    FUsed = 0;
    FPending.clear();
    // Reached without a parser too, in which case no entries were parsed and the result is false.
    FDir->Finish();
    return FParser != nullptr;
}

} // namespace quillon
