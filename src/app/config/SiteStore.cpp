/*
 * Loads and saves the application settings together with the site list in one store. Sites are
 * flattened into numbered names within a single section, and "Count" says how many of them to read
 * back. LoadSettings and SaveSettings mirror each other, so a new field needs a line in both.
 * FindStoredSite loads everything just to pick out one site.
 */
#include "app/config/SiteStore.h"

#include "platform/ProtectedData.h"
#include "platform/RegistryIniFile.h"

namespace quillon {

namespace {

const std::string kSites = "SITES";

// Numbering starts at 0, so the first site's name is stored as "Site0.Name".
std::string prefix(int index) {
    return "Site" + std::to_string(index) + ".";
}

} // namespace

std::string ReadPassword(const TRegistryIniFile& store, const std::string& section,
                         const std::string& name) {
    // Binary data is the form WritePassword stores; a value of another type is read as plain text.
    // If unprotecting yields nothing, the password is empty.
    if (store.GetDataType(section, name) == TRegDataType::rdBinary)
        return UnprotectForUser(*store.ReadBinaryData(section, name)).value_or("");
    return store.ReadString(section, name, "");
}

void WritePassword(TRegistryIniFile& store, const std::string& section, const std::string& name,
                   const std::string& password) {
    store.WriteBinaryData(section, name, ProtectForUser(password));
}

void LoadSettings(const TRegistryIniFile& store, TApplicationConfig& config, TFTPSiteList& sites) {
    config.Load(store);
    // Clearing first makes a repeated load replace the list instead of appending to it.
    sites.Clear();
    // Count alone sets the limit: with 2, Site0 and Site1 are read and any higher entry is
    // ignored. Without a Count the list stays empty.
    const int count = store.ReadInteger(kSites, "Count", 0);
    for (int i = 0; i < count; ++i) {
        auto site = std::make_unique<TFTPSiteInfo>();
        const std::string p = prefix(i);
        site->Name = store.ReadString(kSites, p + "Name", "");
        site->Address = store.ReadString(kSites, p + "Address", "");
        site->UserName = store.ReadString(kSites, p + "UserName", "");
        site->Password = ReadPassword(store, kSites, p + "Password");
        site->RootDir = store.ReadString(kSites, p + "RootDir", "");
        site->Passive = store.ReadBool(kSites, p + "Passive", true);
        sites.Add(std::move(site));
    }
}

void SaveSettings(TRegistryIniFile& store, const TApplicationConfig& config,
                  const TFTPSiteList& sites) {
    store.BeginUpdate();
    try {
        for (int i = 0; i < sites.Count(); ++i) {
            const TFTPSiteInfo& site = sites.Items(i);
            const std::string p = prefix(i);
            store.WriteString(kSites, p + "Name", site.Name);
            store.WriteString(kSites, p + "Address", site.Address);
            store.WriteString(kSites, p + "UserName", site.UserName);
            WritePassword(store, kSites, p + "Password", site.Password);
            store.WriteString(kSites, p + "RootDir", site.RootDir);
            store.WriteBool(kSites, p + "Passive", site.Passive);
        }
        config.Save(store);
        // Count follows the entries it covers. If adding a third site fails midway, Count has not
        // been raised from 2, and the next load ignores the partial Site2.
        store.WriteInteger(kSites, "Count", sites.Count());
    } catch (...) {
        // What was written before the failure is kept, as single writes would have done.
        try {
            store.EndUpdate();
        } catch (const Exception&) {}
        throw;
    }
    store.EndUpdate();
}

std::optional<TFTPSiteInfo> FindStoredSite(const TRegistryIniFile& store,
                                           const std::string& nameOrAddress) {
    TApplicationConfig config;
    TFTPSiteList sites;
    LoadSettings(store, config, sites);
    int index = sites.FindByName(nameOrAddress);
    // A name wins over an address; the address is tried only when no site has that name.
    if (index < 0) index = sites.FindByAddress(nameOrAddress);
    if (index < 0) return std::nullopt;
    // The list is local to this function, so the site is returned as a copy.
    return sites.Items(index);
}

std::optional<TFTPSiteInfo> FindStoredSite(const std::string& nameOrAddress) {
    TRegistryIniFile store{kSettingsKey};
    // A store that could not be loaded must not pass for one without the site, so it raises an
    // error and leaves nullopt to mean "not found".
    if (!store.LoadError().empty()) throw ERegistryException(store.LoadError());
    return FindStoredSite(store, nameOrAddress);
}

} // namespace quillon
