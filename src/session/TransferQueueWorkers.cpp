// The workers: each takes the next item, runs it on its connection of the queue's pool and ends
// it.

#include "session/TransferQueue.h"
#include "session/TransferQueueInternal.h"

#include "ftp/IdFTP.h"
#include "platform/TcpClient.h"
#include "session/FtpConnection.h"
#include "session/LocalTargetPath.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

namespace quillon {

namespace fs = std::filesystem;

namespace {

constexpr auto ProgressInterval = std::chrono::milliseconds(100);
constexpr auto SpeedWindow = std::chrono::milliseconds(500);

// Worth another attempt on a new connection: a break, a busy server (4xx), a resumed file that
// did not check out, a download that came short (resumed from what came). A permanent refusal
// (5xx) or a local error would only repeat.
bool retryable(const TFtpFailure& Failure) {
    switch (Failure.Kind) {
    case TFtpFailure::fkDropped:
    case TFtpFailure::fkMismatch:
    case TFtpFailure::fkIncomplete:
    case TFtpFailure::fkOther:
        return true;
    case TFtpFailure::fkReply:
        return Failure.ReplyCode >= 400 && Failure.ReplyCode < 500;
    default:
        return false;
    }
}

std::int64_t localFileSize(const std::string& Path) {
    std::error_code error;
    const auto size = fs::file_size(Path, error);
    return error ? -1 : std::int64_t(size);
}

// The folder Below + 1 levels above Path.
std::string ancestorOf(std::string Path, int Below) {
    for (int i = 0; i <= Below && !Path.empty(); ++i)
        Path = Path == "/" ? std::string() : parentOf(Path);
    return Path;
}

} // namespace

// ---- The workers ----

void TTransferQueue::SpawnWorkers() {
    while (int(FWorkers.size()) < FConnections) {
        auto worker = std::make_unique<TWorker>(int(FWorkers.size()) + 1);
        TWorker& ref = *worker;
        FWorkers.push_back(std::move(worker));
        ref.Thread = std::thread([this, &ref] { Work(ref); });
    }
}

void TTransferQueue::Work(TWorker& Worker) {
    // A pause or cancel reaches the worker at its next network wait: a transfer is cancelled
    // (ABOR), anything else abandoned.
    TIdWaitHookScope hook([&Worker] {
        if (!Worker.StopNow.load()) return;
        if (Worker.Ftp && Worker.Ftp->TransferInProgress())
            Worker.Ftp->CancelTransfer();
        else
            throw EIdOperationCancelled();
    });
    std::unique_lock lock(FMutex);
    while (!FShutdown) {
        auto nextDue = TClock::time_point::max();
        const bool tooMany = Worker.Active && ActiveWorkers() > Limit();
        const std::uint64_t id = tooMany ? 0 : Take(Worker, TClock::now(), nextDue);
        if (id) {
            lock.unlock();
            RunItem(Worker, id);
            lock.lock();
            continue;
        }
        // Idle connections go once nothing is left for them.
        if (Worker.Active && (tooMany || !AnythingLeft())) {
            lock.unlock();
            Close(Worker, true);
            lock.lock();
            Worker.Active = false;
            FWake.notify_all();
            continue;
        }
        if (nextDue == TClock::time_point::max())
            FWake.wait(lock);
        else
            FWake.wait_until(lock, nextDue);
    }
    lock.unlock();
    Close(Worker, true);
    lock.lock();
    Worker.Active = false;
}

void TTransferQueue::Close(TWorker& Worker, bool Politely) {
    if (Worker.Pooled) Worker.Pooled->Close(Politely);
    Worker.Pooled.reset();
    Worker.Ftp = nullptr;
    Worker.Connection = nullptr;
    std::lock_guard lock(FMutex);
    Worker.Connected = false;
}

TFtpConnectionPool::TOpenResult TTransferQueue::Open(TWorker& Worker) {
    TFtpConnectionPool::TOpenResult failed;
    try {
        Worker.Pooled = FPool->Make(*FSettings.Source, Worker.Number, &Worker.Logger);
    } catch (const std::exception& e) {
        failed.Failure = DescribeFailure(e);
        failed.Failure.Kind = TFtpFailure::fkLocal;
        return failed;
    }
    if (!Worker.Pooled) {
        failed.Failure = {TFtpFailure::fkLocal, 0, "No client for the connection"};
        return failed;
    }
    Worker.Ftp = &Worker.Pooled->Ftp();
    Worker.Connection = &Worker.Pooled->Connection();
    Worker.Logger.OnLog = [this](const void*, TLogLevel Level, const std::string& Text) {
        // Each file's "Get …" chatter would bury the log under thousands of lines the queue's
        // pane already shows; what went wrong still comes, and everything with LogProtocol.
        if (Level < logWarn && !FSettings.LogProtocol) return;
        TNotes notes;
        notes.Logs.emplace_back(Level, Text);
        Notify(notes);
    };
    Worker.Connection->ReconnectOnDrop = false;
    Worker.Connection->KeepPartOnCancel = true;
    TFtpConnectionPool::TOpenResult opened = FPool->Open(*Worker.Pooled);
    if (opened.State == TFtpConnectionPool::TOpened::Ready) {
        std::lock_guard lock(FMutex);
        Worker.Connected = true;
        return opened;
    }
    if (opened.State == TFtpConnectionPool::TOpened::Stopped)
        opened.Failure = {TFtpFailure::fkCancelled, 0, "Operation cancelled."};
    Close(Worker, false);
    return opened;
}

void TTransferQueue::Progress(TWorker& Worker, std::int64_t Bytes) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        if (!Worker.Transferring || !Worker.Current) return;
        TItem* item = Find(Worker.Current);
        if (!item) return;
        item->Done = Bytes;
        const auto now = TClock::now();
        if (now - Worker.SampleTime >= SpeedWindow) {
            const double seconds = std::chrono::duration<double>(now - Worker.SampleTime).count();
            Worker.Speed = double(item->Done - Worker.SampleDone) / seconds;
            Worker.SampleTime = now;
            Worker.SampleDone = item->Done;
        }
        if (now - Worker.LastNotify < ProgressInterval) return;
        Worker.LastNotify = now;
        notes.Changed.push_back(item->Id);
    }
    Notify(notes);
}

