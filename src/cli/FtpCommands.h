#pragma once

#include <string>
#include <vector>

namespace quillon::cli {

// quillon-cli [OPTIONS] ftp://HOST[:PORT][/PATH] COMMAND [ARGS]: exit 0 on success, 1 when the
// server refused or a transfer failed, 2 for usage errors.
int RunFtp(const std::vector<std::string>& Args);

// The usage text of the FTP commands.
const char* FtpUsage();

// What an ftp:// address names. A password in it is refused: it would show in process lists.
struct FtpUrl {
    std::string User;
    std::string Host;
    int Port = 21;
    bool IPv6 = false;
    std::string Path; // the folder to enter after login; empty: stay in the login folder
};

// False with a reason for anything that is not a usable ftp:// address.
bool ParseFtpUrl(const std::string& Text, FtpUrl& Url, std::string& Problem);

} // namespace quillon::cli
