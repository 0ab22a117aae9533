#pragma once

#include <cstdint>
#include <string>

namespace quillon {

class TRegistryIniFile;

// The application settings. The proxy fields are kept but not applied to connections.
struct TApplicationConfig {
    std::int32_t Port = 0;
    std::string Host;
    bool Proxy = false;
    bool Binary = false;

    // "GENERAL": Port, Proxy, Host, Binary (defaults 0, False, empty, True).
    void Load(const TRegistryIniFile& iniFile);
    void Save(TRegistryIniFile& iniFile) const;
};

} // namespace quillon
