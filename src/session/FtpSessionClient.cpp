// The FTP session's description of its client (ISessionClient).

#include "session/FtpConnection.h"

#include "ftp/IdFTP.h"
#include "ftplist/IdFTPListText.h"
#include "platform/Convert.h"

#include <string_view>

namespace quillon {

// Gives the session's callers access to the settings, events and transfer state of the client in
// FFtp. Each method tolerates a null FFtp: getters then return empty text, binary mode or no
// transfer, and setters do nothing, so a value set before there is a client is lost, not kept for
// later. SetEvents adapts the client's callbacks to the session's simpler ones and, when a
// download begins, takes its total from the server's reply through AnnouncedSize.
std::int64_t AnnouncedSize(const TIdReply& Reply) {
    if (Reply.CodeNumber() != 150 && Reply.CodeNumber() != 125) return -1;
    for (const std::string& line : Reply.Text) {
        const auto bytes = line.rfind(" bytes)");
        if (bytes == std::string::npos) continue;
        // Searching backwards from the suffix skips earlier parentheses: "a(1).zip (2048 bytes)"
        // gives 2048.
        const auto open = line.rfind('(', bytes);
        if (open == std::string::npos) continue;
        const std::string_view digits = std::string_view(line).substr(open + 1, bytes - open - 1);
        // Rejects a sign or a space before the number, so a negative size is not returned.
        if (digits.empty() || !IsDigitChar(digits[0])) continue;
        // A number that does not parse leaves the search to the next reply line.
        if (const auto value = TryStrToInt64(digits)) return *value;
    }
    return -1;
}

std::string TFtpConnection::Host() const {
    return FFtp ? FFtp->Settings.Host : std::string();
}

std::string TFtpConnection::UserName() const {
    return FFtp ? FFtp->Settings.Username : std::string();
}

std::string TFtpConnection::Password() const {
    return FFtp ? FFtp->Settings.Password : std::string();
}

void TFtpConnection::SetPassword(const std::string& Password) {
    if (FFtp) FFtp->Settings.Password = Password;
}

void TFtpConnection::NameClientIfUnnamed(const std::string& Name, const std::string& Version,
                                         const std::string& Platform) {
    // A client name already set keeps its version and platform too, so the three are not mixed
    // from two sources.
    if (!FFtp || !FFtp->Settings.ClientInfo.ClientName().empty()) return;
    FFtp->Settings.ClientInfo.SetClientName(Name);
    FFtp->Settings.ClientInfo.SetClientVersion(Version);
    FFtp->Settings.ClientInfo.SetPlatformDescription(Platform);
}

bool TFtpConnection::Binary() const {
    return !FFtp || FFtp->Settings.TransferType == ftBinary;
}

void TFtpConnection::SetBinary(bool Binary) {
    if (FFtp) FFtp->SetTransferType(Binary ? ftBinary : ftASCII);
}

void TFtpConnection::SetListHiddenFiles(bool Value) {
    if (FFtp) FFtp->Settings.ListHiddenFiles = Value;
}

// Replaces all four handlers at once: an event left empty in Events clears the client's handler
// instead of keeping the previous one.
void TFtpConnection::SetEvents(TSessionEvents Events) {
    if (!FFtp) return;
    if (Events.ProtocolLine)
        FFtp->OnLogLine = [line = std::move(Events.ProtocolLine)](
                              TIdFTP&, TIdFTPLogDirection Direction, const std::string& Text) {
            line(Direction == ldSent, Text);
        };
    else
        FFtp->OnLogLine = nullptr;
    if (Events.TransferBegin)
        FFtp->OnWorkBegin = [begin = std::move(Events.TransferBegin)](TIdFTP& Ftp, TIdWorkMode Mode,
                                                                      std::int64_t CountMax) {
            // A download counts to no maximum of its own; most servers name the size in their
            // reply to RETR ("150 ... (1234 bytes)").
            const bool upload = Mode == wmWrite;
            // The total is -1 for a download whose reply names no size, so the handler must accept
            // an unknown maximum.
            begin(upload, upload ? CountMax : AnnouncedSize(Ftp.LastReply()));
        };
    else
        FFtp->OnWorkBegin = nullptr;
    if (Events.TransferProgress)
        FFtp->OnWork = [work = std::move(Events.TransferProgress)](
                           TIdFTP&, TIdWorkMode, std::int64_t Count) { work(Count); };
    else
        FFtp->OnWork = nullptr;
    if (Events.TransferEnd)
        FFtp->OnWorkEnd = [end = std::move(Events.TransferEnd)](TIdFTP&, TIdWorkMode) { end(); };
    else
        FFtp->OnWorkEnd = nullptr;
}

bool TFtpConnection::TransferInProgress() const {
    return FFtp && FFtp->TransferInProgress();
}

void TFtpConnection::CancelTransfer() {
    if (FFtp) FFtp->CancelTransfer();
}

} // namespace quillon
