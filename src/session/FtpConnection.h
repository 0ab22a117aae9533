#pragma once

#include "session/FtpExistingTarget.h"
#include "session/FtpFileTransfer.h"
#include "session/FtpInterfaces.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillon {

class TIdFTPListItem;
class TIdReply;
struct TExtraFileData;

// What Error says about a failed operation.
TFtpFailure DescribeFailure(const std::exception& Error);

// The space of a file system: what the user may still write, and its whole size, in bytes.
struct TDiskSpace {
    std::int64_t Free = 0;
    std::int64_t Total = 0;
};
// The space of the file system holding Folder (statvfs); none when it cannot be told.
std::optional<TDiskSpace> SystemDiskSpace(const std::string& Folder);
// What a download of unknown size leaves free on a file system of Total bytes: 64 MiB, or a
// twentieth of a smaller one.
std::int64_t DiskSpaceToKeep(std::int64_t Total);

// The FTP session; it describes its client too (ISessionClient).
class TFtpConnection : public IFtpConnection, public ISessionClient {
  public:
    // Out of line: the client it may own is only declared here.
    TFtpConnection();
    TFtpConnection(TIdFTP* Ftp, TLogger* Logger);
    ~TFtpConnection() override;

    // Speaks through Ftp from now on and keeps it for as long as the session lives.
    void AdoptFtp(std::unique_ptr<TIdFTP> Ftp);

    void SetFtp(TIdFTP* Ftp) override { FFtp = Ftp; }
    TIdFTP* GetFtp() const override { return FFtp; }
    ISessionClient& Client() override { return *this; }

    // The client's description (FtpSessionClient.cpp).
    std::string Host() const override;
    std::string UserName() const override;
    std::string Password() const override;
    void SetPassword(const std::string& Password) override;
    void NameClientIfUnnamed(const std::string& Name, const std::string& Version,
                             const std::string& Platform) override;
    bool Binary() const override;
    void SetBinary(bool Binary) override;
    void SetListHiddenFiles(bool Value) override;
    // On the client's work events: a download's size is the one its 150 reply names.
    void SetEvents(TSessionEvents Events) override;
    bool TransferInProgress() const override;
    void CancelTransfer() override;
    TLogger* GetLogger() const override { return FLogger; }
    void SetLogger(TLogger* Logger) override { FLogger = Logger; }
    // Names are UTF-8 on both sides, so the conversion is the identity either way.
    void SetNameConversion(bool Value) override { FNameConversion = Value; }
    bool GetNameConversion() const override { return FNameConversion; }
    bool Connect(const std::string& StartDir) override;
    bool Connected() const override;
    void Disconnect() override;
    bool CanVerify() const override;
    bool ChangeDirectory(const std::string& Dir) override;
    bool EnterDirectory(const std::string& Dir) override;
    std::string GetWorkingDirectory() override;
    void AbortTransfer() override;
    // TransferFile on this connection.
    TFileTransferOutcome Transfer(const TFileTransferRequest& Request,
                                  const TFileTransferContext& Context) override;
    // The classic entry points: Transfer with DownloadExists or UploadExists, asking through
    // OnTargetExists; true when done or skipped.
    // With Continue on, an upload goes on from the remote file's SIZE (REST and STOR, else APPE)
    // and sends nothing when the remote file is already as large.
    bool PutFile(const std::string& LocalFile, const std::string& RemoteFile) override;
    // Skips an existing local file. The data lands in LocalFile.quillon-part (PartFileName),
    // renamed to LocalFile when complete, so a broken transfer never leaves a truncated
    // LocalFile behind. Without Continue the part file starts empty; with it an existing part
    // file is resumed where the server restarts transfers. After a failure other than a cancel
    // a part file that holds data is kept, for a later attempt with Continue. A binary download
    // is held to its size (Size, else the server's SIZE when resuming, else the count of its 150
    // reply): one that comes short or long fails (fkIncomplete). Of unknown size, it stops
    // before the disk is full (DiskSpace, DiskSpaceToKeep).
    bool GetFile(const std::string& RemoteFile, const std::string& LocalFile,
                 std::int64_t Size = -1) override;
    bool RemoveFile(const std::string& RemoteFile) override;
    bool MakeDirectory(const std::string& Dir) override;
    bool RemoveDirectory(const std::string& Dir) override;
    bool RenameItem(const std::string& OldName, const std::string& NewName) override;
    bool ChangePermissions(const std::string& Path, int Mode) override;
    void LogLastReply() override;
    bool List(const std::string& Dir, TFtpListing& Listing) override;

