/*
 * Runs FTP operations through the client and turns the exceptions it raises into a false result
 * plus a stored TFtpFailure that tells the caller what kind of failure it was. Plain commands pass
 * through RunCommand, which makes one attempt, while resumable transfers pass through
 * RunResumable, which may open the connection again and repeat the transfer from what has already
 * arrived. Both report errors through LogFailure, so LastFailure and the log are filled in one
 * place; Connect and List catch their own errors because they log them differently. A client must
 * be set, by constructor, SetFtp or AdoptFtp, before an operation can succeed.
 */
#include "session/FtpConnection.h"

#include "ftp/IdFTP.h"
#include "ftp/IdZLibCompressor.h"
#include "platform/Text.h"
#include "session/FtpConnectionInternal.h"
#include "session/FtpLogger.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace quillon {

namespace {

// Line feeds go between the lines only, so the lines "a" and "b" give "a\nb"; a reply without
// lines gives an empty string.
std::string joinedText(const TIdReply& Reply) {
    std::string text;
    for (std::size_t i = 0; i < Reply.Text.size(); ++i) {
        if (i > 0) text += '\n';
        text += Reply.Text[i];
    }
    return Trim(text);
}

// A failure that a new connection may get past: the connection (control or data) broke or
// went silent. A refusal or a local error would only repeat.
bool isDroppedConnection(const std::exception& Error) {
    // This error carries a failure classified earlier, so its recorded kind decides and the type
    // tests below are not reached.
    if (const auto* broken = dynamic_cast<const EDownloadBroken*>(&Error))
        return broken->Failure.Kind == TFtpFailure::fkDropped;
    // In FTP, 421 announces that the control connection is closing and 426 that the data
    // connection was closed. Another code, such as 550, is an answer over a working connection and
    // counts as a refusal.
    if (const auto* reply = dynamic_cast<const EIdReplyRFCError*>(&Error))
        return reply->ReplyCode == 421 || reply->ReplyCode == 426;
    return dynamic_cast<const EIdSocketError*>(&Error) ||
           dynamic_cast<const EIdConnClosedGracefully*>(&Error) ||
           dynamic_cast<const EIdReadTimeout*>(&Error) ||
           dynamic_cast<const EIdNotConnected*>(&Error) ||
           dynamic_cast<const EIdFTPReplyTimeout*>(&Error) ||
           dynamic_cast<const EIdCompressedDataTruncated*>(&Error);
}

} // namespace

TFtpFailure DescribeFailure(const std::exception& Error) {
    // The stored failure is returned whole, keeping the reply code and text from when the download
    // broke.
    if (const auto* broken = dynamic_cast<const EDownloadBroken*>(&Error)) return broken->Failure;
    TFtpFailure failure;
    if (const auto* reply = dynamic_cast<const EIdReplyRFCError*>(&Error)) {
        // The refusal's own lines: the client's last reply may be a later one (QUIT's, after a
        // failed login).
        failure.ReplyCode = reply->ReplyCode;
        // Dropping the carriage returns leaves a multi-line reply separated by line feeds alone,
        // as joinedText does.
        for (const char c : std::string_view(reply->what()))
            if (c != '\r') failure.Text += c;
        failure.Text = Trim(failure.Text);
    }
    if (failure.Text.empty()) failure.Text = Trim(Error.what());
    using F = TFtpFailure;
    // The first match wins, so the order matters: a 426 reply fits both fkDropped and fkReply and
    // must be tested as dropped first, while a 550 falls through to fkReply.
    failure.Kind = dynamic_cast<const EIdOperationCancelled*>(&Error) ? F::fkCancelled
                   : dynamic_cast<const EResumeMismatch*>(&Error)     ? F::fkMismatch
                   : dynamic_cast<const EIdFTPTransferSize*>(&Error)  ? F::fkIncomplete
                   : isDroppedConnection(Error)                       ? F::fkDropped
                   : dynamic_cast<const EIdReplyRFCError*>(&Error)    ? F::fkReply
                   : dynamic_cast<const EOSError*>(&Error)            ? F::fkLocal
                                                                      : F::fkOther;
    return failure;
}

TFtpConnection::TFtpConnection() = default;
// A client passed here stays the caller's: FOwnFtp remains empty, so the client must outlive its
// use by this object.
TFtpConnection::TFtpConnection(TIdFTP* Ftp, TLogger* Logger) : FLogger(Logger), FFtp(Ftp) {}
TFtpConnection::~TFtpConnection() = default;

void TFtpConnection::AdoptFtp(std::unique_ptr<TIdFTP> Ftp) {
    // A client adopted earlier is destroyed by this assignment, so pointers to it taken from
    // GetFtp end here.
    FOwnFtp = std::move(Ftp);
    FFtp = FOwnFtp.get();
}

