/*
 * Carries out one FTP command line, from parsed arguments to exit code. RunFtp parses the
 * arguments and hands them to FtpRun, which sets up the client, connects, enters the address's
 * folder, lets DispatchFtpCommand call the matching handler and disconnects. Handlers report
 * trouble by throwing Failure, with a reason mostly taken from the connection's last failure, so
 * it must be read before another operation replaces it. The progress bar, the client and the one
 * held log error are shared by all steps; the bar is cleared before error text or a question goes
 * to the terminal.
 */
#include "cli/FtpCommands.h"

#include "cli/FtpArguments.h"
#include "cli/FtpRun.h"
#include "cli/ParseListing.h"
#include "cli/Progress.h"
#include "cli/Terminal.h"
#include "ftp/IdFTP.h"
#include "ftp/IdSSLOpenSSL.h"
#include "ftp/IdZLibCompressor.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/RegistryIniFile.h"
#include "platform/Text.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpConnection.h"
#include "session/FtpExistingTarget.h"
#include "session/FtpLogger.h"
#include "session/FtpOptions.h"
#include "session/FtpPermissions.h"
#include "session/FtpRemotePath.h"
#include "session/FtpSiteSettings.h"
#include "session/SiteSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace quillon::cli {

namespace {

// The session with a progress bar around each file transfer.
class CliConnection : public TFtpConnection {
  public:
    // Bar is kept by reference and must outlive the connection; FtpRun sees to this by declaring
    // FBar before FConnection.
    CliConnection(TIdFTP* Ftp, TLogger* Logger, ProgressBar& Bar)
        : TFtpConnection(Ftp, Logger), FBar(Bar) {}

    // Uploads go straight through. For a download the bytes still to come are worked out first: a
    // listed size of 1000 with 400 bytes in the part file arms the bar with 600.
    TFileTransferOutcome Transfer(const TFileTransferRequest& Request,
                                  const TFileTransferContext& Context) override {
        if (Request.Direction == TTransferDirection::Upload) {
            // 0 is also what a download of unknown size arms the bar with; a figure can still come
            // from the client through OnWorkBegin.
            FBar.Arm(ExtractFileName(Request.Local), 0);
            const TFileTransferOutcome outcome = TFtpConnection::Transfer(Request, Context);
            FBar.Disarm();
            return outcome;
        }
        // A copy, because Request is const and a size found by SIZE has to travel on to the base
        // class.
        TFileTransferRequest request = Request;
        // The part file counts only while the target itself is absent. With an existing target
        // resumed stays 0 and the bar is armed with the full listed size.
        const bool absent = LocalTargetKind(Request.Local) == TLocalTarget::Absent;
        const std::int64_t resumed = absent ? ResumedSize(Request.Local) : 0;
        // Without a listing SIZE tells what a binary download must come to; a resume asks it
        // on its own.
        const bool binary = GetFtp()->Settings.TransferType == ftBinary;
        // Negative means that no listing gave a size. SIZE is then asked when the bar needs it or
        // when a fresh binary download does; with the bar off, an ASCII download or a resumed one
        // costs no extra command here.
        std::int64_t size = request.Listed.Size;
        if (size < 0 && absent && (FBar.Enabled() || (binary && resumed == 0))) {
            // Told by SIZE, not by a listing: what else the file is like is still to be asked.
            size = RemoteSize(Request.Remote);
            request.Listed.Size = size;
        }
        // Floored at 0: a part file of 1200 bytes against a size of 1000 would otherwise give
        // -200.
        FBar.Arm(ExtractFileName(Request.Remote),
                 size > 0 ? std::max<std::int64_t>(size - resumed, 0) : 0);
        const TFileTransferOutcome outcome = TFtpConnection::Transfer(request, Context);
        FBar.Disarm();
        return outcome;
    }

  private:
    // SIZE where the server offers it; -1 when it tells none.
    std::int64_t RemoteSize(const std::string& RemoteFile) {
        TIdFTP& ftp = *GetFtp();
        if (!ftp.HasFeature("SIZE")) return -1;
        // A refused SIZE must not fail the transfer, which can run without it, so the exception
        // ends here and the caller gets -1.
        try {
            return ftp.Size(RemoteFile);
        } catch (const std::exception&) {}
        return -1;
    }

