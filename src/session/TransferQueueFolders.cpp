// A queued folder becomes its files: a remote one listed through the worker's connection, a
// local one walked on disk.

#include "session/TransferQueue.h"
#include "session/TransferQueueInternal.h"

#include "ftp/IdFTP.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpConnection.h"
#include "session/LocalTargetPath.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quillon {

namespace fs = std::filesystem;

namespace {

// Turns a queued folder into one item per file, on the worker that took it. Expand calls
// ExpandRemote for a download and ExpandLocal for an upload; both fill a list of TFound while
// FMutex is not held, since they wait on server and disk, and make the target folders on the way.
// Expand then locks, appends an item for each found entry, puts the usable ones at the front of
// FTop and erases the folder's own item. Observers and other workers are told after the lock is
// released, while a failure or a stop ends in Finish instead.
bool hasControlCharacter(std::string_view Text) {
    return std::any_of(Text.begin(), Text.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The folders between Root and Path.
std::uint16_t foldersBetween(const std::string& Root, const std::string& Path) {
    // Keeps the iterator below within Path. With Root "/d" and Path "/d/top/a/f.txt" the count
    // runs over "top/a/f.txt" and gives 2.
    if (Path.size() <= Root.size()) return 0;
    const auto slashes =
        std::count(Path.begin() + std::ptrdiff_t(Root.size()) + 1, Path.end(), '/');
    return std::uint16_t(std::min<std::ptrdiff_t>(slashes, UINT16_MAX));
}

std::string leafOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string joinPath(const std::string& Folder, const std::string& Name) {
    if (Folder.empty()) return Name;
    return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

} // namespace

// ---- Folders ----

bool TTransferQueue::ExpandRemote(TWorker& Worker, const TQueueItemInfo& Item,
                                  std::vector<TFound>& Found) {
    TIdFTP& ftp = *Worker.Ftp;
    const std::string parent = parentOf(Item.RemotePath);
    const std::string name = leafOf(Item.RemotePath);
    if (name.empty() || name == "." || name == "..")
        throw EIdException("\"" + Item.RemotePath + "\" names no folder to download");
    if (!parent.empty()) ftp.SendCwd(parent);
    // The server's own answer for the parent starts top, because the collected paths are compared
    // with top and cut at its length below.
    const std::string top = joinPath(ftp.QueryPwd(), name);
    TFtpFileCollector collector(Worker.Connection, &Worker.Logger);
    if (!collector.Collect({name}, {})) return false;

    // The folder the user chose is made as named; the folders below it never through a link.
    const std::string root = parentOf(Item.LocalPath);
    std::error_code error;
    if (!root.empty()) fs::create_directories(root, error);
    if (const std::string problem = MakeLocalFolder(root, Item.LocalPath); !problem.empty())
        throw EOSError(problem);
    // LocalPathFor must come first: it fills Local, and only a path it accepts is cut at top's
    // length. Control characters are looked for below top only, so the name the user chose is not
    // tested.
    const auto safeLocal = [&](const std::string& Remote, std::string& Local) {
        return LocalPathFor(Remote, top, Item.LocalPath, Local) &&
               !hasControlCharacter(std::string_view(Remote).substr(top.size()));
    };
    for (const auto& dir : collector.GetDirectories()) {
        std::string local;
        if (dir == top || !safeLocal(dir, local)) continue;
        // The files below one not made fail each with the reason.
        if (const std::string problem = MakeLocalFolder(root, local); !problem.empty())
            Worker.Logger.Warn(problem);
    }
    const std::string unsafe = "The name cannot name a file here";
    // A file without a usable local path is still reported, with an empty Local and a Problem;
    // Expand makes it a failed item, so the user sees what was left out.
    for (const auto& file : collector.GetFiles()) {
        std::string local;
        if (safeLocal(file, local))
            Found.push_back(
                {local, file, collector.GetFileSize(file), {}, collector.GetFileState(file)});
        else
            Found.push_back({{}, file, collector.GetFileSize(file), unsafe});
    }
    for (const auto& [folder, entry] : collector.GetUnsafeNames())
        Found.push_back({{}, joinPath(folder, entry), -1, unsafe});
    return true;
}

void TTransferQueue::ExpandLocal(TWorker& Worker, const TQueueItemInfo& Item,
                                 std::vector<TFound>& Found) {
    std::string root = Item.LocalPath;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::error_code error;
    if (!fs::is_directory(root, error))
        throw EOSError("Cannot open folder \"" + root + "\". " +
                       (error ? error.message() : std::string("It is no folder")));
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::int64_t>> files;
    // Drops the root and its slash: "/home/a" has 7 characters, so cut is 8 and "/home/a/b/c"
    // becomes "b/c". This needs the trailing slashes removed above; "/" is its own slash, hence 1.
    const std::size_t cut = root == "/" ? 1 : root.size() + 1;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        // Kept apart from error, which ends the walk: an entry that cannot be examined is passed
        // over or gets size -1.
        std::error_code entryError;
        const std::string rel = it->path().string().substr(cut);
        if (it->is_symlink(entryError) && it->is_directory(entryError)) {
            // Not walked: a link may lead back up the tree.
            it.disable_recursion_pending();
        } else if (it->is_directory(entryError)) {
            dirs.push_back(rel);
        } else if (it->is_regular_file(entryError)) {
            const auto size = it->file_size(entryError);
            files.emplace_back(rel, entryError ? -1 : std::int64_t(size));
        }
    }
    if (error) throw EOSError("Cannot read folder \"" + root + "\". " + error.message());
    // Sorting puts a folder before what lies in it ("a" before "a/b"), and the server needs the
    // parent made first.
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());

    TIdFTP& ftp = *Worker.Ftp;
    // Only an error reply of the server is swallowed; another exception leaves ExpandLocal and
    // fails the folder in Expand.
    const auto makeFolder = [&](const std::string& Path) {
        try {
            ftp.SendMkd(Path);
        } catch (const EIdReplyRFCError&) {
            // There already, most likely; else the uploads into it tell why.
        }
    };
    makeFolder(Item.RemotePath);
    for (const auto& dir : dirs)
        makeFolder(joinPath(Item.RemotePath, dir));
    for (const auto& [rel, size] : files)
        Found.push_back({joinPath(root, rel), joinPath(Item.RemotePath, rel), size, {}});
}

void TTransferQueue::Expand(TWorker& Worker, std::uint64_t Id, const TQueueItemInfo& Item) {
    std::vector<TFound> found;
    try {
        if (Item.Direction == TQueueDirection::qdDownload) {
            if (!ExpandRemote(Worker, Item, found)) {
                Finish(Worker, Id, FailedTransfer(Worker.Connection->LastFailure()));
                return;
            }
        } else {
            ExpandLocal(Worker, Item, found);
        }
    } catch (const std::exception& e) {
        Finish(Worker, Id, FailedTransfer(DescribeFailure(e)));
        return;
    }
    TNotes notes;
    bool expanded = false;
    {
        std::lock_guard lock(FMutex);
        // The lock was free during the listing, so a stop, a shutdown or the item's removal may
        // have come meanwhile. Then found is dropped whole and nothing is queued.
        if (Worker.Stop == TWorker::stNone && !FShutdown && Find(Id)) {
            expanded = true;
            // The files take the folder's place in the queue: before everything still queued.
            std::vector<std::uint64_t> queued;
            for (auto& entry : found) {
                // The reference holds only until the next Append, which may move the items.
                TItem& added = Append(Item.Direction, entry.Local, entry.Remote, false, entry.Size);
                if (entry.Listed.HasTime()) {
                    // What the listing told needs not be asked again for the file's download.
                    added.Modified = *entry.Listed.ModifiedUtc;
                    added.MinuteTime = entry.Listed.TimeResolution > 1;
                }
                if (Item.Direction == TQueueDirection::qdDownload && !entry.Local.empty())
                    added.Below = foldersBetween(parentOf(Item.LocalPath), entry.Local);
                notes.Added.push_back(added.Id);
                if (!entry.Problem.empty()) {
                    SetState(added, TQueueState::qsFailed);
                    FReasons[added.Id] = {TFtpFailure::fkLocal, 0, entry.Problem};
                } else {
                    added.InTop = true;
                    queued.push_back(added.Id);
                }
            }
            // One insert keeps the files' order: with 9 in FTop and 10 and 11 new, it becomes 10,
            // 11, 9.
            FTop.insert(FTop.begin(), queued.begin(), queued.end());
            Worker.Current = 0;
            Worker.StopNow = false;
            // Looked up again because Append may have moved the item. CheckFinished must follow
            // Erase: until then the folder itself still counts, and one without files could not
            // end the batch.
            Erase(*Find(Id), notes);
            CheckFinished(notes);
        }
    }
    if (expanded) {
        FWake.notify_all();
        Notify(notes);
        return;
    }
    TFtpFailure cancelled;
    cancelled.Kind = TFtpFailure::fkCancelled;
    cancelled.Text = "Operation cancelled.";
    Finish(Worker, Id, FailedTransfer(cancelled));
}

} // namespace quillon
