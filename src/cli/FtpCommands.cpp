#include "cli/FtpCommands.h"

#include "cli/ParseListing.h"
#include "cli/Progress.h"
#include "cli/Terminal.h"
#include "config/SiteStore.h"
#include "ftp/IdFTP.h"
#include "ftp/IdSSLOpenSSL.h"
#include "ftp/IdZLibCompressor.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpConnection.h"
#include "session/FtpLogger.h"
#include "session/FtpOptions.h"
#include "session/FtpRemotePath.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace quillon::cli {

const char* FtpUsage() {
    return "usage: quillon-cli [--port N] [--user NAME] [--active] [--ascii]\n"
           "                   [--log-level debug|info|warn|error] ftp://HOST[:PORT][/PATH] "
           "COMMAND [ARGS]\n"
           "       quillon-cli [OPTIONS] --site NAME COMMAND [ARGS]\n"
           "       [--tls explicit|require|implicit] [--accept-fingerprint SHA256] [--compress]\n"
           "commands:\n"
           "  ls [PATH] [--raw|--json]     list a folder: kind, size, date, name per line\n"
           "  pwd                          print the current remote folder\n"
           "  get REMOTE [LOCAL]           download a file (an existing LOCAL is kept)\n"
           "  put LOCAL [REMOTE]           upload a file\n"
           "  mkdir DIR | rmdir DIR | rm FILE | mv OLD NEW\n"
           "  download REMOTE... --to DIR  download files and folders recursively\n"
           "  upload LOCAL...              upload files and folders into the current folder\n"
           "  delete REMOTE... [--yes]     delete files and folders recursively\n"
           "  verify LOCAL REMOTE          compare a local file with the server's digest\n"
           "  features                     what the server offers and what the client uses\n"
           "PATH in the address is relative to the login folder; //PATH is absolute.\n"
           "The password comes from QUILLON_PASSWORD, else from a prompt on the terminal;\n"
           "without --user (or USER@ in the address) the login is anonymous.\n"
           "--tls explicit asks for TLS and goes on in clear text when the server has none;\n"
           "require refuses to go on without it; implicit speaks TLS from the start (port 990).\n"
           "A certificate that does not verify is refused unless its SHA-256 fingerprint is\n"
           "given with --accept-fingerprint. --compress uses MODE Z when the server offers it.\n"
           "--site takes address, user, password, root folder and passive mode from a site\n"
           "stored by the desktop app (by name, or failing that by address).\n"
           "Exit status: 0 success, 1 refused by the server or failed, 2 usage error.\n";
}

namespace {

// A usage error: exit 2 with the usage text.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A refusal or failure: exit 1 with the reason.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string trim(const std::string& Text) {
    const auto first = Text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return Text.substr(first, Text.find_last_not_of(" \t\r\n") - first + 1);
}