    // What a resumed download already has: it moves only the rest.
    std::int64_t ResumedSize(const std::string& LocalFile) {
        // Only with --continue does a part file count. The -1 for "not continuing" and an empty
        // part file both end as 0.
        const std::int64_t have = GetContinue() ? PartFileSize(LocalFile) : -1;
        if (have <= 0) return 0;
        try {
            // If the server cannot restart, or asking it fails, nothing counts as already there
            // and the bar is armed for the whole size.
            return GetFtp()->CanRestart() ? have : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }

    ProgressBar& FBar;
};

// One ftp:// session running one command.
class FtpRun : public FtpCommandHandlers {
  public:
    // The bar depends on stderr, not stdout, so redirecting a command's output to a file does not
    // switch it off.
    explicit FtpRun(FtpCommandLine O) : FOptions(std::move(O)), FBar(StderrIsTerminal()) {}

    // Sees to it that a held error is told once: after a success it is printed here, after a
    // failure only when the failure's own text does not already contain it. With nothing held, the
    // empty text counts as contained and nothing is printed.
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
    // The order is fixed: Setup fills settings and callbacks that Connect uses, and the folder is
    // entered before the command, so that relative remote names count from it.
    int Session() {
        Setup();
        if (!FConnection->Connect({})) {
            const std::string target = FFtp.TargetHost();
            // The reason may already carry the phrase that the Failure puts in front; without this
            // it would appear twice. The hint below is chosen by the wording of the reason, so a
            // change to the message containing "SHA-256 fingerprint" must be matched here.
            std::string reason = WithoutPhrase(OneLine(Reason()), "cannot connect to " + target);
            if (reason.find("SHA-256 fingerprint") != std::string::npos)
                reason += CertificateHint();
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
            // The bar goes first, so that the error printed later does not land on its line.
            // Everything is caught, a UsageError from a handler included, so that the session is
            // closed before the exception goes on.
            FBar.Clear();
            FConnection->Disconnect();
            throw;
        }
    }

    // What the user can do about a refused certificate.
    std::string CertificateHint() const {
        // The cast gives null when there is no TLS handler or one of another type; refused is then
        // null too and the general hint at the end is used.
        const auto* tls = dynamic_cast<const TIdSSLIOHandlerOpenSSL*>(FFtp.TLSHandler());
        const TIdCertificateInfo* refused =
            tls && !tls->RejectedCertificate().Empty() ? &tls->RejectedCertificate() : nullptr;
        // Tested before the general out-of-date case: this fingerprint is accepted already, so
        // only --accept-expired is missing and telling the user to accept it again would mislead.
        if (refused && refused->AcceptedButOutsideValidity)
            return " (trust it even so with --accept-expired)";
        if (refused && refused->OutsideValidity())
            return " (check it, then trust it with --accept-fingerprint and --accept-expired)";
        return " (check it, then trust it with --accept-fingerprint)";
    }

    // For comparing only. The cast to unsigned char is needed because tolower is undefined for
    // negative values, which the bytes of non-ASCII UTF-8 text can be where char is signed.
    static std::string Lowered(std::string_view Text) {
        std::string out = OneLine(Text);
        for (auto& c : out)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }
    // Ignores case and line breaks. An empty Part is found in any Text, which Run relies on when
    // no error is held.
    static bool Contains(std::string_view Text, std::string_view Part) {
        return Lowered(Text).find(Lowered(Part)) != std::string::npos;
    }
    // Text without "Phrase: " (in any case), for a caller that puts the phrase in front itself.
    static std::string WithoutPhrase(const std::string& Text, const std::string& Phrase) {
        // The position is found in the lowered copy but used to cut Text, so Text must already
        // have been through OneLine for the two to line up. "Cannot connect to h: timed out" with
        // the phrase "cannot connect to h" finds 21 characters at 0 and leaves "timed out".
        const std::string piece = Lowered(Phrase) + ": ";
        const auto at = Lowered(Text).find(piece);
        if (at == std::string::npos) return Text;
        return Text.substr(0, at) + Text.substr(at + piece.size());
    }

