/*
 * Loads and saves the settings together with the stored sites, and keeps passwords and trusted
 * fingerprints in the same store. Loading first works out which site indexes the file really
 * holds, then reads each site field by field; a password that does not open travels along as
 * sealed bytes, so that a later save can put it back. Saving checks the protection key before the
 * first write and writes the site count last. The functions that add or look up a single site load
 * the whole store and work on that list, so they fail wherever loading fails.
 */
#include "config/SiteStore.h"

#include "config/FtpUrl.h"

#include "platform/Convert.h"
#include "platform/ProtectedData.h"
#include "platform/RegistryIniFile.h"
#include "platform/Text.h"

#include <algorithm>

namespace quillon {

namespace {

const std::string kSites = "SITES";
const std::string kTrust = "TRUST";
// A site's server time zone when it is found out automatically.
constexpr std::int32_t kAutoZone = -100000;

// Index 3 gives "Site3.", the form storedSiteIndexes takes apart again; the two have to change
// together.
std::string prefix(int index) {
    return "Site" + std::to_string(index) + ".";
}

// Stores from before the choice existed have no value; a value from a later version that knows
// more kinds falls back to no encryption rather than to a guess.
TSiteEncryption readEncryption(const TRegistryIniFile& store, const std::string& name) {
    const std::int32_t value = store.ReadInteger(kSites, name, seNone);
    // The range is tested before the cast, so a stored -1 or 4 never becomes an enumerator that
    // does not exist.
    return value >= seNone && value <= seImplicit ? static_cast<TSiteEncryption>(value) : seNone;
}

// The indexes of the sites the file holds values of ("Site<i>.<field>", as we write them), in
// ascending order. The sites are what is there: a count in the file is no measure of it.
std::vector<std::int32_t> storedSiteIndexes(const TRegistryIniFile& store) {
    std::vector<std::int32_t> indexes;
    for (const std::string& name : store.ReadSection(kSites)) {
        if (!StartsText("Site", name)) continue;
        // Scanning starts behind the four letters of "Site".
        std::size_t end = 4;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        // Only the names the reader asks for: no sign, no leading zero, a field after the dot.
        const std::size_t digits = end - 4;
        if (digits == 0 || (digits > 1 && name[4] == '0')) continue;
        // The length is tested first, which keeps name[end] within the text. "Site3." is skipped
        // because nothing follows the dot, "Site3.Name" passes.
        if (end + 1 >= name.size() || name[end] != '.') continue;
        if (const auto index = TryStrToInt(std::string_view(name).substr(4, digits)))
            indexes.push_back(*index);
    }
    // An index turns up once for each field of its site. Sorting puts the repeats side by side,
    // which std::unique needs, and sitesToRead relies on the order for its binary search.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// The sites to read, given the count the file states, and what is wrong with the count. A count
// smaller than what is stored is the usual case: a deleted site's values stay in the file.
std::vector<std::int32_t> sitesToRead(const TRegistryIniFile& store, std::string& problem) {
    std::vector<std::int32_t> stored = storedSiteIndexes(store);
    std::optional<std::int32_t> count;
    // The type is asked first because a missing Count must not look like a Count of 0: without
    // one, count stays empty and every stored site is kept. An empty store without Count is no
    // problem at all.
    switch (store.GetDataType(kSites, "Count")) {
    case TRegDataType::rdUnknown:
        if (!stored.empty()) problem = "the number of sites (Count) is missing";
        break;
    case TRegDataType::rdString:
        count = TryStrToInt(store.ReadString(kSites, "Count", ""));
        if (!count) problem = "the number of sites (Count) is not a number";
        break;
    default:
        // A binary Count raises, as every value of the wrong kind does.
        count = store.ReadInteger(kSites, "Count", 0);
    }
    // The negative case has to come before the cast to size_t below, which would turn -1 into a
    // huge number. No site is dropped for a negative count.
    if (count && *count < 0) {
        problem = "the number of sites (Count) is negative (" + std::to_string(*count) + ")";
    } else if (count) {
        // Drops the indexes from Count upwards. With 0, 1, 2, 5 stored and a Count of 2, sites 0
        // and 1 remain. With 0 and 2 stored and a Count of 3, both remain, but two are fewer than
        // three and the problem is set.
        stored.erase(std::lower_bound(stored.begin(), stored.end(), *count), stored.end());
        if (stored.size() < static_cast<std::size_t>(*count))
            problem = "Count says " + std::to_string(*count) + " sites, but the file holds " +
                      std::to_string(stored.size());
    }
    return stored;
}

// Text that goes on to paths, host names and commands, where a NUL would cut it short.
std::string readText(const TRegistryIniFile& store, const std::string& name,
                     const std::string& site) {
    // The site argument serves the error message alone; it is empty while the site's own name is
    // being read.
    std::string text = store.ReadString(kSites, name, "");
    if (text.find('\0') != std::string::npos)
        throw ERegistryException("A NUL byte in the value of '" + name + "'" +
                                 (site.empty() ? "" : " of the site \"" + site + "\""));
    return text;
}

// Reading and writing a fingerprint both build the key here, so another format would orphan the
// entries already stored. Host "FTP.Host" with port 21 gives "ftp.host:21", and "::A" with port
// 990 gives "[::a]:990". Only A to Z are lowered, independent of the locale.
std::string trustKey(const std::string& host, int port) {
    std::string lower = host;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Brackets keep an IPv6 address legible apart from the port, as in a URL.
    if (lower.find(':') != std::string::npos) lower = "[" + lower + "]";
    return lower + ":" + std::to_string(port);
}

// A stored password: its plain text, or the bytes that did not open and why.
struct TStoredPassword {
    std::string Plain;
    std::vector<std::uint8_t> Sealed;
    std::string Problem;
};

// A value that is not binary is taken as plain text. A binary one is opened with the user's key;
// if that fails, the untouched bytes are returned with a reason instead of raising, so one lost
// password does not keep the other settings from loading.
TStoredPassword readStoredPassword(const TRegistryIniFile& store, const std::string& section,
                                   const std::string& name) {
    if (store.GetDataType(section, name) != TRegDataType::rdBinary)
        return {store.ReadString(section, name, ""), {}, {}};
    // The dereference relies on the type check above, which has established that the value is
    // binary.
    std::vector<std::uint8_t> data = *store.ReadBinaryData(section, name);
    if (auto plain = UnprotectForUser(data)) return {std::move(*plain), {}, {}};
    std::string problem;
    // The reasons are tried from the value outwards: bytes without the protected form say nothing
    // about the key, then a key that has a problem of its own explains the failure, and only then
    // is a mismatch between the two left.
    if (!IsProtectedForm(data)) {
        problem = "the stored password is damaged";
    } else if (const TProtectionKeyStatus key = ProtectionKeyStatus(); !key.Problem.empty()) {
        problem = key.Problem + ": stored passwords cannot be opened";
    } else {
        problem = "the stored password does not open with the key file " +
                  ProtectionKeyPath().string() +
                  " (the key was made after the password was stored, or the password is damaged)";
    }
    return {{}, std::move(data), std::move(problem)};
}

// A newly typed password wins over the sealed bytes. The key check, the user's message and the
// save share this test, so they agree on which sites are still sealed.
bool keepsSealed(const TFTPSiteInfo& site) {
    return site.Password.empty() && !site.SealedPassword.empty();
}

// Before anything is written: a password that would need a key that cannot be had stops the
// save, as does one that would make a new key while sealed passwords need the old one.
void checkProtectionKey(const TFTPSiteList& sites) {
    // Both flags are gathered over the whole list before the key is looked at, since one site may
    // need a key while another one holds the sealed password.
    bool protects = false, sealed = false;
    for (int i = 0; i < sites.Count(); ++i) {
        protects = protects || !sites.Items(i).Password.empty();
        sealed = sealed || keepsSealed(sites.Items(i));
    }
    // Sealed bytes are written back without being encrypted again, so a save with no password to
    // protect goes ahead even when the key is missing or unusable.
    if (!protects) return;
    const TProtectionKeyStatus key = ProtectionKeyStatus();
    if (key.State == TProtectionKeyStatus::ksUnusable)
        throw EProtectionKeyError(key.Problem +
                                  ": stored passwords cannot be opened, nor new ones protected");
    // A missing key alone does not stop the save; it does so only together with a sealed password.
    if (key.State == TProtectionKeyStatus::ksMissing && sealed)
        throw EProtectionKeyError(key.Problem +
                                  ": stored passwords cannot be opened, and a new key would lose "
                                  "them for good. Restore the key file, or type again each "
                                  "password that does not open.");
}

} // namespace

// The sealed bytes and the reason are dropped here, so a caller cannot tell a password that did
// not open from an empty one.
std::string ReadPassword(const TRegistryIniFile& store, const std::string& section,
                         const std::string& name) {
    return readStoredPassword(store, section, name).Plain;
}

void WritePassword(TRegistryIniFile& store, const std::string& section, const std::string& name,
                   const std::string& password) {
    if (password.empty())
        store.WriteString(section, name, "");
    else
        store.WriteBinaryData(section, name, ProtectForUser(password));
}

std::string SealedPasswordsProblem(const TFTPSiteList& sites) {
    std::string names, problem;
    int count = 0;
    for (int i = 0; i < sites.Count(); ++i) {
        const TFTPSiteInfo& site = sites.Items(i);
        if (!keepsSealed(site)) continue;
        // The count is tested before it goes up, so the first name gets no comma: sites A and B
        // give "A", "B" with the quotes included.
        names += (count++ ? ", \"" : "\"") + site.Name + "\"";
        // Only the first reason found is shown, for all the sites named.
        if (problem.empty()) problem = site.PasswordProblem;
    }
    if (count == 0) return {};
    if (!problem.empty()) problem[0] = UpCase(problem[0]);
    return problem + ".\n\nThe stored password" +
           (count == 1 ? " of the site " : "s of the sites ") + names +
           (count == 1 ? " is" : " are") + " kept as stored. Restore the key file to use " +
           (count == 1 ? "it" : "them") + ", or type the password again in the site's settings.";
}

namespace {

// Fills config and the list as it goes, so an exception leaves them partly loaded. The index in
// the file is not kept: stored sites 0 and 2 become list entries 0 and 1, and the next save
// numbers them that way.
void loadSettings(const TRegistryIniFile& store, TApplicationConfig& config, TFTPSiteList& sites) {
    config.Load(store);
    sites.Clear();
    std::string problem;
    for (const std::int32_t i : sitesToRead(store, problem)) {
        auto site = std::make_unique<TFTPSiteInfo>();
        const std::string p = prefix(i);
        site->Name = readText(store, p + "Name", "");
        const std::string& name = site->Name;
        site->Address = readText(store, p + "Address", name);
        site->UserName = readText(store, p + "UserName", name);
        TStoredPassword password = readStoredPassword(store, kSites, p + "Password");
        // readStoredPassword does not go through readText, so the decrypted or plain password gets
        // its NUL check here.
        if (password.Plain.find('\0') != std::string::npos)
            throw ERegistryException("A NUL byte in the value of '" + p +
                                     "Password' of the site \"" + name + "\"");
        site->Password = std::move(password.Plain);
        site->SealedPassword = std::move(password.Sealed);
        site->PasswordProblem = std::move(password.Problem);
        site->RootDir = readText(store, p + "RootDir", name);
        site->Passive = store.ReadBool(kSites, p + "Passive", true);
        site->Encryption = readEncryption(store, p + "Encryption");
        site->AllowPlainFtp = store.ReadBool(kSites, p + "AllowPlainFtp", false);
        // Absent, or beyond any zone on earth: automatic.
        const std::int32_t zone = store.ReadInteger(kSites, p + "ServerTimeZone", kAutoZone);
        // A zone counts up to 1440 minutes either way, so 120 is kept. kAutoZone lies far outside
        // and leaves the optional empty.
        if (zone >= -24 * 60 && zone <= 24 * 60) site->ServerTimeZoneMinutes = zone;
        site->NameCharset = readText(store, p + "NameCharset", name);
        site->KeepAlive = store.ReadBool(kSites, p + "KeepAlive", true);
        site->ShowHiddenFiles = store.ReadBool(kSites, p + "ShowHiddenFiles", false);
        site->DownloadLimit = std::max(0, store.ReadInteger(kSites, p + "DownloadLimit", 0));
        site->UploadLimit = std::max(0, store.ReadInteger(kSites, p + "UploadLimit", 0));
        sites.Add(std::move(site));
    }
    // A doubtful count does not stop the loading. The mark is set after the loop because the
    // message states how many sites were read.
    if (!problem.empty())
        store.MarkIncomplete(
            "Settings file " + store.FileName().string() + " is incomplete: " + problem + "; the " +
            std::to_string(sites.Count()) +
            (sites.Count() == 1 ? " stored site was read" : " stored sites were read"));
}

} // namespace

// Marks the store on an ERegistryException and passes the same exception on; exceptions of other
// kinds go through without the mark.
void LoadSettings(const TRegistryIniFile& store, TApplicationConfig& config, TFTPSiteList& sites) {
    try {
        loadSettings(store, config, sites);
    } catch (const ERegistryException& e) {
        // Saving what was read would replace values that are there but unread.
        store.MarkUnusable("Cannot read settings file " + store.FileName().string() + ": " +
                           e.what());
        throw;
    }
}

void SaveSettings(TRegistryIniFile& store, const TApplicationConfig& config,
                  const TFTPSiteList& sites) {
    // Has to come before BeginUpdate and the first write, so that a refusal leaves the store as it
    // was.
    checkProtectionKey(sites);
    store.BeginUpdate();
    try {
        for (int i = 0; i < sites.Count(); ++i) {
            const TFTPSiteInfo& site = sites.Items(i);
            const std::string p = prefix(i);
            store.WriteString(kSites, p + "Name", site.Name);
            store.WriteString(kSites, p + "Address", site.Address);
            store.WriteString(kSites, p + "UserName", site.UserName);
            // The sealed case needs its own branch: Password is empty then, and WritePassword
            // would replace the stored bytes with an empty string.
            if (keepsSealed(site))
                store.WriteBinaryData(kSites, p + "Password", site.SealedPassword);
            else
                WritePassword(store, kSites, p + "Password", site.Password);
            store.WriteString(kSites, p + "RootDir", site.RootDir);
            store.WriteBool(kSites, p + "Passive", site.Passive);
            store.WriteInteger(kSites, p + "Encryption", site.Encryption);
            store.WriteBool(kSites, p + "AllowPlainFtp", site.AllowPlainFtp);
            // The marker is written even when no zone is set, so it overwrites a zone stored
            // earlier; loading turns it back into an empty optional.
            store.WriteInteger(kSites, p + "ServerTimeZone",
                               site.ServerTimeZoneMinutes.value_or(kAutoZone));
            store.WriteString(kSites, p + "NameCharset", site.NameCharset);
            store.WriteBool(kSites, p + "KeepAlive", site.KeepAlive);
            store.WriteBool(kSites, p + "ShowHiddenFiles", site.ShowHiddenFiles);
            store.WriteInteger(kSites, p + "DownloadLimit", site.DownloadLimit);
            store.WriteInteger(kSites, p + "UploadLimit", site.UploadLimit);
        }
        config.Save(store);
        // Comes last so that a failure on the way leaves the old Count in place. If writing a
        // third site fails while Count is still 2, the next load ignores the half-written one.
        store.WriteInteger(kSites, "Count", sites.Count());
    } catch (...) {
        // What was written before the failure is kept, as single writes would have done.
        try {
            // Closes the update begun above. An Exception raised here is swallowed so that the
            // caller gets the first error, not the one that followed from it.
            store.EndUpdate();
        } catch (const Exception&) {}
        throw;
    }
    store.EndUpdate();
}

std::string ReadTrustedFingerprint(const TRegistryIniFile& store, const std::string& host,
                                   int port) {
    // A server without an entry and one whose fingerprint was emptied read alike.
    return store.ReadString(kTrust, trustKey(host, port), "");
}

void WriteTrustedFingerprint(TRegistryIniFile& store, const std::string& host, int port,
                             const std::string& fingerprint) {
    store.WriteString(kTrust, trustKey(host, port), fingerprint);
}

// Checks the address, loads everything, changes at most one entry and saves the whole list again.
// For a site that exists, user, encryption and the path of the address are ignored.
TAddSiteOutcome AddSiteIfAbsent(TRegistryIniFile& store, const std::string& name,
                                const std::string& address, const std::string& user,
                                const std::optional<std::string>& password,
                                TSiteEncryption encryption) {
    FtpUrl url;
    std::string problem;
    // A refused address returns before the store is read.
    if (!ParseSiteAddress(address, url, problem))
        return {TAddSiteOutcome::akRefused, problem, {}, {}};
    // The address as given, up to its path: the authority holds no slash.
    const std::size_t authority = SameTextIgnoringCase(address.substr(0, 6), "ftp://") ? 6 : 0;
    const std::string server = address.substr(0, address.find('/', authority));

    TApplicationConfig config;
    TFTPSiteList sites;
    LoadSettings(store, config, sites);
    // Taken before the save, so the outcome reports the store as it was loaded.
    const std::string incomplete = store.Incomplete();
    const int index = sites.FindByName(name);
    const bool added = index < 0;
    TFTPSiteInfo& site = added ? sites.NewEntry() : sites.Items(index);
    if (added) {
        site.Name = name;
        site.UserName = user;
        site.Passive = true;
        site.RootDir = url.Path;
        site.Encryption = encryption;
    }
    // The comparison is exact, so a change of letter case alone counts as a move and is saved.
    const bool moved = site.Address != server;
    // A stored password that did not open is empty here, so any non-empty one given counts as new
    // and takes the place of the sealed bytes.
    const bool newPassword = password && site.Password != *password;
    if (!added && !moved && !newPassword) return {TAddSiteOutcome::akUnchanged, {}, incomplete, {}};
    site.Address = server;
    if (password) site.Password = *password;
    SaveSettings(store, config, sites);
    // Backup is asked after SaveSettings has run, since the copy belongs to that save.
    return {added ? TAddSiteOutcome::akAdded : TAddSiteOutcome::akUpdated,
            {},
            incomplete,
            store.Backup()};
}

std::optional<TFTPSiteInfo> FindStoredSite(const TRegistryIniFile& store,
                                           const std::string& nameOrAddress) {
    TApplicationConfig config;
    TFTPSiteList sites;
    LoadSettings(store, config, sites);
    // The whole list is searched by name before addresses count, so a site named like another
    // site's address wins even when it stands later in the list.
    int index = sites.FindByName(nameOrAddress);
    if (index < 0) index = sites.FindByAddress(nameOrAddress);
    if (index < 0) return std::nullopt;
    // Returns a copy, because the list ends with this call.
    return sites.Items(index);
}

std::optional<TFTPSiteInfo> FindStoredSite(const std::string& nameOrAddress) {
    TRegistryIniFile store{kSettingsKey};
    // A failed read is raised here; otherwise the caller could mistake it for a store that lacks
    // the site.
    if (!store.LoadError().empty()) throw ERegistryException(store.LoadError());
    return FindStoredSite(store, nameOrAddress);
}

} // namespace quillon
