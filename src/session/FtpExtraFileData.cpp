/*
 * Builds the remote list's per-entry data from parsed listing entries and numbers the kinds of
 * icon. An index is the position of its key in one process-wide list that only grows, so an index
 * once handed out keeps its meaning. ShellImageIndex adds missing keys and ShellImageKey reads
 * them back, both under the list's lock.
 */
#include "session/FtpExtraFileData.h"

#include "ftplist/IdFTPListTypes.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace quillon {

namespace {

struct ImageKeys {
    std::mutex Lock;
    std::vector<std::string> Keys;
};

// A function-local static is built on the first call, and the language makes that safe between
// threads.
ImageKeys& imageKeys() {
    static ImageKeys keys;
    return keys;
}

std::string imageKeyOf(const std::string& Name, unsigned Attributes) {
    if (Attributes & faDirectory) return "folder";
    const auto dot = Name.rfind('.');
    // Only the last dot counts: "a.tar.gz" gives ".gz", while ".profile" has its dot at 0 and gets
    // plain "file".
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : Name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return "file" + ext;
}

} // namespace

std::unique_ptr<TExtraFileData> CreateExtraFileData(const TIdFTPListItem& Entry) {
    auto data = std::make_unique<TExtraFileData>();
    data->IsLink = Entry.EntryKind == ekSymbolicLink || Entry.EntryKind == ekSymbolicLinkDir;
    data->Name = Entry.LocalName();
    data->IsDirectory = Entry.EntryKind == ekDirectory || Entry.EntryKind == ekSymbolicLinkDir;
    data->Size = Entry.HasSize ? Entry.ByteSize : 0;
    data->HasSize = Entry.HasSize;
    data->Permissions = Entry.PermissionText();
    UpdateImageIndex(*data);
    return data;
}

void UpdateImageIndex(TExtraFileData& Data) {
    Data.ImageIndex = Data.IsDirectory ? ShellImageIndex(".", faNormal | faDirectory)
                                       : ShellImageIndex(Data.Name, faNormal);
}

int ShellImageIndex(const std::string& Name, unsigned Attributes) {
    const std::string key = imageKeyOf(Name, Attributes);
    auto& keys = imageKeys();
    std::lock_guard lock(keys.Lock);
    // Search and append share one lock, or two threads could add the same key twice.
    const auto it = std::find(keys.Keys.begin(), keys.Keys.end(), key);
    if (it != keys.Keys.end()) return int(it - keys.Keys.begin());
    keys.Keys.push_back(key);
    return int(keys.Keys.size()) - 1;
}

std::string ShellImageKey(int Index) {
    auto& keys = imageKeys();
    std::lock_guard lock(keys.Lock);
    return Index >= 0 && std::size_t(Index) < keys.Keys.size() ? keys.Keys[std::size_t(Index)]
                                                               : std::string();
}

bool IsParentLink(const TExtraFileData& Data) {
    return Data.IsDirectory && Data.Name == "..";
}

bool IsNotParentLink(const TExtraFileData& Data) {
    return !IsParentLink(Data);
}

bool IsRealDirectory(const TExtraFileData& Data) {
    return Data.IsDirectory && Data.Name != "." && Data.Name != "..";
}

std::int64_t SizeInKB(const TExtraFileData& Data) {
    if (Data.Size <= 0) return 0;
    // 1024 bytes give 1 and 1025 give 2. Adding 1023 before dividing could overflow near the
    // type's limit.
    return Data.Size / 1024 + (Data.Size % 1024 != 0 ? 1 : 0);
}

} // namespace quillon