    // Prints the held error and forgets it, so a second call does nothing.
    void TellHeldError() {
        if (FHeldError.empty()) return;
        FBar.Clear();
        std::cerr << "error: " << FHeldError << '\n';
        FHeldError.clear();
    }

    // Later steps override earlier ones: first the stored site or the address, then the options of
    // the command line. The connection is made before all of it, because the site session and the
    // three transporters are given it.
    void Setup() {
        const FtpUrl& url = FOptions.Url;
        FConnection = std::make_shared<CliConnection>(&FFtp, &FLogger, FBar);
        // EPSV and EPRT when the server announces both; PASV and PORT otherwise.
        FFtp.Settings.SetUseExtensionDataPort(true);
        if (FOptions.Site) {
            TSiteOverrides overrides;
            // utNoTLSSupport stands for "no --tls given", so the override is left unset rather
            // than passed on as a wish for no encryption.
            if (FOptions.Tls != utNoTLSSupport) overrides.UseTLS = FOptions.Tls;
            overrides.Port = FOptions.Port;
            overrides.AcceptedFingerprints = FOptions.Fingerprints;
            // The command line's own session, on its client, for the site's protocol.
            const TSiteSession made =
                MakeSiteSession(*FOptions.Site, FOptions.Store.get(), &FOptions.SiteConfig,
                                overrides, {[this] { return FConnection; }});
            if (!made.Session) throw UsageError("stored site: " + made.Applied.Problem);
            // Only --active changes the mode here; without it the site's own setting stays. The
            // branch for an address sets the mode either way.
            if (FOptions.Active) FFtp.Settings.SetPassive(false);
            // The desktop app asks before logging in without the TLS the site hoped for; a
            // command line says so once and goes on, unless the user allowed it for the site.
            if (FFtp.Settings.UseTLS() == utUseExplicitTLS && !FOptions.Site->AllowPlainFtp) {
                // The handler is copied into two events; the shared flag lets both copies know
                // that the warning is out, so it appears once whichever event fires and however
                // often.
                auto told = std::make_shared<bool>(false);
                const auto warn = [this, told](TIdFTP& Ftp, bool& Proceed) {
                    // Set on each call, not just the first: the login goes on without encryption
                    // even when the warning has already been given.
                    Proceed = true;
                    if (!std::exchange(*told, true))
                        FLogger.Warn(Ftp.Settings.Host +
                                     " does not offer encryption; the password and "
                                     "files cross the network in clear");
                };
                FFtp.OnTLSNotAvailable = warn;
                FFtp.OnAuthCommandRejected = warn;
            }
        } else {
            FFtp.Settings.Host = url.Host;
            // A --port wins over the address's port; 0 means that none was given.
            FFtp.Settings.Port = FOptions.Port ? FOptions.Port : url.Port;
            if (FOptions.Tls != utNoTLSSupport) {
                ConfigureTls(FFtp, FOptions.Tls, FOptions.Fingerprints);
                // Implicit TLS moves the default port to 990; a port the user named stays.
                if (FOptions.Port || url.PortGiven)
                    FFtp.Settings.Port = FOptions.Port ? FOptions.Port : url.Port;
            }
            if (url.IPv6) FFtp.Settings.SetIPVersion(Id_IPv6);
            FFtp.Settings.SetPassive(!FOptions.Active);
        }
        // Placed after both branches, because the TLS handler and the host name come from them.
        // Without TLS the cast gives null and the option has no effect.
        if (FOptions.AcceptExpired)
            if (auto* tls = dynamic_cast<TIdSSLIOHandlerOpenSSL*>(FFtp.TLSHandler()))
                for (const auto& fingerprint : FOptions.Fingerprints)
                    tls->AcceptFingerprint(FFtp.Settings.Host, fingerprint, true);
        if (FOptions.Compress) AttachCompressor(FFtp);
        // The rate is in bytes by now: "500K" has become 500 * 1024 = 512000, given to each of the
        // two limiters.
        if (FOptions.LimitRate > 0) {
            // As curl's: each direction at most this, all connections of a batch together.
            FFtp.Settings.DownloadLimiter = std::make_shared<TIdRateLimiter>(FOptions.LimitRate);
            FFtp.Settings.UploadLimiter = std::make_shared<TIdRateLimiter>(FOptions.LimitRate);
        }
        FFtp.Settings.ListHiddenFiles = FOptions.Parsed.Has("--all");
        // Left unset, the charset from the stored site stays in force.
        if (FOptions.Encoding) FFtp.Settings.NameCharset = *FOptions.Encoding;
        FFtp.Settings.UseMLIS = true;
        // Read again later: the size check in Transfer and the hint about resuming both apply to
        // binary transfers only.
        FFtp.SetTransferType(FOptions.Ascii ? ftASCII : ftBinary);
        FFtp.Settings.ClientInfo.SetClientName("quillon-cli");
        FFtp.Settings.ClientInfo.SetClientVersion(QUILLON_VERSION);

        // getenv gives null when the variable is unset. The prompt is passed as a function, so a
        // question is put to the user only if ChooseLogin calls it.
        FtpLogin login = ChooseLogin(FOptions, std::getenv("QUILLON_PASSWORD"), PromptPassword);
        FFtp.Settings.Username = std::move(login.Username);
        FFtp.Settings.Password = std::move(login.Password);

        FLogger.LogLevel = FOptions.Level;
        FLogger.OnLog = [this](const void*, TLogLevel Level, const std::string& Text) {
            // Whatever was held is older than this line and must come out first. When errors A and
            // B are logged in turn, A is printed as B arrives, and B is then held.
            TellHeldError();
            const std::string line = OneLine(Text);
            if (Level >= logError) {
                // Held until the next line: when the command fails for it, the failure tells it.
                FHeldError = line;
                return;
            }
            FBar.Clear();
            std::cerr << (Level == logWarn ? "warning: " : "") << line << '\n';
        };
        // A stored site read from a store with sites missing: the user should know before a
        // save by the desktop app replaces it (a copy is kept then).
        if (FOptions.Store && !FOptions.Store->Incomplete().empty())
            FLogger.Warn(FOptions.Store->Incomplete());
        // The callbacks capture this, so the FtpRun object must stay where it is while the client
        // lives; RunFtp calls Run on the very object it builds.
        FFtp.OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            FLogger.Debug((Direction == ldSent ? "> " : "< ") + Line);
        };
        FFtp.OnWorkBegin = [this](TIdFTP&, TIdWorkMode, std::int64_t Max) { FBar.Begin(Max); };
        FFtp.OnWork = [this](TIdFTP&, TIdWorkMode, std::int64_t Count) { FBar.Update(Count); };
        FFtp.OnWorkEnd = [this](TIdFTP&, TIdWorkMode) { FBar.End(); };
        FConnection->SetContinue(FOptions.Parsed.Has("--continue"));
        // After the stored site's settings: the command line wins.
        if (!FOptions.KeepTimes) FFtp.Settings.KeepModificationTimes = false;
        if (FOptions.Parsed.Has("--exists")) {
            // Dereferenced without a test: this relies on ParseFtpCommandLine having refused
            // unknown values. The one action then applies to both directions.
            const auto action = *ParseExistingAction(FOptions.Parsed.Value("--exists"));
            FConnection->DownloadExists = action;
            FConnection->UploadExists = action;
        }
        FConnection->OnTargetExists = [this](const TExistingTarget& Target) {
            return AskExisting(Target);
        };
        // The casts give the list one element type, which the three different classes would not.
        // All three share the connection and the same two progress indicators.
        for (IFtpFileTransporter* t : {static_cast<IFtpFileTransporter*>(&FDownloader),
                                       static_cast<IFtpFileTransporter*>(&FUploader),
                                       static_cast<IFtpFileTransporter*>(&FDeleter)}) {
            t->SetConnection(FConnection);
            t->SetFileProgress(FFileProgress);
            t->SetFilesProgress(FFilesProgress);
        }
    }

