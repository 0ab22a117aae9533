/*
 * Turns a stored site, the application's settings and a caller's overrides into the settings of an
 * FTP client; it opens no connection itself. The address is parsed first, then the TLS mode is
 * settled, because the default port depends on it, and the port in turn is part of the key for the
 * trusted certificate. Speed limits go through limiter objects that clients can share, so they can
 * also be applied on their own.
 */
#include "session/FtpSiteSettings.h"

#include "config/ApplicationConfiguration.h"
#include "config/SiteStore.h"
#include "ftp/IdFTP.h"
#include "ftp/IdSSLOpenSSL.h"

#include <algorithm>

namespace quillon {

TIdUseTLS SiteTlsMode(TSiteEncryption Encryption) {
    switch (Encryption) {
    case seNone:
        break;
    case seExplicitIfAvailable:
        return utUseExplicitTLS;
    case seRequireExplicit:
        return utUseRequireTLS;
    case seImplicit:
        return utUseImplicitTLS;
    }
    // Reached for seNone and for a value outside the enumeration.
    return utNoTLSSupport;
}

std::int64_t SpeedLimit(std::int32_t SiteKiB, std::int32_t SettingsKiB) {
    // A negative limit counts as none: -5 and 300 give 300 KiB/s, 500 and 300 also give 300, which
    // is returned as 307200.
    const std::int32_t site = std::max(0, SiteKiB), settings = std::max(0, SettingsKiB);
    const std::int32_t kib = site == 0 ? settings : settings == 0 ? site : std::min(site, settings);
    // Widened before multiplying, since 2097152 KiB is already too many bytes for 32 bits.
    return std::int64_t(kib) * 1024;
}

void ApplySpeedLimits(TIdFTP& Ftp, const TFTPSiteInfo& Site, const TApplicationConfig* Config) {
    const auto apply = [](std::shared_ptr<TIdRateLimiter>& Limiter, std::int64_t Rate) {
        if (Limiter)
            Limiter->SetRate(Rate);
        else
            Limiter = std::make_shared<TIdRateLimiter>(Rate);
    };
    apply(Ftp.Settings.DownloadLimiter,
          SpeedLimit(Site.DownloadLimit, Config ? Config->DownloadLimit : 0));
    apply(Ftp.Settings.UploadLimiter,
          SpeedLimit(Site.UploadLimit, Config ? Config->UploadLimit : 0));
}

TSiteConnection ApplyStoredSite(TIdFTP& Ftp, const TFTPSiteInfo& Site,
                                const TRegistryIniFile* Store, const TApplicationConfig* Config,
                                const TSiteOverrides& Overrides) {
    TSiteConnection result;
    FtpUrl url;
    // Must stay ahead of the first write to Ftp, so that a bad address changes nothing.
    if (!ParseSiteAddress(Site.Address, url, result.Problem)) return result;
    const TIdUseTLS mode = Overrides.UseTLS.value_or(SiteTlsMode(Site.Encryption));
    // An override to implicit TLS gives 990 only when neither the override nor the address names a
    // port.
    const int port = Overrides.Port             ? Overrides.Port
                     : url.PortGiven            ? url.Port
                     : mode == utUseImplicitTLS ? 990
                                                : 21;
    Ftp.Settings.Host = url.Host;
    Ftp.Settings.Username = Site.UserName.empty() ? url.User : Site.UserName;
    Ftp.Settings.Password = Site.Password;
    Ftp.Settings.SetPassive(Site.Passive);
    Ftp.Settings.SetIPVersion(url.IPv6 ? Id_IPv6 : Id_IPv4);
    result.RootDir = Site.RootDir.empty() ? url.Path : Site.RootDir;
    Ftp.Settings.ServerTimeZoneMinutes = Site.ServerTimeZoneMinutes.value_or(AutoServerTimeZone);
    if (Config) Ftp.Settings.KeepModificationTimes = Config->KeepModificationTimes;
    Ftp.Settings.NameCharset = Site.NameCharset;
    Ftp.Settings.ListHiddenFiles = Site.ShowHiddenFiles;
    ApplySpeedLimits(Ftp, Site, Config);

    result.ThroughProxy = Config && Config->Proxy && !Config->Host.empty();
    if (result.ThroughProxy) {
        Ftp.Settings.ProxySettings.ProxyType = fpcmUserSite;
        Ftp.Settings.ProxySettings.Host = Config->Host;
        Ftp.Settings.ProxySettings.Port = Config->Port > 0 ? Config->Port : 21;
    } else {
        // Reset explicitly, so that a client used with a proxy before does not keep it.
        Ftp.Settings.ProxySettings.ProxyType = fpcmNone;
    }

    std::vector<std::string> trusted = Overrides.AcceptedFingerprints;
    if (mode != utNoTLSSupport && Store) {
        // Looked up by the site's own host, even when the connection goes through a proxy.
        const std::string fingerprint = ReadTrustedFingerprint(*Store, url.Host, port);
        if (!fingerprint.empty()) trusted.push_back(fingerprint);
    }
    ConfigureTls(Ftp, mode, trusted);
    // After the mode: entering or leaving implicit TLS moves the client's port between 21 and 990.
    Ftp.Settings.Port = port;
    return result;
}

} // namespace quillon
