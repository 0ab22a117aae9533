#pragma once

#include "session/FtpExistingTarget.h"
#include "session/FtpTransferProgress.h"
#include "session/SessionClient.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

class TIdFTP;
class TIdFTPListItems;
class TLogger;
struct TFileTransferRequest;
struct TFileTransferContext;
struct TFileTransferOutcome;
using TStrings = std::vector<std::string>;

// Why an operation failed, as a value: for a caller that tells the user or decides what to do
// next (retry, give up) without reading log lines.
struct TFtpFailure {
    enum TKind {
        fkNone,       // nothing failed
        fkReply,      // the server refused: ReplyCode and its text
        fkDropped,    // the connection broke, went silent or could not be made; a new one may
                      // get past it
        fkCancelled,  // the operation was cancelled
        fkLocal,      // a local file could not be read or written
        fkMismatch,   // a resumed file did not check out against the server's
        fkIncomplete, // a download did not come to the file's size: fewer bytes (its part file
                      // keeps them) or more (it stopped at the size)
        fkOther
    };
    TKind Kind = fkNone;
    int ReplyCode = 0;
    std::string Text; // the server's reply text, or the error's message
    bool operator==(const TFtpFailure&) const = default;
};

// A folder's listing as the session read it.
struct TFtpListing {
    // The parsed entries, with the sizes and times the server listed; the client's until its
    // next listing.
    const TIdFTPListItems* Entries = nullptr;
    // The lines the server sent: entries none of them made tell a listing nobody understood.
    std::size_t Lines = 0;
    // The listed sizes of plain files are exact byte counts (see ExactListedSize): what a
    // download is held to.
    bool ExactSizes = false;
    // The listed times are UTC (a machine listing); else local to the server, this many minutes
    // east of UTC where that is known.
    bool UtcTimes = false;
    std::optional<int> TimeZoneMinutes;
};

// The session: protocol calls as logged Boolean results, the reason of a false one kept as a
// value. Only GetWorkingDirectory lets the client's errors through. The client and the logger
// are not owned.
class IFtpConnection {
  public:
    virtual ~IFtpConnection() = default;
    virtual void SetFtp(TIdFTP* Ftp) = 0;
    virtual TIdFTP* GetFtp() const = 0;
    // Its client, described without the protocol.
    virtual ISessionClient& Client() = 0;
    virtual TLogger* GetLogger() const = 0;
    virtual void SetLogger(TLogger* Logger) = 0;
    virtual void SetNameConversion(bool Value) = 0;
    virtual bool GetNameConversion() const = 0;
    virtual bool Connect(const std::string& StartDir) = 0;
    virtual bool Connected() const = 0;
    virtual void Disconnect() = 0;
    virtual bool CanVerify() const = 0;
    virtual bool ChangeDirectory(const std::string& Dir) = 0;
    // For a walk through many folders: ChangeDirectory without its line in the log (the
    // protocol log shows each command), ".." going up with CDUP. A failure is logged as
    // ChangeDirectory's.
    virtual bool EnterDirectory(const std::string& Dir) = 0;
    virtual std::string GetWorkingDirectory() = 0;
    // Cancels the running transfer or listing: it sends ABOR, reads the replies and fails as
    // cancelled. From the transfer's own thread (its wait hook or events) or any other.
    virtual void AbortTransfer() = 0;
    // One file's transfer, with what its existing target gets decided (FtpFileTransfer.h): what
    // the queue, the batches, the window and the command line call.
    virtual TFileTransferOutcome Transfer(const TFileTransferRequest& Request,
                                          const TFileTransferContext& Context) = 0;
    virtual bool PutFile(const std::string& LocalFile, const std::string& RemoteFile) = 0;
    // Size: the remote file's size as a listing gave it, -1 when unknown; the download is held
    // to it (binary type).
    virtual bool GetFile(const std::string& RemoteFile, const std::string& LocalFile,
                         std::int64_t Size = -1) = 0;
    virtual bool RemoveFile(const std::string& RemoteFile) = 0;
    virtual bool MakeDirectory(const std::string& Dir) = 0;
    virtual bool RemoveDirectory(const std::string& Dir) = 0;
    virtual bool RenameItem(const std::string& OldName, const std::string& NewName) = 0;
    // SITE CHMOD; Mode as chmod takes it (0755).
    virtual bool ChangePermissions(const std::string& Path, int Mode) = 0;
    virtual void LogLastReply() = 0;
    // Lists Dir (empty: the current folder) in detail and parses it. A failure is logged with
    // its message; Listing is then empty.
    virtual bool List(const std::string& Dir, TFtpListing& Listing) = 0;
    // Why the last operation that returned false failed: connecting and logging in, changing,
    // listing, making and removing folders, deleting, renaming, permissions and transfers. Kept
    // until the next failure; Connect starts with none.
    virtual const TFtpFailure& LastFailure() const = 0;
    // Sets what LastFailure tells: a batch that also ran on other connections leaves here the
    // failure that stopped it, where its caller asks; an attempt that may end before the session
    // is asked starts with none.
    virtual void SetLastFailure(const TFtpFailure& Failure) = 0;
};