    // Asks on the terminal what to do with an existing target; end of input skips it.
    TExistingAction AskExisting(const TExistingTarget& Target) {
        FBar.Clear();
        const bool down = Target.Direction == TTransferDirection::Download;
        const auto describe = [](const TFileState& State) {
            std::string text =
                State.HasSize() ? std::to_string(State.Size) + " bytes" : "size unknown";
            if (State.HasTime()) {
                // The text has the form YYYY-MM-DDTHH:MM:SS: the first 10 characters are the date,
                // the separator at index 10 is skipped, and 8 characters from index 11 are the
                // time.
                std::string stamp = FormatIsoDateTime(UnixTimeToDateTime(*State.ModifiedUtc));
                text += ", " + stamp.substr(0, 10) + " " + stamp.substr(11, 8) + " UTC";
            } else {
                text += ", time unknown";
            }
            return text;
        };
        // The name can come from the server, and control characters in it would act on the
        // terminal, so they are escaped.
        std::string question = EscapeControls(Target.Name) + " exists " +
                               (down ? "here" : "on the server") +
                               ".\n  source: " + describe(Target.Source) +
                               "\n  target: " + describe(Target.Target) + "\n";
        // Ask is no answer to its own question, and Resume is offered only where it is possible.
        // The test of the answer below must accept the same set.
        for (const TExistingAction action : ExistingActions())
            if (action != TExistingAction::Ask &&
                (action != TExistingAction::Resume || CanResume(Target)))
                question += "  " + std::string(ExistingActionName(action)) + ": " +
                            std::string(ExistingActionCaption(action)) + "\n";
        for (;;) {
            const auto answer = AskLine(question + "What to do? [skip] ");
            if (!answer || Trim(*answer).empty()) return TExistingAction::Skip;
            const auto action = ParseExistingAction(Trim(*answer));
            if (action && *action != TExistingAction::Ask &&
                (*action != TExistingAction::Resume || CanResume(Target)))
                return *action;
            // After an unusable answer only the short prompt is repeated, not the whole
            // description.
            question = "";
        }
    }

