#include "ftp/IdFTP.h"

#include "ftp/IdHashes.h"
#include "ftp/IdOTPCalculator.h"
#include "ftplist/IdFTPList.h"
#include "platform/Convert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace quillon {

namespace {

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string trimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    return std::string(s.substr(b));
}

std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string firstWord(std::string_view line) {
    const std::string s = trimLeft(line);
    return s.substr(0, s.find(' '));
}

std::vector<std::string> splitWords(std::string_view s) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
            ++i;
        const std::size_t start = i;
        while (i < s.size() && static_cast<unsigned char>(s[i]) > ' ')
            ++i;
        if (i > start) words.emplace_back(s.substr(start, i - start));
    }
    return words;
}

std::vector<std::string> split(std::string_view s, char delimiter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = s.find(delimiter, start);
        parts.emplace_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

std::string joinLines(const TStrings& lines, std::string_view separator = "\r\n") {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += separator;
        out += lines[i];
    }
    return out;
}

bool contains(const std::vector<int>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Arguments travel inside one command line; CR or LF would start another command.
void checkArgument(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        throw EIdFTPIllegalCommandCharacter();
    }
}

std::string maskedCommand(std::string_view line) {
    const std::string word = upper(std::string(line.substr(0, 5)));
    if (word == "PASS " || word == "ACCT ") return std::string(line.substr(0, 5)) + "****";
    return std::string(line);
}

} // namespace

// ---- TIdFTPClientIdentifier ----

namespace {
std::string cutAtBlank(const std::string& value) {
    const std::string t = trim(value);
    return t.substr(0, t.find(' '));
}
} // namespace

void TIdFTPClientIdentifier::SetClientName(const std::string& Value) {
    FClientName = cutAtBlank(Value);
}

void TIdFTPClientIdentifier::SetClientVersion(const std::string& Value) {
    FClientVersion = cutAtBlank(Value);
}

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

void TIdFTP::RequireConnected() const {
    if (!FControl->Opened()) throw EIdNotConnected();
}

// ---- Setter rules ----

void TIdFTP::SetUseTLS(TIdUseTLS Value) {
    if (Value == FUseTLS) return;
    if (Connected()) throw EIdTLSClientCanNotSetWhileConnected();
    if (Value != utNoTLSSupport && !FTLSHandler) throw EIdTLSClientSSLIOHandlerRequred();
    if (Value == utUseImplicitTLS && Port == 21) Port = 990;
    if (FUseTLS == utUseImplicitTLS && Port == 990) Port = 21;
    FUseTLS = Value;
    if (Value == utNoTLSSupport) {
        FDataPortProtection = ftpdpsClear;
        FUseCCC = false;
        FAUTHCmd = tAuto;
    }
}

void TIdFTP::SetAUTHCmd(TAuthCmd Value) {
    if (FUseTLS == utNoTLSSupport) throw EIdFTPNoAUTHWOSSL();
    if (FControlTlsActive) throw EIdFTPCanNotSetAUTHCon();
    FAUTHCmd = Value;
}

void TIdFTP::SetUseCCC(bool Value) {
    if (Value && FUseTLS == utNoTLSSupport) throw EIdFTPNoCCCWOEncryption();
    FUseCCC = Value;
}

void TIdFTP::SetDataPortProtection(TIdFTPDataPortSecurity Value) {
    if (Value == FDataPortProtection) return;
    if (FUseTLS == utNoTLSSupport) throw EIdFTPNoDataPortProtectionWOEncryption();
    if (FClearControlIssued) throw EIdFTPNoDataPortProtectionAfterCCC();
    FDataPortProtection = Value;
}

void TIdFTP::SetUseExtensionDataPort(bool Value) {
    if (!Value && FIPVersion == Id_IPv6) throw EIdFTPMustUseExtWithIPv6();
    if (!Value && FTryNATFastTrack) throw EIdFTPMustUseExtWithNATFastTrack();
    FUseExtensionDataPort = Value;
}

void TIdFTP::SetTryNATFastTrack(bool Value) {
    FTryNATFastTrack = Value;
    if (Value) {
        FPassive = true;
        FUseExtensionDataPort = true;
    }
}

void TIdFTP::SetPassive(bool Value) {
    if (!Value && FTryNATFastTrack) throw EIdFTPPassiveMustBeTrueWithNATFT();
    FPassive = Value;
}

void TIdFTP::SetIPVersion(TIdIPVersion Value) {
    FIPVersion = Value;
    if (Value == Id_IPv6) FUseExtensionDataPort = true;
}

void TIdFTP::SetTransferType(TIdFTPTransferType Value) {
    if (Value == FTransferType) return;
    {
        std::lock_guard lock(FDataMutex);
        if (FDataChannel || FListener) return;
    }
    FTransferType = Value;
    if (Connected()) SendCommand(Value == ftASCII ? "TYPE A" : "TYPE I", 200);
}

void TIdFTP::SetTLSHandler(std::unique_ptr<TIdFTPTLSHandler> Handler) {
    if (!Handler && Connected() && FControlTlsActive) throw EIdTLSClientCanNotSetWhileConnected();
    FTLSHandler = std::move(Handler);
    if (!FTLSHandler) {
        FUseTLS = utNoTLSSupport;
        FDataPortProtection = ftpdpsClear;
        FUseCCC = false;
        FAUTHCmd = tAuto;
    }
}

void TIdFTP::SetCompressor(std::unique_ptr<TIdZLibCompressorBase> Value) {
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

void TIdFTP::WriteLine(std::string_view Line) {
    CheckCommandText(Line);
    RequireConnected();
    LogSent(Line);
    FControl->WriteLn(Line);
}

void TIdFTP::ReadReplyInto() {
    RequireConnected();
    const int timeout = ReadTimeout > 0 ? ReadTimeout : -1;
    TStrings lines;
    try {
        lines = ReadReplyLines(FControl->Reader(), FLastReply, timeout);
    } catch (const EIdFTPReplyTooLarge& e) {
        // The rest of the reply is still on its way: nothing after it could be told apart.
        CloseControl();
        throw EIdFTPReplyTooLarge(std::string(e.what()) + "; the connection was closed.");
    }
    if (OnLogLine) {
        for (const auto& line : lines)
            OnLogLine(*this, ldReceived, line);
    }
    FLastReply.ParseLines(lines);
}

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
    return Port == 21 ? Host : Host + ":" + std::to_string(Port);
}

