/*
 * Turns the words of an FTP command line into a checked FtpCommandLine. ParseFtpCommandLine parses
 * twice: first by the session table, which picks out the connection options wherever they stand,
 * then, through checkCommand, by the table of the one command named. The words left between are
 * the address, unless --site is given, then the command and its arguments. A stored site is read
 * last and fills in what the options left open. Bad input is a UsageError, while a settings store
 * that cannot be read is a Failure.
 */
#include "cli/FtpArguments.h"

#include "cli/Terminal.h"
#include "session/FtpExistingTarget.h"

#include "config/SiteStore.h"
#include "ftp/IdSSLOpenSSL.h"
#include "platform/Convert.h"
#include "platform/NameCodec.h"
#include "platform/RegistryIniFile.h"
#include "platform/Stream.h"
#include "platform/Text.h"
#include "session/FtpPermissions.h"
#include "session/FtpRemotePath.h"
#include "session/FtpSiteSettings.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace quillon::cli {

// Names here must not reappear in a command's own table: the first parse takes them out of the
// whole line, so the command would not see them. The table is built once and lives until the
// program ends, so callers may keep the reference.
const std::vector<CliOption>& FtpSessionOptions() {
    using O = CliOption;
    // Rows with only a name are switches, the default of CliOption. --password has a row so that
    // it is refused with a reason instead of being passed along as an unknown word.
    static const std::vector<CliOption> options{
        {"--port", O::Valued},
        {"--user", O::Valued},
        {"--active"},
        {"--ascii"},
        {"--log-level", O::Valued},
        {"--site", O::Valued},
        {"--tls", O::Valued},
        {"--accept-fingerprint", O::Valued},
        {"--accept-expired"},
        {"--compress"},
        {"--no-keep-times"},
        {"--limit-rate", O::Valued},
        {"--encoding", O::Valued},
        {"--password", O::Refused,
         "no password on the command line: set QUILLON_PASSWORD or answer the prompt"},
    };
    return options;
}

// Each row gives the command, its own options, the least and greatest number of operands, and the
// message for too few of them; a null message makes checkCommand use its general one.
const std::vector<CommandSyntax>& FtpCommandSyntaxes() {
    // The largest std::size_t, which no operand count exceeds, so the upper limit does not apply.
    constexpr std::size_t any = std::size_t(-1);
    using O = CliOption;
    static const std::vector<CommandSyntax> syntaxes{
        {"ls", {{"--raw"}, {"--json"}, {"--all"}}, 0, 1, nullptr},
        {"pwd", {}, 0, 0, nullptr},
        {"get", {{"--continue"}, {"--exists", O::Valued}}, 1, 2, nullptr},
        {"put", {{"--continue"}, {"--exists", O::Valued}}, 1, 2, nullptr},
        {"mkdir", {}, 1, 1, nullptr},
        {"rmdir", {}, 1, 1, nullptr},
        {"rm", {}, 1, 1, nullptr},
        {"mv", {}, 2, 2, nullptr},
        {"download",
         {{"--to", O::Valued}, {"--parallel", O::Valued}, {"--continue"}, {"--exists", O::Valued}},
         1,
         any,
         "download needs at least one remote file or folder"},
        {"upload",
         {{"--parallel", O::Valued}, {"--continue"}, {"--exists", O::Valued}},
         1,
         any,
         "upload needs at least one local file or folder"},
        {"delete", {{"--yes"}}, 1, any, "delete needs at least one remote file or folder"},
        {"verify", {}, 2, 2, nullptr},
        {"features", {}, 0, 0, nullptr},
        {"chmod", {{"--recursive"}}, 2, any, "chmod needs a mode and at least one remote path"},
    };
    return syntaxes;
}

