#pragma once

#include "config/FtpUrl.h"

#include <string>
#include <vector>

namespace quillon::cli {

// quillon-cli [OPTIONS] ftp://HOST[:PORT][/PATH] COMMAND [ARGS]: exit 0 on success, 1 when the
// server refused or a transfer failed, 2 for usage errors.
int RunFtp(const std::vector<std::string>& Args);

using quillon::FtpUrl;
using quillon::ParseFtpUrl;

} // namespace quillon::cli