void TIdFTP::ConnectControl() {
    const bool viaProxy = ProxySettings.ProxyType != fpcmNone &&
                          ProxySettings.ProxyType != fpcmTransparent && !ProxySettings.Host.empty();
    FControl->Host = viaProxy ? ProxySettings.Host : Host;
    FControl->Port = viaProxy ? ProxySettings.Port : Port;
    FControl->IPVersion = FIPVersion;
    FControl->ConnectTimeout = ConnectTimeout;
    FControl->ReadTimeout = ReadTimeout;
    FControl->OnStatus = [this](TIdStatus s, const std::string& text) { Status(s, text); };
    FControl->Connect();
}

void TIdFTP::CloseControl() {
    {
        std::lock_guard lock(FDataMutex);
        FDataChannel.reset();
        FListener.reset();
    }
    FControl->Disconnect();
    // The state describes the connection, and there is none.
    FControlTlsActive = false;
    FClearControlIssued = false;
    FCompressionActive = false;
}

void TIdFTP::Connect() {
    FServerTimeZone.GMTOffsetAvailable = false;
    FControlTlsActive = false;
    FClearControlIssued = false;
    FCompressionActive = false;
    FExtDataPortInUse = FUseExtensionDataPort;
    try {
        ConnectControl();
        if (FUseTLS == utUseImplicitTLS) {
            FTLSHandler->StartTLS(*FControl);
            FControlTlsActive = true;
        }
        ReadReply(220);
        FGreetingReply.Assign(FLastReply);
        if (OnBannerBeforeLogin)
            OnBannerBeforeLogin(*this, joinLines(FGreetingReply.FormatLines()));
        if (AutoLogin) {
            Authenticate();
            if (OnAfterClientLogin) OnAfterClientLogin(*this);
            NATFastTrackStep();
            if (FUseTLS == utUseImplicitTLS) FControlTlsActive = true;
            SystStep();
            SiteZoneStep();
            Status(ftpReady, "Connection established");
        }
    } catch (...) {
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
            if (FControl->Connected() && FControl->Readable(10)) ReadReplyInto();
        } catch (const EIdException&) {
            // The peer may already be gone; closing is all that is left.
        }
    }
    CloseControl();
}

// ---- Login ----

void TIdFTP::NegotiateTLS() {
    auto fail = [this](auto error) {
        CloseControl();
        throw error;
    };
    auto startTLS = [&]() {
        try {
            FTLSHandler->StartTLS(*FControl);
            FControlTlsActive = true;
        } catch (const EIdTLSCertificateRejected& e) {
            // Never something a handler may wave through: the user must accept the certificate.
            fail(e);
        } catch (const EIdException& e) {
            bool proceed = false;
            if (FUseTLS != utUseRequireTLS && OnTlsHandshakeError) {
                OnTlsHandshakeError(*this, proceed);
            }
            if (!proceed) {
                fail(EIdTLSClientTLSHandShakeFailed(
                    std::string(EIdTLSClientTLSHandShakeFailed().what()) + " (" + e.what() + ")"));
            }
        }
    };
    auto rejected = [&]() {
        if (FUseTLS == utUseRequireTLS) {
            fail(EIdTLSClientTLSNotAvailable("SSL is not available on this server."));
        }
        bool proceed = false;
        if (OnAuthCommandRejected) OnAuthCommandRejected(*this, proceed);
        if (!proceed) fail(EIdTLSClientTLSNotAvailable());
    };
    static const char* const mechanisms[] = {"TLS", "SSL", "TLS-C", "TLS-P"};
    if (FAUTHCmd != tAuto) {
        const int code = SendCommand(std::string("AUTH ") + mechanisms[FAUTHCmd - tAuthTLS]);
        if (code == 234 || code == 334) {
            startTLS();
        } else {
            rejected();
        }
        return;
    }
    for (const char* mechanism : mechanisms) {
        const int code = SendCommand(std::string("AUTH ") + mechanism);
        if (code == 234 || code == 334) {
            startTLS();
            return;
        }
        if (code < 500 || code > 999) {
            rejected();
            return;
        }
    }
}

void TIdFTP::Authenticate() {
    FControlTlsActive = false;
    if (FUseTLS == utUseRequireTLS || FUseTLS == utUseExplicitTLS) NegotiateTLS();
    if (!FControlTlsActive) {
        if (FUseTLS == utUseRequireTLS) {
            CloseControl();
            throw EIdTLSClientTLSNotAvailable();
        }
        if (OnTLSNotAvailable) {
            bool proceed = true;
            OnTLSNotAvailable(*this, proceed);
            if (!proceed) {
                CloseControl();
                throw EIdTLSClientTLSNotAvailable();
            }
        }
    }

    RunLoginScheme();
    FLoginReply.Assign(FLastReply);
    if (OnBannerAfterLogin) OnBannerAfterLogin(*this, joinLines(FLoginReply.FormatLines()));

    SendCommand("FEAT");
    FFeatures = FLastReply.Text;
    if (!FFeatures.empty()) FFeatures.erase(FFeatures.begin());
    if (!FFeatures.empty()) FFeatures.pop_back();

    if (FExtDataPortInUse) FExtDataPortInUse = HasFeature("EPRT") && HasFeature("EPSV");
    const std::string id = ClientInfo.ClientIdentifier();
    if (!id.empty() && HasFeature("CLNT")) SendCommand("CLNT " + id);
    FMachineListingAvailable = UseMLIS && (HasFeature("MLSD") || HasFeature("MLST"));
    SendCommand(FTransferType == ftASCII ? "TYPE A" : "TYPE I", 200);
}

