/*
 * Turns a selection of files and folders into flat lists and downloads, uploads or deletes them
 * over FTP. For downloads and deletions, Collect walks the remote folders and its lists feed
 * Download or DeleteItems; Upload walks the local side itself with Scan. Both transfers build one
 * item per file, reset the counters and remembered answers, and pass the items to RunParallel,
 * whose callbacks go through TransferItem. Outcomes gather in FCounters, from which the tally and
 * the failed names are read. Download must start in the folder Collect started from, because local
 * paths are cut from that base.
 */
#include "session/FtpBatchProcessing.h"

#include "ftplist/IdFTPListTypes.h"
#include "platform/Stream.h"

#include "session/FtpConnection.h"
#include "session/FtpExtraFileData.h"
#include "session/FtpLogger.h"
#include "session/LocalTargetPath.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <set>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace quillon {

namespace {

// The root already ends in a slash: "/" and "a" give "/a", while "/pub" and "a" give "/pub/a".
std::string fullPath(const std::string& Folder, const std::string& Name) {
    return Folder == "/" ? "/" + Name : Folder + "/" + Name;
}

// Counts the slashes after the base. With base "/home" (length 5), "/home/a/b" leaves "/a/b" and
// gives 2; the root is passed as length 0, so "/a/b" gives 2 there as well. The min keeps the
// start inside a path shorter than the base.
int depthBelow(const std::string& Path, std::size_t BaseLength) {
    return int(std::count(Path.begin() + std::ptrdiff_t(std::min(BaseLength, Path.size())),
                          Path.end(), '/'));
}

// Orders by lower-cased bytes and falls back to the plain bytes for names that differ in case
// only, so "A" and "a" stay distinct and the order is a strict one, as std::sort requires. A
// folder is a prefix of what lies below it and therefore sorts before it.
bool lessIgnoringCase(const std::string& A, const std::string& B) {
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const bool less = std::lexicographical_compare(
        A.begin(), A.end(), B.begin(), B.end(),
        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
    const bool greater = std::lexicographical_compare(
        B.begin(), B.end(), A.begin(), A.end(),
        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
    return less || (!greater && A < B);
}

} // namespace

// Maps a remote path below Base to one below LocalDirectory: with base "/pub" and folder
// "/tmp/x/", "/pub/a/b" becomes "/tmp/x/a/b". Returns false, with LocalPath untouched, for a path
// that is not below Base or that has a part which cannot serve as a local name.
bool LocalPathFor(const std::string& RemotePath, const std::string& Base,
                  const std::string& LocalDirectory, std::string& LocalPath) {
    std::string_view rest;
    if (Base == "/") {
        if (RemotePath.size() < 2 || RemotePath[0] != '/') return false;
        rest = std::string_view(RemotePath).substr(1);
    } else {
        // The slash has to follow the base directly, or "/pub2/a" would pass as lying below
        // "/pub". The length check demands at least one character after that slash.
        if (RemotePath.size() <= Base.size() + 1 || RemotePath.compare(0, Base.size(), Base) != 0 ||
            RemotePath[Base.size()] != '/')
            return false;
        rest = std::string_view(RemotePath).substr(Base.size() + 1);
    }
    // A backslash separates folders to some servers and to Windows file systems. A name that is
    // only an asterisk is every name to the servers that expand what LIST, MDTM and the like are
    // given, and to shells; an asterisk inside a name (a*b) is an ordinary character here.
    if (rest.find('\\') != std::string_view::npos) return false;
    for (std::size_t start = 0;;) {
        const auto slash = rest.find('/', start);
        const auto part =
            rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start);
        // Checked part by part, since a single ".." anywhere would lead out of the local folder.
        // An empty part comes from a doubled or trailing slash.
        if (part.empty() || part == "." || part == ".." || part == "*") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string folder = LocalDirectory;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The loop above leaves a lone "/" standing; it is replaced by nothing here so that the result
    // is "/a" and not "//a".
    LocalPath = (folder == "/" ? "" : folder) + "/" + std::string(rest);
    return true;
}

// ---- Collector ----

bool TFtpFileCollector::Collect(const TStrings& Directories, const TStrings& Files) {
    // Walks breadth first from the selected folders, using absolute names built on the working
    // folder. On a false result the lists hold what was found up to that point, and the connection
    // may stand in another folder; on success it is back in the starting one.
    FDirectories.clear();
    FFiles.clear();
    FFileStates.clear();
    FUnsafeNames.clear();
    IFtpConnection& session = *FConnection;
    // The session lets only the working folder's errors through.
    const auto workingDirectory = [&session](std::string& Dir) {
        try {
            Dir = session.GetWorkingDirectory();
            return true;
        } catch (const std::exception& e) {
            session.SetLastFailure(DescribeFailure(e));
            return false;
        }
    };
    std::string base;
    if (!workingDirectory(base)) return false;
    for (const auto& name : Files)
        FFiles.push_back(fullPath(base, name));
    // Without folders there is nothing to list, so the selected files carry no listed size or
    // time.
    if (Directories.empty()) return true;

    std::deque<std::string> queue;
    for (const auto& name : Directories) {
        queue.push_back(fullPath(base, name));
        FDirectories.push_back(queue.back());
    }
    // Holds the folders as the server reports them, not as they were reached, so a link leading
    // back to a folder already listed is recognised and the walk ends.
    std::set<std::string> visited;
    const std::size_t baseLength = base == "/" ? 0 : base.size();
    while (!queue.empty()) {
        // Children are named after the path walked, not the one the server reports: through a
        // link the report is the link's target, which lies outside the selection.
        const std::string path = queue.front();
        TFtpListing listing;
        std::string dir;
        if (!session.EnterDirectory(path) || !session.List({}, listing) || !workingDirectory(dir))
            return false;
        if (visited.insert(dir).second) {
            for (const auto& item : *listing.Entries) {
                const auto data = CreateExtraFileData(*item);
                // The server's own spelling: the lower-cased local name of an all-capitals
                // entry names nothing on a case-sensitive server.
                const std::string& name = item->EntryName();
                if (name.empty() || name == "." || name == "..") continue;
                // A slash in an entry's name would make the joined path point into some other
                // folder. The pair is kept for the caller, apart from the files to process.
                if (name.find('/') != std::string::npos) {
                    if (FLogger)
                        FLogger->Warn("Skipping \"" + fullPath(path, name) + "\" (unsafe name)");
                    FUnsafeNames.emplace_back(path, name);
                    continue;
                }
                const std::string child = fullPath(path, name);
                // A link to a folder that is not followed goes to the file list, so a deletion
                // removes the link by RemoveFile and does not descend into its target.
                const bool walk = data->IsDirectory && (FFollowLinks || !data->IsLink);
                if (walk) {
                    if (depthBelow(child, baseLength) > MaxDepth) {
                        if (FLogger) FLogger->Warn("Skipping \"" + child + "\" (too deep)");
                        continue;
                    }
                    // The queue drives the walk and is consumed by it; FDirectories is the lasting
                    // result, so a folder goes into both.
                    queue.push_back(child);
                    FDirectories.push_back(child);
                } else {
                    FFiles.push_back(child);
                    FTotalSize += SizeInKB(*data);
                    // The size a download is held to (a link lists its own, VMS blocks), and
                    // the time it needs not ask again.
                    if (const TFileState state = ListedState(listing, *item);
                        state.HasSize() || state.HasTime())
                        FFileStates[child] = state;
                }
            }
        } else if (FLogger) {
            FLogger->Warn("Skipping \"" + path + "\" (already visited as \"" + dir + "\")");
        }
        if (!session.EnterDirectory("..")) return false;
        queue.pop_front();
    }
    // Puts parents before their children: the downloader creates folders in this order and the
    // deleter removes them in the reverse one.
    std::sort(FDirectories.begin(), FDirectories.end(), lessIgnoringCase);
    return session.EnterDirectory(base);
}

// ---- Transporter ----

void TFtpFileTransporter::LogFormat(const std::string& Message) const {
    if (FConnection && FConnection->GetLogger()) FConnection->GetLogger()->Info(Message);
}

void TFtpFileTransporter::LogDebug(const std::string& Message) const {
    if (FConnection && FConnection->GetLogger()) FConnection->GetLogger()->Debug(Message);
}

// The progress object is optional; without one the batch runs the same and reports nothing here.
void TFtpFileTransporter::FilesMaximum(std::int64_t Count) {
    if (FFilesProgress) {
        FFilesProgress->SetMaximum(Count);
        FFilesProgress->Start();
    }
}

void TFtpFileTransporter::FilesPosition(std::int64_t Count) {
    if (FFilesProgress) FFilesProgress->SetPosition(Count);
}

// ---- Parallel batches ----

void TFtpParallelTransporter::SetParallelTransfers(int Count) {
    FParallelTransfers = std::clamp(Count, 1, MaxParallelTransfers);
}

namespace {

std::string files(std::int64_t Count) {
    return std::to_string(Count) + (Count == 1 ? " file" : " files");
}

// Builds the summary sentence. With 10 files, 6 transferred, 2 of these replaced, 1 skipped and 1
// failed, a download reads "Downloaded 6 files, 2 of them replacing files here, skipped 1 that
// exists here, 1 failed, 2 not started."
std::string describe(const std::string& Done, const TBatchTally& Tally, bool Upload) {
    std::string text = Done + " " + files(Tally.Transferred);
    const std::string where = Upload ? " on the server" : " here";
    // With a single transferred file, "1 of them" would read oddly, so the singular wording is
    // used: "Downloaded 1 file, replacing the file here."
    const auto ofThem = [&](std::int64_t Count, const std::string& One, const std::string& Many) {
        if (Count <= 0) return;
        text +=
            Tally.Transferred == 1 ? ", " + One : ", " + std::to_string(Count) + " of them " + Many;
    };
    ofThem(Tally.Replaced, "replacing the file" + where, "replacing files" + where);
    ofThem(Tally.Resumed, "resuming the file" + where, "resuming files" + where);
    ofThem(Tally.Renamed, "under a new name", "under new names");
    if (Tally.Skipped > 0)
        text += ", skipped " + std::to_string(Tally.Skipped) +
                (Tally.Skipped == 1 ? " that exists" : " that exist") +
                (Upload ? " on the server" : " here");
    if (Tally.Unusable > 0)
        text += ", skipped " + std::to_string(Tally.Unusable) +
                (Tally.Unusable == 1 ? " whose name cannot" : " whose names cannot") + " be used" +
                where;
    if (Tally.Failed > 0) text += ", " + std::to_string(Tally.Failed) + " failed";
    // Replaced, resumed and renamed files are part of Transferred already and must not be
    // subtracted again. In the example this is 10 - 6 - 1 - 1 - 0 = 2.
    const std::int64_t untouched =
        Tally.Files - Tally.Transferred - Tally.Skipped - Tally.Failed - Tally.Unusable;
    if (untouched > 0) text += ", " + std::to_string(untouched) + " not started";
    return text + ".";
}

} // namespace

std::string DescribeDownload(const TBatchTally& Tally) {
    return describe("Downloaded", Tally, false);
}

std::string DescribeUpload(const TBatchTally& Tally) {
    return describe("Uploaded", Tally, true);
}

// Five names with Shown 2 give "a, b and 3 more". A Shown of 0 counts as 1, so a list that is not
// empty shows at least one name; an empty list gives an empty text.
std::string JoinNames(const std::vector<std::string>& Names, std::size_t Shown) {
    std::string text;
    const std::size_t shown = std::min(Names.size(), std::max<std::size_t>(Shown, 1));
    for (std::size_t i = 0; i < shown; ++i)
        text += (i == 0 ? "" : ", ") + Names[i];
    if (Names.size() > shown) text += " and " + std::to_string(Names.size() - shown) + " more";
    return text;
}

// Runs before the batch starts, so that the numbers and failed names of an earlier batch on the
// same object do not carry over.
void TFtpParallelTransporter::TCounters::Reset(std::int64_t Count) {
    Files = Count;
    Transferred = 0;
    Replaced = 0;
    Resumed = 0;
    Renamed = 0;
    Skipped = 0;
    Failed = 0;
    Unusable = 0;
    std::lock_guard lock(FailedMutex);
    FailedItems.clear();
}

// Keeps the item's place in the batch with its name, because parallel connections record failures
// in the order they happen to occur.
void TFtpParallelTransporter::TCounters::Fail(const TParallelItem& Item, const std::string& Name) {
    ++Failed;
    std::lock_guard lock(FailedMutex);
    FailedItems.emplace_back(Item.Order, Name);
}

// Copies the list under the lock and sorts the copy outside it, so a transfer that fails meanwhile
// waits only for the copy. The pairs sort by Order first, which restores the order of the batch
// whichever connection failed first.
std::vector<std::string> TFtpParallelTransporter::GetFailedItems() const {
    std::vector<std::pair<std::size_t, std::string>> items;
    {
        std::lock_guard lock(FCounters.FailedMutex);
        items = FCounters.FailedItems;
    }
    std::sort(items.begin(), items.end());
    std::vector<std::string> names;
    names.reserve(items.size());
    for (auto& item : items)
        names.push_back(std::move(item.second));
    return names;
}

TBatchTally TFtpParallelTransporter::GetTally() const {
    // Passed by position, in an order that differs from the one in Reset: a new counter has to be
    // added at the place where TBatchTally takes it.
    return {FCounters.Files,  FCounters.Transferred, FCounters.Replaced, FCounters.Skipped,
            FCounters.Failed, FCounters.Resumed,     FCounters.Renamed,  FCounters.Unusable};
}

// An outcome adds to exactly one of Failed, Skipped and Transferred; the three counters at the end
// only detail a transferred file. Unusable names do not come through here, as Download counts them
// before any transfer.
void TFtpParallelTransporter::TCounters::Count(const TParallelItem& Item,
                                               const TFileTransferOutcome& Outcome,
                                               const std::string& Name) {
    using E = TFileTransferOutcome::TExisted;
    if (Outcome.Failed()) {
        Fail(Item, Name);
        return;
    }
    if (Outcome.Skipped()) {
        ++Skipped;
        return;
    }
    ++Transferred;
    // A comparison adds 0 or 1, so at most one of these three grows for a file.
    Replaced += Outcome.Existing == E::Overwritten;
    Resumed += Outcome.Existing == E::Resumed;
    Renamed += Outcome.Existing == E::Renamed;
}

namespace {

// The answers of a caller's OnTargetExists, for one file each.
class TConnectionQuestion : public IExistingQuestion {
  public:
    // The cast gives null for another kind of connection, and Ask then returns a default answer,
    // as it does when no OnTargetExists is set.
    explicit TConnectionQuestion(const IFtpConnection* Connection)
        : FConnection(dynamic_cast<const TFtpConnection*>(Connection)) {}
    TExistingAnswer Ask(const TExistingTarget& Target, const std::string&) override {
        if (!FConnection || !FConnection->OnTargetExists) return {};
        // The scope is this one file, so the answer is not meant to cover later files and the hook
        // decides about each by itself.
        return {FConnection->OnTargetExists(Target), {}, TExistingAnswer::TScope::File};
    }

  private:
    const TFtpConnection* FConnection;
};

} // namespace

// Drops what was remembered for the previous batch. A shared FAnswers takes precedence over the
// transporter's own, by the same choice TransferItem makes, so the object cleared is the one used.
void TFtpParallelTransporter::StartAnswers() {
    (FAnswers ? FAnswers : FOwnAnswers)->ForgetBatch();
}

// Sends one item over the given connection, which may be any of the batch, while the settings and
// the question hook come from FConnection.
TFileTransferOutcome TFtpParallelTransporter::TransferItem(IFtpConnection& Connection,
                                                           const TParallelItem& Item,
                                                           TTransferDirection Direction) {
    // The first connection's actions hold for every connection of the batch.
    const auto* first = dynamic_cast<const TFtpConnection*>(FConnection.get());
    const bool down = Direction == TTransferDirection::Download;
    TFileTransferRequest request;
    request.Direction = Direction;
    request.Local = Item.LocalName;
    request.Remote = Item.Name;
    request.Listed = Item.Listed;
    // Without a listing entry, a known size still tells the transfer what to expect. A negative
    // size means unknown and leaves Listed as it is.
    if (down && !request.Listed.Exists && Item.Size >= 0) {
        request.Listed.Exists = true;
        request.Listed.Size = Item.Size;
    }
    // If the first connection is not a TFtpConnection there are no configured actions: a download
    // then leaves an existing local file alone, while an upload overwrites the remote one.
    request.Exists = first  ? (down ? first->DownloadExists : first->UploadExists)
                     : down ? TExistingAction::Skip
                            : TExistingAction::Overwrite;
    // The context keeps a plain pointer to this local object, so it has to live until Transfer
    // returns.
    TConnectionQuestion hook(FConnection.get());
    TFileTransferContext context;
    context.Answers = (FAnswers ? FAnswers : FOwnAnswers).get();
    context.Question = FQuestion ? FQuestion.get() : &hook;
    return Connection.Transfer(request, context);
}

// Numbers the items, sets up the byte progress and runs the batch to its end before returning, so
// callbacks may refer to the caller's local variables. The callbacks can be called for different
// connections; shared results belong in FCounters.
bool TFtpParallelTransporter::RunParallel(
    std::vector<TParallelItem> Items, const std::string& BaseDir, std::function<void()> Prepare,
    std::function<bool(IFtpConnection&, const TParallelItem&)> Transfer,
    std::function<void(IFtpConnection&, const TParallelItem&)> Cancelled,
    const std::string& FailurePrefix) {
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        Items[i].Order = i;
        // An unknown size (-1) adds nothing: sizes of 100, -1 and 50 make a maximum of 150.
        bytes += std::max<std::int64_t>(Items[i].Size, 0);
    }
    if (FBytesProgress) {
        FBytesProgress->SetMaximum(bytes);
        FBytesProgress->Start();
    }
    TFtpParallelRun::TSettings settings;
    settings.First = FConnection.get();
    settings.Connections = FParallelTransfers;
    settings.Factory = FClientFactory;
    settings.Limit = FLimit;
    settings.BaseDir = BaseDir;
    settings.FilesProgress = FFilesProgress;
    settings.BytesProgress = FBytesProgress;
    settings.Prepare = std::move(Prepare);
    settings.Transfer = std::move(Transfer);
    settings.Cancelled = std::move(Cancelled);
    settings.FailureLine = [FailurePrefix](const TParallelItem& Item) {
        return FailurePrefix + Item.Name;
    };
    TFtpParallelRun run(std::move(settings), std::move(Items));
    const bool ok = run.Run();
    // Read after Run, when the number of connections is settled; the callers set it to 1
    // beforehand.
    FConnectionsUsed = run.ConnectionsUsed();
    return ok;
}

// ---- Downloader ----

void TFtpFileDownloader::CreateLocalDirectories(const IFtpFileCollector& Collector,
                                                const std::string& Base) {
    for (const auto& dir : Collector.GetDirectories()) {
        std::string local;
        // A folder without a usable local name is passed over quietly. The files below it contain
        // the same unusable part, so they fail LocalPathFor too and are warned about and counted
        // one by one.
        if (!LocalPathFor(dir, Base, FLocalDirectory, local)) continue;
        LogFormat("Create directory \"" + local + "\"");
        // An existing folder is what a second run of the same download finds: no failure. The
        // files below one that cannot be made fail each on their own.
        const std::string problem = MakeLocalFolder(FLocalDirectory, local);
        if (problem.empty())
            LogFormat(local);
        else
            LogFormat("Failed to create directory \"" + local + "\": " + problem);
    }
}

// Expects a collector that has already collected from the current working folder, since that
// folder is cut from the remote paths to make the local ones.
bool TFtpFileDownloader::Download(IFtpFileCollector& Collector) {
    const std::string base = FConnection->GetWorkingDirectory();
    const TStrings& files = Collector.GetFiles();
    FilesMaximum(std::int64_t(files.size()));
    FConnectionsUsed = 1;
    FCounters.Reset(std::int64_t(files.size()));
    StartAnswers();
    // What the local side refuses for one file (its name, a link or a clash on its way) fails that
    // file alone, before the server is asked for it: the next file may well go.
    const auto get = [this](IFtpConnection& Connection, const TParallelItem& Item) {
        TLogger* logger = Connection.GetLogger();
        if (Item.LocalName.empty()) {
            if (logger) logger->Warn("Skipping \"" + Item.Name + "\" (unsafe name)");
            ++FCounters.Unusable;
            // True although nothing was fetched: the run is to go on with the next file, and the
            // summary reports this one as unusable.
            return true;
        }
        if (const std::string problem = PrepareLocalTarget(FLocalDirectory, Item.LocalName);
            !problem.empty()) {
            if (logger) logger->Error("Failed to get " + Item.Name + ": " + problem);
            FCounters.Fail(Item, Item.Name);
            return true;
        }
        const TFileTransferOutcome outcome =
            TransferItem(Connection, Item, TTransferDirection::Download);
        FCounters.Count(Item, outcome, Item.Name);
        // A failure counts against the run only if it was not the target that was refused. A
        // refused target is still counted as failed, but it says nothing about the connection or
        // the remaining files.
        return !outcome.Failed() || outcome.TargetRefused;
    };

    std::vector<TParallelItem> items;
    items.reserve(files.size());
    for (const auto& file : files) {
        TParallelItem item{file, {}, Collector.GetFileSize(file)};
        item.Listed = Collector.GetFileState(file);
        // An item without a local path is passed over with a warning.
        if (!LocalPathFor(file, base, FLocalDirectory, item.LocalName)) item.LocalName.clear();
        items.push_back(std::move(item));
    }
    // The local folders are made in the Prepare step. It refers to Collector and base, which both
    // outlive the call.
    const bool ok = RunParallel(
        std::move(items), base, [&] { CreateLocalDirectories(Collector, base); }, get, nullptr,
        "Failed to get ");
    if (ok) LogFormat("Ready");
    return ok;
}

// ---- Uploader ----

namespace {

std::string nameOf(std::string Path) {
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return ExtractFileName(Path);
}

// Resolves links, so one folder reached by two routes compares equal. If that fails the path
// itself serves, which still tells differently spelled paths apart.
std::string identityOf(const std::string& Path) {
    std::error_code error;
    const auto canonical = fs::canonical(Path, error);
    return error ? Path : canonical.string();
}

} // namespace

// Adds the content of one local folder to the upload lists and calls itself for the folders
// inside. Both paths must end in a slash, as names are appended directly. Visited holds the chain
// from the selected folder down to this one.
void TFtpFileUploader::Scan(const std::string& LocalDir, const std::string& RemoteDir,
                            TStrings& Visited) {
    std::vector<std::string> files, folders;
    std::error_code error;
    for (fs::directory_iterator it(LocalDir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kindError;
        if (it->is_directory(kindError))
            folders.push_back(name);
        else
            files.push_back(name);
    }
    // Directory iteration has no defined order; sorting gives the same upload order on each run
    // over the same files.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& name : files) {
        std::error_code kindError;
        // Links are followed, so one to a regular file is uploaded as that file. Sockets, pipes
        // and broken links are left out with a log line.
        if (!fs::is_regular_file(LocalDir + name, kindError)) {
            LogFormat("Skipping \"" + LocalDir + name + "\" (not a regular file)");
            continue;
        }
        FLocalFiles.push_back(LocalDir + name);
        FRemoteNames.push_back(RemoteDir + name);
    }
    for (const auto& name : folders) {
        const std::string local = LocalDir + name + "/";
        // A link back to a folder above would make the walk endless.
        const std::string identity = identityOf(local);
        if (std::find(Visited.begin(), Visited.end(), identity) != Visited.end()) continue;
        Visited.push_back(identity);
        const std::string remote = RemoteDir + name + "/";
        // Added before going deeper, so a parent stands ahead of its subfolders and can be created
        // first.
        FRemoteDirs.push_back(remote);
        Scan(local, remote, Visited);
        // Only the folders above count as visited. A folder linked from two sibling places is
        // therefore uploaded at both, while a link to an ancestor is cut.
        Visited.pop_back();
    }
}

// Remote names are relative to the server's working folder: a selected "/home/u/photos/" becomes
// "photos/", and a file a/1.jpg in it becomes "photos/a/1.jpg". FLocalFiles and FRemoteNames run
// in step, index by index, so an entry has to be added to both.
bool TFtpFileUploader::Upload(const TStrings& Files) {
    FLocalFiles.clear();
    FRemoteDirs.clear();
    FRemoteNames.clear();
    for (const auto& path : Files) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::string local = path;
            while (local.size() > 1 && local.back() == '/')
                local.pop_back();
            const std::string remote = nameOf(local) + "/";
            FRemoteDirs.push_back(remote);
            // The selected folder itself starts the chain, so a link inside it that leads back to
            // it is caught too.
            TStrings visited{identityOf(local + "/")};
            Scan(local + "/", remote, visited);
        } else {
            FLocalFiles.push_back(path);
            FRemoteNames.push_back(ExtractFileName(path));
        }
    }

    FConnectionsUsed = 1;
    FCounters.Reset(std::int64_t(FLocalFiles.size()));
    StartAnswers();
    const auto put = [this](IFtpConnection& Connection, const TParallelItem& Item) {
        const TFileTransferOutcome outcome =
            TransferItem(Connection, Item, TTransferDirection::Upload);
        FCounters.Count(Item, outcome, Item.LocalName);
        return !outcome.Failed();
    };
    FilesMaximum(std::int64_t(FLocalFiles.size()));
    std::vector<TParallelItem> items;
    items.reserve(FLocalFiles.size());
    for (std::size_t i = 0; i < FLocalFiles.size(); ++i) {
        std::error_code error;
        const auto size = fs::file_size(FLocalFiles[i], error);
        TParallelItem& item = items.emplace_back();
        item.Name = FRemoteNames[i];
        item.LocalName = FLocalFiles[i];
        // An unreadable size does not stop the upload here; the item goes on with an unknown size,
        // which the byte total ignores.
        item.Size = error ? -1 : std::int64_t(size);
        // Known to be there: an upload over it is told and counted as replacing it.
        if (FExisting.count(FRemoteNames[i])) item.Listed.Exists = true;
    }
    const bool ok = RunParallel(
        std::move(items), {},
        [this] {
            // On the first connection, while the others log in: every folder exists before
            // a file goes into it.
            CreateRemoteDirectories();
            LogFormat("Start upload of " + std::to_string(FLocalFiles.size()) + " files");
        },
        [&put](IFtpConnection& Connection, const TParallelItem& Item) {
            if (Connection.GetLogger()) Connection.GetLogger()->Info("Put " + Item.Name);
            return put(Connection, Item);
        },
        [](IFtpConnection& Connection, const TParallelItem& Item) {
            // The batch cut this upload short: what arrived of it is no file.
            if (Connection.RemoveFile(Item.Name) && Connection.GetLogger())
                Connection.GetLogger()->Debug("Removed the partial upload " + Item.Name);
        },
        "Failed to put ");
    LogFormat("Ready");
    return ok;
}

