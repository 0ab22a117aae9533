/*
 * Takes a connected control channel to a logged-in session. Authenticate negotiates TLS if asked,
 * runs the login sequence of the proxy type, then reads FEAT and sets the options that depend on
 * it. A sequence is a table of steps, and most decisions in it hang on FLastReply, the reply to
 * the command sent last, so no command may be slipped in between two steps. The NAT, SYST and SITE
 * ZONE steps at the end use what Authenticate learned and have to run after it.
 */
#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"
#include "ftp/IdOTPCalculator.h"
#include "platform/Convert.h"

#include <algorithm>
#include <cstdlib>

namespace quillon {

using namespace ftp_detail;

// The login after the greeting: TLS negotiation, the login sequences of the proxy schemes and
// the steps after them.

void TIdFTP::NegotiateTLS() {
    // Closes the control connection before throwing, so that nothing can go on in clear text over
    // it after a TLS failure.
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
            // With TLS required the handler is not even asked. If it lets the session proceed,
            // FControlTlsActive stays false and Authenticate treats the connection as one without
            // TLS.
            if (Settings.UseTLS() != utUseRequireTLS && OnTlsHandshakeError) {
                OnTlsHandshakeError(*this, proceed);
            }
            if (!proceed) {
                fail(EIdTLSClientTLSHandShakeFailed(
                    std::string(EIdTLSClientTLSHandShakeFailed().what()) + " (" + e.what() + ")"));
            }
        }
    };
    auto rejected = [&]() {
        if (Settings.UseTLS() == utUseRequireTLS) {
            fail(EIdTLSClientTLSNotAvailable("SSL is not available on this server."));
        }
        bool proceed = false;
        if (OnAuthCommandRejected) OnAuthCommandRejected(*this, proceed);
        if (!proceed) fail(EIdTLSClientTLSNotAvailable());
    };
    static const char* const mechanisms[] = {"TLS", "SSL", "TLS-C", "TLS-P"};
    if (Settings.AUTHCmd() != tAuto) {
        // The index relies on the TAuthCmd values from tAuthTLS on standing in the same order as
        // the table; tAuto is excluded above.
        const int code =
            SendCommand(std::string("AUTH ") + mechanisms[Settings.AUTHCmd() - tAuthTLS]);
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
        // A code from 500 to 999 moves on to the next mechanism: 504 to AUTH TLS leads to AUTH
        // SSL. Anything else, such as 421, ends the attempts. When the table runs out, the method
        // returns with FControlTlsActive false and leaves the decision to Authenticate.
        if (code < 500 || code > 999) {
            rejected();
            return;
        }
    }
}

void TIdFTP::Authenticate() {
    FControlTlsActive = false;
    if (Settings.UseTLS() == utUseRequireTLS || Settings.UseTLS() == utUseExplicitTLS)
        NegotiateTLS();
    if (!FControlTlsActive) {
        // Checked before the login scheme runs, so that with TLS required no user name or password
        // is sent in clear text.
        if (Settings.UseTLS() == utUseRequireTLS) {
            CloseControl();
            throw EIdTLSClientTLSNotAvailable();
        }
        if (OnTLSNotAvailable) {
            // Starts as true, unlike the answers in NegotiateTLS: a handler that leaves it alone
            // lets the login go on.
            bool proceed = true;
            OnTLSNotAvailable(*this, proceed);
            if (!proceed) {
                CloseControl();
                throw EIdTLSClientTLSNotAvailable();
            }
        }
    }

    RunLoginScheme();
    // Copied now because FEAT overwrites FLastReply.
    FLoginReply.Assign(FLastReply);
    if (OnBannerAfterLogin) OnBannerAfterLogin(*this, joinLines(FLoginReply.FormatLines()));

    SendCommand("FEAT");
    TStrings lines = FLastReply.Text;
    // Drops the opening and closing lines, as in "211-Features:", " SIZE", "211 End", which leaves
    // " SIZE". A refusal of one line leaves an empty list, so no feature counts as announced.
    if (!lines.empty()) lines.erase(lines.begin());
    if (!lines.empty()) lines.pop_back();
    FFeatures = TIdFTPFeatures(std::move(lines));

    // Can only turn the extended commands off. Both are needed, EPRT for active and EPSV for
    // passive connections.
    if (FExtDataPortInUse) FExtDataPortInUse = FFeatures.Eprt() && FFeatures.Epsv();
    // Servers that announce UTF8 may still send names in a legacy set until asked; asked after
    // CLNT, some (Serv-U, IIS) ignore it for the session.
    // Not with a legacy set chosen: the names are to stay in it.
    if (FFeatures.Utf8() && !FNameCodec) SendCommand("OPTS UTF8 ON");
    const std::string id = Settings.ClientInfo.ClientIdentifier();
    if (!id.empty() && FFeatures.Clnt()) SendCommand("CLNT " + id);
    // ListFolder and SiteZoneStep both go by this flag, so it has to be set before either runs.
    FMachineListingAvailable = Settings.UseMLIS && FFeatures.MachineListings();
    SendCommand(Settings.TransferType == ftASCII ? "TYPE A" : "TYPE I", 200);
}

