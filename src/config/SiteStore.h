#pragma once

#include "config/ApplicationConfiguration.h"
#include "config/FTPSiteInfo.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quillon {

class TRegistryIniFile;

// The registry key of the application's store.
inline const char* const kSettingsKey = "Software\\Orvantis\\Quillon";

// Reads the settings and the sites ("SITES": Count, then Site<i>.Name, Address, UserName,
// Password, RootDir, Passive, Encryption, AllowPlainFtp). The site list is replaced. A missing or
// unknown Encryption reads as seNone, a missing AllowPlainFtp as false. A password that does not
// open reads as empty, kept sealed with its problem (TFTPSiteInfo::SealedPassword). The sites read
// are those below Count that the file holds values of; when Count is missing, negative or more
// than that, all sites the file holds, and the store is marked incomplete (the next write keeps a
// copy). A value of the wrong kind, or text with a NUL byte, raises ERegistryException and marks
// the store unusable: it is not written, since a save would replace what could not be read.
void LoadSettings(const TRegistryIniFile& store, TApplicationConfig& config, TFTPSiteList& sites);
// Writes every site, the settings, then the count. Values of sites beyond the count stay. A
// sealed password whose site has no new one is written back as it was stored. Raises
// EProtectionKeyError, writing nothing, when a password is to be protected and the key file
// cannot be used, or is missing while sealed passwords are kept: a new key would never open them.
void SaveSettings(TRegistryIniFile& store, const TApplicationConfig& config,
                  const TFTPSiteList& sites);

// A protected password reads as its plain text, a plain one as it stands; one that does not
// decrypt with this user's key (the key was lost) reads as empty.
std::string ReadPassword(const TRegistryIniFile& store, const std::string& section,
                         const std::string& name);
// Writes the protected form; an empty password, which holds no secret, as an empty string, so
// that it needs no key.
void WritePassword(TRegistryIniFile& store, const std::string& section, const std::string& name,
                   const std::string& password);

// For the user, when stored passwords of sites do not open: which sites, and why; empty when
// every password opened.
std::string SealedPasswordsProblem(const TFTPSiteList& sites);

// The certificate fingerprint the user trusted for this server ("TRUST", keyed "host:port" with
// the host in lower case and an IPv6 address in brackets), or empty when none was trusted.
std::string ReadTrustedFingerprint(const TRegistryIniFile& store, const std::string& host,
                                   int port);
// Reaches the file at once unless inside BeginUpdate/EndUpdate; an empty fingerprint forgets.
void WriteTrustedFingerprint(TRegistryIniFile& store, const std::string& host, int port,
                             const std::string& fingerprint);

// What AddSiteIfAbsent did; Problem tells why it did nothing.
struct TAddSiteOutcome {
    enum TKind { akUnchanged, akAdded, akUpdated, akRefused } Kind = akUnchanged;
    std::string Problem;
    // The store was read but not whole (TRegistryIniFile::Incomplete); Backup names the copy of
    // the file kept before it was saved.
    std::string Incomplete;
    std::filesystem::path Backup;
};

// For scripts that set up a server: adds the site Name (ignoring letter case) once, passive, with
// the path of Address ("host:port/dir", "ftp://host:port//abs") as its root folder, read as
// quillon-cli reads it, and the address without the path. Later calls only follow the server
// when it moved (another address or port) or changed its password (an empty optional keeps the
// stored one), leaving the user's other changes alone; an unchanged site is not written. A new
// site gets Encryption, as a new site of the site manager does unless the script knows better.
TAddSiteOutcome AddSiteIfAbsent(TRegistryIniFile& store, const std::string& name,
                                const std::string& address, const std::string& user,
                                const std::optional<std::string>& password,
                                TSiteEncryption encryption = seExplicitIfAvailable);

// The stored site with this name or, failing that, this address (ignoring letter case).
std::optional<TFTPSiteInfo> FindStoredSite(const TRegistryIniFile& store,
                                           const std::string& nameOrAddress);
// The same in the current user's store. Raises ERegistryException when the store cannot be read.
std::optional<TFTPSiteInfo> FindStoredSite(const std::string& nameOrAddress);

} // namespace quillon