// Reads "2.5M" as 2.5 * 1048576 = 2621440 bytes, and gives nothing for malformed text, less than
// one byte or more than 1e15. A fraction of a byte is cut off. The digits are read by hand, so the
// decimal sign is a point in every locale.
std::optional<std::int64_t> ParseRate(const std::string& Text) {
    if (Text.empty()) return std::nullopt;
    std::string number = Text;
    double unit = 1;
    switch (number.back()) {
    case 'k':
    case 'K':
        unit = 1024;
        break;
    case 'm':
    case 'M':
        unit = 1024.0 * 1024;
        break;
    case 'g':
    case 'G':
        unit = 1024.0 * 1024 * 1024;
        break;
    default:
        break;
    }
    if (unit != 1) number.pop_back();
    // A bare "K" is empty once its unit is removed. Requiring a digit at both ends also refuses
    // ".5" and "5.".
    if (number.empty() || number.front() == '.' || number.back() == '.') return std::nullopt;
    // The digits collect in value as if there were no point, while scale stays 0 until the point
    // and then grows tenfold per digit: "2.5" ends with value 25 and scale 10. A second point
    // finds scale above 0 and is refused.
    double value = 0, scale = 0;
    for (char c : number) {
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            scale *= 10;
        } else {
            return std::nullopt;
        }
        // Tested inside the loop, so a long run of digits stops early. Digits after the point
        // count as well, since value is not divided until the end.
        if (value > 1e15) return std::nullopt;
    }
    if (scale > 0) value /= scale;
    const double bytes = value * unit;
    // Checked again because the unit can lift an acceptable number over the limit, and before the
    // conversion, so the result fits in 64 bits.
    if (bytes < 1 || bytes > 1e15) return std::nullopt;
    return std::int64_t(bytes);
}

std::string NameOf(std::string Path) {
    // Trailing slashes go first so that a folder written "a/b/" is named like "a/b"; a lone "/" is
    // left as it is.
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return ExtractFileName(Path);
}

// Where get writes the file: "get /pub/a.txt dl" gives "dl/a.txt" when dl is an existing folder
// and "dl" otherwise. Needs at least one operand, which checkCommand makes sure of before calling.
std::string GetTarget(const std::vector<std::string>& Operands) {
    const std::string& remote = Operands[0];
    std::string local = Operands.size() > 1 ? Operands[1] : NameOf(remote);
    std::error_code ignored;
    // The error code form does not throw; a path that cannot be examined counts as no folder and
    // is used as given.
    if (fs::is_directory(local, ignored)) local += "/" + NameOf(remote);
    // Tested after the folder step, since that can bring in the remote name: for "get ..", local
    // becomes "../..", which ends in ".." and is refused.
    if (NameOf(local).empty() || NameOf(local) == "." || NameOf(local) == "..")
        throw UsageError("get: no local file name for " + remote);
    return local;
}