bool TFtpConnection::NoClient() {
    FLastFailure = {TFtpFailure::fkOther, 0, "No client for the connection"};
    return false;
}

void TFtpConnection::Info(const std::string& Message) {
    if (FLogger) FLogger->Info(Message);
}

bool TFtpConnection::Connect(const std::string& StartDir) {
    FLastFailure = {};
    if (!FFtp) return NoClient();
    FTimesNotKeptTold = false;
    try {
        FFtp->Connect();
        Info(FFtp->GreetingReply().Code() + " " + joinedText(FFtp->GreetingReply()));
        Info(FFtp->LoginReply().Code() + " " + joinedText(FFtp->LoginReply()));
        // The result is not looked at: when the start folder is refused, Connect still returns
        // true, with the refusal left in LastFailure.
        if (!StartDir.empty()) ChangeDirectory(StartDir);
        return true;
    } catch (const EIdConnClosedGracefully& e) {
        // A close by the server is recorded for the caller but, unlike other errors, not logged as
        // one.
        FLastFailure = DescribeFailure(e);
        return false;
    } catch (const std::exception& e) {
        FLastFailure = DescribeFailure(e);
        if (FLogger) FLogger->Error(e.what());
        return false;
    }
}

bool TFtpConnection::Connected() const {
    if (!FFtp) return false;
    try {
        return FFtp->Connected();
    } catch (const std::exception&) {
        return false;
    }
}

void TFtpConnection::Disconnect() {
    if (!Connected()) return;
    try {
        FFtp->Disconnect();
    } catch (const std::exception& e) {
        if (FLogger) FLogger->Warn(e.what());
    }
}

bool TFtpConnection::CanVerify() const {
    return FFtp && FFtp->HasVerifyCommand();
}

// Success leaves FLastFailure as it was, so LastFailure describes this command only after a false
// result.
template <typename Command> bool TFtpConnection::RunCommand(Command&& Run) {
    if (!FFtp) return NoClient();
    try {
        Run(*FFtp);
        return true;
    } catch (const std::exception& e) {
        LogFailure(e);
        return false;
    }
}

bool TFtpConnection::ChangeDirectory(const std::string& Dir) {
    Info(Dir == ".." ? std::string("Returning to parent directory")
                     : "Setting working directory to " + Dir);
    return RunCommand([&](TIdFTP& ftp) { ftp.SendCwd(Dir); });
}

bool TFtpConnection::EnterDirectory(const std::string& Dir) {
    return RunCommand([&](TIdFTP& ftp) {
        // The parent is reached with CDUP here, while ChangeDirectory sends CWD with ".." and also
        // logs the move.
        if (Dir == "..")
            ftp.SendCdup();
        else
            ftp.SendCwd(Dir);
    });
}

std::string TFtpConnection::GetWorkingDirectory() {
    return FFtp ? FFtp->QueryPwd() : std::string();
}

void TFtpConnection::AbortTransfer() {
    if (!Connected()) return;
    Info("Trying to abort current transfer...");
    // The transfer aborts itself at its next wait: the control connection stays its own.
    FFtp->CancelTransfer();
    Info("Ready.");
}

// A mismatch only produces a warning and the upload still counts as done; an error raised while
// verifying reaches RunCommand in Store and fails it.
void TFtpConnection::VerifyTransfer(const std::string& LocalFile, const std::string& RemoteFile) {
    if (!CanVerify()) return;
    Info("Verifying transfer integrity ...");
    if (FFtp->VerifyRemoteFile(LocalFile, RemoteFile, 0, 0))
        Info("Transfer integrity verification successful!");
    else if (FLogger)
        FLogger->Warn("Transfer integrity verification FAILED!");
}

template <typename TRun> bool TFtpConnection::RunResumable(TRun&& Run) {
    if (!FFtp) return NoClient();
    // A transfer asked to resume while Continue is off gets a single attempt, without a reconnect.
    if (!FContinue) return RunCommand(Run);
    std::string dir;
    try {
        // Where to return to on a new connection: uploads name their files relative to it.
        // Asked only when it can serve: a round trip per file tells in a tree of small files.
        if (ReconnectOnDrop && !FReconnectUsed) dir = FFtp->QueryPwd();
        Run(*FFtp);
        return true;
    } catch (const EIdOperationCancelled& e) {
        // Caught apart from other errors so that a cancel can never lead to a reconnect.
        LogFailure(e);
        return false;
    } catch (const std::exception& e) {
        LogFailure(e);
        // An empty dir means there is no known folder to return to, either because it was not
        // asked for or because asking failed.
        if (!ReconnectOnDrop || FReconnectUsed || dir.empty() || !isDroppedConnection(e))
            return false;
    }
    if (!Reconnect(dir)) return false;
    // The second attempt goes through RunCommand, so another drop ends the transfer. For example,
    // a first drop logs the failure, reconnects, returns to dir and runs Run again; a second one
    // returns false.
    return RunCommand(Run);
}