// One command of a login sequence.
struct TIdFTP::LoginStep {
    enum TKind { Command, AccountStep };
    // AfterPrevious: only when the step before it was sent.
    enum TWhen { Always, After331, After332, AfterPrevious };
    TKind Kind = Command;
    TWhen When = Always;
    bool ProxyStep = false; // skipped when the proxy user name is empty
    std::string (*Line)(const TIdFTP&) = nullptr;
    std::vector<int> Accepted;
};

bool TIdFTP::RunStep(const LoginStep& Step) {
    if (Step.ProxyStep && ProxySettings.UserName.empty()) return false;
    const int last = FLastReply.CodeNumber();
    if (Step.When == LoginStep::After331 && last != 331) return false;
    if (Step.When == LoginStep::After332 && last != 332) return false;
    if (Step.Kind == LoginStep::AccountStep) {
        AccountStep();
    } else {
        SendCommand(Step.Line(*this), Step.Accepted);
    }
    return true;
}

void TIdFTP::RunLoginScheme() {
    using S = LoginStep;
    // Lines of the sequences. "Password" is the answer to the reply just read (plain or OTP).
    auto proxyUser = [](const TIdFTP& f) { return "USER " + f.ProxySettings.UserName; };
    auto proxyPass = [](const TIdFTP& f) { return "PASS " + f.ProxySettings.Password; };
    auto user = [](const TIdFTP& f) { return "USER " + f.Username; };
    auto pass = [](const TIdFTP& f) { return "PASS " + f.LoginPassword(); };
    auto userAtTarget = [](const TIdFTP& f) { return "USER " + f.Username + "@" + f.TargetHost(); };
    auto site = [](const TIdFTP& f) { return "SITE " + f.TargetHost(); };
    auto open = [](const TIdFTP& f) { return "OPEN " + f.TargetHost(); };
    auto userPassUser = [](const TIdFTP& f) {
        return "USER " + f.Username + "@" + f.ProxySettings.UserName + "@" + f.TargetHost();
    };
    auto userPassPass = [](const TIdFTP& f) {
        return f.ProxySettings.Password.empty()
                   ? "PASS " + f.LoginPassword()
                   : "PASS " + f.LoginPassword() + "@" + f.ProxySettings.Password;
    };
    auto firewallUser = [](const TIdFTP& f) {
        return "USER " + trim(f.Username + "@" + f.TargetHost() + " " + f.ProxySettings.UserName);
    };
    auto firewallAcct = [](const TIdFTP& f) { return "ACCT " + f.ProxySettings.Password; };
    auto borderUser = [](const TIdFTP& f) {
        return "USER " + trim(f.ProxySettings.UserName + "$" + f.Username + "$" + f.TargetHost());
    };
    auto borderPass = [](const TIdFTP& f) {
        return "PASS " + f.ProxySettings.Password + "$" + f.LoginPassword();
    };
    auto proxyOpenPass = [](const TIdFTP& f) {
        // The proxy's own password: the target's password means nothing to the proxy.
        return "PASS " + f.ProxySettings.Password;
    };

    const S account{S::AccountStep, S::Always, false, nullptr, {}};
    const S proxyAccount{S::AccountStep, S::Always, true, nullptr, {}};
    const S directLogin[] = {
        {S::Command, S::Always, false, user, {230, 232, 331}},
        {S::Command, S::After331, false, pass, {230, 332}},
        account,
    };

    std::vector<S> steps;
    auto append = [&steps](std::initializer_list<S> more) {
        steps.insert(steps.end(), more.begin(), more.end());
    };
    switch (ProxySettings.ProxyType) {
    case fpcmNone:
        append({directLogin[0], directLogin[1], directLogin[2]});
        break;
    case fpcmUserSite:
        append({{S::Command, S::Always, true, proxyUser, {230, 331}},
                {S::Command, S::After331, true, proxyPass, {230}},
                proxyAccount,
                {S::Command, S::Always, false, userAtTarget, {230, 232, 331}},
                {S::Command, S::After331, false, pass, {230, 331}},
                account});
        break;
    case fpcmSite:
        append({{S::Command, S::Always, true, proxyUser, {230, 331}},
                {S::Command, S::After331, true, proxyPass, {230}},
                {S::Command, S::Always, false, site, {}},
                directLogin[0],
                directLogin[1],
                account});
        break;
    case fpcmOpen:
        append({{S::Command, S::Always, true, proxyUser, {230, 331}},
                {S::Command, S::After331, true, proxyOpenPass, {230, 332}},
                proxyAccount,
                {S::Command, S::Always, false, open, {}},
                directLogin[0],
                directLogin[1],
                account});
        break;
    case fpcmUserPass:
        append({{S::Command, S::Always, false, userPassUser, {230, 232, 331}},
                {S::Command, S::After331, false, userPassPass, {230, 332}},
                account});
        break;
    case fpcmTransparent:
        append({{S::Command, S::Always, true, proxyUser, {230, 331}},
                {S::Command, S::After331, true, proxyPass, {230, 332}},
                directLogin[0],
                directLogin[1],
                account});
        break;
    case fpcmUserHostFireWallID:
        append({{S::Command, S::Always, false, firewallUser, {230, 331}},
                {S::Command, S::After331, false, pass, {230, 232, 202, 332}},
                {S::Command, S::After332, false, firewallAcct, {230, 232, 332}},
                {S::AccountStep, S::AfterPrevious, false, nullptr, {}}});
        break;
    case fpcmNovellBorder:
        append({{S::Command, S::Always, false, borderUser, {230, 331}},
                {S::Command, S::After331, false, borderPass, {230, 232, 202, 332}},
                {S::AccountStep, S::After332, false, nullptr, {}}});
        break;
    case fpcmHttpProxyWithFtp:
        throw EIdSocksServerCommandError();
    case fpcmCustomProxy:
        if (!OnCustomFTPProxy) throw EIdFTPOnCustomFTPProxyRequired();
        OnCustomFTPProxy(*this);
        return;
    }

    bool previousRan = true;
    for (const S& step : steps) {
        if (step.When == S::AfterPrevious && !previousRan) continue;
        previousRan = RunStep(step);
    }
}

