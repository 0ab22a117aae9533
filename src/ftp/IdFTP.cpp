/*
 * Runs the control connection of an FTP client: opening and closing it, exchanging commands and
 * replies, and the short remote commands built on that. SendCommand checks the text, lets
 * WriteLine encode, log and write it, has ReadReplyInto fill FLastReply, and leaves the verdict on
 * the code to CheckReply. Connect resets the session's state before it opens anything, and
 * CloseControl drops the data channel and the connection flags with the connection. FLastReply is
 * shared by these calls, so a reply that is needed later must be copied before the next one is
 * read.
 */
#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"

#include <cstdio>

namespace quillon {

using namespace ftp_detail;

namespace {

// The five characters compared include the blank, and case is ignored only for the comparison:
// "pass abc" is logged as "pass ****".
std::string maskedCommand(std::string_view line) {
    const std::string word = UpperCase(std::string(line.substr(0, 5)));
    if (word == "PASS " || word == "ACCT ") return std::string(line.substr(0, 5)) + "****";
    return std::string(line);
}

} // namespace

// ---- TIdFTPClientIdentifier ----

namespace {
// Blanks separate the parts of the identifier, so a value ends at its first inner blank: " My
// Client" becomes "My". Without a blank, find gives npos and the whole trimmed text is kept.
std::string cutAtBlank(const std::string& value) {
    const std::string t = Trim(value);
    return t.substr(0, t.find(' '));
}
} // namespace

void TIdFTPClientIdentifier::SetClientName(const std::string& Value) {
    FClientName = cutAtBlank(Value);
}

void TIdFTPClientIdentifier::SetClientVersion(const std::string& Value) {
    FClientVersion = cutAtBlank(Value);
}

// Each part needs the one before it: a platform without a version is left out, and without a name
// the result is empty.
std::string TIdFTPClientIdentifier::ClientIdentifier() const {
    if (FClientName.empty()) return {};
    std::string id = FClientName;
    if (!FClientVersion.empty()) {
        id += " " + FClientVersion;
        if (!FPlatformDescription.empty()) id += " " + FPlatformDescription;
    }
    return id;
}

// ---- Construction ----

TIdFTP::TIdFTP() : FControl(std::make_unique<TIdTCPConnection>()) {}

// An exception leaving a destructor would end the program, so a failed goodbye is swallowed.
TIdFTP::~TIdFTP() {
    try {
        Disconnect(true);
    } catch (...) {}
}

void TIdFTP::Status(TIdStatus StatusValue, const std::string& Text) {
    if (OnStatus) OnStatus(*this, StatusValue, Text);
}

bool TIdFTP::Connected() const {
    return FControl->Connected();
}

// Reads at most one waiting reply per call, which replaces FLastReply. A reply other than 421 does
// not count as a loss by itself; the final Connected check then decides.
bool TIdFTP::IdleConnectionLost() {
    if (!FControl->Opened()) return true;
    try {
        // Nothing is due: whatever is there is the server's parting reply or its close.
        if (FControl->Connected() && FControl->Readable(0)) {
            ReadReplyInto();
            if (FLastReply.CodeNumber() == 421) {
                CloseControl();
                return true;
            }
        }
    } catch (const EIdException&) {
        CloseControl();
        return true;
    }
    return !FControl->Connected();
}

void TIdFTP::RequireConnected() const {
    if (!FControl->Opened()) throw EIdNotConnected();
}

// ---- Settings ----

void TIdFTP::SetTransferType(TIdFTPTransferType Value) {
    if (Value == Settings.TransferType) return;
    {
        // CancelTransfer may come from another thread, hence the lock. Its scope ends before
        // SendCommand, so the mutex is not held while waiting for the server.
        std::lock_guard lock(FDataMutex);
        if (FDataChannel || FListener) return;
    }
    Settings.TransferType = Value;
    if (Connected()) SendCommand(Value == ftASCII ? "TYPE A" : "TYPE I", 200);
}

void TIdFTP::SetTLSHandler(std::unique_ptr<TIdFTPTLSHandler> Handler) {
    if (!Handler && Connected() && FControlTlsActive) throw EIdTLSClientCanNotSetWhileConnected();
    FTLSHandler = std::move(Handler);
    if (!FTLSHandler) {
        // The port stays the caller's.
        const int port = Settings.Port;
        Settings.SetUseTLS(utNoTLSSupport);
        Settings.Port = port;
    }
}

void TIdFTP::SetCompressor(std::unique_ptr<TIdZLibCompressorBase> Value) {
    // Worked out before the move, which overwrites the old pointer.
    const bool removed = FCompressor && !Value;
    FCompressor = std::move(Value);
    if (removed && Connected() && FCompressionActive) SetTransferMode(dmStream);
}

// ---- Commands and replies ----

void TIdFTP::CheckCommandText(std::string_view Line) const {
    checkArgument(Line);
}

void TIdFTP::LogSent(std::string_view Line) {
    if (OnLogLine) OnLogLine(*this, ldSent, maskedCommand(Line));
}

// Encoding comes before logging and writing, so a name the character set cannot express raises an
// error with nothing sent, and the session stays in step.
void TIdFTP::WriteLine(std::string_view Line) {
    CheckCommandText(Line);
    RequireConnected();
    if (FNameCodec) {
        std::string bad;
        const auto bytes = FNameCodec->Encode(Line, &bad);
        if (!bytes) {
            const std::string word = UpperCase(std::string(Line.substr(0, 5)));
            // The error text must not reveal a password, so neither it nor the character at fault
            // is quoted. For other commands the part after the first blank is shown: "DELE a b"
            // quotes "a b".
            const bool secret = word == "PASS " || word == "ACCT ";
            throw EIdFTPNameNotEncodable(
                std::string(secret ? "The password"
                                   : "\"" + std::string(Line.substr(Line.find(' ') + 1)) + "\"") +
                " cannot be written in " + FNameCodec->Name() +
                " (the server's character set of names): \"" + (secret ? std::string("?") : bad) +
                "\" has no form there.");
        }
        // The log gets the line as it was before encoding, while the server gets the encoded
        // bytes.
        LogSent(Line);
        FControl->WriteLn(*bytes);
        return;
    }
    LogSent(Line);
    FControl->WriteLn(Line);
}

void TIdFTP::ReadReplyInto() {
    RequireConnected();
    const int timeout = Settings.ReadTimeout > 0 ? Settings.ReadTimeout : -1;
    TStrings lines;
    try {
        lines = ReadReplyLines(FControl->Reader(), FLastReply, timeout);
    } catch (const EIdFTPReplyTooLarge& e) {
        // The rest of the reply is still on its way: nothing after it could be told apart.
        CloseControl();
        throw EIdFTPReplyTooLarge(std::string(e.what()) + "; the connection was closed.");
    }
    // Decoding comes before logging and parsing, so both work on the converted text.
    if (FNameCodec) {
        for (auto& line : lines)
            line = FNameCodec->Decode(line);
    }
    if (OnLogLine) {
        for (const auto& line : lines)
            OnLogLine(*this, ldReceived, line);
    }
    FLastReply.ParseLines(lines);
}

// An empty list accepts any code. RaiseAsError throws, which is why no return follows it.
int TIdFTP::CheckReply(const std::vector<int>& Accepted) {
    const int code = FLastReply.CodeNumber();
    if (Accepted.empty() || contains(Accepted, code)) return code;
    FLastReply.RaiseAsError();
}

int TIdFTP::SendCommand(std::string_view Line, const std::vector<int>& Accepted) {
    CheckCommandText(Line);
    RequireConnected();
    WriteLine(Line);
    ReadReplyInto();
    return CheckReply(Accepted);
}

int TIdFTP::SendCommand(std::string_view Line, std::initializer_list<int> Accepted) {
    return SendCommand(Line, std::vector<int>(Accepted));
}

int TIdFTP::SendCommand(std::string_view Line, int Accepted) {
    return SendCommand(Line, Accepted == -1 ? std::vector<int>{} : std::vector<int>{Accepted});
}

int TIdFTP::ReadReply(const std::vector<int>& Accepted) {
    ReadReplyInto();
    return CheckReply(Accepted);
}

int TIdFTP::ReadReply(std::initializer_list<int> Accepted) {
    return ReadReply(std::vector<int>(Accepted));
}

int TIdFTP::ReadReply(int Accepted) {
    return ReadReply(Accepted == -1 ? std::vector<int>{} : std::vector<int>{Accepted});
}

// ---- Connect and disconnect ----

std::string TIdFTP::TargetHost() const {
    return Settings.Port == 21 ? Settings.Host
                               : Settings.Host + ":" + std::to_string(Settings.Port);
}

void TIdFTP::ConnectControl() {
    // A transparent proxy, or one without a host name, counts as no proxy here: the connection
    // goes straight to the server.
    const bool viaProxy = Settings.ProxySettings.ProxyType != fpcmNone &&
                          Settings.ProxySettings.ProxyType != fpcmTransparent &&
                          !Settings.ProxySettings.Host.empty();
    FControl->Host = viaProxy ? Settings.ProxySettings.Host : Settings.Host;
    FControl->Port = viaProxy ? Settings.ProxySettings.Port : Settings.Port;
    FControl->IPVersion = Settings.IPVersion();
    FControl->ConnectTimeout = Settings.ConnectTimeout;
    FControl->ReadTimeout = Settings.ReadTimeout;
    FControl->OnStatus = [this](TIdStatus s, const std::string& text) { Status(s, text); };
    FControl->Connect();
}

void TIdFTP::CloseControl() {
    {
        // The lock keeps CancelTransfer from using a channel or listener while it is being freed.
        // It is released before the control connection is closed.
        std::lock_guard lock(FDataMutex);
        FDataChannel.reset();
        FListener.reset();
    }
    FControl->Disconnect();
    // The state describes the connection, and there is none.
    FControlTlsActive = false;
    FClearControlIssued = false;
    FDataProtected = false;
    FCompressionActive = false;
}

void TIdFTP::Connect() {
    // Checked before any state changes, because both TLS steps need the handler.
    if (Settings.UseTLS() != utNoTLSSupport && !FTLSHandler)
        throw EIdTLSClientSSLIOHandlerRequred();
    // One client object can connect repeatedly, so what was learned or refused in the last session
    // must not carry over to the next server.
    FServerTimeZone.GMTOffsetAvailable = false;
    FMdtmRefused = false;
    FSetTimeMethod = stmUntried;
    FLearnedZoneMinutes.reset();
    FZoneLearningTried = false;
    FControlTlsActive = false;
    FClearControlIssued = false;
    FDataProtected = false;
    FCompressionActive = false;
    FExtDataPortInUse = Settings.UseExtensionDataPort();
    FListAllRefused = false;
    FNameCodec.reset();
    // UTF-8 names need no converter, and a null FNameCodec makes WriteLine and ReadReplyInto pass
    // text through unchanged. An unknown name throws here, before a connection is opened.
    if (!Settings.NameCharset.empty() && !SameText(Settings.NameCharset, "UTF-8") &&
        !SameText(Settings.NameCharset, "UTF8")) {
        const TIdCharsetName* charset = FindCharset(Settings.NameCharset);
        if (!charset) throw EIdException("Unknown character set of names: " + Settings.NameCharset);
        FNameCodec = std::make_unique<TIdNameCodec>(*charset);
    }
    try {
        ConnectControl();
        // With implicit TLS the server speaks TLS from its first byte, so the handshake has to
        // come before the greeting is read.
        if (Settings.UseTLS() == utUseImplicitTLS) {
            FTLSHandler->StartTLS(*FControl);
            FControlTlsActive = true;
        }
        ReadReply(220);
        // Kept as a copy, because the next reply overwrites FLastReply.
        FGreetingReply.Assign(FLastReply);
        if (OnBannerBeforeLogin)
            OnBannerBeforeLogin(*this, joinLines(FGreetingReply.FormatLines()));
        // Without AutoLogin the connection stops after the greeting: login, the steps after it and
        // the ftpReady status are all left out.
        if (Settings.AutoLogin) {
            Authenticate();
            if (OnAfterClientLogin) OnAfterClientLogin(*this);
            NATFastTrackStep();
            if (Settings.UseTLS() == utUseImplicitTLS) FControlTlsActive = true;
            SystStep();
            SiteZoneStep();
            Status(ftpReady, "Connection established");
        }
    } catch (...) {
        // A failure at any step closes the connection. The inner catch keeps an error in closing
        // from replacing the one that is rethrown.
        try {
            Disconnect(true);
        } catch (...) {}
        throw;
    }
}

void TIdFTP::Disconnect(bool NotifyPeer) {
    if (!FControl->Opened()) return;
    // Closing must finish even when a wait hook would abandon waits (a cancel in progress).
    const TIdWaitHookSuppressor noHook;
    if (NotifyPeer && FControl->Connected()) {
        try {
            WriteLine("QUIT");
            // The reply to QUIT is a courtesy: a server that stays silent must not hold up the
            // closing.
            if (FControl->Connected() && FControl->Readable(10)) ReadReplyInto();
        } catch (const EIdException&) {
            // The peer may already be gone; closing is all that is left.
        }
    }
    CloseControl();
}

// ---- Remote commands ----

void TIdFTP::SendCwd(const std::string& APath) {
    checkArgument(APath);
    SendCommand("CWD " + APath, {200, 250});
}

void TIdFTP::SendCdup() {
    SendCommand("CDUP", {200, 250});
}

// Takes the text between the first two quotes of the reply's first line: from "/pub" in quotes,
// with the quotes at 0 and 5, it takes 4 characters from position 1. No quote gives an empty
// string, and a missing closing quote gives the rest of the line.
std::string TIdFTP::QueryPwd() {
    SendCommand("PWD", 257);
    const std::string line = FLastReply.Text.empty() ? std::string() : FLastReply.Text.front();
    const std::size_t first = line.find('"');
    if (first == std::string::npos) return {};
    const std::size_t second = line.find('"', first + 1);
    return line.substr(first + 1,
                       second == std::string::npos ? std::string::npos : second - first - 1);
}

void TIdFTP::SendMkd(const std::string& APath) {
    checkArgument(APath);
    SendCommand("MKD " + APath, 257);
}

void TIdFTP::SendRmd(const std::string& APath) {
    checkArgument(APath);
    SendCommand("RMD " + APath, 250);
}

void TIdFTP::SendDele(const std::string& APath) {
    checkArgument(APath);
    SendCommand("DELE " + APath, 250);
}

void TIdFTP::SiteChmod(int Mode, const std::string& APath) {
    checkArgument(APath);
    // The limit is twelve bits, four octal digits, which fit the buffer with their terminating
    // zero.
    if (Mode < 0 || Mode > 07777)
        throw EIdException("Not a permission mode: " + std::to_string(Mode));
    char mode[8];
    // Pads to three octal digits: 5 gives "005", 0755 gives "755" and 04755 gives "4755".
    std::snprintf(mode, sizeof mode, "%03o", unsigned(Mode));
    SendCommand("SITE CHMOD " + std::string(mode) + " " + APath, {200, 250});
}

void TIdFTP::SendRename(const std::string& AOldName, const std::string& ANewName) {
    // Both names are checked before anything is sent, so a bad new name cannot leave the server
    // waiting for RNTO.
    checkArgument(AOldName);
    checkArgument(ANewName);
    // 350 means the server waits for the second half. Any other code throws, and RNTO is not sent.
    SendCommand("RNFR " + AOldName, 350);
    SendCommand("RNTO " + ANewName, 250);
}

} // namespace quillon