namespace {

ParsedArgs checkCommand(const std::string& Command, const std::vector<std::string>& Args) {
    const auto& syntaxes = FtpCommandSyntaxes();
    const auto syntax = std::find_if(syntaxes.begin(), syntaxes.end(),
                                     [&](const CommandSyntax& s) { return Command == s.Name; });
    if (syntax == syntaxes.end()) throw UsageError("unknown command '" + Command + "'");
    // This time unknown options are errors, so one that the session parse let through is reported
    // here.
    ParsedArgs a = ParseArgs(Args, syntax->Options);
    // The command's own message comes first; the general one covers rows without a message and too
    // many operands.
    if (a.Operands.size() < syntax->Min && syntax->TooFew) throw UsageError(syntax->TooFew);
    if (a.Operands.size() < syntax->Min || a.Operands.size() > syntax->Max)
        throw UsageError("wrong number of arguments for " + Command);
    if (a.Has("--raw") && a.Has("--json")) throw UsageError("ls takes --raw or --json, not both");
    // An empty value covers both a missing --to and "--to=".
    if (Command == "download" && a.Value("--to").empty())
        throw UsageError("download needs --to LOCALDIR");
    // n only receives the number for the range test; the text itself stays in the returned
    // arguments.
    if (int n = 0; a.Has("--parallel") && !ParseDecimalInRange(a.Value("--parallel"), 1, 16, n))
        throw UsageError("--parallel takes a number of connections from 1 to 16");
    if (a.Has("--exists")) {
        const auto action = ParseExistingAction(a.Value("--exists"));
        if (!action)
            throw UsageError("--exists takes ask, overwrite, newer, size, size-or-newer, resume, "
                             "rename or skip");
        if (*action == TExistingAction::Ask && !HasTerminal())
            throw UsageError("--exists ask needs a terminal to ask on: name another action");
    }
    // Called only for the exception it throws on an unusable name; the path it returns is dropped.
    if (Command == "get") GetTarget(a.Operands);
    if (Command == "chmod" && !ParsePermissionMode(a.Operands[0]))
        throw UsageError("chmod takes an octal mode such as 755 or 0644, not \"" + a.Operands[0] +
                         "\"");
    if (Command == "chmod" && a.Has("--recursive")) {
        TFtpRemotePath path;
        // Starts at 1 because operand 0 is the mode. path is only a place for SplitRemotePath to
        // write to.
        for (std::size_t i = 1; i < a.Operands.size(); ++i)
            if (!SplitRemotePath(a.Operands[i], path))
                throw UsageError("cannot select \"" + a.Operands[i] + "\": name a file or folder");
    }
    if (Command == "download" || Command == "delete") {
        TFtpRemotePath path;
        for (const auto& remote : a.Operands)
            if (!SplitRemotePath(remote, path))
                throw UsageError("cannot select \"" + remote + "\": name a file or folder");
    }
    return a;
}

// Looks the site up (by name, else by address) and checks its address before connecting; the
// address, user and root folder name the target in prompts and messages.
void applyStoredSite(FtpCommandLine& o, const std::string& name) {
    std::optional<TFTPSiteInfo> site;
    // Opening the store, finding the site and loading the configuration share one handler, so an
    // error in any of these is reported as unreadable sites, not as a mistake in the command line.
    try {
        auto store = std::make_shared<TRegistryIniFile>(kSettingsKey);
        if (!store->LoadError().empty()) throw ERegistryException(store->LoadError());
        site = FindStoredSite(*store, name);
        o.SiteConfig.Load(*store);
        o.Store = std::move(store);
    } catch (const std::exception& e) {
        throw Failure(std::string("cannot read the stored sites: ") + e.what());
    }
    // Outside the try block on purpose: inside it, the handler would turn this usage error into a
    // Failure.
    if (!site) throw UsageError("no stored site named \"" + name + "\"");
    std::string problem;
    if (!ParseSiteAddress(site->Address, o.Url, problem))
        throw UsageError("stored site: " + problem);
    // --user has already been parsed into o.User, so an option given on the command line wins over
    // the stored name.
    if (o.User.empty()) o.User = site->UserName;
    // An empty stored password is not passed on, which leaves StoredPassword as it was.
    if (!site->Password.empty()) o.StoredPassword = site->Password;
    o.StoredPasswordProblem = site->PasswordProblem;
    // The root folder is entered as stored, as the desktop app does.
    if (!site->RootDir.empty()) o.Url.Path = site->RootDir;
    // Moved last, because the lines above still read from site.
    o.Site = std::move(site);
}

} // namespace