    // Why the session's last operation failed: the server's refusal with its code, else the
    // error.
    std::string Reason() {
        const TFtpFailure& failure = FConnection->LastFailure();
        if (failure.Kind == TFtpFailure::fkNone) return "failed";
        // FTP replies from 400 up are refusals, so a 550 is told with its code. Failures with a
        // lower code or none are told by their text.
        if (failure.ReplyCode >= 400) return FailureLine(failure);
        const std::string reason = OneLine(failure.Text);
        // Equality works because the held error went through OneLine as well. Without this the
        // same message could be printed twice.
        if (FHeldError == reason) FHeldError.clear(); // the failure tells it
        return reason;
    }

    // Puts the code in front of a server's reply and keeps it on one line: code 550 with "No
    // such", a line feed and "file" becomes "550 No such file".
    static std::string ErrorText(const std::exception& E) {
        if (const auto* reply = dynamic_cast<const EIdReplyRFCError*>(&E)) {
            std::string text = Trim(reply->what());
            for (auto& c : text)
                if (c == '\r' || c == '\n') c = ' ';
            return std::to_string(reply->ReplyCode) + " " + text;
        }
        return E.what();
    }

    // Call it directly with the result of an operation: Reason reads the connection's last
    // failure, which a later operation may replace.
    void Check(bool Ok, const std::string& What) {
        if (!Ok) throw Failure(What + ": " + Reason());
    }

    // Client and system errors become a Failure that names the command. A Failure thrown by a
    // handler is neither of these types and passes unchanged.
    int Dispatch() {
        try {
            return DispatchFtpCommand(FOptions.Command, *this);
        } catch (const EIdException& e) {
            throw Failure(FOptions.Command + ": " + ErrorText(e));
        } catch (const EOSError& e) {
            throw Failure(FOptions.Command + ": " + ErrorText(e));
        }
    }

