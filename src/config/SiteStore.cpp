/*
 * Moves the settings, the sites and the trusted fingerprints between the registry store and
 * memory. Sites are stored as numbered value groups under a count, so changing one means loading
 * the whole list, editing it and saving it again, as AddSiteIfAbsent does. LoadSettings supplies
 * defaults for absent values and brings limits, time zone and encryption into range. Passwords
 * pass through ReadPassword and WritePassword, which tell protected from plain ones by the value's
 * data type.
 */
#include "config/SiteStore.h"

#include "config/FtpUrl.h"

#include "platform/ProtectedData.h"
#include "platform/RegistryIniFile.h"

#include <algorithm>

namespace quillon {

namespace {

const std::string kSites = "SITES";
const std::string kTrust = "TRUST";
// A site's server time zone when it is found out automatically.
constexpr std::int32_t kAutoZone = -100000;

// The first site's values start with "Site0.", the second's with "Site1.".
std::string prefix(int index) {
    return "Site" + std::to_string(index) + ".";
}

// Stores from before the choice existed have no value; a value from a later version that knows
// more kinds falls back to no encryption rather than to a guess.
TSiteEncryption readEncryption(const TRegistryIniFile& store, const std::string& name) {
    const std::int32_t value = store.ReadInteger(kSites, name, seNone);
    return value >= seNone && value <= seImplicit ? static_cast<TSiteEncryption>(value) : seNone;
}

// The same server must give the same key on reading and writing, or a stored fingerprint is not
// found again. Only ASCII letters are lowered, so the key does not depend on the locale: "FE80::1"
// with port 21 becomes "[fe80::1]:21".
std::string trustKey(const std::string& host, int port) {
    std::string lower = host;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Brackets keep an IPv6 address legible apart from the port, as in a URL.
    if (lower.find(':') != std::string::npos) lower = "[" + lower + "]";
    return lower + ":" + std::to_string(port);
}

} // namespace

std::string ReadPassword(const TRegistryIniFile& store, const std::string& section,
                         const std::string& name) {
    // The type check comes first because the binary read is dereferenced without a test of its
    // own.
    if (store.GetDataType(section, name) == TRegDataType::rdBinary)
        return UnprotectForUser(*store.ReadBinaryData(section, name)).value_or("");
    return store.ReadString(section, name, "");
}

void WritePassword(TRegistryIniFile& store, const std::string& section, const std::string& name,
                   const std::string& password) {
    // Stored as binary data, the mark by which ReadPassword knows it has to decrypt.
    store.WriteBinaryData(section, name, ProtectForUser(password));
}

void LoadSettings(const TRegistryIniFile& store, TApplicationConfig& config, TFTPSiteList& sites) {
    config.Load(store);
    sites.Clear();
    const int count = store.ReadInteger(kSites, "Count", 0);
    // A missing, zero or negative count leaves the list empty.
    for (int i = 0; i < count; ++i) {
        auto site = std::make_unique<TFTPSiteInfo>();
        const std::string p = prefix(i);
        site->Name = store.ReadString(kSites, p + "Name", "");
        site->Address = store.ReadString(kSites, p + "Address", "");
        site->UserName = store.ReadString(kSites, p + "UserName", "");
        site->Password = ReadPassword(store, kSites, p + "Password");
        site->RootDir = store.ReadString(kSites, p + "RootDir", "");
        site->Passive = store.ReadBool(kSites, p + "Passive", true);
        site->Encryption = readEncryption(store, p + "Encryption");
        site->AllowPlainFtp = store.ReadBool(kSites, p + "AllowPlainFtp", false);
        // Absent, or beyond any zone on earth: automatic.
        const std::int32_t zone = store.ReadInteger(kSites, p + "ServerTimeZone", kAutoZone);
        // kAutoZone lies far outside the accepted -1440 to 1440 minutes, so an absent value and a
        // stored automatic one both fail this test and leave the optional empty. Zero passes and
        // means a fixed UTC.
        if (zone >= -24 * 60 && zone <= 24 * 60) site->ServerTimeZoneMinutes = zone;
        site->NameCharset = store.ReadString(kSites, p + "NameCharset", "");
        site->KeepAlive = store.ReadBool(kSites, p + "KeepAlive", true);
        site->ShowHiddenFiles = store.ReadBool(kSites, p + "ShowHiddenFiles", false);
        // Zero means no limit, so a negative stored value reads as unlimited.
        site->DownloadLimit = std::max(0, store.ReadInteger(kSites, p + "DownloadLimit", 0));
        site->UploadLimit = std::max(0, store.ReadInteger(kSites, p + "UploadLimit", 0));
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
            store.WriteInteger(kSites, p + "Encryption", site.Encryption);
            store.WriteBool(kSites, p + "AllowPlainFtp", site.AllowPlainFtp);
            store.WriteInteger(kSites, p + "ServerTimeZone",
                               site.ServerTimeZoneMinutes.value_or(kAutoZone));
            store.WriteString(kSites, p + "NameCharset", site.NameCharset);
            store.WriteBool(kSites, p + "KeepAlive", site.KeepAlive);
            store.WriteBool(kSites, p + "ShowHiddenFiles", site.ShowHiddenFiles);
            store.WriteInteger(kSites, p + "DownloadLimit", site.DownloadLimit);
            store.WriteInteger(kSites, p + "UploadLimit", site.UploadLimit);
        }
        config.Save(store);
        // The count goes last: if a write fails earlier, the old count still stands and newly
        // appended sites beyond it are not read back.
        store.WriteInteger(kSites, "Count", sites.Count());
    } catch (...) {
        // What was written before the failure is kept, as single writes would have done.
        try {
            store.EndUpdate();
        } catch (const Exception&) {}
        // Rethrows the failure that led here; an Exception from EndUpdate was swallowed above so
        // that it does not take its place.
        throw;
    }
    store.EndUpdate();
}