// The user's answers, asked on the worker's thread while the worker may be stopped.
class TTransferQueue::TQuestion : public IExistingQuestion {
  public:
    TQuestion(TTransferQueue& Queue, TWorker& Worker) : FQueue(Queue), FWorker(Worker) {}
    TExistingAnswer Ask(const TExistingTarget& Target, const std::string& Proposed) override {
        const auto abandoned = [this] {
            std::lock_guard lock(FQueue.FMutex);
            return FWorker.StopNow.load() || FQueue.FShutdown;
        };
        TExistingAnswer answer;
        if (FQueue.FSettings.AskExisting)
            answer = FQueue.FSettings.AskExisting(Target, Proposed, abandoned);
        // Paused or cancelled while the question waited: the item ends so.
        if (FWorker.StopNow.load()) throw EIdOperationCancelled();
        return answer;
    }

  private:
    TTransferQueue& FQueue;
    TWorker& FWorker;
};

class TTransferQueue::TProgress : public IFileTransferObserver {
  public:
    TProgress(TTransferQueue& Queue, TWorker& Worker) : FQueue(Queue), FWorker(Worker) {}
    void Started(std::int64_t Offset, std::int64_t) override {
        std::lock_guard lock(FQueue.FMutex);
        FWorker.Base = Offset;
        FWorker.SampleTime = TClock::now();
        FWorker.SampleDone = Offset;
    }
    void Moved(std::int64_t Bytes) override { FQueue.Progress(FWorker, Bytes); }

  private:
    TTransferQueue& FQueue;
    TWorker& FWorker;
};

