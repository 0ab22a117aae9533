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

    // "GENERAL": Port, Proxy, Host, Binary, LastSite (defaults 0, False, empty, True, empty).
    void Load(const TRegistryIniFile& iniFile);
    void Save(TRegistryIniFile& iniFile) const;
};

} // namespace quillon