    // Resumable transfers (see GetFile and PutFile). A resumed file is checked end to end
    // afterwards: by digest where the server offers one, else by size; a mismatch fails it.
    // A connection that drops during a transfer is opened again once, after ReconnectDelay, and
    // the file resumed; switching Continue on grants that one reconnect again.
    bool GetContinue() const { return FContinue; }
    void SetContinue(bool Value) {
        FContinue = Value;
        FReconnectUsed = false;
    }
    std::chrono::milliseconds ReconnectDelay{1000};
    // Off: a dropped connection fails the transfer, for a caller that reconnects on its own.
    bool ReconnectOnDrop = true;
    // On: a cancelled download keeps its part file (with Continue), to be resumed later.
    bool KeepPartOnCancel = false;
    // The space left where a download of unknown size writes, asked before each write.
    std::function<std::optional<TDiskSpace>(const std::string& Folder)> DiskSpace = SystemDiskSpace;
    const TFtpFailure& LastFailure() const override { return FLastFailure; }
    void SetLastFailure(const TFtpFailure& Failure) override { FLastFailure = Failure; }

    // What GetFile and PutFile do when the target exists. The defaults are the classic ones: a
    // download skips and an upload overwrites, neither asking the server anything first. Any
    // other action compares the two sides (see TransferFile) and logs its reason.
    TExistingAction DownloadExists = TExistingAction::Skip;
    TExistingAction UploadExists = TExistingAction::Overwrite;
    // Where a decision is Ask: the action to take instead (Ask again, or unset: skip). Called on
    // the thread of the transfer; a batch on several connections calls it from each.
    std::function<TExistingAction(const TExistingTarget&)> OnTargetExists;
    // What the last GetFile or PutFile did with an existing target; none when there was none.
    std::optional<TExistingOutcome> LastExisting() const { return FLastExisting; }

    // What the server tells of a remote file: its size, and its time from MLST, else MDTM, else
    // a listing of the file that shows minutes (in the server's zone, when known). Nothing known
    // and Exists false when the server knows no such file. Raises the client's errors.
    TFileState RemoteFileState(const std::string& RemoteFile);
    // The remote file's exact time alone: MLST's, else MDTM's; none when neither tells it.
    std::optional<std::int64_t> RemoteFileTime(const std::string& RemoteFile);
    // The mechanism under TransferFile, which has decided what an existing target gets.
    // Fetch: a download into LocalFile's part file (see GetFile), resumed from it when Resume,
    // held to Size (-1: unknown) and given Known's time (see KeepRemoteTime). Store: an upload,
    // from the server's size when Resume. False with LastFailure.
    bool Fetch(const std::string& RemoteFile, const std::string& LocalFile, bool Resume,
               std::int64_t Size, const TFileState* Known = nullptr);
    bool Store(const std::string& LocalFile, const std::string& RemoteFile, bool Resume);
    // Sets the local file's time to the remote one (downloads) or the remote file's to the
    // local one (uploads), when the client's KeepModificationTimes is on. Remote: what is known
    // of the remote file already, to spare asking again: a time to the second is taken as it
    // is, a coarser one (a listing's minute) costs one MDTM for the exact one.
    void KeepRemoteTime(const std::string& RemoteFile, const std::string& LocalFile,
                        const TFileState* Remote = nullptr);
    void KeepLocalTime(const std::string& LocalFile, const std::string& RemoteFile);

