#pragma once

#include "session/FtpConnection.h"
#include "session/FtpConnectionPool.h"
#include "session/FtpExistingTarget.h"
#include "session/FtpLogger.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon {

class TIdFTP;

enum class TQueueDirection { qdDownload, qdUpload };
enum class TQueueState { qsQueued, qsRunning, qsPaused, qsDone, qsSkipped, qsFailed };
// What a done item's target that existed got.
enum class TQueueExisting { qeNone, qeOverwritten, qeResumed, qeRenamed };

// One item as it stands, for the view.
struct TQueueItemInfo {
    std::uint64_t Id = 0;
    TQueueDirection Direction = TQueueDirection::qdDownload;
    std::string LocalPath, RemotePath; // full paths; folders end without '/'
    bool Folder = false;               // still to be expanded into files
    std::int64_t Size = -1;            // -1: unknown
    std::int64_t Done = 0;             // bytes moved, resumed bytes included
    double Speed = 0;                  // bytes per second now; 0 when not running
    TQueueState State = TQueueState::qsQueued;
    std::string
        Reason; // why it failed or was skipped; for a queued one, why the last attempt failed
    TFtpFailure Failure; // the value behind Reason: its kind, reply code and text (fkNone: a skip)
    int Attempts = 0;    // attempts that failed since it was added, resumed or retried
    TQueueExisting Existing = TQueueExisting::qeNone;
};

// Asks the user about Target, proposing Proposed for a new name. Called on a worker thread, one
// question at a time; returns the answer, or Skip once Abandoned() holds (the item was paused or
// cancelled, or the queue ends), which it should check every few tens of milliseconds.
using TAskExisting =
    std::function<TExistingAnswer(const TExistingTarget& Target, const std::string& Proposed,
                                  const std::function<bool()>& Abandoned)>;

// The whole queue: files of folders not yet expanded are not counted.
struct TQueueTotals {
    std::int64_t Files = 0;     // file items in any state
    std::int64_t FilesDone = 0; // done or skipped
    std::int64_t Bytes = 0;     // known sizes of the file items
    std::int64_t BytesDone = 0; // moved so far, over all file items
    double Speed = 0;           // bytes per second over the running items
    std::int64_t Folders = 0;   // folder items still to be expanded
    std::int64_t Queued = 0, Running = 0, Paused = 0, Failed = 0, Succeeded = 0, Skipped = 0;
    // Of the succeeded: those that replaced, continued or sidestepped a target that existed.
    std::int64_t Overwritten = 0, Resumed = 0, Renamed = 0;
};

// Called on a thread of the queue's own, one call at a time, in the order of the changes, never
// with the queue's lock held, so a call may use the queue: whoever changes the queue (a worker,
// the caller adding 100,000 items) never waits for the observer. Items come as they stand when
// the call is made, so an observer keeps what it shows without reading the queue back; each
// call's items are as new as, or newer than, the last's. An item removed before its change was
// told is told only as removed.
class ITransferQueueObserver {
  public:
    virtual ~ITransferQueueObserver() = default;
    // State changes at once; progress of one item at most about ten times a second.
    virtual void ItemsChanged(std::vector<TQueueItemInfo> Items) = 0;
    // Also the items made by expanding a folder (the folder itself is then removed).
    virtual void ItemsAdded(std::vector<TQueueItemInfo> Items) = 0;
    virtual void ItemsRemoved(const std::vector<std::uint64_t>& Ids) = 0;
    virtual void Log(TLogLevel Level, const std::string& Text) = 0;
    // Nothing is left queued or running.
    virtual void Finished() = 0;
};

// Transfers between local and remote paths on several connections of their own, each item on a
// worker thread with a connection that is kept for the next item. Failed items are retried on a
// new connection, resuming what arrived; paused ones keep their part files. The methods may be
// called from any thread.
class TTransferQueue {
  public:
    static constexpr int MaxConnections = 10;

