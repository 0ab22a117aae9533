#pragma once

#include <cstdint>
#include <string>

namespace quillon {

class TRegistryIniFile;

// The application settings. With Proxy set, connections go through the FTP proxy at Host:Port.
struct TApplicationConfig {
    std::int32_t Port = 0;
    std::string Host;
    bool Proxy = false;
    bool Binary = false;
    // The name of the site connected to last, selected again at the next start.
    std::string LastSite = {};
    // Downloads and uploads go through the transfer queue, on connections of their own.
    bool UseQueue = true;
    // How many files the queue moves at once (1 to 10).
    std::int32_t SimultaneousTransfers = 2;
    // Downloads take the server's modification time, uploads give the server theirs.
    bool KeepModificationTimes = true;
    // What to do when a transfer's target exists, as the ordinal of the session's
    // TExistingAction (0 to 7); 0: ask.
    std::int32_t DownloadExistsAction = 0;
    std::int32_t UploadExistsAction = 0;
    // Keep-alive of the browsing connection, for the sites that have it on.
    bool KeepAlive = true;
    // KiB/s for each site's connections together; 0: none.
    std::int32_t DownloadLimit = 0;
    std::int32_t UploadLimit = 0;

    // "GENERAL": Port, Proxy, Host, Binary, LastSite, TransferQueue, SimultaneousTransfers,
    // KeepModificationTimes, DownloadExistsAction, UploadExistsAction (defaults 0, False, empty,
    // True, empty, True, 2, True, 0, 0).
    void Load(const TRegistryIniFile& iniFile);
    void Save(TRegistryIniFile& iniFile) const;
};

} // namespace quillon
