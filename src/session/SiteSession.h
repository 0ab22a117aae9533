#pragma once

#include "session/FtpInterfaces.h"
#include "session/FtpSiteSettings.h"

#include <functional>
#include <memory>

namespace quillon {

class TRegistryIniFile;
struct TApplicationConfig;

// The protocols a stored site can name; each has its session class and its case in
// MakeSiteSession.
enum class TSessionProtocol { spFtp };

// The protocol of a site: FTP, with or without TLS, for every site stored today.
TSessionProtocol SiteProtocol(const TFTPSiteInfo& Site);

// The session of its own a caller wants for a protocol (the window's checks a cancel between
// files, the command line's arms its progress bar), or the one it keeps for every site; empty:
// the protocol's plain session, owning its client.
struct TSessionMakers {
    std::function<std::shared_ptr<IFtpConnection>()> Ftp;
};

// What a stored site made.
struct TSiteSession {
    // Set up as the site says, not yet connected; null when the site cannot be used.
    std::shared_ptr<IFtpConnection> Session;
    TSiteConnection Applied;
};

// Turns a stored site into a session for its protocol, with everything the site decides about
// the connection (for FTP: ApplyStoredSite). Store and Config may be null.
TSiteSession MakeSiteSession(const TFTPSiteInfo& Site, const TRegistryIniFile* Store,
                             const TApplicationConfig* Config, const TSiteOverrides& Overrides = {},
                             const TSessionMakers& Makers = {});

} // namespace quillon