    struct TSettings {
        int Connections = 2; // 1..MaxConnections
        int Retries = 2;     // automatic retries after a failure
        std::chrono::milliseconds RetryDelay{5000};
        // Makes an unconnected client for a connection of the queue, from Source; called on the
        // worker threads, one call at a time. Empty: CloneFtpClient.
        TFtpClientFactory Factory;
        // The client whose settings the connections take: one made for the queue (by
        // CloneFtpClient of the browsing connection's client, on its thread), never the browsing
        // client itself, which the workers must not read while it is in use. Null: the factory
        // gets a default client.
        std::shared_ptr<const TIdFTP> Source;
        // Where each connection goes after login; relative remote paths start there. Optional.
        std::string BaseRemoteDir;
        // How many sessions the server takes, learnt from its refusals and kept for the whole
        // session (the browsing connection's, whose batches may share it). Empty: the queue's own.
        std::shared_ptr<TFtpConnectionLimit> ServerLimit;
        // Sessions the server counts beside the queue's own (the browsing connection's): what
        // the limit means is the same for the queue and the batches that share it.
        int Beside = 0;
        // What a target that exists gets: a local file for downloads, a remote one for uploads
        // (looked for only when the action is not Overwrite). Ask, or a rule that cannot decide
        // for a file, calls AskExisting; without it such files are skipped.
        TExistingAction DownloadExists = TExistingAction::Skip;
        TExistingAction UploadExists = TExistingAction::Overwrite;
        TAskExisting AskExisting;
        // Where answers "for the rest" are kept: the session's, shared with its other
        // transfers; null: the queue's own. Those for the rest of the queue are forgotten once
        // nothing is left in it (queued, running or paused).
        std::shared_ptr<TExistingAnswers> Answers;
        // Every protocol line of every connection reaches the observer's Log (logDebug, tagged
        // "[n] " with the connection's number), and the connections' routine messages; without
        // it only their warnings and errors do.
        bool LogProtocol = false;
    };

    TTransferQueue(TSettings Settings, ITransferQueueObserver* Observer);
    // Stops and joins the workers; running items end paused, their part files kept.
    ~TTransferQueue();
    TTransferQueue(const TTransferQueue&) = delete;
    TTransferQueue& operator=(const TTransferQueue&) = delete;

    // Items are (remote, local) pairs for downloads and (local, remote) pairs for uploads;
    // Sizes and Folders may be empty or shorter (unknown size, a file). A folder is expanded into
    // its files when a worker takes it: remote ones listed on a connection of the queue, local
    // ones walked on the worker's thread. Returns the new ids, in the order given.
    std::vector<std::uint64_t>
    AddDownloads(const std::vector<std::pair<std::string, std::string>>& Items,
                 const std::vector<std::int64_t>& Sizes, const std::vector<bool>& Folders);
    std::vector<std::uint64_t>
    AddUploads(const std::vector<std::pair<std::string, std::string>>& Items,
               const std::vector<std::int64_t>& Sizes, const std::vector<bool>& Folders);

    // Workers start taking queued items; before, items only collect.
    void Start();
    // The actions for targets that exist, from the next item on; forgets answers given for the
    // rest of the queue.
    void SetExistingActions(TExistingAction Download, TExistingAction Upload);
    // Clamped to 1..MaxConnections; applies to the next item taken. A server that refused more
    // sessions before is not asked for them again: its limit holds for the session.
    void SetConnections(int N);
    // The connections used now: the setting, or fewer after the server refused more.
    int Connections() const;
    // Running: its transfer is cancelled, the part file kept; queued: held. Both end paused.
    void Pause(std::uint64_t Id);
    // Paused or failed: queued again, continuing from the part file.
    void Resume(std::uint64_t Id);
    // Failed or skipped: queued again, attempts counted from zero.
    void Retry(std::uint64_t Id);
    // Removes the item, stopping it when it runs; a download's part file goes with it.
    void Cancel(std::uint64_t Id);
    // Removes an item that is not running (false for a running or unknown one).
    bool Remove(std::uint64_t Id);
    // The next item taken, when queued.
    void MoveToTop(std::uint64_t Id);
    // Running and queued items end paused (part files kept), as for quitting.
    void PauseAll();

    std::optional<TQueueItemInfo> Item(std::uint64_t Id) const;
    // Every item in the order the queue takes them (moved to the top first, then as added).
    std::vector<TQueueItemInfo> Snapshot() const;
    // The items in that state, in the same order.
    std::vector<TQueueItemInfo> Items(TQueueState State) const;
    TQueueTotals Totals() const;
    // Something is queued or running.
    bool Busy() const;

    // Writes the queued, paused and failed items with SiteName, atomically (a temporary file
    // renamed over Path). A file at Path that Load would not read in full is moved aside first,
    // as Load does, to KeptAs when given. False with Problem when it cannot be written, or that
    // file cannot be moved aside (then it is left as it is).
    bool Save(const std::string& Path, const std::string& SiteName, std::string& Problem,
              std::string* KeptAs = nullptr) const;
    struct TLoaded {
        std::string SiteName;
        std::vector<std::string> Dropped; // one line per entry left out, with the reason
        std::size_t Restored = 0;
        // When anything was left out: where the store's bytes were moved, unchanged, so that no
        // later Save replaces them (Path.unreadable-TIME); or why they could not be.
        std::string KeptAs, Problem;
    };
    // Adds the items of a store written by Save, paused: every entry that can be read, also
    // from a damaged store. A missing file restores nothing; a file that is no queue, one of
    // another version or a line that makes no sense is reported in Dropped, and the file moved
    // aside. Never throws on bad content.
    TLoaded Load(const std::string& Path);