bool TFtpConnection::Reconnect(const std::string& Dir) {
    // Set before trying, so a failed reconnect uses up the one allowed as well; SetContinue grants
    // it again.
    FReconnectUsed = true;
    if (FLogger) FLogger->Warn("Connection lost: connecting again to resume the transfer");
    // A new connection starts in stream mode; the resumed transfer goes on as the first went.
    const bool compressed = FFtp->CompressionActive();
    try {
        FFtp->Disconnect(false);
    } catch (const std::exception&) {
        // Already gone.
    }
    std::this_thread::sleep_for(ReconnectDelay);
    // No start folder is passed, because Connect would ignore its failure; the separate
    // ChangeDirectory below makes a missing folder fail the reconnect, so relative names cannot
    // resolve elsewhere.
    if (!Connect({})) return false;
    if (!ChangeDirectory(Dir)) return false;
    if (compressed) FFtp->SetTransferMode(dmDeflate);
    return true;
}

bool TFtpConnection::Store(const std::string& LocalFile, const std::string& RemoteFile,
                           bool Resume) {
    if (FContinue || Resume)
        return RunResumable([&](TIdFTP&) {
            ResumeUpload(LocalFile, RemoteFile);
            KeepLocalTime(LocalFile, RemoteFile);
        });
    return RunCommand([&](TIdFTP& ftp) {
        ftp.Store(LocalFile, RemoteFile, false);
        VerifyTransfer(LocalFile, RemoteFile);
        KeepLocalTime(LocalFile, RemoteFile);
    });
}

bool TFtpConnection::Fetch(const std::string& RemoteFile, const std::string& LocalFile, bool Resume,
                           std::int64_t Size, const TFileState* Known) {
    if (FContinue || Resume)
        return RunResumable(
            [&](TIdFTP&) { DownloadFile(RemoteFile, LocalFile, true, Size, Known); });
    return RunCommand([&](TIdFTP&) { DownloadFile(RemoteFile, LocalFile, false, Size, Known); });
}

bool TFtpConnection::RemoveFile(const std::string& RemoteFile) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendDele(RemoteFile); });
}

bool TFtpConnection::MakeDirectory(const std::string& Dir) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendMkd(Dir); });
}

bool TFtpConnection::RemoveDirectory(const std::string& Dir) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendRmd(Dir); });
}

bool TFtpConnection::RenameItem(const std::string& OldName, const std::string& NewName) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendRename(OldName, NewName); });
}

bool TFtpConnection::ChangePermissions(const std::string& Path, int Mode) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SiteChmod(Mode, Path); });
}

bool TFtpConnection::List(const std::string& Dir, TFtpListing& Listing) {
    Listing = {};
    if (!FFtp) return NoClient();
    try {
        FFtp->ListFolder(nullptr, Dir, true);
        // This points at the client's own list rather than a copy, so it should be used before the
        // next listing.
        Listing.Entries = &FFtp->ListingItems();
        Listing.Lines = FFtp->RawListing().size();
        Listing.ExactSizes = ListedSizesAreExact(*FFtp);
        Listing.UtcTimes = FFtp->ListingIsMachineFormat();
        Listing.TimeZoneMinutes = FFtp->ListingTimeZoneMinutes();
        return true;
    } catch (const EIdOperationCancelled& e) {
        FLastFailure = DescribeFailure(e);
    } catch (const std::exception& e) {
        FLastFailure = DescribeFailure(e);
        Info(e.what());
    }
    // Cleared again because the error may have come after some fields were set; the caller then
    // never sees half a listing.
    Listing = {};
    return false;
}

void TFtpConnection::LogLastReply() {
    if (!FFtp) return;
    const std::string text = joinedText(FFtp->LastReply());
    if (!text.empty()) Info(text);
}

// A refusal such as 550 is logged once, as the last reply at info level; a socket error adds its
// own text at error level.
void TFtpConnection::LogFailure(const std::exception& Error) {
    FLastFailure = DescribeFailure(Error);
    LogLastReply();
    // A local file error or a dropped connection says nothing through the last reply, which
    // then still holds an earlier success.
    if (!dynamic_cast<const EIdReplyRFCError*>(&Error) && FLogger) FLogger->Error(Error.what());
}

} // namespace quillon