void TTransferQueue::RunItem(TWorker& Worker, std::uint64_t Id) {
    TNotes notes;
    TQueueItemInfo item;
    bool resumeUpload = false;
    int below = 0;
    TFileState listed;
    {
        std::lock_guard lock(FMutex);
        TItem* it = Find(Id);
        item = Info(*it);
        below = it->Below;
        if (it->Modified != TItem::NoTime) {
            listed.ModifiedUtc = it->Modified;
            listed.TimeResolution = it->MinuteTime ? 60 : 1;
        }
        resumeUpload = it->Started;
        if (it->Direction == TQueueDirection::qdUpload && !it->Folder) it->Started = true;
        notes.Changed.push_back(Id);
    }
    Notify(notes);

    TFtpFailure failure;
    if (!Worker.Connection) {
        const TFtpConnectionPool::TOpenResult opened = Open(Worker);
        if (opened.State != TFtpConnectionPool::TOpened::Ready) {
            if (opened.State != TFtpConnectionPool::TOpened::Refused ||
                !LowerLimit(Worker, Id, opened))
                Finish(Worker, Id, FailedTransfer(opened.Failure));
            return;
        }
    }
    if (item.Folder) {
        Expand(Worker, Id, item);
        return;
    }
    const bool download = item.Direction == TQueueDirection::qdDownload;
    const std::string& local = item.LocalPath;
    // Before anything looks at the target: a link on the way leads elsewhere, and one in its
    // place would be written through.
    const std::string root = download ? ancestorOf(local, below) : std::string();
    if (download) {
        // The folder the user chose is made as named, links and all.
        std::error_code error;
        if (!root.empty()) fs::create_directories(root, error);
        if (const std::string problem = PrepareLocalTarget(root, local); !problem.empty()) {
            Finish(Worker, Id, FailedTransfer({TFtpFailure::fkLocal, 0, problem}), true);
            return;
        }
    }
    TFileTransferRequest request;
    request.Direction = download ? TTransferDirection::Download : TTransferDirection::Upload;
    request.Local = local;
    request.Remote = item.RemotePath;
    // A size of 0 is what the window stored for a size it did not know.
    if (download && (item.Size > 0 || listed.HasTime())) {
        request.Listed = listed;
        request.Listed.Exists = true;
        request.Listed.Size = item.Size > 0 ? item.Size : -1;
    }
    {
        std::lock_guard lock(FMutex);
        request.Exists = download ? FSettings.DownloadExists : FSettings.UploadExists;
        Worker.Transferring = true;
        Worker.Base = 0;
    }
    // Downloads resume their part file, whoever left it (the end check catches a stranger's);
    // an upload resumes only what this queue started, never a remote file that was there.
    Worker.Connection->SetContinue(download || resumeUpload);
    TQuestion question(*this, Worker);
    TProgress progress(*this, Worker);
    const TFileTransferOutcome outcome =
        TransferFile(*Worker.Connection, request, {FAnswers.get(), &question, &progress});
    {
        std::lock_guard lock(FMutex);
        Worker.Transferring = false;
    }
    Finish(Worker, Id, outcome, outcome.TargetRefused);
}

bool TTransferQueue::LowerLimit(TWorker& Worker, std::uint64_t Id,
                                const TFtpConnectionPool::TOpenResult& Opened) {
    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        // Refused as the only connection: the server takes none, which is a failure.
        if (Opened.Allowed == TFtpConnectionLimit::Unknown || Opened.Allowed <= 0 ||
            Worker.Stop != TWorker::stNone || FShutdown)
            return false;
        // Told once in the session: later refusals (a lower limit, another drop) are no news.
        notes.Logs.emplace_back(Opened.FirstRefusal ? logWarn : logDebug,
                                "The server accepts no more connections (" +
                                    reasonOf(Opened.Failure) + "): the queue goes on with " +
                                    std::to_string(Opened.Allowed));
        Worker.Active = false;
        Worker.Current = 0;
        Worker.StopNow = false;
        if (TItem* item = Find(Id)) Requeue(*item, notes);
    }
    FWake.notify_all();
    Notify(notes);
    return true;
}

