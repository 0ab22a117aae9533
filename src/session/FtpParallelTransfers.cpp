#include "session/FtpParallelTransfers.h"

#include "ftp/IdFTP.h"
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
    std::unique_ptr<TFtpPooledConnection> Pooled; // an extra connection's

    // Forwards to the batch's logger under the batch's lock.
    TLogger Logger;
    // The file under way and what its transfer has counted; touched by the lane's own thread.
    const TParallelItem* Current = nullptr;
    std::int64_t Counted = 0;
    // The data command went out: the server may hold part of the file.
    bool DataCommandSent = false;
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
    if (!Lane.Pooled) {
        const bool tag = FSettings.Connections > 1;
        ftp.OnLogLine = [this, tag, &Lane](TIdFTP&, TIdFTPLogDirection Direction,
                                           const std::string& Line) {
            ProtocolLine(Lane, Direction, Line,
                         tag ? TFtpConnectionPool::Tagged(Lane.Number, Direction, Line, false)
                             : Line);
        };
    }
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

void TFtpParallelRun::ProtocolLine(TLane& Lane, TIdFTPLogDirection Direction,
                                   const std::string& Line, const std::string& Tagged) {
    std::lock_guard lock(FMutex);
    if (Direction == ldSent)
        for (const char* command : {"STOR ", "APPE ", "RETR "})
            if (Line.rfind(command, 0) == 0) Lane.DataCommandSent = true;
    if (FFirstLogLine) FFirstLogLine(*Lane.Ftp, Direction, Tagged);
}

void TFtpParallelRun::NotOpened(TLane& Lane, const std::string& Why, bool Refused,
                                bool FirstRefusal) {
    std::lock_guard lock(FMutex);
    if (!FTarget || FStopped) return;
    const std::string line =
        (Refused ? "The server accepts no more connections (" + Why + ")"
                 : "Connection " + std::to_string(Lane.Number) + " failed (" + Why + ")") +
        ": the batch goes on with the connections it has";
    // One warning says it: the connections after it meet the same limit, and a limit the
    // session learnt before was told then.
    const bool warn = !FNotOpenedTold && (!Refused || FirstRefusal);
    FTarget->Log(warn ? logWarn : logDebug, line);
    FNotOpenedTold = true;
}

bool TFtpParallelRun::Open(TLane& Lane) {
    const TFtpConnectionPool::TOpenResult opened = FPool->Open(*Lane.Pooled);
    const TFtpFailure& failure = opened.Failure;
    const std::string why = failure.ReplyCode > 0
                                ? std::to_string(failure.ReplyCode) + " " + oneLine(failure.Text)
                                : oneLine(failure.Text);
    switch (opened.State) {
    case TFtpConnectionPool::TOpened::Ready:
        Lane.Logger.Debug("Connection " + std::to_string(Lane.Number) + " ready");
        return true;
    case TFtpConnectionPool::TOpened::Refused:
        NotOpened(Lane, why, true, opened.FirstRefusal);
        return false;
    case TFtpConnectionPool::TOpened::Failed:
        NotOpened(Lane, why, false);
        return false;
    case TFtpConnectionPool::TOpened::Stopped:
        // The batch stopped while this connection logged in.
        return false;
    }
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
    // The failed lane's own transfer has ended: a stop finds nothing of it to cancel.
    FPool->StopAll();
    const TLane& first = *FLanes.front();
    if (&first != &Lane && first.Ftp) first.Ftp->CancelTransfer();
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
    // A transfer that started just before the batch stopped is cancelled at its next wait; the
    // pool abandons a login under way.
    TIdWaitHookScope hook([this, &Lane] {
        if (FStopped) Lane.Ftp->CancelTransfer();
    });
    if (!Open(Lane)) return;
    {
        std::unique_lock lock(FMutex);
        ++FConnectionsUsed;
        FGoSignal.wait(lock, [this] { return FGo || FStopped.load(); });
    }
    Drain(Lane, false, 0);
    Lane.Pooled->Close(true);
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
    TFtpConnectionPool::TSettings pooled;
    pooled.Factory = FSettings.Factory;
    pooled.Limit = FSettings.Limit;
    pooled.Beside = 1; // the first connection
    pooled.BaseDir = FBaseDir;
    pooled.Deflate = firstFtp && firstFtp->CompressionActive();
    pooled.Lines = [this](TFtpPooledConnection& Connection, TIdFTPLogDirection Direction,
                          const std::string& Line, const std::string& Tagged) {
        ProtocolLine(*FLanes[std::size_t(Connection.Number() - 1)], Direction, Line, Tagged);
    };
    FPool = std::make_unique<TFtpConnectionPool>(std::move(pooled));
    if (const int extra = FPool->Allowed(FSettings.Connections - 1);
        extra < FSettings.Connections - 1) {
        // What the server refused before in this session is not asked for again.
        if (FTarget)
            FTarget->Debug("The server takes " + std::to_string(extra + 1) +
                           " connections: the batch runs on as many");
        FSettings.Connections = extra + 1;
    }
    // The extra clients are made here, on the caller's thread: a factory may read what only
    // this thread may touch.
    for (int number = 2; number <= FSettings.Connections; ++number) {
        auto lane = std::make_unique<TLane>(number);
        try {
            lane->Pooled = FPool->Make(*firstFtp, number, &lane->Logger);
        } catch (const std::exception& e) {
            NotOpened(*lane, oneLine(e.what()), false);
            break;
        }
        if (!lane->Pooled) break;
        lane->Ftp = &lane->Pooled->Ftp();
        TFtpConnection& connection = lane->Pooled->Connection();
        connection.SetNameConversion(firstConnection.GetNameConversion());
        if (const auto* first = dynamic_cast<const TFtpConnection*>(&firstConnection)) {
            connection.SetContinue(first->GetContinue());
            connection.ReconnectDelay = first->ReconnectDelay;
            connection.DownloadExists = first->DownloadExists;
            connection.UploadExists = first->UploadExists;
            connection.OnTargetExists = first->OnTargetExists;
        }
        lane->Connection = &connection;
        TLane& wired = *lane;
        lane->Logger.OnLog = [this, &wired](const void*, TLogLevel Level, const std::string& Text) {
            Forward(wired, Level, Text);
        };
        FLanes.push_back(std::move(lane));
    }
    // Wired before any thread starts: from here on the first connection's handlers are called
    // under the lock only.
    firstConnection.SetLogger(&first.Logger);
    FFirstLogLine = restore.Events.LogLine;
    for (auto& lane : FLanes)
        if (lane->Ftp) Wire(*lane, restore.Events);

    TThreadJoiner joiner;
    joiner.Stop = [this] {
        {
            std::lock_guard lock(FMutex);
            FStopped = true;
        }
        FGoSignal.notify_all();
        FPool->StopAll();
        if (FLanes.front()->Ftp) FLanes.front()->Ftp->CancelTransfer();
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