bool parseNumber(const std::string& Text, int Min, int Max, int& Value) {
    if (Text.empty() || Text.size() > 9 ||
        Text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    Value = std::stoi(Text);
    return Value >= Min && Value <= Max;
}

// The command's own flags taken out of Args; the rest are its operands.
struct CommandArgs {
    std::vector<std::string> Operands;
    std::map<std::string, std::string> Flags;

    CommandArgs() = default;
    CommandArgs(const std::vector<std::string>& Args, const std::vector<std::string>& Switches,
                const std::vector<std::string>& Valued) {
        for (std::size_t i = 0; i < Args.size(); ++i) {
            const std::string& a = Args[i];
            if (a.rfind("--", 0) != 0 || a == "--") {
                Operands.push_back(a);
                continue;
            }
            if (std::find(Switches.begin(), Switches.end(), a) != Switches.end()) {
                Flags[a] = "";
            } else if (std::find(Valued.begin(), Valued.end(), a) != Valued.end()) {
                if (i + 1 >= Args.size()) throw UsageError(a + " needs a value");
                Flags[a] = Args[++i];
            } else {
                throw UsageError("unknown option " + a);
            }
        }
    }
    bool Has(const std::string& Flag) const { return Flags.count(Flag) != 0; }
};

// What a command takes. Checked before connecting: a mistyped command costs no login.
struct CommandSyntax {
    const char* Name;
    std::vector<std::string> Switches;
    std::vector<std::string> Valued;
    std::size_t Min, Max; // operands
    const char* TooFew;   // the complaint when fewer; null: "wrong number of arguments"
};

const std::vector<CommandSyntax>& commandSyntaxes() {
    constexpr std::size_t any = std::size_t(-1);
    static const std::vector<CommandSyntax> syntaxes{
        {"ls", {"--raw", "--json"}, {}, 0, 1, nullptr},
        {"pwd", {}, {}, 0, 0, nullptr},
        {"get", {}, {}, 1, 2, nullptr},
        {"put", {}, {}, 1, 2, nullptr},
        {"mkdir", {}, {}, 1, 1, nullptr},
        {"rmdir", {}, {}, 1, 1, nullptr},
        {"rm", {}, {}, 1, 1, nullptr},
        {"mv", {}, {}, 2, 2, nullptr},
        {"download", {}, {"--to"}, 1, any, "download needs at least one remote file or folder"},
        {"upload", {}, {}, 1, any, "upload needs at least one local file or folder"},
        {"delete", {"--yes"}, {}, 1, any, "delete needs at least one remote file or folder"},
        {"verify", {}, {}, 2, 2, nullptr},
        {"features", {}, {}, 0, 0, nullptr},
    };
    return syntaxes;
}

std::string nameOf(std::string Path) {
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return ExtractFileName(Path);
}

// Where `get` puts the remote file: LOCAL, into LOCAL when it is a folder, else the remote name.
std::string getTarget(const std::vector<std::string>& Operands) {
    const std::string& remote = Operands[0];
    std::string local = Operands.size() > 1 ? Operands[1] : nameOf(remote);
    std::error_code ignored;
    if (fs::is_directory(local, ignored)) local += "/" + nameOf(remote);
    if (nameOf(local).empty() || nameOf(local) == "." || nameOf(local) == "..")
        throw UsageError("get: no local file name for " + remote);
    return local;
}

CommandArgs checkCommand(const std::string& Command, const std::vector<std::string>& Args) {
    const auto& syntaxes = commandSyntaxes();
    const auto syntax = std::find_if(syntaxes.begin(), syntaxes.end(),
                                     [&](const CommandSyntax& s) { return Command == s.Name; });
    if (syntax == syntaxes.end()) throw UsageError("unknown command " + Command);
    CommandArgs a(Args, syntax->Switches, syntax->Valued);
    if (a.Operands.size() < syntax->Min && syntax->TooFew) throw UsageError(syntax->TooFew);
    if (a.Operands.size() < syntax->Min || a.Operands.size() > syntax->Max)
        throw UsageError("wrong number of arguments for " + Command);
    if (a.Has("--raw") && a.Has("--json")) throw UsageError("ls takes --raw or --json, not both");
    if (Command == "download" && (!a.Has("--to") || a.Flags.at("--to").empty()))
        throw UsageError("download needs --to LOCALDIR");
    if (Command == "get") getTarget(a.Operands);
    return a;
}

struct Options {
    FtpUrl Url;
    int Port = 0; // --port; 0: the address's
    std::string User;
    bool Active = false;
    bool Ascii = false;
    TLogLevel Level = logWarn;
    std::string Command;
    std::vector<std::string> Args;             // the command's own, flags included
    CommandArgs Parsed;                        // Args checked against the command
    std::optional<std::string> StoredPassword; // from --site
    TIdUseTLS Tls = utNoTLSSupport;
    std::vector<std::string> Fingerprints;
    bool Compress = false;
};

// Fills the address, user, password, root folder and passive mode from a stored site.
void applyStoredSite(Options& o, const std::string& name) {
    std::optional<TFTPSiteInfo> site;
    try {
        site = FindStoredSite(name);
    } catch (const std::exception& e) {
        throw Failure(std::string("cannot read the stored sites: ") + e.what());
    }
    if (!site) throw UsageError("no stored site named \"" + name + "\"");
    std::string address = site->Address;
    if (address.rfind("ftp://", 0) != 0) address = "ftp://" + address;
    std::string problem;
    if (!ParseFtpUrl(address, o.Url, problem)) throw UsageError("stored site: " + problem);
    if (o.User.empty()) o.User = site->UserName;
    if (!site->Password.empty()) o.StoredPassword = site->Password;
    // The root folder is entered as stored, as the desktop app does.
    if (!site->RootDir.empty()) o.Url.Path = site->RootDir;
    if (!site->Passive) o.Active = true;
}

Options parseOptions(const std::vector<std::string>& Args) {
    Options o;
    bool haveUrl = false;
    std::optional<std::string> site;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        std::string arg = Args[i];
        std::string value;
        const bool takesValue = arg == "--port" || arg == "--user" || arg == "--log-level" ||
                                arg == "--site" || arg == "--tls" ||
                                arg == "--accept-fingerprint" || arg.rfind("--tls=", 0) == 0 ||
                                arg.rfind("--accept-fingerprint=", 0) == 0 ||
                                arg.rfind("--port=", 0) == 0 || arg.rfind("--user=", 0) == 0 ||
                                arg.rfind("--log-level=", 0) == 0 || arg.rfind("--site=", 0) == 0;
        if (takesValue) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.erase(eq);
            } else if (i + 1 < Args.size()) {
                value = Args[++i];
            } else {
                throw UsageError(arg + " needs a value");
            }
        }
        if (arg == "--port") {
            if (!parseNumber(value, 1, 65535, o.Port))
                throw UsageError("--port takes a number from 1 to 65535");
        } else if (arg == "--user") {
            if (value.empty() || value.find_first_of("\r\n") != std::string::npos)
                throw UsageError("--user takes a user name");
            o.User = value;
        } else if (arg == "--log-level") {
            static const std::map<std::string, TLogLevel> levels{
                {"debug", logDebug}, {"info", logInfo}, {"warn", logWarn}, {"error", logError}};
            const auto it = levels.find(value);
            if (it == levels.end())
                throw UsageError("--log-level takes debug, info, warn or error");
            o.Level = it->second;
        } else if (arg == "--site") {
            if (value.empty()) throw UsageError("--site takes a stored site's name");
            site = value;
            haveUrl = true;
        } else if (arg == "--tls") {
            static const std::map<std::string, TIdUseTLS> modes{{"explicit", utUseExplicitTLS},
                                                                {"require", utUseRequireTLS},
                                                                {"implicit", utUseImplicitTLS}};
            const auto it = modes.find(value);
            if (it == modes.end()) throw UsageError("--tls takes explicit, require or implicit");
            o.Tls = it->second;
        } else if (arg == "--accept-fingerprint") {
            if (NormalizeFingerprint(value).empty())
                throw UsageError("--accept-fingerprint takes a SHA-256 fingerprint in hex");
            o.Fingerprints.push_back(value);
        } else if (arg == "--compress") {
            o.Compress = true;
        } else if (arg == "--active") {
            o.Active = true;
        } else if (arg == "--ascii") {
            o.Ascii = true;
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            throw UsageError("no password on the command line: set QUILLON_PASSWORD or answer "
                             "the prompt");
        } else if (!haveUrl) {
            if (arg.rfind("--", 0) == 0) throw UsageError("unknown option " + arg);
            std::string problem;
            if (!ParseFtpUrl(arg, o.Url, problem)) throw UsageError(problem);
            haveUrl = true;
        } else if (o.Command.empty()) {
            o.Command = arg;
        } else {
            o.Args.push_back(arg);
        }
    }
    if (!haveUrl) throw UsageError("no ftp:// address given");
    if (o.Command.empty()) throw UsageError("no command given");
    o.Parsed = checkCommand(o.Command, o.Args);
    if (site) applyStoredSite(o, *site);
    return o;
}

