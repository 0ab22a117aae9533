#pragma once

#include "session/FtpFileTransfer.h"
#include "session/FtpInterfaces.h"
#include "session/FtpParallelTransfers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon {

class TFtpFileCollector : public IFtpFileCollector {
  public:
    // Deeper folders than this below a selected one are not entered: a server that reports
    // logical paths never repeats a path around a cycle of links.
    static constexpr int MaxDepth = 64;

    explicit TFtpFileCollector(IFtpConnection* Connection = nullptr, TLogger* Logger = nullptr)
        : FConnection(Connection), FLogger(Logger) {}

    IFtpConnection* GetConnection() const override { return FConnection; }
    void SetConnection(IFtpConnection* Connection) override { FConnection = Connection; }
    std::int64_t GetTotalSize() const override { return FTotalSize; }
    void SetTotalSize(std::int64_t Value) override { FTotalSize = Value; }
    const TStrings& GetDirectories() const override { return FDirectories; }
    const TStrings& GetFiles() const override { return FFiles; }
    bool Collect(const TStrings& Directories, const TStrings& Files) override;

    // Off: a link to a folder is gathered as a file and not walked. A deletion wants this, so
    // that it removes the link and never the files of the folder it points to.
    bool GetFollowLinks() const { return FFollowLinks; }
    void SetFollowLinks(bool Value) { FFollowLinks = Value; }
    // The listed size of a gathered file found by walking a folder, where the listing counts it
    // exactly (ExactListedSize): what its download is held to. -1 when unknown.
    std::int64_t GetFileSize(const std::string& Path) const override {
        const auto it = FFileStates.find(Path);
        return it == FFileStates.end() ? -1 : it->second.Size;
    }
    // With the listed time too, where it is known in UTC (ListedState).
    TFileState GetFileState(const std::string& Path) const override {
        const auto it = FFileStates.find(Path);
        return it == FFileStates.end() ? TFileState{} : it->second;
    }
    // Sizes and times the caller knows of gathered files (the selected ones).
    void SetFileSize(const std::string& Path, std::int64_t Size) {
        TFileState& state = FFileStates[Path];
        state.Exists = true;
        state.Size = Size;
    }
    void SetFileState(const std::string& Path, const TFileState& State) {
        FFileStates[Path] = State;
    }
    // Where skipped entries are reported (warnings); optional.
    void SetLogger(TLogger* Logger) { FLogger = Logger; }
    // Entries of the walked folders left out because their name cannot name a file here (it
    // holds a "/"): the folder's path and the name as listed.
    const std::vector<std::pair<std::string, std::string>>& GetUnsafeNames() const {
        return FUnsafeNames;
    }

  private:
    std::int64_t FTotalSize = 0;
    IFtpConnection* FConnection = nullptr;
    TStrings FDirectories;
    TStrings FFiles;
    std::unordered_map<std::string, TFileState> FFileStates;
    std::vector<std::pair<std::string, std::string>> FUnsafeNames;
    TLogger* FLogger = nullptr;
    bool FFollowLinks = true;
};

class TFtpFileTransporter : public virtual IFtpFileTransporter {
  public:
    std::shared_ptr<IFtpConnection> GetConnection() const override { return FConnection; }
    void SetConnection(std::shared_ptr<IFtpConnection> Connection) override {
        FConnection = std::move(Connection);
    }
    std::shared_ptr<IProgressIndicator> GetFileProgress() const override { return FFileProgress; }
    void SetFileProgress(std::shared_ptr<IProgressIndicator> Indicator) override {
        FFileProgress = std::move(Indicator);
    }
    std::shared_ptr<IProgressIndicator> GetFilesProgress() const override { return FFilesProgress; }
    void SetFilesProgress(std::shared_ptr<IProgressIndicator> Indicator) override {
        FFilesProgress = std::move(Indicator);
    }

  protected:
    // Info level through the session's logger.
    void LogFormat(const std::string& Message) const;
    void LogDebug(const std::string& Message) const;
    void FilesMaximum(std::int64_t Count);
    void FilesPosition(std::int64_t Count);