std::string ReadTrustedFingerprint(const TRegistryIniFile& store, const std::string& host,
                                   int port) {
    return store.ReadString(kTrust, trustKey(host, port), "");
}

void WriteTrustedFingerprint(TRegistryIniFile& store, const std::string& host, int port,
                             const std::string& fingerprint) {
    store.WriteString(kTrust, trustKey(host, port), fingerprint);
}

TAddSiteOutcome AddSiteIfAbsent(TRegistryIniFile& store, const std::string& name,
                                const std::string& address, const std::string& user,
                                const std::optional<std::string>& password,
                                TSiteEncryption encryption) {
    FtpUrl url;
    std::string problem;
    // Checked before the store is loaded, so a refused address changes nothing.
    if (!ParseSiteAddress(address, url, problem)) return {TAddSiteOutcome::akRefused, problem};
    // The address as given, up to its path: the authority holds no slash.
    const std::size_t authority = SameTextIgnoringCase(address.substr(0, 6), "ftp://") ? 6 : 0;
    const std::string server = address.substr(0, address.find('/', authority));

    TApplicationConfig config;
    TFTPSiteList sites;
    LoadSettings(store, config, sites);
    const int index = sites.FindByName(name);
    const bool added = index < 0;
    TFTPSiteInfo& site = added ? sites.NewEntry() : sites.Items(index);
    // These fields are set just once, at creation. A later call with another user, path or
    // encryption leaves the stored ones as they are.
    if (added) {
        site.Name = name;
        site.UserName = user;
        site.Passive = true;
        site.RootDir = url.Path;
        site.Encryption = encryption;
    }
    // An exact comparison of text: a host written in other letter case counts as moved and is
    // stored anew.
    const bool moved = site.Address != server;
    // A stored password that no longer decrypts was loaded as empty, so a given non-empty one
    // differs from it and is written again under the current key.
    const bool newPassword = password && site.Password != *password;
    if (!added && !moved && !newPassword) return {};
    site.Address = server;
    if (password) site.Password = *password;
    SaveSettings(store, config, sites);
    return {added ? TAddSiteOutcome::akAdded : TAddSiteOutcome::akUpdated, {}};
}

std::optional<TFTPSiteInfo> FindStoredSite(const TRegistryIniFile& store,
                                           const std::string& nameOrAddress) {
    TApplicationConfig config;
    TFTPSiteList sites;
    LoadSettings(store, config, sites);
    // The name wins: a site named like another site's address is the one returned.
    int index = sites.FindByName(nameOrAddress);
    if (index < 0) index = sites.FindByAddress(nameOrAddress);
    if (index < 0) return std::nullopt;
    // Copies the entry into the result, since the list dies with this call.
    return sites.Items(index);
}

std::optional<TFTPSiteInfo> FindStoredSite(const std::string& nameOrAddress) {
    TRegistryIniFile store{kSettingsKey};
    // Without this check an unreadable store would look like one without the wanted site.
    if (!store.LoadError().empty()) throw ERegistryException(store.LoadError());
    return FindStoredSite(store, nameOrAddress);
}

} // namespace quillon