    int List() override {
        const ParsedArgs& a = FOptions.Parsed;
        // No list is passed in; the result is read back from the client below. Without an operand
        // the empty name lists the current folder.
        FFtp.ListFolder(nullptr, a.Operands.empty() ? std::string() : a.Operands[0], true);
        if (FFtp.ListAllRefused())
            FLogger.Info("the server refuses LIST -a: hidden files only as it lists them");
        std::string out;
        if (a.Has("--raw")) {
            for (const auto& line : FFtp.RawListing())
                out += line + "\n";
        } else {
            const TIdFTPListItems& items = FFtp.ListingItems();
            const std::string format =
                FFtp.ListingIsMachineFormat() ? "MLST" : FFtp.ListingFormat();
            // The JSON form is given all items; names starting with "." are left out only in the
            // text form below.
            if (a.Has("--json")) {
                out = ListingJson(format, items);
            } else {
                // Written a piece at a time: one buffer for a whole large listing would be as
                // large again as the listing, in fresh memory.
                for (const auto& item : items) {
                    // As ls(1): names starting with "." only when asked for.
                    if (!a.Has("--all") && IsHiddenName(item->EntryName())) continue;
                    AppendListingLine(out, *item, format);
                    out += '\n';
                    // A piece is written once it reaches 65536 bytes; what remains goes out with
                    // the write after the loop.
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

    int Pwd() override {
        std::cout << EscapeControls(FConnection->GetWorkingDirectory()) << std::endl;
        return 0;
    }

    int Get() override {
        const ParsedArgs& a = FOptions.Parsed;
        const std::string& remote = a.Operands[0];
        const std::string local = GetTarget(a.Operands);
        // Looked at before GetFile, because afterwards a file just downloaded would be there as
        // well. Only a warning: GetFile is still called.
        if (FConnection->DownloadExists == TExistingAction::Skip &&
            LocalTargetKind(local) == TLocalTarget::File)
            FLogger.Warn(local + " already exists: kept, not downloaded");
        if (!FConnection->GetFile(remote, local))
            throw Failure("get " + remote + ": " + Reason() + ResumeHint(local, "get"));
        return 0;
    }

    // After a failed download: where what arrived is kept, and how to go on from it.
    std::string ResumeHint(const std::string& Local, const std::string& Command) {
        // With a local name the hint depends on a non-empty part file; a batch has no single name
        // and passes an empty one, so there the kind of failure decides. The result is empty or
        // starts with "; ", ready to be appended to a message.
        const TFtpFailure::TKind kind = FConnection->LastFailure().Kind;
        if (kind == TFtpFailure::fkCancelled || kind == TFtpFailure::fkMismatch) return {};
        // ASCII transfers may change line ends, so the length of a part file need not be the
        // matching offset in the remote file.
        if (FFtp.Settings.TransferType != ftBinary) return {};
        if (!Local.empty()) {
            if (PartFileSize(Local) <= 0) return {};
            return "; " + PartFileName(Local) + " keeps what arrived: " + Command +
                   " --continue resumes it";
        }
        if (kind != TFtpFailure::fkIncomplete && kind != TFtpFailure::fkDropped &&
            kind != TFtpFailure::fkLocal)
            return {};
        return "; " + Command + " --continue resumes what arrived";
    }

    int Put() override {
        const ParsedArgs& a = FOptions.Parsed;
        const std::string& local = a.Operands[0];
        // Without a second operand "out/a.txt" is stored as "a.txt" in the current remote folder.
        const std::string remote = a.Operands.size() > 1 ? a.Operands[1] : NameOf(local);
        std::error_code ignored;
        // The error_code form answers false for a missing or unreachable path instead of throwing,
        // so these and folders all end in the same Failure.
        if (!fs::is_regular_file(local, ignored))
            throw Failure("put: " + local + " is not a readable file");
        Check(FConnection->PutFile(local, remote), "put " + local);
        return 0;
    }

    // Shared by commands that are one call on the connection. Run may index only operands that the
    // parser has made sure of; a failure names the first one.
    int Single(const char* Name, const std::function<bool(const std::vector<std::string>&)>& Run) {
        const ParsedArgs& a = FOptions.Parsed;
        Check(Run(a.Operands), std::string(Name) + " " + a.Operands[0]);
        return 0;
    }
    int MakeDir() override {
        return Single("mkdir", [&](const auto& o) { return FConnection->MakeDirectory(o[0]); });
    }
    int RemoveDir() override {
        return Single("rmdir", [&](const auto& o) { return FConnection->RemoveDirectory(o[0]); });
    }
    int Remove() override {
        return Single("rm", [&](const auto& o) { return FConnection->RemoveFile(o[0]); });
    }
    int Rename() override {
        return Single("mv", [&](const auto& o) { return FConnection->RenameItem(o[0], o[1]); });
    }

    // One transfer at a time without the option, and also when its value is not a number.
    int Parallel() const {
        return FOptions.Parsed.Has("--parallel")
                   ? StrToIntDef(FOptions.Parsed.Value("--parallel"), 1)
                   : 1;
    }

    int Download() override {
        const ParsedArgs& a = FOptions.Parsed;
        const std::string target = a.Value("--to");
        std::error_code error;
        // The error is not looked at, because the test that follows decides: what matters is that
        // the folder is there, whether new or old.
        fs::create_directories(target, error);
        if (!fs::is_directory(target, error)) throw Failure("download: cannot create " + target);
        // Remembered because each selection may change the remote folder.
        const std::string start = FFtp.QueryPwd();
        // A file that failed on its own leaves the others going; all of them are named at the end.
        std::vector<std::string> failed;
        // The selections are all made once, before the first change of folder, so every operand is
        // resolved from the starting folder.
        for (auto& s : SelectRemotePaths(*FConnection, &FLogger, a.Operands, true)) {
            if (!s.Path.Folder.empty()) FFtp.SendCwd(s.Path.Folder);
            FDownloader.SetLocalDirectory(target);
            FDownloader.SetParallelTransfers(Parallel());
            const bool ok = FDownloader.Download(*s.Collector);
            // Logged before the result is tested, so that a batch that breaks off still tells how
            // far it came.
            FLogger.Info(DescribeDownload(FDownloader.GetTally()));
            if (!ok) throw Failure("download: " + Reason() + ResumeHint({}, "download"));
            for (auto& name : FDownloader.GetFailedItems())
                failed.push_back(std::move(name));
            // Back to the start, or a relative folder of the next selection would be looked for
            // inside this one.
            if (!s.Path.Folder.empty()) FFtp.SendCwd(start);
        }
        if (!failed.empty())
            throw Failure("download: " + std::to_string(failed.size()) +
                          (failed.size() == 1 ? " file" : " files") +
                          " failed: " + JoinNames(failed));
        return 0;
    }

    int Upload() override {
        const ParsedArgs& a = FOptions.Parsed;
        // All operands are checked before anything is sent, so a mistyped third name does not
        // leave the first two uploaded.
        for (const auto& local : a.Operands) {
            std::error_code error;
            if (!fs::exists(local, error)) throw Failure("upload: " + local + " does not exist");
        }
        FUploader.SetParallelTransfers(Parallel());
        const bool ok = FUploader.Upload(a.Operands);
        FLogger.Info(DescribeUpload(FUploader.GetTally()));
        Check(ok, "upload");
        return 0;
    }

    int Delete() override {
        const ParsedArgs& a = FOptions.Parsed;
        // Links are removed, never walked: the folders they point to are not part of the
        // selection.
        auto selections = SelectRemotePaths(*FConnection, &FLogger, a.Operands, false);
        // Counted from the finished selections, so the question gives the real numbers before
        // anything is removed.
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
                // Tells a "no" from no answer at all: without an answer the user is pointed to
                // --yes, while a "no" ends in a plain Failure.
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
        // DeleteItems stands left of &&, so it runs for each selection even after one has failed;
        // the other way round the rest would be skipped.
        for (auto& s : selections)
            ok = FDeleter.DeleteItems(*s.Collector) && ok;
        Check(ok, "delete");
        return 0;
    }

    int Verify() override {
        const ParsedArgs& a = FOptions.Parsed;
        // Asked first, so that a server without any of the hash commands is not reported as a file
        // that differs.
        if (!FConnection->CanVerify())
            throw Failure("verify: the server offers none of XSHA1, XMD5 and XCRC");
        const std::string algorithm(VerifyHashName(FFtp.FeatureSet().VerifyHash()));
        if (!FFtp.VerifyRemoteFile(a.Operands[0], a.Operands[1], 0, 0))
            throw Failure("verify: " + a.Operands[0] + " differs from " + a.Operands[1] + " (" +
                          algorithm + ")");
        std::cout << EscapeControls(a.Operands[0]) << " matches " << EscapeControls(a.Operands[1])
                  << " (" << algorithm << ")" << std::endl;
        return 0;
    }

    int Chmod() override {
        const ParsedArgs& a = FOptions.Parsed;
        // Dereferenced without a test: the mode must have been checked when the command line was
        // parsed.
        const int mode = *ParsePermissionMode(a.Operands[0]);
        // The first operand is the mode and the rest are paths: "644 a b" gives a and b.
        const TStrings paths(a.Operands.begin() + 1, a.Operands.end());
        // Without --recursive the first refusal ends the command and later paths stay untouched;
        // with it every selection is tried and the failure is told at the end.
        if (!a.Has("--recursive")) {
            for (const auto& path : paths)
                Check(FConnection->ChangePermissions(path, mode), "chmod " + path);
            return 0;
        }
        TFtpPermissionChanger changer;
        changer.SetConnection(FConnection);
        bool ok = true;
        for (auto& s : SelectRemotePaths(*FConnection, &FLogger, paths, false))
            ok = changer.ChangePermissions(*s.Collector, mode) && ok;
        if (!ok)
            throw Failure("chmod: permissions of " + changer.Refused().front() +
                          " not changed: " + Reason());
        return 0;
    }

    int Features() override {
        // The server's own words go to the terminal here, so they are escaped.
        std::string out = "System: " + EscapeControls(FFtp.SystemDescription()) + "\nFeatures:\n";
        for (const auto& line : FFtp.Features())
            out += "  " + EscapeControls(Trim(line)) + "\n";
        const bool ext = FFtp.ExtDataPortInUse();
        out += "Data connections: " +
               std::string(FFtp.Settings.Passive() ? (ext ? "EPSV (passive)" : "PASV (passive)")
                                                   : (ext ? "EPRT (active)" : "PORT (active)")) +
               "\n";
        out += "Listings: " + std::string(FFtp.MachineListingAvailable() ? "MLSD" : "LIST") + "\n";
        out += "Transfer type: " +
               std::string(FFtp.Settings.TransferType == ftASCII ? "ASCII" : "binary") + "\n";
        out +=
            "Verification: " + std::string(VerifyHashName(FFtp.FeatureSet().VerifyHash())) + "\n";
        std::cout << out << std::flush;
        return 0;
    }

    FtpCommandLine FOptions;
    ProgressBar FBar;
    TIdFTP FFtp;
    // Only its address is used, as the owner that FLogger is given.
    int FOwner = 0;
    TLogger FLogger{&FOwner};
    std::string FHeldError; // an error logged and not yet told
    // Declared after FBar, FFtp and FLogger, which the connection refers to, and members are
    // destroyed in reverse order. Keep it below them.
    std::shared_ptr<CliConnection> FConnection;
    std::shared_ptr<TProgressIndicator> FFileProgress = std::make_shared<TProgressIndicator>();
    std::shared_ptr<TProgressIndicator> FFilesProgress = std::make_shared<TProgressIndicator>();
    TFtpFileDownloader FDownloader;
    TFtpFileUploader FUploader;
    TFtpFileDeleter FDeleter;
};

} // namespace

// Parsing happens inside the callback, so a mistyped command line is reported by the same path as
// a failed session.
int RunFtp(const std::vector<std::string>& Args) {
    return RunReportingFailure(std::cerr, [&] { return FtpRun(ParseFtpCommandLine(Args)).Run(); });
}

} // namespace quillon::cli