  private:
    void Info(const std::string& Message);
    // Fails the operation for want of a client.
    bool NoClient();
    void VerifyTransfer(const std::string& LocalFile, const std::string& RemoteFile);
    // The server's last reply and, for failures that are not a server reply, the error itself.
    void LogFailure(const std::exception& Error);
    template <typename Command> bool RunCommand(Command&& Run);
    // Runs Transfer; with Continue on, a dropped connection is reopened once and Transfer run
    // again.
    template <typename TRun> bool RunResumable(TRun&& Run);
    bool Reconnect(const std::string& Dir);
    // Every download into a file: into its part file (PartFileName), renamed to LocalFile once
    // complete, checked and given the remote time. MayResume: an existing part file goes on
    // where the server restarts; else the part file starts empty. Size: see GetFile.
    void DownloadFile(const std::string& RemoteFile, const std::string& LocalFile, bool MayResume,
                      std::int64_t Size, const TFileState* Known);
    void ResumeUpload(const std::string& LocalFile, const std::string& RemoteFile);
    void CheckResumed(const std::string& LocalFile, const std::string& RemoteFile);

    TLogger* FLogger = nullptr;
    TIdFTP* FFtp = nullptr;
    std::unique_ptr<TIdFTP> FOwnFtp;
    bool FNameConversion = false;
    bool FContinue = false;
    bool FReconnectUsed = false;
    bool FTimesNotKeptTold = false;
    std::optional<TExistingOutcome> FLastExisting;
    TFtpFailure FLastFailure;
};

// A local file's size and time; Exists false when there is no regular file.
TFileState LocalFileState(const std::string& Path);
// What a listing entry of Ftp's last listing tells of the file at Path: MLSD's time as it is
// (UTC); a LIST time that shows minutes moved by the server's zone, learned once a session from
// Path's MDTM where neither the site nor the server tells it; no time for a day alone.
TFileState ListedFileState(TIdFTP& Ftp, const TIdFTPListItem& Item, const std::string& Path);
// What a listing entry of Ftp's last listing tells of a plain file without asking the server: its
// exact size (ExactListedSize) and its time where that is known in UTC (MLSD's to the second, a
// LIST time that shows minutes once the server's zone is known). Exists false for anything but
// a plain file.
TFileState ListedState(const TIdFTP& Ftp, const TIdFTPListItem& Item);
TFileState ListedState(const TFtpListing& Listing, const TIdFTPListItem& Item);
// Sets a local file's modification time; false when it cannot.
bool SetLocalModifiedTime(const std::string& Path, std::int64_t Utc);

// The size a download of a listed entry is held to: the listed byte count of a plain file, where
// Ftp's listings count bytes exactly (MLSD, EPLF, Unix, Windows NT); -1 otherwise (a link lists
// the length of its own text, VMS counts blocks, mainframes records).
std::int64_t ExactListedSize(const TIdFTP& Ftp, const TIdFTPListItem& Item);
// The same of a row of Ftp's last listing.
std::int64_t ExactListedSize(const TIdFTP& Ftp, const TExtraFileData& Data);
// The same of an entry of Listing.
std::int64_t ExactListedSize(const TFtpListing& Listing, const TIdFTPListItem& Item);
// Whether the sizes of Ftp's listings are exact byte counts (see ExactListedSize).
bool ListedSizesAreExact(const TIdFTP& Ftp);

// The byte count a "150 Opening ... (1234 bytes)" reply names, or -1.
std::int64_t AnnouncedSize(const TIdReply& Reply);

// Where a download into LocalFile collects its data until complete.
std::string PartFileName(const std::string& LocalFile);
// The bytes that part file holds; -1 when there is none or it is no regular file.
std::int64_t PartFileSize(const std::string& LocalFile);

} // namespace quillon
