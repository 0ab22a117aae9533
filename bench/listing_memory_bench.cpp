// What a listing costs in memory as the protocol client keeps it: the lines (RawListing) and the
// entries made of them. Builds a Unix LIST text of N entries (names of 16 bytes, lines of about
// 60), receives it into a TIdFTPListReader in pieces of 64 KiB as a transfer would, and reports the
// heap the kept lines and the entries take (mallinfo2: in-use heap plus mapped blocks), per entry
// and beyond the text of the line itself, the size of the entry object (allocated on the heap, so
// counted in the former), and the growth of the resident size. `listing_memory_bench --endless`
// instead feeds a listing that never ends into a reader with the protocol client's default limits,
// as a hostile server would, and reports the peak of the resident size before the limits stop it.
// Not a test; `listing_memory_bench [N | --endless]`.

#include "ftplist/IdFTPListParseUnix.h"
#include "ftplist/IdFTPListReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

using namespace quillon;

namespace {

std::size_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t statusKiB(const std::string& Field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(Field, 0) == 0) return std::size_t(std::stoull(line.substr(Field.size())));
    return 0;
}

// The flood of the protocol tests' hostile server: the same short line for ever.
int endless() {
    // TIdFTP's defaults (MaxListingEntries, MaxListingBytes).
    constexpr std::int64_t maxEntries = 1'000'000;
    constexpr std::int64_t maxBytes = std::int64_t(256) << 20;
    const std::string line = "-rw-r--r--   1 user group       10 Feb  2  2021 name\r\n";
    std::string piece;
    while (piece.size() < 65536)
        piece += line;
    // Resets the peak to the present size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t baseKiB = statusKiB("VmHWM:");
    std::int64_t sent = 0;
    try {
        TIdFTPListReader reader({}, {});
        reader.SetLimits(maxEntries, maxBytes);
        for (;;) {
            reader.Add(piece);
            sent += std::int64_t(piece.size());
        }
    } catch (const EIdFTPListingTooLarge& e) {
        std::printf("%s\n", e.what());
    }
    std::printf("limits %lld entries, %lld bytes; stopped after %.1f MiB; resident peak grew by "
                "%.0f MiB\n",
                static_cast<long long>(maxEntries), static_cast<long long>(maxBytes),
                double(sent) / 1048576.0, double(statusKiB("VmHWM:") - baseKiB) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--endless") == 0) return endless();
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string text;
    std::size_t lineBytes = 0;
    for (int i = 0; i < count; ++i) {
        char line[128];
        const int n = std::snprintf(line, sizeof line,
                                    "-rw-r--r--    1 ftp      ftp      %10d Jan %2d  2021 "
                                    "file-%07d.dat\r\n",
                                    (i * 7919) % 100000000, i % 28 + 1, i);
        text.append(line, std::size_t(n));
        lineBytes += std::size_t(n) - 2;
    }
    const std::size_t before = heapInUse();
    const std::size_t residentBefore = residentBytes();
    std::size_t entries = 0;
    std::size_t after = 0;
    std::size_t resident = 0;
    {
        TIdFTPListReader reader({}, {});
        for (std::size_t at = 0; at < text.size(); at += 65536)
            reader.Add(std::string_view(text).substr(at, 65536));
        reader.EndText();
        const auto lines = reader.Lines();
        reader.Finish();
        const auto list = reader.TakeEntries();
        entries = std::size_t(list->Count());
        after = heapInUse();
        resident = residentBytes() - residentBefore;
    }
    const double perEntry = double(after - before) / double(entries);
    const double perLine = double(lineBytes) / double(entries);
    std::printf("entries %zu, heap %.1f MiB, %.0f bytes per entry, %.0f beyond the line's %.0f "
                "bytes of text\n",
                entries, double(after - before) / 1048576.0, perEntry, perEntry - perLine, perLine);
    std::printf("a Unix entry object %zu bytes\n", sizeof(TIdUnixFTPListItem));
    // Memory the heap does not see (mapped by other means) shows in the resident size.
    std::printf("resident growth %.0f bytes per entry\n", double(resident) / double(entries));
    return entries == std::size_t(count) ? 0 : 1;
}
