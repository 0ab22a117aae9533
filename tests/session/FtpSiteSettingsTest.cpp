// A stored site turned into client settings, as both the desktop app and quillon-cli --site
// connect with them.

#include "session/FtpSiteSettings.h"
#include "config/ApplicationConfiguration.h"
#include "ftp/IdFTP.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using namespace quillon;

namespace {

struct SiteCase {
    const char* Name;
    const char* Address;
    TSiteEncryption Encryption;
    const char* RootDir;
    // Empty leaves the choice to the site's Encryption.
    std::optional<TIdUseTLS> TlsOverride;
    // 0 means no port was given, so the address or the mode decides.
    int PortOverride;
    // Expected
    const char* Host;
    int Port;
    TIdUseTLS Tls;
    // The folder to enter after connecting: the stored one, or else the path of the address.
    const char* EnteredRoot;
    bool IPv6;
};

void PrintTo(const SiteCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ApplyStoredSiteTest : public ::testing::TestWithParam<SiteCase> {};

TEST_P(ApplyStoredSiteTest, SetsTheClientAsTheSiteSays) {
    const SiteCase& c = GetParam();
    TFTPSiteInfo site;
    site.Address = c.Address;
    site.Encryption = c.Encryption;
    site.RootDir = c.RootDir;
    site.UserName = "anna";
    site.Password = "secret";
    site.Passive = true;
    TSiteOverrides overrides;
    overrides.UseTLS = c.TlsOverride;
    overrides.Port = c.PortOverride;

    TIdFTP ftp;
    const TSiteConnection applied = ApplyStoredSite(ftp, site, nullptr, nullptr, overrides);
    // Has to hold before the rest is compared, since an address with a problem leaves the client's
    // settings untouched.
    ASSERT_EQ(applied.Problem, "");
    EXPECT_EQ(ftp.Settings.Host, c.Host);
    EXPECT_EQ(ftp.Settings.Port, c.Port);
    EXPECT_EQ(ftp.Settings.UseTLS(), c.Tls);
    // A TLS handler exists exactly when the mode uses TLS, so a plain connection carries none.
    EXPECT_EQ(ftp.TLSHandler() != nullptr, c.Tls != utNoTLSSupport);
    if (c.Tls != utNoTLSSupport) {
        EXPECT_EQ(ftp.Settings.DataPortProtection(), ftpdpsPrivate) << "files cross encrypted too";
    }
    EXPECT_EQ(applied.RootDir, c.EnteredRoot);
    EXPECT_EQ(ftp.Settings.IPVersion(), c.IPv6 ? Id_IPv6 : Id_IPv4);
    EXPECT_EQ(ftp.Settings.Username, "anna");
    EXPECT_EQ(ftp.Settings.Password, "secret");
    EXPECT_TRUE(ftp.Settings.Passive());
    EXPECT_FALSE(applied.ThroughProxy);
    EXPECT_EQ(ftp.Settings.ProxySettings.ProxyType, fpcmNone);
}

// An empty override with a name, which keeps the rows below readable: the site's own mode applies.
const std::optional<TIdUseTLS> kSiteMode;

// The port is taken from the override, then from the address, then from the mode: 990 for implicit
// TLS and 21 otherwise. So 2222 wins over ":2121", ":21" stays 21 even with implicit TLS, and a
// plain site overridden to implicit moves to 990. The scheme is read in either case of letters.
// The path of "/pub/x" loses its first slash and becomes "pub/x", and it is used when the site
// stores no root.
INSTANTIATE_TEST_SUITE_P(
    AddressesPortsAndModes, ApplyStoredSiteTest,
    ::testing::Values(
        SiteCase{"AHostAloneIsPort21InClear", "ftp.example.com", seNone, "", kSiteMode, 0,
                 "ftp.example.com", 21, utNoTLSSupport, "", false},
        SiteCase{"AHostWithAPort", "ftp.example.com:2121", seExplicitIfAvailable, "", kSiteMode, 0,
                 "ftp.example.com", 2121, utUseExplicitTLS, "", false},
        SiteCase{"RequireExplicitKeepsPort21", "ftp.example.com", seRequireExplicit, "/pub",
                 kSiteMode, 0, "ftp.example.com", 21, utUseRequireTLS, "/pub", false},
        SiteCase{"ImplicitTlsWithoutAPortIs990", "ftp://ftp.example.com", seImplicit, "", kSiteMode,
                 0, "ftp.example.com", 990, utUseImplicitTLS, "", false},
        SiteCase{"ImplicitTlsOnANamedPort21StaysOn21", "ftp.example.com:21", seImplicit, "",
                 kSiteMode, 0, "ftp.example.com", 21, utUseImplicitTLS, "", false},
        SiteCase{"TheUrlsPathIsTheRootOfASiteWithoutOne", "FTP://ftp.example.com:990/pub/x",
                 seImplicit, "", kSiteMode, 0, "ftp.example.com", 990, utUseImplicitTLS, "pub/x",
                 false},
        SiteCase{"TheStoredRootWinsOverTheUrlsPath", "ftp://ftp.example.com//abs", seNone,
                 "/stored", kSiteMode, 0, "ftp.example.com", 21, utNoTLSSupport, "/stored", false},
        SiteCase{"AnIPv6AddressInBrackets", "[2001:db8::1]:2121", seNone, "", kSiteMode, 0,
                 "2001:db8::1", 2121, utNoTLSSupport, "", true},
        SiteCase{"TheCommandLinesModeWinsAndMovesTheDefaultPort", "ftp.example.com", seNone, "",
                 utUseImplicitTLS, 0, "ftp.example.com", 990, utUseImplicitTLS, "", false},
        SiteCase{"TheCommandLinesModeKeepsTheAddressPort", "ftp.example.com:2121",
                 seRequireExplicit, "", utUseExplicitTLS, 0, "ftp.example.com", 2121,
                 utUseExplicitTLS, "", false},
        SiteCase{"TheCommandLinesPortWins", "ftp.example.com:2121", seImplicit, "", kSiteMode, 2222,
                 "ftp.example.com", 2222, utUseImplicitTLS, "", false}),
    [](const ::testing::TestParamInfo<SiteCase>& Info) { return std::string(Info.param.Name); });

TEST(ApplyStoredSite, AnAddressThatCannotBeUsedIsToldAndTheClientKeptAsItWas) {
    // In turn: nothing at all, a port that is no number, a port above 65535, a bracket left open,
    // another scheme, and a user name joined with a password.
    for (const char* address : {"", "ftp.example.com:port", "ftp.example.com:70000", "[2001:db8::1",
                                "http://ftp.example.com", "ftp://me:pw@host"}) {
        SCOPED_TRACE(address);
        TIdFTP ftp;
        // Values set beforehand would show a half-applied site: the address has to be judged
        // before the first setting is written.
        ftp.Settings.Host = "before";
        ftp.Settings.Port = 2121;
        TFTPSiteInfo site;
        site.Address = address;
        site.UserName = "anna";
        const TSiteConnection applied = ApplyStoredSite(ftp, site, nullptr, nullptr);
        EXPECT_NE(applied.Problem, "");
        EXPECT_EQ(ftp.Settings.Host, "before");
        EXPECT_EQ(ftp.Settings.Port, 2121);
        // The site names a user, yet the client's field stays empty because nothing of a refused
        // site is applied.
        EXPECT_EQ(ftp.Settings.Username, "");
        EXPECT_EQ(ftp.TLSHandler(), nullptr);
    }
}

// The desktop app keeps one client for every site the user connects to in turn.
TEST(ApplyStoredSite, ASiteReplacesEverythingTheSiteBeforeSet) {
    TIdFTP ftp;
    TApplicationConfig proxy;
    // Turned on for the first site, so the second has a proxy setting to clear.
    proxy.Proxy = true;
    proxy.Host = "proxy.example.com";
    TFTPSiteInfo secure;
    secure.Address = "[2001:db8::1]";
    secure.Encryption = seImplicit;
    secure.Passive = false;
    secure.RootDir = "/secure";
    ASSERT_EQ(ApplyStoredSite(ftp, secure, nullptr, &proxy).Problem, "");
    // Confirms that the first site really left 990 behind; otherwise the 21 expected later would
    // prove little.
    ASSERT_EQ(ftp.Settings.Port, 990);
    EXPECT_FALSE(ftp.Settings.Passive());

    TFTPSiteInfo plain;
    plain.Address = "ftp.example.com";
    plain.Encryption = seNone;
    plain.Passive = true;
    plain.UserName = "bob";
    TApplicationConfig noProxy;
    noProxy.Proxy = false;
    // The host stays filled in, so it is the switch alone that turns the proxy off.
    noProxy.Host = "proxy.example.com";
    const TSiteConnection applied = ApplyStoredSite(ftp, plain, nullptr, &noProxy);
    // The plain address names no port, so the 990 of the site before must be replaced by the
    // default of the new mode.
    EXPECT_EQ(ftp.Settings.Port, 21);
    EXPECT_EQ(ftp.Settings.UseTLS(), utNoTLSSupport);
    EXPECT_EQ(ftp.TLSHandler(), nullptr);
    EXPECT_EQ(ftp.Settings.IPVersion(), Id_IPv4);
    EXPECT_TRUE(ftp.Settings.Passive());
    EXPECT_EQ(ftp.Settings.Username, "bob");
    EXPECT_EQ(applied.RootDir, "");
    EXPECT_FALSE(applied.ThroughProxy);
    EXPECT_EQ(ftp.Settings.ProxySettings.ProxyType, fpcmNone);

    plain.Address = "ftp.example.com:990";
    // The implicit site is applied again first, so the client holds 990 as a default. The plain
    // site then names 990 itself, and it must not be mistaken for a leftover and reset to 21.
    ASSERT_EQ(ApplyStoredSite(ftp, secure, nullptr, nullptr).Problem, "");
    ApplyStoredSite(ftp, plain, nullptr, nullptr);
    EXPECT_EQ(ftp.Settings.Port, 990)
        << "a port the address names is kept whatever the mode before";
}

TEST(ApplyStoredSite, TheApplicationsProxyIsUsedWhenItIsOnAndNamesAHost) {
    const struct {
        const char* name;
        bool on;
        const char* host;
        int port;
        TIdFtpProxyType type;
        // Compared just for the rows that use a proxy.
        int expectedPort;
    } cases[] = {
        {"on with a host and port", true, "proxy.example.com", 2100, fpcmUserSite, 2100},
        {"on without a port: 21", true, "proxy.example.com", 0, fpcmUserSite, 21},
        {"on without a host", true, "", 2100, fpcmNone, 0},
        {"off", false, "proxy.example.com", 2100, fpcmNone, 0},
    };
    // A new client for each row keeps the proxy of one from reaching the next. A proxy needs both
    // the switch and a host, and a port of 0 becomes 21.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TApplicationConfig config;
        config.Proxy = c.on;
        config.Host = c.host;
        config.Port = c.port;
        TFTPSiteInfo site;
        site.Address = "ftp.example.com";
        TIdFTP ftp;
        const TSiteConnection applied = ApplyStoredSite(ftp, site, nullptr, &config);
        EXPECT_EQ(applied.ThroughProxy, c.type != fpcmNone);
        EXPECT_EQ(ftp.Settings.ProxySettings.ProxyType, c.type);
        EXPECT_EQ(ftp.Settings.Host, "ftp.example.com") << "the proxy is asked for the site's host";
        if (c.type != fpcmNone) {
            EXPECT_EQ(ftp.Settings.ProxySettings.Host, c.host);
            EXPECT_EQ(ftp.Settings.ProxySettings.Port, c.expectedPort);
        }
    }
}

TEST(ApplyStoredSite, TheUserNameOfTheAddressServesASiteWithoutOne) {
    TFTPSiteInfo site;
    site.Address = "ftp://bob@ftp.example.com";
    TIdFTP ftp;
    // An address with a user name and no password is accepted, and its name fills the site's empty
    // one.
    ApplyStoredSite(ftp, site, nullptr, nullptr);
    EXPECT_EQ(ftp.Settings.Username, "bob");
    site.UserName = "anna";
    // The same client is used again: the stored name wins over both the address and the "bob" set
    // before.
    ApplyStoredSite(ftp, site, nullptr, nullptr);
    EXPECT_EQ(ftp.Settings.Username, "anna");
}

} // namespace