void TIdFTP::AccountStep() {
    const bool mentionsAccount = joinLines(FLastReply.Text).find("ACCOUNT") != std::string::npos;
    const bool needed = FLastReply.CodeNumber() == 332 || (mentionsAccount && !Account.empty());
    if (!needed) return;
    if (Account.empty() && OnNeedAccount) OnNeedAccount(*this, Account);
    if (Account.empty()) FLastReply.RaiseAsError();
    SendCommand("ACCT " + Account, {202, 230, 500});
}

std::string TIdFTP::LoginPassword() const {
    const std::string text = joinLines(FLastReply.Text, " ");
    const std::size_t at = text.find("otp-");
    if (at == std::string::npos) return Password;
    const auto words = splitWords(std::string_view(text).substr(at + 4));
    if (words.empty()) return Password;
    const std::string& method = words[0];
    if (method != "md4" && method != "md5" && method != "sha1") return Password;
    const int count = StrToInt(words.size() > 1 ? words[1] : std::string());
    const std::string seed = words.size() > 2 ? words[2] : std::string();
    return GenerateSixWordKey(method, seed, Password, count);
}

void TIdFTP::NATFastTrackStep() {
    if (!FTryNATFastTrack) return;
    const bool epsv = std::any_of(FFeatures.begin(), FFeatures.end(),
                                  [](const std::string& f) { return upper(f) == "EPSV"; });
    if (!epsv) return;
    if (SendCommand("EPSV ALL") == 229) SendCommand("ABOR");
}

void TIdFTP::SystStep() {
    if (SendCommand("SYST") == 500) {
        FSystemDescription = "Unknown";
    } else {
        FSystemDescription = FLastReply.Text.empty() ? std::string() : FLastReply.Text.front();
    }
}

bool TIdFTP::ServerReportsZone() const {
    if (!FGreetingReply.Text.empty()) {
        const std::string& first = FGreetingReply.Text.front();
        for (const char* prefix :
             {"Serv-U ", "BPFTP Server ", "TitanFTP server ", "Titan FTP Server "}) {
            if (first.rfind(prefix, 0) == 0) return true;
        }
    }
    for (const auto& feature : FFeatures) {
        const std::string line = trimLeft(feature);
        const std::size_t blank = line.find(' ');
        if (upper(line.substr(0, blank)) != "SITE" || blank == std::string::npos) continue;
        for (const auto& word : split(line.substr(blank + 1), ';')) {
            if (upper(trim(word)) == "ZONE") return true;
        }
    }
    return false;
}

void TIdFTP::SiteZoneStep() {
    if (FMachineListingAvailable || !ServerReportsZone()) return;
    if (SendCommand("SITE ZONE") != 210 || FLastReply.Text.empty()) return;
    const std::string& first = FLastReply.Text.front();
    const auto minutes = TryStrToInt(trim(first.size() > 3 ? first.substr(3) : std::string()));
    if (!minutes) return;
    const int m = std::abs(*minutes);
    const TDateTime offset = EncodeTime(m / 60, m % 60, 0, 0);
    FServerTimeZone.GMTOffset = *minutes <= 0 ? offset : -offset;
    FServerTimeZone.GMTOffsetAvailable = true;
}

bool TIdFTP::HasFeature(std::string_view Name) const {
    return std::any_of(FFeatures.begin(), FFeatures.end(),
                       [&](const std::string& line) { return upper(firstWord(line)) == Name; });
}

bool TIdFTP::SupportsTLS() const {
    for (const auto& feature : FFeatures) {
        const std::string line = trimLeft(feature);
        const std::size_t blank = line.find(' ');
        if (upper(line.substr(0, blank)) != "AUTH" || blank == std::string::npos) continue;
        for (const auto& word : split(line.substr(blank + 1), ';')) {
            const std::string w = upper(trim(word));
            if (w == "TLS" || w == "SSL" || w == "TLS-C" || w == "TLS-P") return true;
        }
    }
    return false;
}

void TIdFTP::PrepareDataSecurity() {
    if (!FControlTlsActive || FClearControlIssued) return;
    SendCommand("PBSZ 0");
    SendCommand(FDataPortProtection == ftpdpsClear ? "PROT C" : "PROT P", 200);
    if (FUseCCC && SendCommand("CCC") / 100 == 2) {
        FClearControlIssued = true;
        if (FTLSHandler) FTLSHandler->EndTLS(*FControl);
    }
}

// ---- Transfers ----

void TIdFTP::SetTransferMode(TIdFTPTransferMode Mode) {
    if (Mode == dmDeflate) {
        const bool offered = std::any_of(FFeatures.begin(), FFeatures.end(),
                                         [](const std::string& f) { return trim(f) == "MODE Z"; });
        if (!FCompressor || !offered) return;
        if (SendCommand("MODE Z") == 200) FCompressionActive = true;
    } else {
        if (SendCommand("MODE S") == 200) FCompressionActive = false;
    }
}

bool TIdFTP::CanRestart() {
    if (!FRestartProbed) {
        FRestartSupported = SendCommand("REST 1") == 350;
        SendCommand("REST 0");
        FRestartProbed = true;
    }
    return FRestartSupported;
}

TIdFTP::DataTarget TIdFTP::NegotiatePassive(const std::string& DataCommand) {
    if (HasFeature("PRET")) SendCommand("PRET " + DataCommand);
    return FExtDataPortInUse ? ExtendedPassive() : PlainPassive();
}

