/*
 * Splits command lines into options and operands by a table the caller supplies, and holds the
 * usage and version texts. ParseArgs walks the words once, asks find for the matching table row
 * and records what it takes in a ParsedArgs, whose Has, Value and Values answer questions about it
 * afterwards. A word that breaks the table's rules ends the parse with a UsageError. What a value
 * means is not checked here; that is left to the caller.
 */
#include "cli/CommandLine.h"

#include <algorithm>

namespace quillon::cli {

namespace {

const char* const kParseListingUsage =
    "usage: quillon-cli parse-listing [--system TEXT] [--names-only] [--format ID]\n"
    "                                 [--today YYYY-MM-DD] [--count] [FILE|-]\n";

// Written by hand, not built from the option tables, so a change to FtpSessionOptions,
// FtpCommandSyntaxes or a limit such as the 1 to 16 of --parallel has to be repeated here.
const char* const kFtpUsage =
    "usage: quillon-cli [--port N] [--user NAME] [--active] [--ascii]\n"
    "                   [--log-level debug|info|warn|error] ftp://HOST[:PORT][/PATH] "
    "COMMAND [ARGS]\n"
    "       quillon-cli [OPTIONS] --site NAME COMMAND [ARGS]\n"
    "       [--tls explicit|require|implicit] [--accept-fingerprint SHA256]\n"
    "       [--accept-expired] [--compress] [--no-keep-times]\n"
    "       [--limit-rate RATE] [--encoding CHARSET]\n"
    "       quillon-cli --help | --version\n"
    "commands:\n"
    "  ls [PATH] [--raw|--json] [--all]\n"
    "                               list a folder: kind, size, date, name per line;\n"
    "                               --all shows names starting with \".\" (LIST -a)\n"
    "  pwd                          print the current remote folder\n"
    "  get REMOTE [LOCAL] [--continue] [--exists ACTION]\n"
    "                               download a file (an existing LOCAL is kept)\n"
    "  put LOCAL [REMOTE] [--continue] [--exists ACTION]\n"
    "                               upload a file (an existing REMOTE is overwritten)\n"
    "  mkdir DIR | rmdir DIR | rm FILE | mv OLD NEW\n"
    "  download REMOTE... --to DIR [--parallel N] [--continue] [--exists ACTION]\n"
    "                               download files and folders recursively\n"
    "  upload LOCAL... [--parallel N] [--continue] [--exists ACTION]\n"
    "                               upload files and folders into the current folder\n"
    "  delete REMOTE... [--yes]     delete files and folders recursively\n"
    "  verify LOCAL REMOTE          compare a local file with the server's digest\n"
    "  features                     what the server offers and what the client uses\n"
    "  chmod MODE REMOTE... [--recursive]\n"
    "                               change permissions (SITE CHMOD, octal MODE)\n"
    "PATH in the address is relative to the login folder; //PATH is absolute.\n"
    "The password comes from QUILLON_PASSWORD, else from a prompt on the terminal;\n"
    "without --user (or USER@ in the address) the login is anonymous.\n"
    "--tls explicit asks for TLS and goes on in clear text when the server has none;\n"
    "require refuses to go on without it; implicit speaks TLS from the start (port 990).\n"
    "A certificate that does not verify is refused unless its SHA-256 fingerprint is\n"
    "given with --accept-fingerprint; one that has expired or is not yet valid also\n"
    "needs --accept-expired. --compress uses MODE Z when the server offers it.\n"
    "--site connects to a site stored by the desktop app (by name, or failing that by\n"
    "address) as the app does: its address, user, password, root folder, passive mode,\n"
    "encryption and trusted certificate, and the app's proxy; options given here win.\n"
    "--parallel N moves up to N files at once (1 to 16, default 1), each on a connection\n"
    "of its own; a server that allows fewer connections gets fewer.\n"
    "--continue resumes what an earlier run left: a download goes on from its\n"
    "LOCAL.quillon-part, an upload from the remote file's size; the whole file is\n"
    "checked afterwards, and a lost connection is opened again once. Not with --ascii.\n"
    "--exists ACTION decides what happens to a file whose target exists:\n"
    "  ask            ask on the terminal (without one: usage error)\n"
    "  overwrite      transfer it again (default of put and upload)\n"
    "  newer          overwrite when the source is newer\n"
    "  size           overwrite when the sizes differ\n"
    "  size-or-newer  overwrite when the sizes differ or the source is newer\n"
    "  resume         go on from the end of a smaller target (binary only)\n"
    "  rename         transfer to a free name beside it: NAME (1).EXT\n"
    "  skip           keep the target (default of get and download)\n"
    "A rule that needs a size or time the server does not tell asks instead.\n"
    "Downloads take the server's modification time, uploads give the server theirs\n"
    "where it can take one; --no-keep-times leaves the times of the transfer.\n"
    "--limit-rate RATE moves at most RATE bytes per second each way, all connections\n"
    "together; K, M or G count in KiB, MiB or GiB (500K, 2.5M), as with curl.\n"
    "--encoding CHARSET names the server's character set of names (UTF-8, ISO-8859-1,\n"
    "ISO-8859-15, Windows-1250, Windows-1251, Windows-1252, KOI8-R, Shift_JIS, EUC-JP,\n"
    "GBK, Big5, EUC-KR): names are shown in UTF-8 and sent back as the server's bytes.\n"
    "Exit status: 0 success, 1 refused by the server or failed, 2 usage error.\n";

// The row of Table that Word names ("--name" or "--name=VALUE"), or null.
const CliOption* find(const std::vector<CliOption>& Table, std::string_view Word) {
    // Only the first "=" separates, so "--user=a=b" names --user and leaves "a=b" as the value. A
    // refused option matches in this form too, so that its own reason is told instead of "unknown
    // option". The result points into Table, which must outlive it.
    const auto eq = Word.find('=');
    for (const auto& option : Table) {
        if (Word == option.Name) return &option;
        // "--switch=VALUE" is no way to give a switch.
        if (eq != std::string_view::npos && option.Takes != CliOption::Switch &&
            Word.substr(0, eq) == option.Name)
            return &option;
    }
    return nullptr;
}

} // namespace

// The way to ask about a switch, whose stored value is empty: Value cannot tell a given switch
// from a missing one.
bool ParsedArgs::Has(std::string_view Name) const {
    return std::any_of(Options.begin(), Options.end(),
                       [&](const auto& Option) { return Option.first == Name; });
}

// Searches from the back so that a repeated option is settled by its last use: "--port 21 --port
// 2121" gives "2121".
std::string ParsedArgs::Value(std::string_view Name) const {
    const auto it = std::find_if(Options.rbegin(), Options.rend(),
                                 [&](const auto& Option) { return Option.first == Name; });
    return it == Options.rend() ? std::string() : it->second;
}

std::vector<std::string> ParsedArgs::Values(std::string_view Name) const {
    std::vector<std::string> out;
    // Walks forward, unlike Value, so the values come out in the order they were typed.
    for (const auto& [name, value] : Options)
        if (name == Name) out.push_back(value);
    return out;
}

ParsedArgs ParseArgs(const std::vector<std::string>& Args, const std::vector<CliOption>& Table,
                     bool KeepUnknown) {
    ParsedArgs out;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& word = Args[i];
        // The length test makes "--" an ordinary operand: it does not end the options, and words
        // after it are still looked up.
        if (word.size() <= 2 || word.compare(0, 2, "--") != 0) {
            out.Operands.push_back(word);
            continue;
        }
        const CliOption* option = find(Table, word);
        if (!option) {
            // The value of an unknown option cannot be recognised as such; if it is a separate
            // word, the next rounds of the loop treat it like any other word.
            if (!KeepUnknown) throw UsageError("unknown option '" + word + "'");
            out.Operands.push_back(word);
            continue;
        }
        // Taken from the table, not from word, which may carry "=VALUE"; lookups by plain name
        // rely on that.
        const std::string name(option->Name);
        switch (option->Takes) {
        case CliOption::Refused:
            throw UsageError(std::string(option->Refusal));
        case CliOption::Switch:
            out.Options.emplace_back(name, std::string());
            break;
        case CliOption::Valued:
            // find matched either the bare name or the name followed by "=", so a longer word must
            // hold a value after that sign. "--to=" gives an empty value and does not take the
            // next word.
            if (word.size() > name.size()) {
                out.Options.emplace_back(name, word.substr(name.size() + 1));
            } else {
                if (i + 1 >= Args.size()) throw UsageError(name + " needs a value");
                // The next word is taken whatever it looks like, even one that starts with "--",
                // and the increment keeps the loop from reading it again as an option or operand.
                out.Options.emplace_back(name, Args[++i]);
            }
            break;
        }
    }
    return out;
}

std::string UsageText(UsageSection Section) {
    switch (Section) {
    case UsageSection::ParseListing:
        return kParseListingUsage;
    case UsageSection::Ftp:
        return kFtpUsage;
    // Leaves the switch for the joined text below, which also serves as the return for a value
    // outside the enumeration.
    case UsageSection::All:
        break;
    }
    // One side has to be a std::string, since two C strings cannot be joined with "+".
    return std::string(kParseListingUsage) + kFtpUsage;
}

std::string VersionText() {
    // Joined at compile time, so QUILLON_VERSION has to be defined as a string literal.
    return "quillon-cli (Quillon) " QUILLON_VERSION "\n";
}

} // namespace quillon::cli
