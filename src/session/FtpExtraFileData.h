#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quillon {

class TIdFTPListItem;

// File attribute bits as the shell image lookup takes them.
inline constexpr unsigned faDirectory = 0x10;
inline constexpr unsigned faNormal = 0x80;

// Per-entry data of the remote list, built from a parsed listing entry.
struct TExtraFileData {
    int ImageIndex = 0;
    std::string Name; // the entry's LocalName, or ".." for the parent line
    std::int64_t Size = 0;
    bool HasSize = false;     // the listing gave the size (else Size is 0)
    bool IsDirectory = false; // a folder or a link to one
    bool IsLink = false;
    std::string Permissions; // as listed ("rwxr-xr-x"), or empty
};

std::unique_ptr<TExtraFileData> CreateExtraFileData(const TIdFTPListItem& Entry);
void UpdateImageIndex(TExtraFileData& Data);
// A stable index per kind of icon, decided by the name and attributes alone (no file is
// touched): folders share one index, files one per extension (letter case ignored).
int ShellImageIndex(const std::string& Name, unsigned Attributes);
// The icon kind of an index: "folder", or "file" followed by the extension (".txt", or "" for a
// name without one). Empty for an index never handed out.
std::string ShellImageKey(int Index);
bool IsParentLink(const TExtraFileData& Data);
bool IsNotParentLink(const TExtraFileData& Data);
// A folder other than "." and "..".
bool IsRealDirectory(const TExtraFileData& Data);
// Rounded up; 0 for an empty file.
std::int64_t SizeInKB(const TExtraFileData& Data);

} // namespace quillon