TIdFTP::DataTarget TIdFTP::PlainPassive() {
    PrepareDataSecurity();
    SendCommand("PASV", 227);
    const std::string line = FLastReply.Text.empty() ? std::string() : trim(FLastReply.Text[0]);
    std::string fields;
    const std::size_t open = line.find('('), close = line.find(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        fields = line.substr(open + 1, close - open - 1);
    } else {
        const std::size_t blank = line.find_last_of(' ');
        fields = blank == std::string::npos ? line : line.substr(blank + 1);
    }
    auto parts = split(fields, ',');
    parts.resize(std::max<std::size_t>(parts.size(), 6));
    DataTarget target;
    target.Host =
        trim(parts[0]) + "." + trim(parts[1]) + "." + trim(parts[2]) + "." + trim(parts[3]);
    const int high = StrToInt(trim(parts[4]));
    const int low = StrToInt(trim(parts[5]));
    target.Port = high * 256 + low;
    if (high < 0 || high > 255 || low < 0 || low > 255 || target.Port == 0) {
        std::string message = EIdFTPServerSentInvalidPort().what();
        message.replace(message.find("%s"), 2, std::to_string(target.Port));
        throw EIdFTPServerSentInvalidPort(message);
    }
    if (!UsePassiveReplyHost) target.Host = FControl->PeerAddress();
    return target;
}

TIdFTP::DataTarget TIdFTP::ExtendedPassive() {
    PrepareDataSecurity();
    int code = 0;
    if (ProxySettings.ProxyType != fpcmNone) {
        code = SendCommand(FIPVersion == Id_IPv6 ? "EPSV 2" : "EPSV 1");
        if (code != 229) code = SendCommand("EPSV");
    } else {
        code = SendCommand("EPSV");
    }
    if (code != 229) {
        // Refused: the session uses PASV and PORT from now on.
        FExtDataPortInUse = false;
        return PlainPassive();
    }
    try {
        const std::string line = FLastReply.Text.empty() ? std::string() : trim(FLastReply.Text[0]);
        const std::size_t open = line.find('('), close = line.find(')');
        std::string inner;
        if (open != std::string::npos && close != std::string::npos && close > open) {
            inner = line.substr(open + 1, close - open - 1);
        }
        std::vector<std::string> fields;
        if (!inner.empty()) fields = split(inner.substr(1), inner[0]);
        const std::string portText = fields.size() > 2 ? trim(fields[2]) : std::string();
        const auto port = TryStrToInt(portText);
        if (!port || *port <= 0 || *port > 65535) {
            std::string message = EIdFTPServerSentInvalidPort().what();
            message.replace(message.find("%s"), 2, portText);
            throw EIdFTPServerSentInvalidPort(message);
        }
        DataTarget target;
        target.Port = *port;
        target.Host = fields.size() > 1 ? trim(fields[1]) : std::string();
        if (target.Host.empty()) target.Host = FControl->Host;
        if (!UsePassiveReplyHost) target.Host = FControl->PeerAddress();
        return target;
    } catch (...) {
        try {
            SendCommand("ABOR");
        } catch (const EIdException&) {}
        throw;
    }
}

void TIdFTP::NegotiateActive(const TIdTCPListener& Listener) {
    const std::string address = ExternalIP.empty() ? Listener.BoundAddress() : ExternalIP;
    const int port = Listener.BoundPort();
    if (FExtDataPortInUse) {
        PrepareDataSecurity();
        const std::string family = Listener.IPVersion() == Id_IPv6 ? "2" : "1";
        const std::string line =
            "EPRT |" + family + "|" + address + "|" + std::to_string(port) + "|";
        if (SendCommand(line) == 200) return;
        FExtDataPortInUse = false;
    }
    PrepareDataSecurity();
    std::string hostPart = address;
    std::replace(hostPart.begin(), hostPart.end(), '.', ',');
    SendCommand("PORT " + hostPart + "," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256),
                200);
}

std::unique_ptr<TIdTCPConnection> TIdFTP::NewDataConnection() {
    auto data = std::make_unique<TIdTCPConnection>();
    ConfigureDataChannel(*data);
    return data;
}

void TIdFTP::ConfigureDataChannel(TIdTCPConnection& Data) {
    TIdTCPConnection* data = &Data;
    data->IPVersion = FControl->IPVersion;
    data->ConnectTimeout = ConnectTimeout;
    // No limit would let a stalled data connection hang the caller for ever.
    data->ReadTimeout = TransferTimeout > 0 ? TransferTimeout : ReadTimeout;
    data->SendBufferSize = FControl->SendBufferSize;
    data->RecvBufferSize = FControl->RecvBufferSize;
    data->WorkEvents.OnWorkBegin = [this](TIdWorkMode mode, std::int64_t max) {
        if (OnWorkBegin) OnWorkBegin(*this, mode, max);
    };
    data->WorkEvents.OnWork = [this](TIdWorkMode mode, std::int64_t count) {
        if (OnWork) OnWork(*this, mode, count);
    };
    data->WorkEvents.OnWorkEnd = [this](TIdWorkMode mode) {
        if (OnWorkEnd) OnWorkEnd(*this, mode);
    };
}

namespace {
// Where a transfer stands when it fails: decides what the control connection still owes.
enum class TDataStage { Negotiating, CommandWritten, CommandAccepted };
} // namespace

void TIdFTP::OpenPassiveData(const DataTarget& Target) {
    TIdTCPConnection& data = *FDataChannel;
    data.Host = Target.Host;
    data.Port = Target.Port;
    if (OnDataChannelCreate) OnDataChannelCreate(*this, data);
    try {
        data.Connect();
    } catch (const EIdException& e) {
        throw EIdFTPDataConnectionFailed("Can not open the data connection to " + Target.Host +
                                         ":" + std::to_string(Target.Port) + ": " + e.what());
    }
    // A cancel while connecting found nothing to cut.
    if (FAbortRequested) throw EIdOperationCancelled("Transfer cancelled.");
}

