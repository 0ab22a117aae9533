#include "session/FtpParallelTransfers.h"

#include "ftp/IdFTP.h"
#include "ftp/IdSSLOpenSSL.h"
#include "ftp/IdZLibCompressor.h"
#include "platform/Text.h"
#include "session/FtpConnection.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace quillon {

namespace {

std::string oneLine(const std::string& Text) {
    std::string out;
    for (char c : Text) {
        if (c == '\r') continue;
        if (c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Joins the threads of the extra connections before the first connection's wiring is undone;
// when the caller's thread leaves early, Stop first lets them end.
struct TThreadJoiner {
    std::vector<std::thread> Threads;
    std::function<void()> Stop;
    ~TThreadJoiner() {
        if (std::any_of(Threads.begin(), Threads.end(), [](auto& t) { return t.joinable(); }))
            Stop();
        for (auto& t : Threads)
            if (t.joinable()) t.join();
    }
};

} // namespace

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

// ---- The run ----

// The events of the first connection's client that the run wraps.
struct TFtpParallelRun::TEvents {
    decltype(TIdFTP::OnLogLine) LogLine;
    decltype(TIdFTP::OnStatus) Status;
    decltype(TIdFTP::OnWorkBegin) WorkBegin;
    decltype(TIdFTP::OnWork) Work;
    decltype(TIdFTP::OnWorkEnd) WorkEnd;
};

struct TFtpParallelRun::TLane {
    explicit TLane(int Number) : Number(Number), Logger(this) { Logger.LogLevel = logDebug; }

    int Number; // 1: the first connection
    IFtpConnection* Connection = nullptr;
    TIdFTP* Ftp = nullptr;
    std::unique_ptr<TIdFTP> OwnFtp;
    std::unique_ptr<TFtpConnection> OwnConnection;
    // Forwards to the batch's logger under the batch's lock.
    TLogger Logger;
    // The file under way and what its transfer has counted; touched by the lane's own thread.
    const TParallelItem* Current = nullptr;
    std::int64_t Counted = 0;
    // The data command went out: the server may hold part of the file.
    bool DataCommandSent = false;
    std::atomic<bool> Connecting{false};
};

TFtpParallelRun::TFtpParallelRun(TSettings Settings, std::vector<TParallelItem> Items)
    : FSettings(std::move(Settings)), FItems(std::move(Items)) {
    FSettings.Connections = std::clamp(FSettings.Connections, 1, MaxParallelTransfers);
    if (!FSettings.Factory) FSettings.Factory = CloneFtpClient;
}

TFtpParallelRun::~TFtpParallelRun() = default;

void TFtpParallelRun::Forward(TLane& Lane, TLogLevel Level, const std::string& Text) {
    std::lock_guard lock(FMutex);
    if (!FTarget) return;
    // What the other connections say about their cancelled transfers is no news.
    if (FStopped && &Lane != FFailed) Level = logDebug;
    std::string line = Text;
    const TParallelItem* item = Lane.Current;
    if (FSettings.Connections > 1 && item && Text.find(item->Name) == std::string::npos &&
        (item->LocalName.empty() || Text.find(item->LocalName) == std::string::npos))
        line = item->Name + ": " + Text;
    FTarget->Log(Level, line);
}

void TFtpParallelRun::CountBytes(TLane& Lane, std::int64_t Count) {
    if (Count <= Lane.Counted) return;
    FBytes += Count - Lane.Counted;
    Lane.Counted = Count;
    if (FSettings.BytesProgress) FSettings.BytesProgress->SetPosition(FBytes);
}

// The lane's client logs, counts and reports progress under the batch's lock. The first lane's
// own events still run (its progress bar, its protocol log); an extra lane's client reports its
// protocol lines through the first one's log handler, tagged with the connection's number.
void TFtpParallelRun::Wire(TLane& Lane, const TEvents& First) {
    TIdFTP& ftp = *Lane.Ftp;
    const bool tag = FSettings.Connections > 1;
    const std::string prefix = "[" + std::to_string(Lane.Number) + "] ";
    auto logLine = First.LogLine;
    ftp.OnLogLine = [this, logLine, tag, prefix, &Lane](TIdFTP& Ftp, TIdFTPLogDirection Direction,
                                                        const std::string& Line) {
        std::lock_guard lock(FMutex);
        if (Direction == ldSent)
            for (const char* command : {"STOR ", "APPE ", "RETR "})
                if (Line.rfind(command, 0) == 0) Lane.DataCommandSent = true;
        if (logLine) logLine(Ftp, Direction, tag ? prefix + Line : Line);
    };
    const bool own = Lane.Number == 1;
    auto status = own ? First.Status : nullptr;
    ftp.OnStatus = [this, status](TIdFTP& Ftp, TIdStatus Status, const std::string& Text) {
        std::lock_guard lock(FMutex);
        if (status) status(Ftp, Status, Text);
    };
    auto begin = own ? First.WorkBegin : nullptr;
    ftp.OnWorkBegin = [this, begin](TIdFTP& Ftp, TIdWorkMode Mode, std::int64_t Max) {
        std::lock_guard lock(FMutex);
        if (begin) begin(Ftp, Mode, Max);
    };
    auto work = own ? First.Work : nullptr;
    ftp.OnWork = [this, work, &Lane](TIdFTP& Ftp, TIdWorkMode Mode, std::int64_t Count) {
        std::lock_guard lock(FMutex);
        CountBytes(Lane, Count);
        if (work) work(Ftp, Mode, Count);
    };
    auto end = own ? First.WorkEnd : nullptr;
    ftp.OnWorkEnd = [this, end](TIdFTP& Ftp, TIdWorkMode Mode) {
        std::lock_guard lock(FMutex);
        if (end) end(Ftp, Mode);
    };
}

void TFtpParallelRun::NotOpened(TLane& Lane, const std::string& Why, bool Refused) {
    std::lock_guard lock(FMutex);
    if (!FTarget || FStopped) return;
    const std::string line =
        (Refused ? "The server accepts no more connections (" + Why + ")"
                 : "Connection " + std::to_string(Lane.Number) + " failed (" + Why + ")") +
        ": the batch goes on with the connections it has";
    // One warning says it: the connections after it meet the same limit.
    FTarget->Log(FNotOpenedTold ? logDebug : logWarn, line);
    FNotOpenedTold = true;
}

bool TFtpParallelRun::Open(TLane& Lane) {
    TIdFTP& ftp = *Lane.Ftp;
    try {
        Lane.Connecting = true;
        ftp.Connect();
        Lane.Connecting = false;
        if (!FBaseDir.empty()) ftp.SendCwd(FBaseDir);
        if (FSettings.First->GetFtp()->CompressionActive()) ftp.SetTransferMode(dmDeflate);
        Lane.Logger.Debug("Connection " + std::to_string(Lane.Number) + " ready");
        return true;
    } catch (const EIdReplyRFCError& e) {
        const std::string text = oneLine(e.what());
        NotOpened(Lane, std::to_string(e.ReplyCode) + " " + text,
                  IsConnectionLimitReply(e.ReplyCode, text));
    } catch (const EIdOperationCancelled&) {
        // The batch stopped while this connection logged in.
    } catch (const std::exception& e) {
        NotOpened(Lane, oneLine(e.what()), false);
    }
    Lane.Connecting = false;
    try {
        ftp.Disconnect(false);
    } catch (const std::exception&) {}
    return false;
}

bool TFtpParallelRun::Claim(TLane& Lane, std::size_t& Index) {
    if (FStopped || FNext >= FItems.size()) return false;
    Index = FNext++;
    Lane.Current = &FItems[Index];
    Lane.Counted = 0;
    Lane.DataCommandSent = false;
    return true;
}

void TFtpParallelRun::CancelOthers(const TLane& Lane) {
    for (const auto& other : FLanes)
        if (other.get() != &Lane && other->Ftp) other->Ftp->CancelTransfer();
}

void TFtpParallelRun::Finish(TLane& Lane, bool Ok) {
    const TParallelItem& item = *Lane.Current;
    if (Ok) {
        std::lock_guard lock(FMutex);
        if (item.Size > Lane.Counted) CountBytes(Lane, item.Size);
        ++FDone;
        if (FSettings.FilesProgress) FSettings.FilesProgress->SetPosition(FDone);
        Lane.Current = nullptr;
        return;
    }
    bool first = false;
    {
        std::lock_guard lock(FMutex);
        first = !FStopped;
        if (first) {
            FFailed = &Lane;
            FFailure = Lane.Connection->LastFailure();
            FStopped = true;
        }
    }
    if (first) {
        // Cancelled before the failure is told, so that whoever waits for the line finds the
        // other transfers already on their way out.
        CancelOthers(Lane);
        std::lock_guard lock(FMutex);
        if (FTarget && FSettings.FailureLine) FTarget->Info(FSettings.FailureLine(item));
    } else if (Lane.DataCommandSent && FSettings.Cancelled) {
        FSettings.Cancelled(*Lane.Connection, item);
    }
    Lane.Current = nullptr;
}

void TFtpParallelRun::Drain(TLane& Lane, bool Claimed, std::size_t Index) {
    for (;;) {
        if (!Claimed) {
            std::lock_guard lock(FMutex);
            if (!Claim(Lane, Index)) return;
        }
        Claimed = false;
        const bool ok = FSettings.Transfer(*Lane.Connection, FItems[Index]);
        Finish(Lane, ok);
        if (!ok) return;
    }
}

void TFtpParallelRun::Work(TLane& Lane) {
    // A transfer that started just before the batch stopped is cancelled at its next wait; a
    // login under way is abandoned.
    TIdWaitHookScope hook([this, &Lane] {
        if (!FStopped) return;
        if (Lane.Connecting) throw EIdOperationCancelled();
        Lane.Ftp->CancelTransfer();
    });
    if (!Open(Lane)) return;
    {
        std::unique_lock lock(FMutex);
        ++FConnectionsUsed;
        FGoSignal.wait(lock, [this] { return FGo || FStopped.load(); });
    }
    Drain(Lane, false, 0);
    try {
        Lane.Ftp->Disconnect();
    } catch (const std::exception&) {}
}

bool TFtpParallelRun::Run() {
    IFtpConnection& firstConnection = *FSettings.First;
    TIdFTP* firstFtp = firstConnection.GetFtp();
    if (!firstFtp) FSettings.Connections = 1;
    FTarget = firstConnection.GetLogger();

    auto& first = *FLanes.emplace_back(std::make_unique<TLane>(1));
    first.Connection = &firstConnection;
    first.Ftp = firstFtp;
    first.Logger.OnLog = [this, &first](const void*, TLogLevel Level, const std::string& Text) {
        Forward(first, Level, Text);
    };

    // The first connection goes back as it was, whatever happens.
    struct TRestore {
        IFtpConnection& Connection;
        TLogger* Logger;
        TIdFTP* Ftp;
        TEvents Events;
        ~TRestore() {
            Connection.SetLogger(Logger);
            if (!Ftp) return;
            Ftp->OnLogLine = std::move(Events.LogLine);
            Ftp->OnStatus = std::move(Events.Status);
            Ftp->OnWorkBegin = std::move(Events.WorkBegin);
            Ftp->OnWork = std::move(Events.Work);
            Ftp->OnWorkEnd = std::move(Events.WorkEnd);
        }
    } restore{firstConnection, FTarget, firstFtp, {}};
    if (firstFtp)
        restore.Events = {firstFtp->OnLogLine, firstFtp->OnStatus, firstFtp->OnWorkBegin,
                          firstFtp->OnWork, firstFtp->OnWorkEnd};

    FBaseDir = FSettings.BaseDir;
    if (FSettings.Connections > 1 && FBaseDir.empty())
        FBaseDir = firstConnection.GetWorkingDirectory();
    // The extra clients are made here, on the caller's thread: a factory may read what only
    // this thread may touch.
    for (int number = 2; number <= FSettings.Connections; ++number) {
        auto lane = std::make_unique<TLane>(number);
        try {
            lane->OwnFtp = FSettings.Factory(*firstFtp);
        } catch (const std::exception& e) {
            NotOpened(*lane, oneLine(e.what()), false);
            break;
        }
        if (!lane->OwnFtp) break;
        lane->Ftp = lane->OwnFtp.get();
        lane->OwnConnection = std::make_unique<TFtpConnection>(lane->Ftp, &lane->Logger);
        lane->OwnConnection->SetNameConversion(firstConnection.GetNameConversion());
        if (const auto* first = dynamic_cast<const TFtpConnection*>(&firstConnection)) {
            lane->OwnConnection->SetContinue(first->GetContinue());
            lane->OwnConnection->ReconnectDelay = first->ReconnectDelay;
            lane->OwnConnection->DownloadExists = first->DownloadExists;
            lane->OwnConnection->UploadExists = first->UploadExists;
            lane->OwnConnection->OnTargetExists = first->OnTargetExists;
        }
        lane->Connection = lane->OwnConnection.get();
        TLane& wired = *lane;
        lane->Logger.OnLog = [this, &wired](const void*, TLogLevel Level, const std::string& Text) {
            Forward(wired, Level, Text);
        };
        FLanes.push_back(std::move(lane));
    }
    // Wired before any thread starts: from here on the first connection's handlers are called
    // under the lock only.
    firstConnection.SetLogger(&first.Logger);
    for (auto& lane : FLanes)
        if (lane->Ftp) Wire(*lane, restore.Events);

    TThreadJoiner joiner;
    joiner.Stop = [this] {
        {
            std::lock_guard lock(FMutex);
            FStopped = true;
        }
        FGoSignal.notify_all();
        for (const auto& lane : FLanes)
            if (lane->Ftp) lane->Ftp->CancelTransfer();
    };
    for (std::size_t i = 1; i < FLanes.size(); ++i) {
        TLane& lane = *FLanes[i];
        try {
            joiner.Threads.emplace_back([this, &lane] { Work(lane); });
        } catch (const std::system_error& e) {
            NotOpened(lane, e.what(), false);
            break;
        }
    }

    if (FSettings.Prepare) FSettings.Prepare();
    std::size_t index = 0;
    bool claimed = false;
    {
        // The first file goes to the first connection, which is ready now.
        std::lock_guard lock(FMutex);
        FGo = true;
        claimed = Claim(first, index);
    }
    FGoSignal.notify_all();
    Drain(first, claimed, index);
    for (auto& t : joiner.Threads)
        t.join();
    // The first connection's own failure may be the cancel that followed another's.
    if (FFailed) firstConnection.SetLastFailure(FFailure);
    return !FStopped;
}

} // namespace quillon