// The session with a progress bar around each file transfer.
class CliConnection : public TFtpConnection {
  public:
    CliConnection(TIdFTP* Ftp, TLogger* Logger, ProgressBar& Bar)
        : TFtpConnection(Ftp, Logger), FBar(Bar) {}

    bool GetFile(const std::string& RemoteFile, const std::string& LocalFile) override {
        std::int64_t size = 0;
        struct stat st {};
        if (FBar.Enabled() && ::lstat(LocalFile.c_str(), &st) != 0) size = RemoteSize(RemoteFile);
        FBar.Arm(ExtractFileName(RemoteFile), size);
        const bool ok = TFtpConnection::GetFile(RemoteFile, LocalFile);
        FBar.Disarm();
        return ok;
    }
    bool PutFile(const std::string& LocalFile, const std::string& RemoteFile) override {
        FBar.Arm(ExtractFileName(LocalFile), 0);
        const bool ok = TFtpConnection::PutFile(LocalFile, RemoteFile);
        FBar.Disarm();
        return ok;
    }

  private:
    // SIZE, for the bar's percentage only: a download does not learn the size otherwise.
    std::int64_t RemoteSize(const std::string& RemoteFile) {
        TIdFTP& ftp = *GetFtp();
        if (!ftp.HasFeature("SIZE")) return 0;
        try {
            ftp.SendCommand("SIZE " + RemoteFile, 213);
            if (!ftp.LastReply().Text.empty()) return std::stoll(trim(ftp.LastReply().Text[0]));
        } catch (const std::exception&) {}
        return 0;
    }