void TIdFTP::AcceptActiveData(TIdTCPListener& Listener) {
    std::unique_ptr<TIdTCPConnection> accepted;
    try {
        // Only the server may connect: anyone else who finds the port could feed a download or
        // take an upload.
        accepted = Listener.Accept(AcceptTimeout > 0 ? AcceptTimeout : -1, &FAbortRequested,
                                   FControl->PeerAddress());
    } catch (const EIdAcceptTimeout&) {
        throw EIdFTPDataConnectionFailed("The server did not open the data connection.");
    }
    ConfigureDataChannel(*accepted);
    {
        std::lock_guard lock(FDataMutex);
        FDataChannel = std::move(accepted);
        FListener.reset();
    }
    if (FAbortRequested) throw EIdOperationCancelled("Transfer cancelled.");
    if (OnDataChannelCreate) OnDataChannelCreate(*this, *FDataChannel);
}

std::unique_ptr<TIdTCPConnection> TIdFTP::TakeDataChannel() {
    std::lock_guard lock(FDataMutex);
    FListener.reset();
    return std::move(FDataChannel);
}

void TIdFTP::ReadDataInto(TStream& Dest) {
    if (FCompressionActive && FCompressor) {
        FCompressor->DecompressFTPFromIO(*FDataChannel, Dest, CompressionWindowBits);
    } else {
        FDataChannel->ReadStream(Dest);
    }
}

void TIdFTP::WriteDataFrom(TStream& Source, bool FromStart) {
    if (FromStart) Source.SetPosition(0);
    try {
        if (FCompressionActive && FCompressor) {
            FCompressor->CompressFTPToIO(Source, *FDataChannel, CompressionLevel,
                                         CompressionWindowBits, CompressionMemLevel,
                                         CompressionStrategy);
        } else {
            FDataChannel->WriteStream(Source, -1);
        }
    } catch (const EIdConnClosedGracefully&) {
        // The server ended the upload; its final reply tells whether that was a refusal.
    } catch (const EIdSocketError& e) {
        if (e.LastError != EPIPE && e.LastError != ECONNRESET) throw;
    }
}

void TIdFTP::ReadAbortReplies() {
    const int r = ReadReply({225, 226, 250, 426, 450, 451, 425, 550, 552});
    if (r == 226 || r == 426 || r == 450 || r == 451 || r == 425 || r == 550) {
        try {
            ReadReply({226, 225});
        } catch (const EIdFTPReplyTimeout&) {
            // Some servers answer ABOR with a single reply.
            return;
        }
    }
    if (r == 226 && FControl->Readable(10)) ReadReply({226, 426, 450, 451, 425, 550});
}

void TIdFTP::EndDataTransfer() {
    if (auto data = TakeDataChannel()) {
        if (OnDataChannelDestroy) OnDataChannelDestroy(*this, *data);
        data->Disconnect();
    }
    if (FLastReply.CodeNumber() / 100 >= 3) {
        Status(ftpAborted, "Transfer aborted");
        return;
    }
    Status(ftpReady, "Transfer complete");
    if (!FAbortRequested) {
        ReadReply({226, 225, 250});
        return;
    }
    // Cancelled: the data connection was cut under the read or write, which then ended as if
    // the transfer had; only this thread writes to the control connection, so ABOR goes out here.
    WriteLine("ABOR");
    ReadAbortReplies();
    Status(ftpAborted, "Transfer aborted");
    RaiseIfCancelled();
}

void TIdFTP::RaiseIfCancelled() {
    if (FAbortRequested.exchange(false)) throw EIdOperationCancelled("Transfer cancelled.");
}

// The transfer failed. What the server still owes depends on how far it got: nothing before the
// data command; its reply after the command was written; after an accepted command, the replies to
// an ABOR. Waiting for a final reply that cannot come (the data connection never opened) would
// hang, so this path reads only what is due, each read bounded by ReadTimeout.
// Data connections are protected only when the control connection negotiated TLS: after a
// clear-text fallback the server expects clear data whatever DataPortProtection says.
void TIdFTP::StartDataSecurity() {
    if (FControlTlsActive && FDataPortProtection == ftpdpsPrivate && FTLSHandler)
        FTLSHandler->StartDataTLS(*FDataChannel, *FControl);
}

void TIdFTP::AbandonDataTransfer(int Stage) {
    if (auto data = TakeDataChannel()) {
        if (OnDataChannelDestroy) OnDataChannelDestroy(*this, *data);
        data->Disconnect();
    }
    try {
        if (Stage == 1) {
            ReadReplyInto();
            if (FLastReply.CodeNumber() / 100 == 1) Stage = 2;
        }
        if (Stage == 2) {
            WriteLine("ABOR");
            ReadAbortReplies();
        }
    } catch (const EIdException&) {
        // The original failure is what the caller needs to see.
    }
    Status(ftpAborted, "Transfer aborted");
}

void TIdFTP::ReceiveData(const std::string& Command, TStream& Dest, bool Restart) {
    FAbortRequested = false;
    Status(ftpTransfer, "Starting FTP transfer");
    int stage = 0;
    auto restStep = [&]() {
        if (Restart) SendCommand("REST " + std::to_string(Dest.Position()), 350);
    };
    auto dataCommand = [&]() {
        stage = 1;
        WriteLine(Command);
        try {
            ReadReply({125, 150, 154});
        } catch (const EIdReplyRFCError&) {
            stage = 0;
            throw;
        }
        stage = 2;
    };
    if (FPassive) {
        const DataTarget target = NegotiatePassive(Command);
        {
            std::lock_guard lock(FDataMutex);
            FDataChannel = NewDataConnection();
        }
        try {
            OpenPassiveData(target);
            restStep();
            dataCommand();
            StartDataSecurity();
            ReadDataInto(Dest);
        } catch (...) {
            AbandonDataTransfer(stage);
            RaiseIfCancelled();
            throw;
        }
    } else {
        {
            std::lock_guard lock(FDataMutex);
            FListener = std::make_unique<TIdTCPListener>();
        }
        try {
            FListener->Bind(FControl->LocalAddress(), DataPort, DataPortMin, DataPortMax,
                            FControl->IPVersion);
            NegotiateActive(*FListener);
            restStep();
            dataCommand();
            AcceptActiveData(*FListener);
            StartDataSecurity();
            ReadDataInto(Dest);
        } catch (...) {
            AbandonDataTransfer(stage);
            RaiseIfCancelled();
            throw;
        }
    }
    EndDataTransfer();
}