// One command of a login sequence.
struct TIdFTP::LoginStep {
    enum TKind { Command, AccountStep };
    // AfterPrevious: only when the step before it was sent.
    enum TWhen { Always, After331, After332, AfterPrevious };
    TKind Kind = Command;
    TWhen When = Always;
    bool ProxyStep = false; // skipped when the proxy user name is empty
    // Builds the command when the step runs, not when the table is made, since the password may
    // depend on the reply just read. Null for an AccountStep.
    std::string (*Line)(const TIdFTP&) = nullptr;
    std::vector<int> Accepted;
};

// Returns whether the step applied, which is what an AfterPrevious step goes by; an account step
// counts even if it found nothing to send. The AfterPrevious condition itself is tested in
// RunLoginScheme.
bool TIdFTP::RunStep(const LoginStep& Step) {
    if (Step.ProxyStep && Settings.ProxySettings.UserName.empty()) return false;
    // The code comes from the last command really sent, because a skipped step leaves FLastReply
    // alone. If USER is answered with 230, the After331 step for PASS is skipped and the account
    // step still sees 230.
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
    auto proxyUser = [](const TIdFTP& f) { return "USER " + f.Settings.ProxySettings.UserName; };
    auto proxyPass = [](const TIdFTP& f) { return "PASS " + f.Settings.ProxySettings.Password; };
    auto user = [](const TIdFTP& f) { return "USER " + f.Settings.Username; };
    auto pass = [](const TIdFTP& f) { return "PASS " + f.LoginPassword(); };
    auto userAtTarget = [](const TIdFTP& f) {
        return "USER " + f.Settings.Username + "@" + f.TargetHost();
    };
    auto site = [](const TIdFTP& f) { return "SITE " + f.TargetHost(); };
    auto open = [](const TIdFTP& f) { return "OPEN " + f.TargetHost(); };
    // For user u, proxy user p and target h this gives "USER u@p@h"; userPassPass joins the
    // passwords in the same order, the target's first.
    auto userPassUser = [](const TIdFTP& f) {
        return "USER " + f.Settings.Username + "@" + f.Settings.ProxySettings.UserName + "@" +
               f.TargetHost();
    };
    // Without a proxy password the "@" is left out too, as it would become part of the target's
    // password.
    auto userPassPass = [](const TIdFTP& f) {
        return f.Settings.ProxySettings.Password.empty()
                   ? "PASS " + f.LoginPassword()
                   : "PASS " + f.LoginPassword() + "@" + f.Settings.ProxySettings.Password;
    };
    // Trim removes the blank left at the end when there is no proxy user: "USER u@h" instead of
    // "USER u@h ".
    auto firewallUser = [](const TIdFTP& f) {
        return "USER " + Trim(f.Settings.Username + "@" + f.TargetHost() + " " +
                              f.Settings.ProxySettings.UserName);
    };
    auto firewallAcct = [](const TIdFTP& f) { return "ACCT " + f.Settings.ProxySettings.Password; };
    // Here the proxy's name comes first, "USER p$u$h", and borderPass follows the same order.
    auto borderUser = [](const TIdFTP& f) {
        return "USER " + Trim(f.Settings.ProxySettings.UserName + "$" + f.Settings.Username + "$" +
                              f.TargetHost());
    };
    auto borderPass = [](const TIdFTP& f) {
        return "PASS " + f.Settings.ProxySettings.Password + "$" + f.LoginPassword();
    };
    auto proxyOpenPass = [](const TIdFTP& f) {
        // The proxy's own password: the target's password means nothing to the proxy.
        return "PASS " + f.Settings.ProxySettings.Password;
    };

    const S account{S::AccountStep, S::Always, false, nullptr, {}};
    const S proxyAccount{S::AccountStep, S::Always, true, nullptr, {}};
    // The plain login, reused by schemes that first deal with the proxy. USER answered 331 and
    // PASS answered 332 lead to ACCT in the account step; USER answered 332 goes there directly,
    // without PASS.
    const S directLogin[] = {
        {S::Command, S::Always, false, user, {230, 232, 331}},
        {S::Command, S::After331, false, pass, {230, 332}},
        account,
    };

    std::vector<S> steps;
    auto append = [&steps](std::initializer_list<S> more) {
        steps.insert(steps.end(), more.begin(), more.end());
    };
    switch (Settings.ProxySettings.ProxyType) {
    case fpcmNone:
        append({directLogin[0], directLogin[1], directLogin[2]});
        break;
    // Logs in to the proxy, if it has a user name, then names the target within USER as "u@h".
    case fpcmUserSite:
        append({{S::Command, S::Always, true, proxyUser, {230, 331}},
                {S::Command, S::After331, true, proxyPass, {230}},
                proxyAccount,
                {S::Command, S::Always, false, userAtTarget, {230, 232, 331}},
                {S::Command, S::After331, false, pass, {230, 331}},
                account});
        break;
    // The target is named by a SITE command of its own, so the USER after it is the plain one; the
    // open scheme does the same with OPEN.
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
    // The target host is not named in any command here; after the proxy's login comes the plain
    // one.
    case fpcmTransparent:
        append({{S::Command, S::Always, true, proxyUser, {230, 331}},
                {S::Command, S::After331, true, proxyPass, {230, 332}},
                directLogin[0],
                directLogin[1],
                account});
        break;
    // One USER carries both identities, and the proxy password goes out as ACCT if 332 asks for
    // it. The account step runs only after that ACCT, for a server that then wants the target's
    // account as well.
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
    // The handler does the whole login itself. The return skips the step loop, and Authenticate
    // carries on with FEAT.
    case fpcmCustomProxy:
        if (!OnCustomFTPProxy) throw EIdFTPOnCustomFTPProxyRequired();
        OnCustomFTPProxy(*this);
        return;
    }

    bool previousRan = true;
    for (const S& step : steps) {
        // A skipped step leaves previousRan as false, so a chain of AfterPrevious steps would be
        // skipped together.
        if (step.When == S::AfterPrevious && !previousRan) continue;
        previousRan = RunStep(step);
    }
}