    ProgressBar& FBar;
};

// Appends Text padded with blanks to Width, on the left or the right.
void appendPadded(std::string& Out, std::string_view Text, std::size_t Width, bool Right) {
    const std::size_t pad = Text.size() < Width ? Width - Text.size() : 0;
    if (Right) Out.append(pad, ' ');
    Out += Text;
    if (!Right) Out.append(pad, ' ');
}

// One line of `ls`: kind, size, modification time to the minute, name. Written by hand: a
// listing of 100,000 entries spent longer formatting than parsing.
void appendEntryLine(std::string& Out, const TIdFTPListItem& Item, std::string_view FormatId) {
    appendPadded(Out, EntryKindName(Item.EntryKind), 11, false);
    Out += ' ';
    char size[24] = "-";
    std::size_t sizeLength = 1;
    if (EntryHasSize(Item, FormatId))
        sizeLength = std::size_t(std::to_chars(size, size + sizeof size, Item.ByteSize).ptr - size);
    const std::string_view sizeText(size, sizeLength);
    appendPadded(Out, sizeText, 14, true);
    Out += "  ";
    std::string_view date = "-";
    std::string stamp;
    if (EntryHasModifiedTime(Item, FormatId)) {
        stamp = FormatIsoDateTime(Item.ModifiedTime);
        if (stamp.size() > 10) stamp[10] = ' ';
        date = std::string_view(stamp).substr(0, 16);
    }
    appendPadded(Out, date, 16, false);
    Out += "  ";
    Out += Item.EntryName();
}

// One ftp:// session running one command.
class FtpRun {
  public:
    explicit FtpRun(Options O) : FOptions(std::move(O)), FBar(StderrIsTerminal()) {}

    int Run() {
        try {
            const int code = Session();
            TellHeldError();
            return code;
        } catch (const std::exception& e) {
            // An error logged on the way is told by the failure when it is the failure's cause.
            if (!Contains(e.what(), FHeldError)) TellHeldError();
            FHeldError.clear();
            throw;
        }
    }