std::string TTransferQueue::Named(const TItem& Item) const {
    return Item.Direction == TQueueDirection::qdDownload ? RemotePath(Item) : LocalPath(Item);
}

void TTransferQueue::Finish(TWorker& Worker, std::uint64_t Id, const TFileTransferOutcome& Outcome,
                            bool Sound) {
    TNotes notes;
    std::string partToRemove;
    if (!Outcome.Reason.empty()) notes.Logs.emplace_back(logInfo, Outcome.Reason);
    {
        std::lock_guard lock(FMutex);
        TItem* item = Find(Id);
        const TWorker::TStop stop = Worker.Stop;
        const bool download = item && item->Direction == TQueueDirection::qdDownload;
        if (item && !item->Folder && !(download ? Outcome.Local : Outcome.Remote).empty() &&
            (download ? Outcome.Local != LocalPath(*item) : Outcome.Remote != RemotePath(*item))) {
            // Renamed beside its target: the item names the file it makes from now on.
            std::uint32_t dir = 0;
            std::string name;
            Split(download ? Outcome.Local : Outcome.Remote, dir, name);
            std::string remoteName = item->SameName ? item->LocalName : item->RemoteName;
            (download ? item->LocalName : remoteName) = name;
            item->SameName = remoteName == item->LocalName;
            item->RemoteName = item->SameName ? std::string() : std::move(remoteName);
        }
        if (!item) {
            // Gone while it ran.
        } else if (Outcome.Done()) {
            using E = TFileTransferOutcome::TExisted;
            SetState(*item, TQueueState::qsDone);
            item->Existing = Outcome.Existing == E::Overwritten ? 1
                             : Outcome.Existing == E::Resumed   ? 2
                             : Outcome.Existing == E::Renamed   ? 3
                                                                : 0;
            if (const std::int64_t size = localFileSize(LocalPath(*item)); size >= 0)
                item->Size = size;
            item->Done = std::max<std::int64_t>(item->Size, 0);
            FReasons.erase(Id);
            notes.Changed.push_back(Id);
        } else if (Outcome.Skipped()) {
            SetState(*item, TQueueState::qsSkipped);
            FReasons[Id] = {TFtpFailure::fkNone, 0, Outcome.Reason};
            notes.Changed.push_back(Id);
        } else if (stop == TWorker::stCancel) {
            if (item->Direction == TQueueDirection::qdDownload && !item->Folder)
                partToRemove = PartFileName(LocalPath(*item));
            Erase(*item, notes);
        } else if (stop == TWorker::stPause || FShutdown) {
            SetState(*item, TQueueState::qsPaused);
            notes.Changed.push_back(Id);
        } else {
            ++item->Attempts;
            const std::string reason = reasonOf(Outcome.Failure);
            FReasons[Id] = Outcome.Failure;
            if (retryable(Outcome.Failure) && item->Attempts <= FSettings.Retries) {
                SetState(*item, TQueueState::qsQueued);
                item->Waiting = true;
                FDelayed.emplace_back(TClock::now() + FSettings.RetryDelay, Id);
                notes.Logs.emplace_back(logWarn, Named(*item) + ": " + reason +
                                                     " (trying again: attempt " +
                                                     std::to_string(item->Attempts + 1) + ")");
            } else {
                SetState(*item, TQueueState::qsFailed);
                notes.Logs.emplace_back(logError, Named(*item) + ": " + reason);
            }
            notes.Changed.push_back(Id);
        }
        Worker.Current = 0;
        Worker.Speed = 0;
        Worker.StopNow = false;
        CheckFinished(notes);
    }
    if (Outcome.Failed() && !Sound) {
        // The connection's state after a failure or a cancel is not worth trusting.
        Close(Worker, false);
        std::lock_guard lock(FMutex);
        Worker.Active = false;
    }
    if (!partToRemove.empty()) std::remove(partToRemove.c_str());
    FWake.notify_all();
    Notify(notes);
}

} // namespace quillon