  private:
    struct TItem;
    struct TWorker;
    struct TNotes;
    // A file found in a folder being expanded; Problem: why it cannot be moved.
    struct TFound {
        std::string Local, Remote;
        std::int64_t Size = -1;
        std::string Problem;
        TFileState Listed = {}; // what the folder's listing told of a remote file
    };

    std::vector<std::uint64_t> Add(TQueueDirection Direction,
                                   const std::vector<std::pair<std::string, std::string>>& Items,
                                   const std::vector<std::int64_t>& Sizes,
                                   const std::vector<bool>& Folders);
    // Guarded by FMutex.
    TItem* Find(std::uint64_t Id);
    const TItem* Find(std::uint64_t Id) const;
    std::size_t IndexOf(std::uint64_t Id) const;
    std::uint32_t Folder(const std::string& Path);
    void Split(const std::string& Path, std::uint32_t& Folder, std::string& Name);
    std::string Join(std::uint32_t Folder, const std::string& Name) const;
    std::string LocalPath(const TItem& Item) const;
    std::string RemotePath(const TItem& Item) const;
    TQueueItemInfo Info(const TItem& Item) const;
    TItem& Append(TQueueDirection Direction, const std::string& Local, const std::string& Remote,
                  bool Folder, std::int64_t Size);
    void SetState(TItem& Item, TQueueState State);
    std::string Named(const TItem& Item) const;
    std::vector<TQueueItemInfo> ItemsWhere(std::optional<TQueueState> State) const;
    int Limit() const;
    void Requeue(TItem& Item, TNotes& Notes);
    void Erase(TItem& Item, TNotes& Notes);
    void Compact();
    std::uint64_t Take(TWorker& Worker, std::chrono::steady_clock::time_point Now,
                       std::chrono::steady_clock::time_point& NextDue);
    int ActiveWorkers() const;
    bool AnythingLeft() const;
    void CheckFinished(TNotes& Notes);
    TWorker* RunnerOf(std::uint64_t Id) const;
    void SpawnWorkers();

    // Worker side.
    class TQuestion;
    class TProgress;
    void Work(TWorker& Worker);
    void RunItem(TWorker& Worker, std::uint64_t Id);
    TFtpConnectionPool::TOpenResult Open(TWorker& Worker);
    bool LowerLimit(TWorker& Worker, std::uint64_t Id,
                    const TFtpConnectionPool::TOpenResult& Opened);
    // How every item ends: as its transfer's outcome says. Sound: the failure came before
    // anything went to the server, whose connection stays open.
    void Finish(TWorker& Worker, std::uint64_t Id, const TFileTransferOutcome& Outcome,
                bool Sound = false);
    void Close(TWorker& Worker, bool Politely);
    void Expand(TWorker& Worker, std::uint64_t Id, const TQueueItemInfo& Item);
    // False when the folder could not be walked: the worker's session tells why.
    bool ExpandRemote(TWorker& Worker, const TQueueItemInfo& Item, std::vector<TFound>& Found);
    void ExpandLocal(TWorker& Worker, const TQueueItemInfo& Item, std::vector<TFound>& Found);
    // Bytes: of the file there now, what a resume skipped included.
    void Progress(TWorker& Worker, std::int64_t Bytes);
    // Hands Notes to the notifier thread (started with the first) and empties them.
    void Notify(TNotes& Notes);
    void Notifier();
    void Tell(TNotes& Notes);
    std::vector<TQueueItemInfo> Infos(const std::vector<std::uint64_t>& Ids) const;

    TSettings FSettings;
    ITransferQueueObserver* FObserver;

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    // What is still to be told, in order, and the thread that tells it.
    std::mutex FNotesMutex;
    std::condition_variable FNotesWake;
    std::vector<TNotes> FPendingNotes;
    bool FNotifierStop = false;
    std::thread FNotifier;

    std::vector<TItem> FItems; // ascending ids; removed ones stay as holes until compacted
    std::size_t FHoles = 0;
    std::array<std::int64_t, 6> FCount{}; // items per state
    std::size_t FCursor = 0;              // no queued item, other than those in FTop, before it
    std::deque<std::uint64_t> FTop;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> FDelayed;
    std::vector<std::string> FFolders;
    std::unordered_map<std::string, std::uint32_t> FFolderIndex;
    // Why an item failed or was skipped, as the failure value (a skip's kind is fkNone).
    std::unordered_map<std::uint64_t, TFtpFailure> FReasons;
    std::uint64_t FNextId = 1;

    // Makes the workers' connections; outlives them.
    std::unique_ptr<TFtpConnectionPool> FPool;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    int FConnections = 2;
    bool FStarted = false;
    bool FShutdown = false;
    bool FBusyTold = false;
    std::shared_ptr<TExistingAnswers> FAnswers;
};

} // namespace quillon