void TIdFTP::SendData(const std::string& Command, TStream& Source, bool FromStart) {
    FAbortRequested = false;
    Status(ftpTransfer, "Starting FTP transfer");
    int stage = 0;
    auto readCommandReply = [&](std::initializer_list<int> accepted) {
        try {
            ReadReply(accepted);
        } catch (const EIdReplyRFCError&) {
            stage = 0;
            throw;
        }
        stage = 2;
    };
    if (FPassive) {
        const DataTarget target = NegotiatePassive(Command);
        stage = 1;
        WriteLine(Command);
        {
            std::lock_guard lock(FDataMutex);
            FDataChannel = NewDataConnection();
        }
        try {
            OpenPassiveData(target);
            readCommandReply({110, 125, 150});
            StartDataSecurity();
            WriteDataFrom(Source, FromStart);
        } catch (const EIdFTPDataConnectionFailed&) {
            // The command went out before the data connection: a server that refuses it may
            // close its passive port first (proftpd). Its refusal is the real cause.
            AbandonDataTransfer(stage);
            RaiseIfCancelled();
            if (stage == 1 && FLastReply.CodeNumber() >= 500) FLastReply.RaiseAsError();
            throw;
        } catch (...) {
            AbandonDataTransfer(stage);
            RaiseIfCancelled();
            throw;
        }
    } else {
        {
            std::lock_guard lock(FDataMutex);
            FListener = std::make_unique<TIdTCPListener>();
        }
        try {
            FListener->Bind(FControl->LocalAddress(), DataPort, DataPortMin, DataPortMax,
                            FControl->IPVersion);
            NegotiateActive(*FListener);
            stage = 1;
            WriteLine(Command);
            readCommandReply({125, 150});
            AcceptActiveData(*FListener);
            StartDataSecurity();
            WriteDataFrom(Source, FromStart);
        } catch (...) {
            AbandonDataTransfer(stage);
            RaiseIfCancelled();
            throw;
        }
    }
    EndDataTransfer();
}

void TIdFTP::Retrieve(const std::string& ASourceFile, TStream& ADest, bool AResume) {
    checkArgument(ASourceFile);
    RequireConnected();
    const bool restart = AResume && CanRestart();
    if (!restart) ADest.SetPosition(0);
    ReceiveData("RETR " + ASourceFile, ADest, restart);
}

void TIdFTP::Retrieve(const std::string& ASourceFile, const std::string& ADestFile,
                      bool ACanOverwrite, bool AResume) {
    checkArgument(ASourceFile);
    RequireConnected();
    const bool restart = AResume && CanRestart();
    std::unique_ptr<TFileStream> file;
    if (restart) {
        // Resuming continues the local file whether or not overwriting is allowed.
        file = std::make_unique<TFileStream>(ADestFile, TFileStream::fmOpenAppend);
    } else if (ACanOverwrite) {
        DeleteFileOrRaise(ADestFile);
        file = std::make_unique<TFileStream>(ADestFile, TFileStream::fmCreate);
    } else {
        if (FileExists(ADestFile)) throw EIdFTPFileAlreadyExists();
        file = std::make_unique<TFileStream>(ADestFile, TFileStream::fmCreate);
    }
    try {
        Retrieve(ASourceFile, *file, restart);
    } catch (...) {
        // A part of the file would pass for the whole; a resumed one keeps its part for the
        // next attempt.
        file.reset();
        std::error_code ignored;
        if (!restart) std::filesystem::remove(ADestFile, ignored);
        throw;
    }
}

void TIdFTP::Store(TStream& ASource, const std::string& ADestFile, bool AAppend) {
    if (ADestFile.empty()) throw EIdFTPUploadFileNameCanNotBeEmpty();
    checkArgument(ADestFile);
    RequireConnected();
    DoBeforePut(ASource);
    if (AAppend) {
        SendData("APPE " + ADestFile, ASource, false);
    } else {
        SendData("STOR " + ADestFile, ASource, true);
    }
    DoAfterPut();
}

void TIdFTP::Store(const std::string& ASourceFile, const std::string& ADestFile, bool AAppend) {
    const std::string remote = ADestFile.empty() ? ExtractFileName(ASourceFile) : ADestFile;
    checkArgument(remote);
    RequireConnected();
    TFileStream file(ASourceFile, TFileStream::fmOpenRead);
    Store(file, remote, AAppend);
}

void TIdFTP::ListFolder(TStrings* ADest, const std::string& ASpecifier, bool ADetails) {
    checkArgument(ASpecifier);
    RequireConnected();
    FListingReader.reset();
    auto reader = std::make_unique<TIdFTPListReader>(FMachineListingAvailable ? "MLST" : "",
                                                     FSystemDescription);
    reader->SetLimits(MaxListingEntries, MaxListingBytes);
    // The lines are parsed while the rest of the listing is on its way.
    auto collect = [&](const std::string& Command) {
        ReceiveData(Command, *reader, false);
        reader->EndText();
        FListingItems.reset();
        FRawListing = reader->Lines();
        FListingReader = std::move(reader);
    };
    if (FMachineListingAvailable) {
        collect(trim("MLSD " + ASpecifier));
        if (OnRetrievedDir) OnRetrievedDir(*this);
        if (ADest) *ADest = *FRawListing;
        FListingIsMachineFormat = true;
        return;
    }
    const bool switchType = FTransferType != ftASCII;
    if (switchType) SetTransferType(ftASCII);
    try {
        collect(trim((ADetails ? "LIST " : "NLST ") + ASpecifier));
        if (ADest) *ADest = *FRawListing;
        FListingIsMachineFormat = false;
        if (OnRetrievedDir) OnRetrievedDir(*this);
    } catch (...) {
        if (switchType) {
            try {
                SetTransferType(ftBinary);
            } catch (const EIdException&) {}
        }
        throw;
    }
    if (switchType) SetTransferType(ftBinary);
}