// Runs on the first connection only and follows the order of the list, so "photos/" is made before
// "photos/a/".
void TFtpFileUploader::CreateRemoteDirectories() {
    if (FRemoteDirs.empty()) return;
    LogFormat("Create " + std::to_string(FRemoteDirs.size()) + " directories");
    for (const auto& dir : FRemoteDirs) {
        if (!FConnection->MakeDirectory(dir)) {
            LogFormat("Failed to create directory \"" + dir + "\"");
            break;
        }
    }
}

// ---- Deleter ----

bool TFtpFileDeleter::DeleteItems(IFtpFileCollector& Collector) {
    bool ok = true;
    for (const auto& file : Collector.GetFiles()) {
        LogDebug("Delete " + file);
        if (!FConnection->RemoveFile(file)) {
            LogFormat("\"" + file + "\" not deleted");
            ok = false;
        }
    }
    const TStrings& dirs = Collector.GetDirectories();
    if (!dirs.empty()) std::this_thread::sleep_for(Pause);
    // Backwards through the sorted list, children come before parents: "/x/b", "/x/a", then "/x".
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        LogDebug("Delete " + *it);
        if (!FConnection->RemoveDirectory(*it)) {
            LogFormat("\"" + *it + "\" not deleted, aborted");
            return false;
        }
        // The pause falls between two removals; after the last one there is nothing left to wait
        // for.
        if (std::next(it) != dirs.rend()) std::this_thread::sleep_for(Pause);
    }
    return ok;
}

} // namespace quillon
