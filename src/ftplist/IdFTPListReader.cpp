#include "ftplist/IdFTPListReader.h"

#include "platform/TcpClient.h"

#include <string>
#include <utility>

namespace quillon {

namespace {

std::string_view withoutCR(std::string_view Line) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    return Line;
}

// Hands Take every line that Text completes, without its line break; a line cut by the end of
// Text waits in Partial for the next piece.
template <typename TakeLine>
void splitPiece(std::string& Partial, std::string_view Text, TakeLine&& Take) {
    while (!Text.empty()) {
        const auto nl = Text.find('\n');
        if (nl == std::string_view::npos) {
            Partial.append(Text);
            return;
        }
        if (Partial.empty()) {
            Take(withoutCR(Text.substr(0, nl)));
        } else {
            Partial.append(Text.substr(0, nl));
            Take(withoutCR(Partial));
            Partial.clear();
        }
        Text.remove_prefix(nl + 1);
    }
}

// The last line, when the text did not end with a line break.
template <typename TakeLine> void endPieces(std::string& Partial, TakeLine&& Take) {
    if (Partial.empty()) return;
    const std::string last = std::move(Partial);
    Partial.clear();
    Take(withoutCR(last));
}

} // namespace

TIdFTPListReader::TIdFTPListReader(TIdFTPListItems& Dir, std::string FormatId,
                                   std::string SysDescription, bool Details, std::size_t BlockLines)
    : FDir(Dir), FFormatId(std::move(FormatId)), FSysDescription(std::move(SysDescription)),
      FDetails(Details), FBlockLines(BlockLines == 0 ? 1 : BlockLines) {
    if (!FFormatId.empty()) {
        FParser = ListParserRegistry().FindParserById(FFormatId);
        if (!FParser) FMode = TMode::Skip; // nothing to parse with
    }
}

void TIdFTPListReader::Add(std::string_view Text) {
    splitPiece(FPartial, Text, [this](std::string_view Line) { AddLine(Line); });
}

void TIdFTPListReader::AddLine(std::string_view Line) {
    ++FLineCount;
    if (FMode == TMode::Skip) return;
    if (FUsed < FPending.size())
        FPending[FUsed].assign(Line);
    else
        FPending.emplace_back(Line);
    ++FUsed;
    if (FUsed >= FBlockLines && FMode != TMode::Whole) BlockFull();
}

TIdFTPListParseClass TIdFTPListReader::Detect() const {
    return ListParserRegistry().FindParserForListing(FPending, FSysDescription, FDetails);
}

void TIdFTPListReader::BlockFull() {
    if (FMode == TMode::Undecided) {
        const bool detected = !FParser;
        if (detected) FParser = Detect();
        // A parser that needs the whole listing parses nothing here and says so.
        if (FParser && FParser->ParseBlock(FPending, FDir, FState)) {
            FMode = TMode::Blockwise;
            FFormatId = std::string(FParser->FormatId());
        } else {
            FMode = TMode::Whole;
            if (detected) FParser = nullptr; // the whole listing decides, at the end
            return;
        }
    } else {
        FParser->ParseBlock(FPending, FDir, FState);
    }
    FUsed = 0;
}

bool TIdFTPListReader::Finish() {
    endPieces(FPartial, [this](std::string_view Line) { AddLine(Line); });
    FPending.resize(FUsed);
    if (FMode == TMode::Blockwise) {
        if (!FPending.empty()) FParser->ParseBlock(FPending, FDir, FState);
    } else if (FMode != TMode::Skip) {
        if (!FParser) FParser = Detect();
        if (FParser) {
            FFormatId = std::string(FParser->FormatId());
            FParser->ParseEntries(FPending, FDir);
        }
    }
    FMode = TMode::Skip; // a second Finish parses nothing again
    FUsed = 0;
    FPending.clear();
    FDir.Finish();
    return FParser != nullptr;
}

TIdFTPListCollector::TIdFTPListCollector(std::string FormatId, std::string SysDescription,
                                         std::size_t BlockLines)
    : FFormatId(std::move(FormatId)), FSysDescription(std::move(SysDescription)),
      FBlockLines(BlockLines == 0 ? 1 : BlockLines) {
    FBlock.reserve(FBlockLines);
}

void TIdFTPListCollector::SetLimits(std::int64_t MaxLines, std::int64_t MaxBytes) {
    FMaxLines = MaxLines;
    FMaxBytes = MaxBytes;
}

std::size_t TIdFTPListCollector::Read(void*, std::size_t) {
    return 0; // only written to
}

std::int64_t TIdFTPListCollector::Seek(std::int64_t, TSeekOrigin) {
    return FSize; // appended to only
}

void TIdFTPListCollector::Write(const void* Buffer, std::size_t Count) {
    FSize += std::int64_t(Count);
    if (FMaxBytes > 0 && FSize > FMaxBytes) {
        throw EIdFTPListingTooLarge("The listing is larger than the limit of " +
                                    std::to_string(FMaxBytes) + " bytes.");
    }
    // As splitPiece, but a line is dropped as soon as it is known to be too long to keep. One
    // byte of slack for the CR before the LF.
    std::string_view text(static_cast<const char*>(Buffer), Count);
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view part = text.substr(0, nl);
        if (!FSkipping && FPartial.size() + part.size() > IdMaxLineLength + 1) {
            FSkipping = true;
            FPartial.clear();
            FPartial.shrink_to_fit();
        }
        if (nl == std::string_view::npos) {
            if (!FSkipping) FPartial.append(part);
            return;
        }
        if (FSkipping) {
            FSkipping = false;
        } else if (FPartial.empty()) {
            AddLine(withoutCR(part));
        } else {
            FPartial.append(part);
            AddLine(withoutCR(FPartial));
            FPartial.clear();
        }
        text.remove_prefix(nl + 1);
    }
}

void TIdFTPListCollector::AddLine(std::string_view Line) {
    if (Line.size() > IdMaxLineLength) return;
    if (FMaxLines > 0 && std::int64_t(FLines.size() + FBlock.size()) >= FMaxLines) {
        throw EIdFTPListingTooLarge("The listing is larger than the limit of " +
                                    std::to_string(FMaxLines) + " entries.");
    }
    FBlock.emplace_back(Line);
    if (FBlock.size() >= FBlockLines) BlockFull();
}

void TIdFTPListCollector::BlockFull() {
    if (FParsing) {
        try {
            if (!FDetected) {
                FDetected = true;
                FParser =
                    FFormatId.empty()
                        ? ListParserRegistry().FindParserForListing(FBlock, FSysDescription, true)
                        : ListParserRegistry().FindParserById(FFormatId);
            }
            FParsing = FParser && FParser->ParseBlock(FBlock, *FEntries, FState);
        } catch (const std::exception&) {
            FParsing = false; // the whole listing's parse meets the same fault, where it is due
        }
        if (!FParsing) FEntries.reset();
    }
    for (auto& line : FBlock)
        FLines.push_back(std::move(line));
    FBlock.clear();
}

void TIdFTPListCollector::Finish() {
    if (FSkipping) {
        FSkipping = false;
        FPartial.clear();
    }
    endPieces(FPartial, [this](std::string_view Line) { AddLine(Line); });
    if (!FBlock.empty()) BlockFull();
}

TStrings TIdFTPListCollector::TakeLines() {
    return std::move(FLines);
}

std::unique_ptr<TIdFTPListItems> TIdFTPListCollector::TakeEntries(TIdFTPListParseClass Parser) {
    if (!FParsing || !FParser || Parser != FParser) return nullptr;
    return std::move(FEntries);
}

} // namespace quillon
