// What a queue of 100,000 items takes in memory and how long adding them takes; a measurement,
// not a test. Paths as a photo library's: 100 folders of 1,000 files, names of 23 characters.

#include "session/TransferQueue.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

int main() {
    using namespace quillon;
    constexpr int Count = 100000;
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::int64_t> sizes;
    items.reserve(Count);
    for (int i = 0; i < Count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_2024%04d_%06d.jpg", i / 1000, i);
        const std::string folder = "/2024/album-" + std::to_string(i / 1000) + "/";
        items.emplace_back("/pub/photos" + folder + name, "/home/user/Pictures" + folder + name);
        sizes.push_back(3'000'000 + i);
    }
    // Large blocks come from mmap (hblkhd), the rest from the heap (uordblks).
    const auto used = [] {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = used();
    const auto start = std::chrono::steady_clock::now();
    TTransferQueue queue({}, nullptr);
    queue.AddDownloads(items, sizes, {});
    const auto took = std::chrono::steady_clock::now() - start;
    const std::size_t after = used();
    std::printf("items: %d\nadd: %.1f ms\nheap: %.1f bytes per item\n", Count,
                std::chrono::duration<double, std::milli>(took).count(),
                double(after - before) / Count);
    return 0;
}