namespace {

TEST(ApplyStoredSite, GivesTheClientTheSitesTimeZoneAndTheSettingOfTimes) {
    TIdFTP ftp;
    TFTPSiteInfo site;
    site.Address = "ftp.example.com";
    // A set offset is passed on as it is, in minutes.
    site.ServerTimeZoneMinutes = -300;
    TApplicationConfig config;
    config.KeepModificationTimes = false;
    ASSERT_EQ(ApplyStoredSite(ftp, site, nullptr, &config).Problem, "");
    EXPECT_EQ(ftp.Settings.ServerTimeZoneMinutes, -300);
    EXPECT_FALSE(ftp.Settings.KeepModificationTimes);
    // Without an offset the client must get the automatic value, not keep the -300 of the call
    // before. The flag below is flipped for the same reason.
    site.ServerTimeZoneMinutes.reset();
    config.KeepModificationTimes = true;
    ASSERT_EQ(ApplyStoredSite(ftp, site, nullptr, &config).Problem, "");
    EXPECT_EQ(ftp.Settings.ServerTimeZoneMinutes, AutoServerTimeZone);
    EXPECT_TRUE(ftp.Settings.KeepModificationTimes);
}

TEST(SpeedLimit, IsTheLowerOfTheLimitsSet) {
    // Limits are given in units of 1024 bytes: 50 becomes 51200. Zero or less means no limit and
    // has to be left out of the comparison, since the plain minimum of 0 and 50 would lift the
    // limit instead of giving 51200.
    const struct {
        std::int32_t Site, Settings;
        std::int64_t Bytes;
    } cases[] = {{0, 0, 0},        {100, 0, 102400}, {0, 50, 51200},
                 {100, 50, 51200}, {20, 50, 20480},  {-5, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SpeedLimit(c.Site, c.Settings), c.Bytes) << c.Site << " " << c.Settings;
}

// The limiters are made once and changed after: the clones that share them follow at once.
TEST(ApplyStoredSite, SetsNamesHiddenFilesAndSharedSpeedLimits) {
    TIdFTP ftp;
    TFTPSiteInfo site;
    site.Address = "ftp.example.ru";
    site.NameCharset = "Windows-1251";
    site.ShowHiddenFiles = true;
    site.DownloadLimit = 100;
    // The download limit comes from the site and the upload limit from the application, so both
    // sources are seen in one call.
    TApplicationConfig config;
    config.UploadLimit = 10;
    ASSERT_EQ(ApplyStoredSite(ftp, site, nullptr, &config).Problem, "");
    EXPECT_EQ(ftp.Settings.NameCharset, "Windows-1251");
    EXPECT_TRUE(ftp.Settings.ListHiddenFiles);
    // Both limiters are dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(ftp.Settings.DownloadLimiter && ftp.Settings.UploadLimiter);
    EXPECT_EQ(ftp.Settings.DownloadLimiter->Rate(), 100 * 1024);
    EXPECT_EQ(ftp.Settings.UploadLimiter->Rate(), 10 * 1024);
    // Stands in for a clone that holds the same limiter while the limit changes.
    const auto shared = ftp.Settings.DownloadLimiter;
    site.DownloadLimit = 0;
    ApplySpeedLimits(ftp, site, &config);
    // The object must be the same one. A new limiter would leave the existing holders at the old
    // rate.
    EXPECT_EQ(ftp.Settings.DownloadLimiter, shared);
    // A rate of 0 lifts the limit, so the limiter stays in place and is not removed.
    EXPECT_EQ(shared->Rate(), 0);
}

} // namespace
