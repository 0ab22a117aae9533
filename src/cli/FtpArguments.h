#pragma once

#include "cli/CommandLine.h"
#include "config/ApplicationConfiguration.h"
#include "config/FTPSiteInfo.h"
#include "config/FtpUrl.h"
#include "ftp/IdFTPCommon.h"
#include "session/FtpLogger.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {
class TRegistryIniFile;
}

namespace quillon::cli {

// A refusal or failure: exit 1 with the reason.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An FTP command line, checked: [OPTIONS] ftp://HOST[:PORT][/PATH] COMMAND [ARGS], or --site
// NAME in place of the address. The options of the session may stand anywhere, the command's
// own only after the command.
struct FtpCommandLine {
    FtpUrl Url;
    int Port = 0; // --port; 0: the address's
    std::string User;
    bool Active = false;
    bool Ascii = false;
    TLogLevel Level = logWarn;
    std::string Command;
    ParsedArgs Parsed;                         // the command's options and operands
    std::optional<std::string> StoredPassword; // from --site
    std::string StoredPasswordProblem;         // why the site's stored password did not open
    // --site: the site, the settings and the store (its trusted fingerprints), applied as the
    // desktop app applies them; the options above given on the command line win.
    std::optional<TFTPSiteInfo> Site;
    TApplicationConfig SiteConfig;
    std::shared_ptr<const TRegistryIniFile> Store;
    TIdUseTLS Tls = utNoTLSSupport; // utNoTLSSupport: no --tls
    std::vector<std::string> Fingerprints;
    bool AcceptExpired = false; // --accept-expired: the fingerprints' certificates even out of date
    bool Compress = false;
    bool KeepTimes = true;      // off: --no-keep-times
    std::int64_t LimitRate = 0; // --limit-rate in bytes per second; 0: none
    // --encoding: "UTF-8" or a legacy set's name; empty: the site's, else names as they come.
    std::optional<std::string> Encoding;
};

// curl's spelling of a rate: bytes per second, or with a K, M or G suffix (1024 based) in either
// case ("500K", "2.5M"); nullopt for anything else and for 0.
std::optional<std::int64_t> ParseRate(const std::string& Text);

// Raises UsageError for a command line that cannot run: all is checked before connecting, so a
// mistyped command costs no login. A stored site's fields are filled in (a Failure of its own
// when the store cannot be read).
FtpCommandLine ParseFtpCommandLine(const std::vector<std::string>& Args);

// The options of the session.
const std::vector<CliOption>& FtpSessionOptions();

// What a command takes.
struct CommandSyntax {
    const char* Name;
    std::vector<CliOption> Options;
    std::size_t Min, Max; // operands
    const char* TooFew;   // the complaint when fewer; null: "wrong number of arguments"
};
const std::vector<CommandSyntax>& FtpCommandSyntaxes();

// The last component of a path, trailing slashes aside.
std::string NameOf(std::string Path);
// Where `get` puts the remote file: LOCAL, into LOCAL when it is a folder, else the remote name.
std::string GetTarget(const std::vector<std::string>& Operands);

} // namespace quillon::cli
