#include "session/FtpConnectionPool.h"

#include "ftp/IdSSLOpenSSL.h"
#include "ftp/IdZLibCompressor.h"
#include "platform/TcpClient.h"
#include "platform/Text.h"

#include <algorithm>

namespace quillon {

void CopyConnectionSettings(const TIdFTP& Source, TIdFTP& Target) {
    // The limiters come along as the same objects: one limit for all connections of the site.
    Target.Settings = Source.Settings;
    Target.OnCustomFTPProxy = Source.OnCustomFTPProxy;
    if (Source.Connected() && Source.Settings.UseTLS() != utNoTLSSupport) {
        // The first connection's answer stands; asking again from another thread could reach a
        // dialog of the first's.
        const bool clearAllowed = !Source.ControlTlsActive();
        const auto decide = [clearAllowed](TIdFTP&, bool& Continue) { Continue = clearAllowed; };
        Target.OnTLSNotAvailable = decide;
        Target.OnAuthCommandRejected = decide;
        Target.OnTlsHandshakeError = decide;
    } else {
        Target.OnTLSNotAvailable = Source.OnTLSNotAvailable;
        Target.OnAuthCommandRejected = Source.OnAuthCommandRejected;
        Target.OnTlsHandshakeError = Source.OnTlsHandshakeError;
    }
}

std::unique_ptr<TIdFTP> CloneFtpClient(const TIdFTP& Source) {
    auto target = std::make_unique<TIdFTP>();
    if (const TIdFTPTLSHandler* handler = Source.TLSHandler()) {
        const auto* openssl = dynamic_cast<const TIdSSLIOHandlerOpenSSL*>(handler);
        if (!openssl) throw EIdException("The TLS handler of the connection cannot be copied.");
        auto copy = std::make_unique<TIdSSLIOHandlerOpenSSL>();
        // Whatever made the first connection trust its certificate (the system store, a PEM
        // file, a fingerprint the user accepted) covers the same certificate here.
        // As it was accepted: outside its validity period too, if the user allowed that.
        if (!openssl->PeerFingerprint().empty())
            copy->AcceptFingerprint(Source.Settings.Host, openssl->PeerFingerprint(), true);
        // And what Source was told to accept: a clone of a clone, which never connected,
        // trusts the same certificates.
        for (const auto& a : openssl->AcceptedFingerprints())
            copy->AcceptFingerprint(a.Host, a.Fingerprint, a.EvenOutsideValidity);
        target->SetTLSHandler(std::move(copy));
    }
    // Another codec is left out: the transfers then go in stream mode.
    if (dynamic_cast<const TIdZLibCompressor*>(Source.Compressor()))
        target->SetCompressor(std::make_unique<TIdZLibCompressor>());
    CopyConnectionSettings(Source, *target);
    return target;
}

bool IsConnectionLimitReply(int Code, const std::string& Text) {
    if (Code == 421) return true;
    if (Code != 530) return false;
    const std::string text = LowerCase(Text);
    for (const char* phrase : {"too many", "connections", "maximum number of clients"})
        if (text.find(phrase) != std::string::npos) return true;
    return false;
}

// ---- The session's limit ----

int TFtpConnectionLimit::Sessions() const {
    std::lock_guard lock(FMutex);
    return FSessions;
}

bool TFtpConnectionLimit::Learn(int Sessions) {
    std::lock_guard lock(FMutex);
    FSessions = std::min(FSessions, std::max(Sessions, 0));
    const bool first = !FTold;
    FTold = true;
    return first;
}

// ---- One connection ----

TFtpPooledConnection::TFtpPooledConnection(TFtpConnectionPool& Pool, int Number,
                                           std::unique_ptr<TIdFTP> Ftp, TLogger* Logger)
    : FPool(Pool), FNumber(Number), FFtp(std::move(Ftp)),
      FConnection(std::make_unique<TFtpConnection>(FFtp.get(), Logger)) {}

TFtpPooledConnection::~TFtpPooledConnection() {
    Close(false);
    FPool.Leave(*this);
}

void TFtpPooledConnection::Stop() {
    FStopped = true;
    FFtp->CancelTransfer();
}

void TFtpPooledConnection::Close(bool Politely) {
    {
        // Whatever stops the connection's thread, its goodbye is not cut short.
        TIdWaitHookSuppressor quiet;
        try {
            FFtp->Disconnect(Politely && FFtp->Connected());
        } catch (const std::exception&) {
            // Gone already.
        }
    }
    FPool.SetLive(*this, false);
}

// ---- The pool ----

TFtpConnectionPool::TFtpConnectionPool(TSettings Settings) : FSettings(std::move(Settings)) {
    if (!FSettings.Factory) FSettings.Factory = CloneFtpClient;
    if (!FSettings.Limit) FSettings.Limit = std::make_shared<TFtpConnectionLimit>();
    FSettings.Beside = std::max(FSettings.Beside, 0);
}

TFtpConnectionPool::~TFtpConnectionPool() = default;

std::string TFtpConnectionPool::Tagged(int Number, TIdFTPLogDirection Direction,
                                       const std::string& Line, bool DirectionInText) {
    std::string tagged = "[" + std::to_string(Number) + "] ";
    if (DirectionInText) tagged += Direction == ldSent ? "> " : "< ";
    return tagged + Line;
}

std::unique_ptr<TFtpPooledConnection> TFtpConnectionPool::Make(const TIdFTP& Source, int Number,
                                                               TLogger* Logger) {
    std::unique_ptr<TIdFTP> ftp;
    {
        std::lock_guard lock(FFactoryMutex);
        ftp = FSettings.Factory(Source);
    }
    if (!ftp) return nullptr;
    std::unique_ptr<TFtpPooledConnection> connection(
        new TFtpPooledConnection(*this, Number, std::move(ftp), Logger));
    if (FSettings.Lines) {
        TFtpPooledConnection& self = *connection;
        self.FFtp->OnLogLine = [this, &self](TIdFTP&, TIdFTPLogDirection Direction,
                                             const std::string& Line) {
            FSettings.Lines(self, Direction, Line,
                            Tagged(self.FNumber, Direction, Line, FSettings.DirectionInText));
        };
    }
    std::lock_guard lock(FMutex);
    FConnections.push_back(connection.get());
    if (FStopped) connection->FStopped = true;
    // Counted from now on: connections made together log in together, and a refusal that comes
    // before another's login began must not teach a limit below it.
    connection->FLive = true;
    ++FLive;
    return connection;
}

void TFtpConnectionPool::Leave(TFtpPooledConnection& Connection) {
    std::lock_guard lock(FMutex);
    std::erase(FConnections, &Connection);
}

void TFtpConnectionPool::SetLive(TFtpPooledConnection& Connection, bool Live) {
    std::lock_guard lock(FMutex);
    if (Connection.FLive == Live) return;
    Connection.FLive = Live;
    FLive += Live ? 1 : -1;
}

int TFtpConnectionPool::Allowed(int Wanted) const {
    const int sessions = FSettings.Limit->Sessions();
    if (sessions == TFtpConnectionLimit::Unknown) return Wanted;
    return std::clamp(sessions - FSettings.Beside, 0, Wanted);
}

void TFtpConnectionPool::StopAll() {
    std::lock_guard lock(FMutex);
    FStopped = true;
    for (TFtpPooledConnection* connection : FConnections)
        connection->Stop();
}

TFtpConnectionPool::TOpenResult TFtpConnectionPool::Open(TFtpPooledConnection& Connection) {
    TOpenResult result;
    {
        std::lock_guard lock(FMutex);
        if (Connection.Stopped()) {
            if (Connection.FLive) {
                Connection.FLive = false;
                --FLive;
            }
            result.State = TOpened::Stopped;
            return result;
        }
        const int sessions = FSettings.Limit->Sessions();
        const int others = FLive - (Connection.FLive ? 1 : 0);
        if (sessions != TFtpConnectionLimit::Unknown && others > 0 &&
            others + FSettings.Beside >= sessions) {
            // Never asked again in this session: the server said no to as many before. The
            // pool's only connection still asks: what held the server's sessions may be gone.
            result.State = TOpened::Refused;
            result.Failure = {TFtpFailure::fkOther, 0,
                              "The server takes " + std::to_string(sessions) + " sessions"};
            result.Allowed = std::max(sessions - FSettings.Beside, 0);
            return result;
        }
        if (!Connection.FLive) {
            Connection.FLive = true;
            ++FLive;
        }
    }
    TIdFTP& ftp = *Connection.FFtp;
    bool refused = false;
    try {
        // A stop abandons the login at its next wait; the caller's own hook still runs.
        const TIdWaitHook outer = SetNetworkWaitHook({});
        SetNetworkWaitHook(outer);
        TIdWaitHookScope hook([&Connection, outer] {
            if (Connection.Stopped()) throw EIdOperationCancelled();
            if (outer) outer();
        });
        ftp.Connect();
        if (!FSettings.BaseDir.empty()) ftp.SendCwd(FSettings.BaseDir);
        if (FSettings.Deflate && ftp.Compressor() && ftp.HasFeature("MODE Z"))
            ftp.SetTransferMode(dmDeflate);
        result.State = TOpened::Ready;
        return result;
    } catch (const EIdOperationCancelled&) {
        result.State = TOpened::Stopped;
    } catch (const EIdReplyRFCError& e) {
        result.Failure = DescribeFailure(e);
        refused = IsConnectionLimitReply(e.ReplyCode, result.Failure.Text);
        result.State = refused ? TOpened::Refused : TOpened::Failed;
    } catch (const std::exception& e) {
        result.Failure = DescribeFailure(e);
        result.State = TOpened::Failed;
    }
    Connection.Close(false);
    if (refused) {
        int held = 0;
        {
            std::lock_guard lock(FMutex);
            held = FLive + FSettings.Beside;
        }
        // Refused as the only one: the server takes none, which teaches nothing of a limit.
        if (held > 0) {
            result.FirstRefusal = FSettings.Limit->Learn(held);
            result.Allowed = std::max(FSettings.Limit->Sessions() - FSettings.Beside, 0);
        }
    }
    return result;
}

} // namespace quillon