  private:
    int Session() {
        Setup();
        if (!FConnection->Connect({})) {
            const std::string target = FFtp.TargetHost();
            std::string reason = WithoutPhrase(OneLine(Reason()), "cannot connect to " + target);
            if (reason.find("SHA-256 fingerprint") != std::string::npos)
                reason += " (check it, then trust it with --accept-fingerprint)";
            throw Failure("cannot connect to " + target + ": " + reason);
        }
        // MODE Z is asked for only when the server lists it.
        if (FOptions.Compress) FFtp.SetTransferMode(dmDeflate);
        if (!FOptions.Url.Path.empty() && !FConnection->ChangeDirectory(FOptions.Url.Path))
            throw Failure("cannot enter " + FOptions.Url.Path + ": " + Reason());
        try {
            const int code = Dispatch();
            FConnection->Disconnect();
            return code;
        } catch (...) {
            FBar.Clear();
            FConnection->Disconnect();
            throw;
        }
    }

    static std::string Lowered(std::string_view Text) {
        std::string out = OneLine(Text);
        for (auto& c : out)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }
    static bool Contains(std::string_view Text, std::string_view Part) {
        return Lowered(Text).find(Lowered(Part)) != std::string::npos;
    }
    // Text without "Phrase: " (in any case), for a caller that puts the phrase in front itself.
    static std::string WithoutPhrase(const std::string& Text, const std::string& Phrase) {
        const std::string piece = Lowered(Phrase) + ": ";
        const auto at = Lowered(Text).find(piece);
        if (at == std::string::npos) return Text;
        return Text.substr(0, at) + Text.substr(at + piece.size());
    }

    void TellHeldError() {
        if (FHeldError.empty()) return;
        FBar.Clear();
        std::cerr << "error: " << FHeldError << '\n';
        FHeldError.clear();
    }

