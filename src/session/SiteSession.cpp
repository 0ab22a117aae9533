/*
 * Turns a stored site into an unconnected session: the protocol picks the builder, the caller's
 * maker or a plain FTP connection supplies the object, and the site's settings are applied to its
 * client.
 */
#include "session/SiteSession.h"

#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"

namespace quillon {

TSessionProtocol SiteProtocol(const TFTPSiteInfo&) {
    return TSessionProtocol::spFtp;
}

namespace {

TSiteSession makeFtpSession(const TFTPSiteInfo& Site, const TRegistryIniFile* Store,
                            const TApplicationConfig* Config, const TSiteOverrides& Overrides,
                            const TSessionMakers& Makers) {
    TSiteSession made;
    std::shared_ptr<IFtpConnection> session;
    if (Makers.Ftp) {
        session = Makers.Ftp();
    } else {
        auto own = std::make_shared<TFtpConnection>();
        own->AdoptFtp(std::make_unique<TIdFTP>());
        session = std::move(own);
    }
    // A maker may return null or a session that has no client; the caller then gets a Problem and
    // a null Session.
    if (!session || !session->GetFtp()) {
        made.Applied.Problem = "no FTP client for the session";
        return made;
    }
    made.Applied = ApplyStoredSite(*session->GetFtp(), Site, Store, Config, Overrides);
    // Handed over only when the settings applied without a Problem; otherwise Session stays null
    // and Applied tells why.
    if (made.Applied.Problem.empty()) made.Session = std::move(session);
    return made;
}

} // namespace

TSiteSession MakeSiteSession(const TFTPSiteInfo& Site, const TRegistryIniFile* Store,
                             const TApplicationConfig* Config, const TSiteOverrides& Overrides,
                             const TSessionMakers& Makers) {
    switch (SiteProtocol(Site)) {
    case TSessionProtocol::spFtp:
        break;
    }
    return makeFtpSession(Site, Store, Config, Overrides, Makers);
}

} // namespace quillon
