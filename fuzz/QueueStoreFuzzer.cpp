// Any bytes as a stored transfer queue: every entry read is one the queue can use, what is
// written of them reads back the same with nothing left out, and a queue loaded from the bytes
// saves exactly those entries (its paths split into folder and name and joined again). A store
// with anything left out is moved aside unchanged.
#include "session/TransferQueue.h"
#include "session/TransferQueueStore.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Saves sync what they write: on tmpfs that costs nothing. Removed at the fuzzer's exit.
struct TFolder {
    fs::path Path;
    TFolder() {
        std::error_code error;
        const fs::path base =
            fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        Path = base / ("quillon-queue-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(Path);
    }
    ~TFolder() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
};

const fs::path& folder() {
    static const TFolder kept;
    return kept.Path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const fs::path store = folder() / "store";
    const fs::path saved = folder() / "saved";
    const TStoredQueue parsed = ParseQueueStore(text, store.string());
    for (const TStoredQueueItem& item : parsed.Items) {
        if (item.Local.empty() || item.Local[0] != '/' || item.Remote.empty()) __builtin_trap();
        if (item.Local.find('\0') != std::string::npos) __builtin_trap();
        if (item.Remote.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            __builtin_trap();
        if (item.Size < -1) __builtin_trap();
    }
    const std::string written = FormatQueueStore(parsed.SiteName, parsed.Items);
    const TStoredQueue again = ParseQueueStore(written, "queue");
    if (!again.Dropped.empty() || again.Items != parsed.Items || again.SiteName != parsed.SiteName)
        __builtin_trap();

    std::ofstream(store, std::ios::binary) << text;
    TTransferQueue queue({}, nullptr);
    const auto loaded = queue.Load(store.string());
    if (loaded.Restored != parsed.Items.size() || loaded.Dropped != parsed.Dropped)
        __builtin_trap();
    if (parsed.Dropped.empty() != loaded.KeptAs.empty()) __builtin_trap();
    if (!loaded.KeptAs.empty()) {
        if (readFile(loaded.KeptAs) != text) __builtin_trap();
        fs::remove(loaded.KeptAs);
    }
    std::string problem;
    if (!queue.Save(saved.string(), parsed.SiteName, problem)) __builtin_trap();
    // The queue holds a folder's size as unknown until it is expanded.
    auto expected = parsed.Items;
    for (auto& item : expected)
        if (item.Folder) item.Size = -1;
    if (readFile(saved) != FormatQueueStore(parsed.SiteName, expected)) __builtin_trap();
    std::error_code error;
    fs::remove(store, error);
    return 0;
}
