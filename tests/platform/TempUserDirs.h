#pragma once

#include "platform/ScratchDirs.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh home with its own XDG folders for one test; removed afterwards (or by a later test
// when this one's process dies first).
class TempUserDirs {
  public:
    TempUserDirs() : root(quillon::testdirs::MakeScratchDir("home")) {
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / ".local" / "share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
    }
    ~TempUserDirs() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TempUserDirs(const TempUserDirs&) = delete;
    TempUserDirs& operator=(const TempUserDirs&) = delete;

    std::filesystem::path root;
};
