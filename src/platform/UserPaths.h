#pragma once

#include <filesystem>

namespace quillon {

// The current user's home folder: $HOME, else the password database entry.
std::filesystem::path UserHomeDir();

// The XDG base folders: the variable when it holds an absolute path, else the standard default
// under the home folder.
std::filesystem::path UserConfigDir();
std::filesystem::path UserDataDir();

// Creates the folder and its missing parents, readable by the user only when newly made.
void CreatePrivateDirectories(const std::filesystem::path& dir);

} // namespace quillon