FtpCommandLine ParseFtpCommandLine(const std::vector<std::string>& Args) {
    // The command's own options stay in place among the words for the command's table.
    const ParsedArgs session = ParseArgs(Args, FtpSessionOptions(), true);
    FtpCommandLine o;
    // The number goes straight into o.Port, which keeps its default when the option is absent.
    if (session.Has("--port") && !ParseDecimalInRange(session.Value("--port"), 1, 65535, o.Port))
        throw UsageError("--port takes a number from 1 to 65535");
    if (session.Has("--user")) {
        o.User = session.Value("--user");
        // FTP commands end at a line break, so a name containing one could not be sent as a single
        // USER command.
        if (o.User.empty() || o.User.find_first_of("\r\n") != std::string::npos)
            throw UsageError("--user takes a user name");
    }
    if (session.Has("--log-level")) {
        static const std::map<std::string, TLogLevel> levels{
            {"debug", logDebug}, {"info", logInfo}, {"warn", logWarn}, {"error", logError}};
        const auto it = levels.find(session.Value("--log-level"));
        if (it == levels.end()) throw UsageError("--log-level takes debug, info, warn or error");
        o.Level = it->second;
    }
    const bool fromSite = session.Has("--site");
    const std::string site = session.Value("--site");
    if (fromSite && site.empty()) throw UsageError("--site takes a stored site's name");
    if (session.Has("--tls")) {
        static const std::map<std::string, TIdUseTLS> modes{{"explicit", utUseExplicitTLS},
                                                            {"require", utUseRequireTLS},
                                                            {"implicit", utUseImplicitTLS}};
        const auto it = modes.find(session.Value("--tls"));
        if (it == modes.end()) throw UsageError("--tls takes explicit, require or implicit");
        o.Tls = it->second;
    }
    // The option may be repeated to accept several certificates. Normalizing only tests the form
    // here: the text is kept as typed, so it has to be normalized again before a comparison.
    for (const auto& fingerprint : session.Values("--accept-fingerprint")) {
        if (NormalizeFingerprint(fingerprint).empty())
            throw UsageError("--accept-fingerprint takes a SHA-256 fingerprint in hex");
        o.Fingerprints.push_back(fingerprint);
    }
    // A fingerprint names the certificate; its being out of date is a second decision.
    o.AcceptExpired = session.Has("--accept-expired");
    if (o.AcceptExpired && o.Fingerprints.empty())
        throw UsageError("--accept-expired goes with --accept-fingerprint: name the certificate");
    o.Compress = session.Has("--compress");
    o.KeepTimes = !session.Has("--no-keep-times");
    if (session.Has("--encoding")) {
        const std::string name = session.Value("--encoding");
        // UTF-8 is handled apart from the table of legacy character sets. Either way the table's
        // or the standard spelling is stored, not the one typed.
        if (SameText(name, "UTF-8") || SameText(name, "UTF8")) {
            o.Encoding = "UTF-8";
        } else if (const TIdCharsetName* set = FindCharset(name)) {
            o.Encoding = set->Name;
        } else {
            std::string names = "UTF-8";
            for (const auto& known : LegacyCharsets())
                names += std::string(", ") + known.Name;
            throw UsageError("--encoding takes one of " + names);
        }
    }
    if (session.Has("--limit-rate")) {
        const auto rate = ParseRate(session.Value("--limit-rate"));
        if (!rate)
            throw UsageError("--limit-rate takes bytes per second, or with K, M or G (500K, 2M)");
        o.LimitRate = *rate;
    }
    o.Active = session.Has("--active");
    o.Ascii = session.Has("--ascii");

    auto word = session.Operands.begin();
    const auto end = session.Operands.end();
    if (!fromSite) {
        if (word == end) throw UsageError("no ftp:// address given");
        // An unknown option in front of the address was kept as an operand; without this test it
        // would be reported as a bad address.
        if (word->rfind("--", 0) == 0) throw UsageError("unknown option '" + *word + "'");
        std::string problem;
        if (!ParseFtpUrl(*word, o.Url, problem)) throw UsageError(problem);
        ++word;
    }
    if (word == end) throw UsageError("no command given");
    o.Command = *word++;
    o.Parsed = checkCommand(o.Command, {word, end});
    // In ASCII mode the server's byte counts are not the local file's.
    if (o.Ascii && o.Parsed.Has("--continue"))
        throw UsageError("--continue needs binary transfers: leave out --ascii");
    // Comes after the other checks, so a mistake in the command line is reported without reading
    // the store, and after the options, whose user name must already be in place.
    if (fromSite) applyStoredSite(o, site);
    return o;
}

} // namespace quillon::cli
