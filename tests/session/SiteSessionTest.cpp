// One factory turns a stored site into a session: the desktop app and quillon-cli --site both
// open theirs through it.

#include "session/SiteSession.h"

#include "config/ApplicationConfiguration.h"
#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace quillon;

namespace {

// Name also becomes the suffix of the generated test's name, so it has to be unique in the suite
// and made of letters, digits and underscores.
struct VariantCase {
    const char* Name;
    const char* Address;
    TSiteEncryption Encryption;
    // Expected
    int Port;
    TIdUseTLS Tls;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const VariantCase& C, std::ostream* Out) {
    *Out << C.Name;
}

// Only address and encryption vary. The other literals are repeated as expectations in the test
// body, so both places change together.
TFTPSiteInfo siteOf(const VariantCase& C) {
    TFTPSiteInfo site;
    site.Address = C.Address;
    site.Encryption = C.Encryption;
    site.UserName = "anna";
    site.Password = "secret";
    site.Passive = false;
    site.RootDir = "/pub";
    return site;
}

class SiteSessionVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SiteSessionVariant, AStoredSiteBecomesAnFtpSessionWithTheSitesSettings) {
    const VariantCase& c = GetParam();
    TApplicationConfig config;
    config.KeepModificationTimes = false;
    const TSiteSession made = MakeSiteSession(siteOf(c), nullptr, &config);
    // Checked first, so that a refused site shows its reason and the test stops before the null
    // session is dereferenced.
    ASSERT_EQ(made.Applied.Problem, "");
    ASSERT_NE(made.Session, nullptr);
    // The factory only configures the session, so no server is needed here.
    EXPECT_FALSE(made.Session->Connected());
    // Its own client, which lives as long as the session.
    const TIdFTP* ftp = made.Session->GetFtp();
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(ftp->Settings.Host, "ftp.example.com");
    EXPECT_EQ(ftp->Settings.Port, c.Port);
    EXPECT_EQ(ftp->Settings.UseTLS(), c.Tls);
    // The handler has to exist exactly when the variant uses TLS: for PlainFtp both sides are
    // false, for the other three both are true.
    EXPECT_EQ(ftp->TLSHandler() != nullptr, c.Tls != utNoTLSSupport);
    EXPECT_EQ(ftp->Settings.Username, "anna");
    EXPECT_EQ(ftp->Settings.Password, "secret");
    EXPECT_FALSE(ftp->Settings.Passive());
    EXPECT_FALSE(ftp->Settings.KeepModificationTimes);
    EXPECT_EQ(made.Applied.RootDir, "/pub");
}

INSTANTIATE_TEST_SUITE_P(
    EveryFtpVariant, SiteSessionVariant,
    ::testing::Values(VariantCase{"PlainFtp", "ftp.example.com", seNone, 21, utNoTLSSupport},
                      VariantCase{"TlsIfAvailable", "ftp.example.com", seExplicitIfAvailable, 21,
                                  utUseExplicitTLS},
                      VariantCase{"TlsRequired", "ftp.example.com:2121", seRequireExplicit, 2121,
                                  utUseRequireTLS},
                      VariantCase{"ImplicitTls", "ftp://ftp.example.com", seImplicit, 990,
                                  utUseImplicitTLS}),
    [](const ::testing::TestParamInfo<VariantCase>& Info) { return std::string(Info.param.Name); });

TEST(SiteSession, ACallersOwnSessionIsSetUpOnItsOwnClient) {
    // Declared before the session that holds its address, so it is destroyed after it.
    TIdFTP client;
    const auto own = std::make_shared<TFtpConnection>(&client, nullptr);
    TFTPSiteInfo site;
    site.Address = "ftp.example.com";
    site.Encryption = seImplicit;
    TApplicationConfig proxy;
    proxy.Proxy = true;
    proxy.Host = "proxy.example.com";
    const TSiteSession made = MakeSiteSession(site, nullptr, &proxy, {}, {[&] { return own; }});
    ASSERT_EQ(made.Session, own);
    EXPECT_EQ(client.Settings.Host, "ftp.example.com");
    EXPECT_EQ(client.Settings.Port, 990);
    EXPECT_TRUE(made.Applied.ThroughProxy);
    EXPECT_EQ(client.Settings.ProxySettings.Host, "proxy.example.com");
}

TEST(SiteSession, ASiteThatCannotBeUsedMakesNoSessionAndSaysWhy) {
    TIdFTP client;
    // A marker value: if it survives, the refused site has left the caller's client as it was.
    client.Settings.Host = "before";
    const auto own = std::make_shared<TFtpConnection>(&client, nullptr);
    TFTPSiteInfo site;
    // The part after the colon is not a number, so no port can be read from it.
    site.Address = "ftp.example.com:port";
    const TSiteSession made = MakeSiteSession(site, nullptr, nullptr, {}, {[&] { return own; }});
    EXPECT_EQ(made.Session, nullptr);
    EXPECT_NE(made.Applied.Problem, "");
    EXPECT_EQ(client.Settings.Host, "before");

    // A maker whose session has no client to set up.
    const TSiteSession none = MakeSiteSession(TFTPSiteInfo{}, nullptr, nullptr, {},
                                              {[] { return std::make_shared<TFtpConnection>(); }});
    EXPECT_EQ(none.Session, nullptr);
    EXPECT_NE(none.Applied.Problem, "");
}

} // namespace
