/*
 * Moves the application settings between a TApplicationConfig and the "GENERAL" section of the
 * store. Load brings numbers that are out of range back to a usable value, while a text with a NUL
 * byte raises an exception and leaves the remaining fields unread. Save writes the fields as they
 * stand, so range checks happen on reading alone, and each key has to be spelled the same in both
 * methods.
 */
#include "config/ApplicationConfiguration.h"

#include "platform/RegistryIniFile.h"

#include <algorithm>

namespace quillon {

namespace {

const std::string kGeneral = "GENERAL";

// A host name or a site's name: a NUL would cut it short where it goes on.
std::string readText(const TRegistryIniFile& iniFile, const std::string& name) {
    std::string text = iniFile.ReadString(kGeneral, name, "");
    if (text.find('\0') != std::string::npos)
        throw ERegistryException("A NUL byte in the value of '" + name + "'");
    return text;
}

} // namespace

void TApplicationConfig::Load(const TRegistryIniFile& iniFile) {
    Port = iniFile.ReadInteger(kGeneral, "Port", 0);
    Proxy = iniFile.ReadBool(kGeneral, "Proxy", false);
    Host = readText(iniFile, "Host");
    // A store without the value gives true here, whereas a TApplicationConfig that was never
    // loaded holds false.
    Binary = iniFile.ReadBool(kGeneral, "Binary", true);
    LastSite = readText(iniFile, "LastSite");
    UseQueue = iniFile.ReadBool(kGeneral, "TransferQueue", true);
    // Out-of-range counts move to the nearest bound: a stored 0 becomes 1, a stored 50 becomes 10.
    SimultaneousTransfers =
        std::clamp(iniFile.ReadInteger(kGeneral, "SimultaneousTransfers", 2), 1, 10);
    KeepModificationTimes = iniFile.ReadBool(kGeneral, "KeepModificationTimes", true);
    // An action this version does not know asks.
    const auto action = [&](const std::string& Name) {
        const std::int32_t value = iniFile.ReadInteger(kGeneral, Name, 0);
        // 7 is kept, while 8 or -1 becomes 0.
        return value >= 0 && value <= 7 ? value : 0;
    };
    DownloadExistsAction = action("DownloadExistsAction");
    UploadExistsAction = action("UploadExistsAction");
    KeepAlive = iniFile.ReadBool(kGeneral, "KeepAlive", true);
    // A negative limit reads as 0, which means no limit.
    DownloadLimit = std::max(0, iniFile.ReadInteger(kGeneral, "DownloadLimit", 0));
    UploadLimit = std::max(0, iniFile.ReadInteger(kGeneral, "UploadLimit", 0));
}

void TApplicationConfig::Save(TRegistryIniFile& iniFile) const {
    iniFile.WriteString(kGeneral, "Host", Host);
    iniFile.WriteInteger(kGeneral, "Port", Port);
    iniFile.WriteBool(kGeneral, "Proxy", Proxy);
    iniFile.WriteBool(kGeneral, "Binary", Binary);
    iniFile.WriteString(kGeneral, "LastSite", LastSite);
    iniFile.WriteBool(kGeneral, "TransferQueue", UseQueue);
    iniFile.WriteInteger(kGeneral, "SimultaneousTransfers", SimultaneousTransfers);
    iniFile.WriteBool(kGeneral, "KeepModificationTimes", KeepModificationTimes);
    iniFile.WriteInteger(kGeneral, "DownloadExistsAction", DownloadExistsAction);
    iniFile.WriteInteger(kGeneral, "UploadExistsAction", UploadExistsAction);
    iniFile.WriteBool(kGeneral, "KeepAlive", KeepAlive);
    iniFile.WriteInteger(kGeneral, "DownloadLimit", DownloadLimit);
    iniFile.WriteInteger(kGeneral, "UploadLimit", UploadLimit);
}

} // namespace quillon