void TIdFTP::AccountStep() {
    // The search is case-sensitive. A reply that just mentions ACCOUNT leads to ACCT only if an
    // account is set, while 332 always asks for one.
    const bool mentionsAccount = joinLines(FLastReply.Text).find("ACCOUNT") != std::string::npos;
    const bool needed =
        FLastReply.CodeNumber() == 332 || (mentionsAccount && !Settings.Account.empty());
    if (!needed) return;
    if (Settings.Account.empty() && OnNeedAccount) OnNeedAccount(*this, Settings.Account);
    // Still no account after the handler had its chance: the server's own reply becomes the error.
    if (Settings.Account.empty()) FLastReply.RaiseAsError();
    // 500 is accepted so that a server that does not know ACCT does not end the login.
    SendCommand("ACCT " + Settings.Account, {202, 230, 500});
}

// Answers a one-time password challenge if the last reply holds one, so it must be called before
// another command is sent. From "otp-md5 99 ab1234" it takes method md5, count 99 and seed ab1234,
// and returns a six-word key made from them and the password. Without a challenge, or with a
// method other than md4, md5 and sha1, it returns the password itself.
std::string TIdFTP::LoginPassword() const {
    const std::string text = joinLines(FLastReply.Text, " ");
    const std::size_t at = text.find("otp-");
    if (at == std::string::npos) return Settings.Password;
    const auto words = splitWords(std::string_view(text).substr(at + 4));
    if (words.empty()) return Settings.Password;
    const std::string& method = words[0];
    if (method != "md4" && method != "md5" && method != "sha1") return Settings.Password;
    const int count = StrToInt(words.size() > 1 ? words[1] : std::string());
    const std::string seed = words.size() > 2 ? words[2] : std::string();
    return GenerateSixWordKey(method, seed, Settings.Password, count);
}

void TIdFTP::NATFastTrackStep() {
    if (!Settings.TryNATFastTrack()) return;
    if (!FFeatures.Epsv()) return;
    // 229 is the code for an opened passive port, which is not wanted here, so ABOR follows.
    if (SendCommand("EPSV ALL") == 229) SendCommand("ABOR");
}

// The text kept here goes to the list reader in ListFolder together with the machine listing flag.
void TIdFTP::SystStep() {
    if (SendCommand("SYST") == 500) {
        FSystemDescription = "Unknown";
    } else {
        FSystemDescription = FLastReply.Text.empty() ? std::string() : FLastReply.Text.front();
    }
}

bool TIdFTP::ServerReportsZone() const {
    // The greeting has to begin with one of these names; otherwise the FEAT reply decides.
    if (!FGreetingReply.Text.empty()) {
        const std::string& first = FGreetingReply.Text.front();
        for (const char* prefix :
             {"Serv-U ", "BPFTP Server ", "TitanFTP server ", "Titan FTP Server "}) {
            if (first.rfind(prefix, 0) == 0) return true;
        }
    }
    return FFeatures.SiteZone();
}

void TIdFTP::SiteZoneStep() {
    // Machine listings give their times in UTC, so no zone is needed for them.
    if (FMachineListingAvailable || !ServerReportsZone()) return;
    if (SendCommand("SITE ZONE") != 210 || FLastReply.Text.empty()) return;
    const std::string& first = FLastReply.Text.front();
    // Skips the three characters before the number: "UTC-120" gives -120. Text that is no number
    // leaves the zone as it was.
    const auto minutes = TryStrToInt(Trim(first.size() > 3 ? first.substr(3) : std::string()));
    if (!minutes) return;
    const int m = std::abs(*minutes);
    const TDateTime offset = EncodeTime(m / 60, m % 60, 0, 0);
    // The sign is turned round: -120 is stored as plus two hours, a fraction of a day, which
    // ListingTimeZoneMinutes returns as 120.
    FServerTimeZone.GMTOffset = *minutes <= 0 ? offset : -offset;
    FServerTimeZone.GMTOffsetAvailable = true;
}

} // namespace quillon
