// Any bytes through detection and every registered parser: a result or a clear error, never a
// crash. The first byte picks the system text and whether details were asked for.
#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListReader.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool init = [] {
        Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5);
        return true;
    }();
    (void)init;
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TStrings lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    static const char* systems[] = {
        "",    "UNIX Type: L8", "Windows_NT", "MVS is the operating system of this server.",
        "VMS", "NETWARE",       "OS/400",     "VM/ESA"};
    const std::string sys = systems[mode % 8];
    const bool details = (mode & 0x80) == 0;

    auto& registry = ListParserRegistry();
    try {
        TIdFTPListItems dir;
        std::string id;
        TIdFTPListParseClass parser = nullptr;
        DetectAndParseDirListing(lines, dir, id, parser, sys, details);
    } catch (const Exception&) {}
    // Every parser on the same lines, as a client that names the format would do.
    const auto& parsers = registry.Parsers();
    const auto* p = parsers[(mode >> 3) % parsers.size()];
    // And read in pieces, blocks of three lines, entries handed on: the same entries as the
    // whole text (whose last line break ends a line rather than starting an empty one).
    TStrings readLines = lines;
    if (!text.empty() && text.back() == '\n') readLines.pop_back();
    if (text.empty()) readLines.clear();
    std::size_t whole = 0, read = 0;
    bool wholeFailed = false, readFailed = false;
    try {
        TIdFTPListItems dir;
        p->ParseEntries(readLines, dir);
        whole = std::size_t(dir.Count());
    } catch (const Exception&) {
        wholeFailed = true;
    }
    TIdFTPListItems blocks;
    blocks.HandOffEvery(
        2, [&read](const TIdFTPListItems& Block) { read += std::size_t(Block.Count()); });
    try {
        TIdFTPListReader reader(blocks, std::string(p->FormatId()), sys, details, 3);
        for (std::size_t at = 0; at < text.size(); at += 5)
            reader.Add(std::string_view(text).substr(at, 5));
        reader.Finish();
    } catch (const Exception&) {
        readFailed = true;
    }
    if (!wholeFailed && !readFailed && read != whole) __builtin_trap();
    if (wholeFailed != readFailed) __builtin_trap();
    return 0;
}