TIdFTPListItems& TIdFTP::ListingItems() {
    if (!FListingItems) {
        if (OnDirParseStart) OnDirParseStart(*this);
        std::unique_ptr<TIdFTPListItems> list;
        if (OnCreateFTPList) OnCreateFTPList(*this, list);
        const std::unique_ptr<TIdFTPListReader> reader = std::move(FListingReader);
        // The reader's entries, parsed while the listing arrived, stand unless the caller gave a
        // list of its own to fill.
        const bool own = !list && reader;
        if (own) list = reader->TakeEntries();
        if (!list) list = std::make_unique<TIdFTPListItems>();
        FListingItems = std::move(list);
        if (reader && !FRawListing->empty()) {
            auto decided = [&] {
                if (FListingIsMachineFormat) return;
                FListingFormat = reader->FormatId();
                FListingParser = reader->ParserClass();
            };
            try {
                reader->Finish();
            } catch (...) {
                decided();
                throw;
            }
            decided();
            if (!own) {
                FListingItems->Clear();
                if (reader->ParserClass()) {
                    FListingItems->KeepLines(FRawListing);
                    reader->ParserClass()->ParseEntries(*FRawListing, *FListingItems);
                }
            }
        }
        if (OnDirParseEnd) OnDirParseEnd(*this);
    }
    return *FListingItems;
}

void TIdFTP::CancelTransfer() {
    // Only the transfer's own thread talks on the control connection: a cancel marks the
    // transfer and cuts its data connection; that thread then sends ABOR and reports the cancel.
    std::lock_guard lock(FDataMutex);
    if (!FDataChannel && !FListener) return;
    FAbortRequested = true;
    if (FDataChannel) FDataChannel->Abort();
}

bool TIdFTP::TransferInProgress() const {
    std::lock_guard lock(FDataMutex);
    return FDataChannel || FListener;
}

// ---- Remote commands ----

void TIdFTP::SendCwd(const std::string& APath) {
    checkArgument(APath);
    SendCommand("CWD " + APath, {200, 250});
}

void TIdFTP::SendCdup() {
    SendCommand("CDUP", {200, 250});
}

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

void TIdFTP::SendRename(const std::string& AOldName, const std::string& ANewName) {
    checkArgument(AOldName);
    checkArgument(ANewName);
    SendCommand("RNFR " + AOldName, 350);
    SendCommand("RNTO " + ANewName, 250);
}

bool TIdFTP::HasVerifyCommand() const {
    return Connected() && (HasFeature("XSHA1") || HasFeature("XMD5") || HasFeature("XCRC"));
}

bool TIdFTP::VerifyRemoteFile(const std::string& ALocalFile, const std::string& ARemoteFile,
                              std::int64_t AStartPoint, std::int64_t AByteCount) {
    const std::string remote = ARemoteFile.empty() ? ExtractFileName(ALocalFile) : ARemoteFile;
    checkArgument(remote);
    RequireConnected();
    TFileStream file(ALocalFile, TFileStream::fmOpenRead);
    const std::int64_t start = std::max<std::int64_t>(AStartPoint, 0);
    file.SetPosition(start);
    const std::int64_t remaining = std::max<std::int64_t>(file.Size() - start, 0);
    const std::int64_t count = AByteCount > 0 && AByteCount < remaining ? AByteCount : remaining;
    const std::int64_t end = start + count;

    enum { sha1, md5, crc } algorithm = crc;
    if (HasFeature("XSHA1")) {
        algorithm = sha1;
    } else if (HasFeature("XMD5")) {
        algorithm = md5;
    }
    const std::string local = algorithm == sha1  ? HashSHA1Hex(file, count)
                              : algorithm == md5 ? HashMD5Hex(file, count)
                                                 : HashCRC32Hex(file, count);
    auto rangeForm = [this](const char* feature) {
        return std::any_of(FFeatures.begin(), FFeatures.end(),
                           [&](const std::string& f) { return upper(trimLeft(f)) == feature; });
    };
    const char* word = algorithm == sha1 ? "XSHA1" : algorithm == md5 ? "XMD5" : "XCRC";
    const std::string quoted = "\"" + remote + "\"";
    std::string command;
    if ((algorithm == sha1 && rangeForm("XSHA1 FILENAME;START;END")) ||
        (algorithm == md5 && rangeForm("XMD5 FILENAME;START;END"))) {
        command = std::string(word) + " " + quoted + " " + std::to_string(start) + " " +
                  std::to_string(end - 1);
    } else {
        command = std::string(word) + " " + quoted;
        if (AByteCount > 0) {
            command += " " + std::to_string(start) + " " + std::to_string(count);
        } else if (start > 0) {
            command += " " + std::to_string(start);
        }
    }
    std::string digest;
    if (SendCommand(command) == 250) {
        // proftpd answers in two lines ("250-Computing SHA1 digest", "250 <digest>"): the digest
        // is on the last line, so joining all lines would never match.
        std::string last;
        for (const auto& line : FLastReply.Text)
            if (!trim(line).empty()) last = line;
        digest = upper(trim(last));
        const std::size_t blank = digest.find(' ');
        if (blank != std::string::npos) digest = digest.substr(blank + 1);
    }
    if (algorithm == crc) {
        // Servers pad CRC-32 values to eight digits; the value is what counts.
        auto value = [](const std::string& hex) {
            const std::size_t nz = hex.find_first_not_of('0');
            return nz == std::string::npos ? std::string("0") : hex.substr(nz);
        };
        return !digest.empty() && value(digest) == value(local);
    }
    return !digest.empty() && digest == local;
}

} // namespace quillon
