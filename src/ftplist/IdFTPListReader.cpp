#include "ftplist/IdFTPListReader.h"

#include <utility>

namespace quillon {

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
    while (!Text.empty()) {
        const auto nl = Text.find('\n');
        if (nl == std::string_view::npos) {
            FPartial.append(Text);
            return;
        }
        if (FPartial.empty()) {
            AddLine(Text.substr(0, nl));
        } else {
            FPartial.append(Text.substr(0, nl));
            AddLine(FPartial);
            FPartial.clear();
        }
        Text.remove_prefix(nl + 1);
    }
}

void TIdFTPListReader::AddLine(std::string_view Line) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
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
    if (!FPartial.empty()) {
        const std::string last = std::move(FPartial);
        FPartial.clear();
        AddLine(last);
    }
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

std::size_t TIdFTPListCollector::Read(void*, std::size_t) {
    return 0; // only written to
}

std::int64_t TIdFTPListCollector::Seek(std::int64_t, TSeekOrigin) {
    return FSize; // appended to only
}

void TIdFTPListCollector::Write(const void* Buffer, std::size_t Count) {
    std::string_view text(static_cast<const char*>(Buffer), Count);
    FSize += std::int64_t(Count);
    while (!text.empty()) {
        const auto nl = text.find('\n');
        if (nl == std::string_view::npos) {
            FPartial.append(text);
            return;
        }
        if (FPartial.empty()) {
            AddLine(text.substr(0, nl));
        } else {
            FPartial.append(text.substr(0, nl));
            AddLine(FPartial);
            FPartial.clear();
        }
        text.remove_prefix(nl + 1);
    }
}

void TIdFTPListCollector::AddLine(std::string_view Line) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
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
    if (!FPartial.empty()) {
        const std::string last = std::move(FPartial);
        FPartial.clear();
        AddLine(last);
    }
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
