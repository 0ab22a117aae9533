#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Settings of their own, so that the user's are never read or written.
inline std::filesystem::path privateHome() {
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / "quillon-bench-home-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    const fs::path root = templ;
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local" / "share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
    return root;
}