    std::shared_ptr<IFtpConnection> FConnection;
    std::shared_ptr<IProgressIndicator> FFileProgress;
    std::shared_ptr<IProgressIndicator> FFilesProgress;
};

// What a batch did with its files.
struct TBatchTally {
    std::int64_t Files = 0;       // in the batch
    std::int64_t Transferred = 0; // moved, replaced ones included
    std::int64_t Replaced = 0;    // moved over a target that was there (overwritten)
    std::int64_t Skipped = 0;     // left alone: the target was there
    std::int64_t Failed = 0;      // refused, broken, or not storable here (a link on its way)
    std::int64_t Resumed = 0;     // completed from the end of a target that was there
    std::int64_t Renamed = 0;     // moved beside a target that was there, under a new name
    std::int64_t Unusable = 0;    // left out: this side stores no file of that name
};

// "Downloaded 2 files, skipped 1 that exists here, 1 failed." and the like: counts of what
// happened, never of what was asked for.
std::string DescribeDownload(const TBatchTally& Tally);
std::string DescribeUpload(const TBatchTally& Tally);
// "/pub/a, /pub/b and 3 more": the first Shown of Names, for a line that names failed items.
std::string JoinNames(const std::vector<std::string>& Names, std::size_t Shown = 10);

// A batch that can move several files at once, each on a connection of its own.
class TFtpParallelTransporter : public TFtpFileTransporter {
  public:
    // The counts of the last batch, or of the running one so far.
    TBatchTally GetTally() const;
    // The remote paths (downloads) or local ones (uploads) of the files that failed in the last
    // batch, in the batch's order.
    std::vector<std::string> GetFailedItems() const;

    // How many files move at once (clamped to 1..MaxParallelTransfers). 1: all on the connection
    // set with SetConnection, on the caller's thread. More: the extra connections log in with the
    // first one's settings for the batch and close after it; a server that refuses some leaves
    // the batch to the ones it accepted.
    int GetParallelTransfers() const { return FParallelTransfers; }
    void SetParallelTransfers(int Count);
    // Makes the extra connections' clients; empty: CloneFtpClient.
    void SetClientFactory(TFtpClientFactory Factory) { FClientFactory = std::move(Factory); }
    // How many sessions the server takes, as learnt by the batches (and the queue) of the
    // session: a batch never asks for more than it once refused. The transporter's own until set.
    const std::shared_ptr<TFtpConnectionLimit>& GetConnectionLimit() const { return FLimit; }
    void SetConnectionLimit(std::shared_ptr<TFtpConnectionLimit> Limit) {
        FLimit = Limit ? std::move(Limit) : std::make_shared<TFtpConnectionLimit>();
    }
    // Bytes moved over all connections against the batch's known size; optional.
    std::shared_ptr<IProgressIndicator> GetBytesProgress() const { return FBytesProgress; }
    void SetBytesProgress(std::shared_ptr<IProgressIndicator> Indicator) {
        FBytesProgress = std::move(Indicator);
    }
    // The connections the last batch ran on, the first included.
    int GetConnectionsUsed() const { return FConnectionsUsed; }
    // Who answers for targets that exist, and where the answers "for the rest" are kept; the
    // answers for the rest of a batch are forgotten when the next one starts. Without a
    // question, the first connection's OnTargetExists answers; without answers, the batch keeps
    // its own. Either way one question at a time, whichever connection asks.
    void SetExistingQuestion(std::shared_ptr<IExistingQuestion> Question) {
        FQuestion = std::move(Question);
    }
    void SetExistingAnswers(std::shared_ptr<TExistingAnswers> Answers) {
        FAnswers = std::move(Answers);
    }