    void Setup() {
        const FtpUrl& url = FOptions.Url;
        FFtp.Host = url.Host;
        FFtp.Port = FOptions.Port ? FOptions.Port : url.Port;
        if (FOptions.Tls != utNoTLSSupport) {
            ConfigureTls(FFtp, FOptions.Tls, FOptions.Fingerprints);
            // Implicit TLS moves the default port to 990; a port the user named stays.
            if (FOptions.Port || url.PortGiven)
                FFtp.Port = FOptions.Port ? FOptions.Port : url.Port;
        }
        if (FOptions.Compress) AttachCompressor(FFtp);
        // EPSV and EPRT when the server announces both; PASV and PORT otherwise.
        FFtp.SetUseExtensionDataPort(true);
        if (url.IPv6) FFtp.SetIPVersion(Id_IPv6);
        FFtp.SetPassive(!FOptions.Active);
        FFtp.UseMLIS = true;
        FFtp.SetTransferType(FOptions.Ascii ? ftASCII : ftBinary);
        FFtp.ClientInfo.SetClientName("quillon-cli");
        FFtp.ClientInfo.SetClientVersion("0.1");

        const std::string user = !FOptions.User.empty() ? FOptions.User : url.User;
        if (user.empty() || user == "anonymous" || user == "ftp") {
            FFtp.Username = user.empty() ? "anonymous" : user;
            const char* env = std::getenv("QUILLON_PASSWORD");
            FFtp.Password = env ? env : "quillon@";
        } else {
            FFtp.Username = user;
            if (const char* env = std::getenv("QUILLON_PASSWORD")) {
                FFtp.Password = env;
            } else if (FOptions.StoredPassword) {
                FFtp.Password = *FOptions.StoredPassword;
            } else {
                const auto typed = PromptPassword("Password for " + user + "@" + url.Host + ": ");
                if (!typed)
                    throw UsageError("no password for " + user +
                                     ": set QUILLON_PASSWORD or run on a terminal");
                FFtp.Password = *typed;
            }
        }

        FLogger.LogLevel = FOptions.Level;
        FLogger.OnLog = [this](const void*, TLogLevel Level, const std::string& Text) {
            TellHeldError();
            const std::string line = OneLine(Text);
            if (Level >= logError) {
                // Held until the next line: when the command fails for it, the failure tells it.
                FLastError = line;
                FHeldError = line;
                return;
            }
            FBar.Clear();
            std::cerr << (Level == logWarn ? "warning: " : "") << line << '\n';
        };
        FFtp.OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            FLogger.Debug((Direction == ldSent ? "> " : "< ") + Line);
        };
        FFtp.OnWorkBegin = [this](TIdFTP&, TIdWorkMode, std::int64_t Max) { FBar.Begin(Max); };
        FFtp.OnWork = [this](TIdFTP&, TIdWorkMode, std::int64_t Count) { FBar.Update(Count); };
        FFtp.OnWorkEnd = [this](TIdFTP&, TIdWorkMode) { FBar.End(); };
        FConnection = std::make_shared<CliConnection>(&FFtp, &FLogger, FBar);
        for (IFtpFileTransporter* t : {static_cast<IFtpFileTransporter*>(&FDownloader),
                                       static_cast<IFtpFileTransporter*>(&FUploader),
                                       static_cast<IFtpFileTransporter*>(&FDeleter)}) {
            t->SetConnection(FConnection);
            t->SetFileProgress(FFileProgress);
            t->SetFilesProgress(FFilesProgress);
        }
    }

    // The server's refusal when the last reply is one, else the last error logged.
    std::string Reason() {
        const TIdReplyFTP& reply = FFtp.LastReply();
        if (reply.CodeNumber() >= 400) {
            std::string text;
            for (const auto& line : reply.Text)
                text += (text.empty() ? "" : " ") + trim(line);
            return reply.Code() + " " + text;
        }
        if (FLastError.empty()) return "failed";
        if (FHeldError == FLastError) FHeldError.clear(); // the failure tells it
        return FLastError;
    }

    static std::string ErrorText(const std::exception& E) {
        if (const auto* reply = dynamic_cast<const EIdReplyRFCError*>(&E)) {
            std::string text = trim(reply->what());
            for (auto& c : text)
                if (c == '\r' || c == '\n') c = ' ';
            return std::to_string(reply->ReplyCode) + " " + text;
        }
        return E.what();
    }

    void Check(bool Ok, const std::string& What) {
        if (!Ok) throw Failure(What + ": " + Reason());
    }

    int Dispatch() {
        static const std::map<std::string, int (FtpRun::*)()> commands{
            {"ls", &FtpRun::List},           {"pwd", &FtpRun::Pwd},
            {"get", &FtpRun::Get},           {"put", &FtpRun::Put},
            {"mkdir", &FtpRun::MakeDir},     {"rmdir", &FtpRun::RemoveDir},
            {"rm", &FtpRun::Remove},         {"mv", &FtpRun::Rename},
            {"download", &FtpRun::Download}, {"upload", &FtpRun::Upload},
            {"delete", &FtpRun::Delete},     {"verify", &FtpRun::Verify},
            {"features", &FtpRun::Features}};
        const auto it = commands.find(FOptions.Command);
        if (it == commands.end()) throw UsageError("unknown command " + FOptions.Command);
        try {
            return (this->*(it->second))();
        } catch (const EIdException& e) {
            throw Failure(FOptions.Command + ": " + ErrorText(e));
        } catch (const EOSError& e) {
            throw Failure(FOptions.Command + ": " + ErrorText(e));
        }
    }

    int List() {
        const CommandArgs& a = FOptions.Parsed;
        FFtp.ListFolder(nullptr, a.Operands.empty() ? std::string() : a.Operands[0], true);
        std::string out;
        if (a.Has("--raw")) {
            for (const auto& line : FFtp.RawListing())
                out += line + "\n";
        } else {
            const TIdFTPListItems& items = FFtp.ListingItems();
            const std::string format =
                FFtp.ListingIsMachineFormat() ? "MLST" : FFtp.ListingFormat();
            if (a.Has("--json")) {
                out = ListingJson(format, items);
            } else {
                // Written a piece at a time: one buffer for a whole large listing would be as
                // large again as the listing, in fresh memory.
                for (const auto& item : items) {
                    appendEntryLine(out, *item, format);
                    out += '\n';
                    if (out.size() >= (std::size_t(64) << 10)) {
                        std::cout << out;
                        out.clear();
                    }
                }
            }
        }
        std::cout << out << std::flush;
        return 0;
    }

    int Pwd() {
        std::cout << FConnection->GetWorkingDirectory() << std::endl;
        return 0;
    }

    int Get() {
        const CommandArgs& a = FOptions.Parsed;
        const std::string& remote = a.Operands[0];
        const std::string local = getTarget(a.Operands);
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(local, ignored)))
            FLogger.Warn(local + " already exists: kept, not downloaded");
        Check(FConnection->GetFile(remote, local), "get " + remote);
        return 0;
    }

    int Put() {
        const CommandArgs& a = FOptions.Parsed;
        const std::string& local = a.Operands[0];
        const std::string remote = a.Operands.size() > 1 ? a.Operands[1] : nameOf(local);
        std::error_code ignored;
        if (!fs::is_regular_file(local, ignored))
            throw Failure("put: " + local + " is not a readable file");
        Check(FConnection->PutFile(local, remote), "put " + local);
        return 0;
    }

    int Single(const char* Name, const std::function<bool(const std::vector<std::string>&)>& Run) {
        const CommandArgs& a = FOptions.Parsed;
        Check(Run(a.Operands), std::string(Name) + " " + a.Operands[0]);
        return 0;
    }
    int MakeDir() {
        return Single("mkdir", [&](const auto& o) { return FConnection->MakeDirectory(o[0]); });
    }
    int RemoveDir() {
        return Single("rmdir", [&](const auto& o) { return FConnection->RemoveDirectory(o[0]); });
    }
    int Remove() {
        return Single("rm", [&](const auto& o) { return FConnection->RemoveFile(o[0]); });
    }
    int Rename() {
        return Single("mv", [&](const auto& o) { return FConnection->RenameItem(o[0], o[1]); });
    }

    std::vector<TFtpRemoteSelection> Collect(const std::vector<std::string>& Remotes,
                                             bool FollowLinks) {
        try {
            return SelectRemotePaths(FFtp, &FLogger, Remotes, FollowLinks);
        } catch (const EFtpRemotePathError& e) {
            throw UsageError(e.what());
        }
    }

    int Download() {
        const CommandArgs& a = FOptions.Parsed;
        const std::string target = a.Flags.at("--to");
        std::error_code error;
        fs::create_directories(target, error);
        if (!fs::is_directory(target, error)) throw Failure("download: cannot create " + target);
        const std::string start = FFtp.QueryPwd();
        for (auto& s : Collect(a.Operands, true)) {
            if (!s.Path.Folder.empty()) FFtp.SendCwd(s.Path.Folder);
            FDownloader.SetLocalDirectory(target);
            Check(FDownloader.Download(*s.Collector), "download");
            if (!s.Path.Folder.empty()) FFtp.SendCwd(start);
        }
        return 0;
    }

    int Upload() {
        const CommandArgs& a = FOptions.Parsed;
        for (const auto& local : a.Operands) {
            std::error_code error;
            if (!fs::exists(local, error)) throw Failure("upload: " + local + " does not exist");
        }
        Check(FUploader.Upload(a.Operands), "upload");
        return 0;
    }

    int Delete() {
        const CommandArgs& a = FOptions.Parsed;
        // Links are removed, never walked: the folders they point to are not part of the
        // selection.
        auto selections = Collect(a.Operands, false);
        std::size_t files = 0, folders = 0;
        for (const auto& s : selections) {
            files += s.Collector->GetFiles().size();
            folders += s.Collector->GetDirectories().size();
        }
        const std::string question = "Delete " + std::to_string(files) + " files and " +
                                     std::to_string(folders) + " directories?";
        if (!a.Has("--yes")) {
            TOptionsBehaviour options;
            bool asked = false;
            options.ConfirmationBox = [&](const std::string& Text) {
                FBar.Clear();
                const auto answer = AskYesNo(Text);
                asked = answer.has_value();
                return answer.value_or(false);
            };
            if (!options.GetConfirmation(question)) {
                if (!asked)
                    throw UsageError("delete asks before deleting: add --yes when not on a "
                                     "terminal (" +
                                     question + ")");
                throw Failure("delete: not confirmed, nothing deleted");
            }
        }
        bool ok = true;
        for (auto& s : selections)
            ok = FDeleter.DeleteItems(*s.Collector) && ok;
        Check(ok, "delete");
        return 0;
    }

    int Verify() {
        const CommandArgs& a = FOptions.Parsed;
        if (!FConnection->CanVerify())
            throw Failure("verify: the server offers none of XSHA1, XMD5 and XCRC");
        const std::string algorithm = FFtp.HasFeature("XSHA1")  ? "XSHA1"
                                      : FFtp.HasFeature("XMD5") ? "XMD5"
                                                                : "XCRC";
        if (!FFtp.VerifyRemoteFile(a.Operands[0], a.Operands[1], 0, 0))
            throw Failure("verify: " + a.Operands[0] + " differs from " + a.Operands[1] + " (" +
                          algorithm + ")");
        std::cout << a.Operands[0] << " matches " << a.Operands[1] << " (" << algorithm << ")"
                  << std::endl;
        return 0;
    }

    int Features() {
        std::string out = "System: " + FFtp.SystemDescription() + "\nFeatures:\n";
        for (const auto& line : FFtp.Features())
            out += "  " + trim(line) + "\n";
        const bool ext = FFtp.ExtDataPortInUse();
        out += "Data connections: " +
               std::string(FFtp.Passive() ? (ext ? "EPSV (passive)" : "PASV (passive)")
                                          : (ext ? "EPRT (active)" : "PORT (active)")) +
               "\n";
        out += "Listings: " + std::string(FFtp.MachineListingAvailable() ? "MLSD" : "LIST") + "\n";
        out +=
            "Transfer type: " + std::string(FFtp.TransferType() == ftASCII ? "ASCII" : "binary") +
            "\n";
        out += "Verification: " +
               std::string(FFtp.HasFeature("XSHA1")  ? "XSHA1"
                           : FFtp.HasFeature("XMD5") ? "XMD5"
                           : FFtp.HasFeature("XCRC") ? "XCRC"
                                                     : "none") +
               "\n";
        std::cout << out << std::flush;
        return 0;
    }

    Options FOptions;
    ProgressBar FBar;
    TIdFTP FFtp;
    int FOwner = 0;
    TLogger FLogger{&FOwner};
    std::string FLastError;
    std::string FHeldError; // an error logged and not yet told
    std::shared_ptr<CliConnection> FConnection;
    std::shared_ptr<TProgressIndicator> FFileProgress = std::make_shared<TProgressIndicator>();
    std::shared_ptr<TProgressIndicator> FFilesProgress = std::make_shared<TProgressIndicator>();
    TFtpFileDownloader FDownloader;
    TFtpFileUploader FUploader;
    TFtpFileDeleter FDeleter;
};

} // namespace

int RunFtp(const std::vector<std::string>& Args) {
    try {
        return FtpRun(parseOptions(Args)).Run();
    } catch (const UsageError& e) {
        std::cerr << "quillon-cli: " << OneLine(e.what()) << "\n" << FtpUsage();
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "quillon-cli: " << OneLine(e.what()) << "\n";
        return 1;
    }
}

} // namespace quillon::cli
