#pragma once

#include <string>

namespace quillon {

// What an ftp:// address names. A password in it is refused: it would show in process lists.
struct FtpUrl {
    std::string User;
    std::string Host;
    int Port = 21;
    bool PortGiven = false;
    bool IPv6 = false;
    std::string Path; // the folder to enter after login; empty: stay in the login folder
};

// False with a reason for anything that is not a usable ftp:// address.
bool ParseFtpUrl(const std::string& Text, FtpUrl& Url, std::string& Problem);

// A stored site's address: "host", "host:port", "[v6]:port" or an ftp:// URL; a path in it is
// the root folder of a site that names none.
bool ParseSiteAddress(const std::string& Address, FtpUrl& Url, std::string& Problem);

} // namespace quillon