  protected:
    // One file on Connection, with what its target gets decided once for all callers.
    TFileTransferOutcome TransferItem(IFtpConnection& Connection, const TParallelItem& Item,
                                      TTransferDirection Direction);
    // Starts a batch's answers: those for the rest of the last one no longer hold.
    void StartAnswers();
    // Moves Items through TFtpParallelRun, on one connection or several; Prepare runs before
    // the first file. BaseDir: see TFtpParallelRun::TSettings.
    bool RunParallel(std::vector<TParallelItem> Items, const std::string& BaseDir,
                     std::function<void()> Prepare,
                     std::function<bool(IFtpConnection&, const TParallelItem&)> Transfer,
                     std::function<void(IFtpConnection&, const TParallelItem&)> Cancelled,
                     const std::string& FailurePrefix);

    int FConnectionsUsed = 1;

    // Counted from whichever connection's thread moved the file.
    struct TCounters {
        std::atomic<std::int64_t> Files{0}, Transferred{0}, Replaced{0}, Resumed{0}, Renamed{0},
            Skipped{0}, Failed{0}, Unusable{0};
        // Counts a file as its transfer's outcome says.
        void Count(const TParallelItem& Item, const TFileTransferOutcome& Outcome,
                   const std::string& Name);
        // Counts a failed file and keeps Name for GetFailedItems.
        void Fail(const TParallelItem& Item, const std::string& Name);
        void Reset(std::int64_t Count);
        mutable std::mutex FailedMutex;
        std::vector<std::pair<std::size_t, std::string>> FailedItems; // by FailedMutex
    };
    TCounters FCounters;

  private:
    int FParallelTransfers = 1;
    std::shared_ptr<IExistingQuestion> FQuestion;
    std::shared_ptr<TExistingAnswers> FAnswers;
    std::shared_ptr<TExistingAnswers> FOwnAnswers = std::make_shared<TExistingAnswers>();
    TFtpClientFactory FClientFactory;
    std::shared_ptr<TFtpConnectionLimit> FLimit = std::make_shared<TFtpConnectionLimit>();
    std::shared_ptr<IProgressIndicator> FBytesProgress;
};

class TFtpFileDownloader : public TFtpParallelTransporter, public IFtpFileDownloader {
  public:
    bool Download(IFtpFileCollector& Collector) override;
    std::string GetLocalDirectory() const override { return FLocalDirectory; }
    void SetLocalDirectory(const std::string& Dir) override { FLocalDirectory = Dir; }

  private:
    void CreateLocalDirectories(const IFtpFileCollector& Collector, const std::string& Base);

    std::string FLocalDirectory;
};

class TFtpFileUploader : public TFtpParallelTransporter, public IFtpFileUploader {
  public:
    bool Upload(const TStrings& Files) override;

    // Remote names (as RemoteNames gives them) known to exist before the batch: an upload over
    // one is logged and counted as replacing it. Cleared by nothing; set before each batch.
    void SetExistingRemoteNames(std::set<std::string> Names) { FExisting = std::move(Names); }

    const TStrings& LocalFiles() const { return FLocalFiles; }
    const TStrings& RemoteDirs() const { return FRemoteDirs; }
    const TStrings& RemoteNames() const { return FRemoteNames; }

  private:
    void Scan(const std::string& LocalDir, const std::string& RemoteDir, TStrings& Visited);
    void CreateRemoteDirectories();

    TStrings FLocalFiles;
    TStrings FRemoteDirs;
    TStrings FRemoteNames;
    std::set<std::string> FExisting;
};

class TFtpFileDeleter : public TFtpFileTransporter, public IFtpFileDeleter {
  public:
    bool DeleteItems(IFtpFileCollector& Collector) override;

    // The pause after the files and after each folder; some servers need a moment before a
    // folder emptied just now can be removed.
    std::chrono::milliseconds Pause{200};
};

// The local path below LocalDirectory for a gathered remote path, or false when the path is not
// below Base or would leave LocalDirectory (an empty, "." or ".." component, or a backslash), or
// holds a name this side does not store (with an asterisk).
bool LocalPathFor(const std::string& RemotePath, const std::string& Base,
                  const std::string& LocalDirectory, std::string& LocalPath);

} // namespace quillon
