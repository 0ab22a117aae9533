#pragma once

#include "config/FTPSiteInfo.h"
#include "config/FtpUrl.h"
#include "ftp/IdFTPCommon.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

class TIdFTP;
class TRegistryIniFile;
struct TApplicationConfig;

// What a command line changes of a stored site before it is applied; the desktop app changes
// nothing.
struct TSiteOverrides {
    std::optional<TIdUseTLS> UseTLS;
    int Port = 0;                                  // 0: the address's, else the mode's default
    std::vector<std::string> AcceptedFingerprints; // besides the one trusted in the store
};

// What applying a site gave.
struct TSiteConnection {
    std::string Problem; // why the site cannot be used; empty when it was applied
    std::string RootDir; // the folder to enter after login; empty: stay in the login folder
    bool ThroughProxy = false;
};

// The client's TLS mode for a site's choice.
TIdUseTLS SiteTlsMode(TSiteEncryption Encryption);

// The bytes per second of a site's limit and the settings' (KiB/s each, 0: none): the lower of
// those set; 0: none.
std::int64_t SpeedLimit(std::int32_t SiteKiB, std::int32_t SettingsKiB);
// Sets Ftp's limiters (made when missing) to the site's and the settings' limits: the rates
// change for every client sharing them, transfers running included.
void ApplySpeedLimits(TIdFTP& Ftp, const TFTPSiteInfo& Site, const TApplicationConfig* Config);

// Gives Ftp everything a stored site decides about a connection: host, port (the address's, else
// 990 for implicit TLS and 21 otherwise), the root folder (the site's, else the address's path),
// user name (the address's when the site has none), password, passive mode, IP version, TLS mode
// with the certificate fingerprint Store trusts for host:port, the FTP proxy of Config when it
// is on ("USER user@host"), the server's time zone, whether Config keeps modification times,
// the character set of names, LIST -a for hidden files and the speed limits. Store and Config
// may be null. Ftp is left as it was when the address
// cannot be used.
TSiteConnection ApplyStoredSite(TIdFTP& Ftp, const TFTPSiteInfo& Site,
                                const TRegistryIniFile* Store, const TApplicationConfig* Config,
                                const TSiteOverrides& Overrides = {});

} // namespace quillon