// Gathers the files and folders below a remote selection.
class IFtpFileCollector {
  public:
    virtual ~IFtpFileCollector() = default;
    // The session the walk runs on; not owned.
    virtual IFtpConnection* GetConnection() const = 0;
    virtual void SetConnection(IFtpConnection* Connection) = 0;
    // KB.
    virtual std::int64_t GetTotalSize() const = 0;
    virtual void SetTotalSize(std::int64_t Value) = 0;
    // Full remote paths, sorted ignoring case once collection ends.
    virtual const TStrings& GetDirectories() const = 0;
    // Full remote paths in the order found.
    virtual const TStrings& GetFiles() const = 0;
    // Names in the current remote folder. False when a folder cannot be entered or listed: the
    // walk stops there and the session's LastFailure tells why.
    virtual bool Collect(const TStrings& Directories, const TStrings& Files) = 0;
    // The size of a gathered file as listed, exact in bytes (a download is held to it); -1 when
    // unknown.
    virtual std::int64_t GetFileSize(const std::string& /*Path*/) const { return -1; }
    // What the listing told of a gathered file (its exact size, its time): what its download
    // is held to and needs not ask again. Exists false when nothing is known.
    virtual TFileState GetFileState(const std::string& Path) const {
        TFileState state;
        state.Size = GetFileSize(Path);
        state.Exists = state.Size >= 0;
        return state;
    }
};

class IFtpFileTransporter {
  public:
    virtual ~IFtpFileTransporter() = default;
    virtual std::shared_ptr<IFtpConnection> GetConnection() const = 0;
    virtual void SetConnection(std::shared_ptr<IFtpConnection> Connection) = 0;
    virtual std::shared_ptr<IProgressIndicator> GetFileProgress() const = 0;
    virtual void SetFileProgress(std::shared_ptr<IProgressIndicator> Indicator) = 0;
    virtual std::shared_ptr<IProgressIndicator> GetFilesProgress() const = 0;
    virtual void SetFilesProgress(std::shared_ptr<IProgressIndicator> Indicator) = 0;
};

class IFtpFileDownloader : public virtual IFtpFileTransporter {
  public:
    // False when a file failed and the batch stopped.
    virtual bool Download(IFtpFileCollector& Collector) = 0;
    virtual std::string GetLocalDirectory() const = 0;
    virtual void SetLocalDirectory(const std::string& Dir) = 0;
};

class IFtpFileUploader : public virtual IFtpFileTransporter {
  public:
    // Local paths of files and folders; folders are uploaded recursively into the current
    // remote folder. False when a file failed and the batch stopped.
    virtual bool Upload(const TStrings& Files) = 0;
};

class IFtpFileDeleter : public virtual IFtpFileTransporter {
  public:
    // False when something was not deleted.
    virtual bool DeleteItems(IFtpFileCollector& Collector) = 0;
};

} // namespace quillon
