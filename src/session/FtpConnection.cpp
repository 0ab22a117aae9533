#include "session/FtpConnection.h"

#include "ftp/IdFTP.h"
#include "ftp/IdZLibCompressor.h"
#include "platform/Text.h"
#include "session/FtpExtraFileData.h"
#include "session/FtpLogger.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quillon {

namespace {

std::string joinedText(const TIdReply& Reply) {
    std::string text;
    for (std::size_t i = 0; i < Reply.Text.size(); ++i) {
        if (i > 0) text += '\n';
        text += Reply.Text[i];
    }
    return Trim(text);
}

// The size of a regular file, not through a link; -1 for anything else.
std::int64_t regularFileSize(const std::string& Path) {
    struct stat st {};
    if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return std::int64_t(st.st_size);
}

[[noreturn]] void raiseOSError(const std::string& What, const std::string& Path, int Error) {
    throw EOSError(What + " \"" + Path + "\". " + std::strerror(Error));
}

// A new empty Part of our own, with the permissions a plain create gives: whatever stood under
// the name goes first, so that a link planted there is never written through.
void createEmptyPart(const std::string& Part, const std::string& Target) {
    if (::unlink(Part.c_str()) != 0 && errno != ENOENT)
        raiseOSError("Cannot create file", Target, errno);
    const int fd = ::open(Part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) raiseOSError("Cannot create file", Target, errno);
    ::close(fd);
}

void renamePart(const std::string& Part, const std::string& Target) {
    if (std::rename(Part.c_str(), Target.c_str()) != 0)
        raiseOSError("Cannot rename file to", Target, errno);
}

// A download that broke after data came: the failure that broke it, told with how far it got.
class EDownloadBroken : public EIdException {
  public:
    explicit EDownloadBroken(const TFtpFailure& Failure)
        : EIdException(Failure.Text), Failure(Failure) {}
    TFtpFailure Failure;
};

// A failure that a new connection may get past: the connection (control or data) broke or
// went silent. A refusal or a local error would only repeat.
bool isDroppedConnection(const std::exception& Error) {
    if (const auto* broken = dynamic_cast<const EDownloadBroken*>(&Error))
        return broken->Failure.Kind == TFtpFailure::fkDropped;
    if (const auto* reply = dynamic_cast<const EIdReplyRFCError*>(&Error))
        return reply->ReplyCode == 421 || reply->ReplyCode == 426;
    return dynamic_cast<const EIdSocketError*>(&Error) ||
           dynamic_cast<const EIdConnClosedGracefully*>(&Error) ||
           dynamic_cast<const EIdReadTimeout*>(&Error) ||
           dynamic_cast<const EIdNotConnected*>(&Error) ||
           dynamic_cast<const EIdFTPReplyTimeout*>(&Error) ||
           dynamic_cast<const EIdCompressedDataTruncated*>(&Error);
}

// A resumed file that does not match the remote one.
class EResumeMismatch : public EIdException {
  public:
    using EIdException::EIdException;
};

// A download of unknown size that stopped before the disk was full.
class EDiskNearlyFull : public EOSError {
  public:
    using EOSError::EOSError;
};

std::string folderOf(const std::string& Path) {
    const std::size_t slash = Path.rfind('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string mebibytes(std::int64_t Bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", double(Bytes) / double(1 << 20));
    return text;
}

// Keeps a download from filling the disk where nothing tells how large it will be: each write
// first asks the space left, and the download stops while DiskSpaceToKeep is still free.
class TDiskGuardStream : public TStream {
  public:
    using TProbe = std::function<std::optional<TDiskSpace>(const std::string&)>;
    TDiskGuardStream(TStream& Dest, const std::string& Part, const TProbe& Probe, const TIdFTP& Ftp)
        : FDest(Dest), FFolder(folderOf(Part)), FProbe(Probe), FFtp(Ftp) {
        if (FFolder.empty()) FFolder = ".";
    }

    std::size_t Read(void* Buffer, std::size_t Count) override { return FDest.Read(Buffer, Count); }
    void Write(const void* Buffer, std::size_t Count) override {
        // A download held to a size writes no more than that.
        if (FProbe && FFtp.TransferSize() < 0) {
            if (const auto space = FProbe(FFolder)) {
                const std::int64_t keep = DiskSpaceToKeep(space->Total);
                if (space->Free - std::int64_t(Count) < keep)
                    throw EDiskNearlyFull("Stopped after " +
                                          TransferAmountText(FDest.Position(), -1) +
                                          ": the disk of \"" + FFolder + "\" is nearly full (" +
                                          mebibytes(std::max<std::int64_t>(space->Free, 0)) +
                                          " free), and a download whose size is not known leaves " +
                                          mebibytes(keep) + " free");
            }
        }
        FDest.Write(Buffer, Count);
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        return FDest.Seek(Offset, Origin);
    }
    std::int64_t Size() override { return FDest.Size(); }

  private:
    TStream& FDest;
    std::string FFolder;
    const TProbe& FProbe;
    const TIdFTP& FFtp;
};

} // namespace

std::optional<TDiskSpace> SystemDiskSpace(const std::string& Folder) {
    struct statvfs fs {};
    if (::statvfs(Folder.c_str(), &fs) != 0) return std::nullopt;
    return TDiskSpace{std::int64_t(fs.f_bavail) * std::int64_t(fs.f_frsize),
                      std::int64_t(fs.f_blocks) * std::int64_t(fs.f_frsize)};
}

std::int64_t DiskSpaceToKeep(std::int64_t Total) {
    return std::min<std::int64_t>(std::int64_t(64) << 20, std::max<std::int64_t>(Total, 0) / 20);
}

bool ListedSizesAreExact(const TIdFTP& Ftp) {
    if (Ftp.ListingIsMachineFormat()) return true;
    const std::string& format = Ftp.ListingFormat();
    return format == "Unix" || format == "Windows NT" || format == "EPLF" || format == "MLST";
}

std::int64_t ExactListedSize(const TIdFTP& Ftp, const TIdFTPListItem& Item) {
    if (!Item.HasSize || Item.EntryKind != ekFile || !ListedSizesAreExact(Ftp)) return -1;
    return Item.ByteSize;
}

std::int64_t ExactListedSize(const TFtpListing& Listing, const TIdFTPListItem& Item) {
    if (!Item.HasSize || Item.EntryKind != ekFile || !Listing.ExactSizes) return -1;
    return Item.ByteSize;
}

std::int64_t ExactListedSize(const TIdFTP& Ftp, const TExtraFileData& Data) {
    if (!Data.HasSize || Data.IsDirectory || Data.IsLink || !ListedSizesAreExact(Ftp)) return -1;
    return Data.Size;
}

TFtpFailure DescribeFailure(const std::exception& Error) {
    if (const auto* broken = dynamic_cast<const EDownloadBroken*>(&Error)) return broken->Failure;
    TFtpFailure failure;
    if (const auto* reply = dynamic_cast<const EIdReplyRFCError*>(&Error)) {
        // The refusal's own lines: the client's last reply may be a later one (QUIT's, after a
        // failed login).
        failure.ReplyCode = reply->ReplyCode;
        for (const char c : std::string_view(reply->what()))
            if (c != '\r') failure.Text += c;
        failure.Text = Trim(failure.Text);
    }
    if (failure.Text.empty()) failure.Text = Trim(Error.what());
    using F = TFtpFailure;
    failure.Kind = dynamic_cast<const EIdOperationCancelled*>(&Error) ? F::fkCancelled
                   : dynamic_cast<const EResumeMismatch*>(&Error)     ? F::fkMismatch
                   : dynamic_cast<const EIdFTPTransferSize*>(&Error)  ? F::fkIncomplete
                   : isDroppedConnection(Error)                       ? F::fkDropped
                   : dynamic_cast<const EIdReplyRFCError*>(&Error)    ? F::fkReply
                   : dynamic_cast<const EOSError*>(&Error)            ? F::fkLocal
                                                                      : F::fkOther;
    return failure;
}

TFileState LocalFileState(const std::string& Path) {
    struct stat st {};
    TFileState state;
    if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return state;
    state.Exists = true;
    state.Size = std::int64_t(st.st_size);
    state.ModifiedUtc = std::int64_t(st.st_mtim.tv_sec);
    return state;
}

bool SetLocalModifiedTime(const std::string& Path, std::int64_t Utc) {
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(Utc);
    return ::utimensat(AT_FDCWD, Path.c_str(), times, 0) == 0;
}

TFileState ListedFileState(TIdFTP& Ftp, const TIdFTPListItem& Item, const std::string& Path) {
    TFileState state;
    state.Exists = true;
    if (Item.HasSize) state.Size = Item.ByteSize;
    if (!Item.HasModifiedTime || Item.ModifiedPrecision == tpDay) return state;
    if (Ftp.ListingIsMachineFormat()) {
        state.ModifiedUtc = std::llround((Item.ModifiedTimeUtc - UnixEpochDate) * 86400.0);
        return state;
    }
    if (!Ftp.LearnListingTimeZone(Path, Item.ModifiedTime)) return state;
    state.ModifiedUtc = std::llround((Item.ModifiedTime - UnixEpochDate) * 86400.0) -
                        std::int64_t(*Ftp.ListingTimeZoneMinutes()) * 60;
    state.TimeResolution = Item.ModifiedPrecision == tpSecond ? 1 : 60;
    return state;
}

TFileState ListedState(const TIdFTP& Ftp, const TIdFTPListItem& Item) {
    TFtpListing listing;
    listing.ExactSizes = ListedSizesAreExact(Ftp);
    listing.UtcTimes = Ftp.ListingIsMachineFormat();
    listing.TimeZoneMinutes = Ftp.ListingTimeZoneMinutes();
    return ListedState(listing, Item);
}

TFileState ListedState(const TFtpListing& Listing, const TIdFTPListItem& Item) {
    TFileState state;
    if (Item.EntryKind != ekFile) return state;
    state.Exists = true;
    state.Size = ExactListedSize(Listing, Item);
    if (!Item.HasModifiedTime || Item.ModifiedPrecision == tpDay) return state;
    if (Listing.UtcTimes) {
        state.ModifiedUtc = std::llround((Item.ModifiedTimeUtc - UnixEpochDate) * 86400.0);
    } else if (const auto zone = Listing.TimeZoneMinutes) {
        state.ModifiedUtc =
            std::llround((Item.ModifiedTime - UnixEpochDate) * 86400.0) - std::int64_t(*zone) * 60;
        state.TimeResolution = Item.ModifiedPrecision == tpSecond ? 1 : 60;
    }
    return state;
}

std::string PartFileName(const std::string& LocalFile) {
    constexpr std::string_view suffix = ".quillon-part";
    constexpr std::size_t nameMax = 255; // bytes in one path component on Linux file systems
    const std::size_t slash = LocalFile.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(LocalFile).substr(start);
    if (name.size() + suffix.size() <= nameMax) return LocalFile + std::string(suffix);
    // No room for the suffix: the name's start and a digest of the whole name, the same on every
    // run so that --continue finds it.
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : name)
        digest = (digest ^ c) * 1099511628211ull;
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(digest >> (56 - 8 * i));
    const std::string tag = "~" + HexEncode(bytes, sizeof bytes, false);
    std::size_t keep = nameMax - suffix.size() - tag.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 sequence
    return LocalFile.substr(0, start + keep) + tag + std::string(suffix);
}

std::int64_t PartFileSize(const std::string& LocalFile) {
    return regularFileSize(PartFileName(LocalFile));
}

TFtpConnection::TFtpConnection() = default;
TFtpConnection::TFtpConnection(TIdFTP* Ftp, TLogger* Logger) : FLogger(Logger), FFtp(Ftp) {}
TFtpConnection::~TFtpConnection() = default;

void TFtpConnection::AdoptFtp(std::unique_ptr<TIdFTP> Ftp) {
    FOwnFtp = std::move(Ftp);
    FFtp = FOwnFtp.get();
}

bool TFtpConnection::NoClient() {
    FLastFailure = {TFtpFailure::fkOther, 0, "No client for the connection"};
    return false;
}

void TFtpConnection::Info(const std::string& Message) {
    if (FLogger) FLogger->Info(Message);
}

bool TFtpConnection::Connect(const std::string& StartDir) {
    FLastFailure = {};
    if (!FFtp) return NoClient();
    FTimesNotKeptTold = false;
    try {
        FFtp->Connect();
        Info(FFtp->GreetingReply().Code() + " " + joinedText(FFtp->GreetingReply()));
        Info(FFtp->LoginReply().Code() + " " + joinedText(FFtp->LoginReply()));
        if (!StartDir.empty()) ChangeDirectory(StartDir);
        return true;
    } catch (const EIdConnClosedGracefully& e) {
        FLastFailure = DescribeFailure(e);
        return false;
    } catch (const std::exception& e) {
        FLastFailure = DescribeFailure(e);
        if (FLogger) FLogger->Error(e.what());
        return false;
    }
}

bool TFtpConnection::Connected() const {
    if (!FFtp) return false;
    try {
        return FFtp->Connected();
    } catch (const std::exception&) {
        return false;
    }
}

void TFtpConnection::Disconnect() {
    if (!Connected()) return;
    try {
        FFtp->Disconnect();
    } catch (const std::exception& e) {
        if (FLogger) FLogger->Warn(e.what());
    }
}

bool TFtpConnection::CanVerify() const {
    return FFtp && FFtp->HasVerifyCommand();
}

template <typename Command> bool TFtpConnection::RunCommand(Command&& Run) {
    if (!FFtp) return NoClient();
    try {
        Run(*FFtp);
        return true;
    } catch (const std::exception& e) {
        LogFailure(e);
        return false;
    }
}

bool TFtpConnection::ChangeDirectory(const std::string& Dir) {
    Info(Dir == ".." ? std::string("Returning to parent directory")
                     : "Setting working directory to " + Dir);
    return RunCommand([&](TIdFTP& ftp) { ftp.SendCwd(Dir); });
}

bool TFtpConnection::EnterDirectory(const std::string& Dir) {
    return RunCommand([&](TIdFTP& ftp) {
        if (Dir == "..")
            ftp.SendCdup();
        else
            ftp.SendCwd(Dir);
    });
}

std::string TFtpConnection::GetWorkingDirectory() {
    return FFtp ? FFtp->QueryPwd() : std::string();
}

void TFtpConnection::AbortTransfer() {
    if (!Connected()) return;
    Info("Trying to abort current transfer...");
    // The transfer aborts itself at its next wait: the control connection stays its own.
    FFtp->CancelTransfer();
    Info("Ready.");
}

void TFtpConnection::VerifyTransfer(const std::string& LocalFile, const std::string& RemoteFile) {
    if (!CanVerify()) return;
    Info("Verifying transfer integrity ...");
    if (FFtp->VerifyRemoteFile(LocalFile, RemoteFile, 0, 0))
        Info("Transfer integrity verification successful!");
    else if (FLogger)
        FLogger->Warn("Transfer integrity verification FAILED!");
}

template <typename TRun> bool TFtpConnection::RunResumable(TRun&& Run) {
    if (!FFtp) return NoClient();
    if (!FContinue) return RunCommand(Run);
    std::string dir;
    try {
        // Where to return to on a new connection: uploads name their files relative to it.
        // Asked only when it can serve: a round trip per file tells in a tree of small files.
        if (ReconnectOnDrop && !FReconnectUsed) dir = FFtp->QueryPwd();
        Run(*FFtp);
        return true;
    } catch (const EIdOperationCancelled& e) {
        LogFailure(e);
        return false;
    } catch (const std::exception& e) {
        LogFailure(e);
        if (!ReconnectOnDrop || FReconnectUsed || dir.empty() || !isDroppedConnection(e))
            return false;
    }
    if (!Reconnect(dir)) return false;
    return RunCommand(Run);
}

bool TFtpConnection::Reconnect(const std::string& Dir) {
    FReconnectUsed = true;
    if (FLogger) FLogger->Warn("Connection lost: connecting again to resume the transfer");
    // A new connection starts in stream mode; the resumed transfer goes on as the first went.
    const bool compressed = FFtp->CompressionActive();
    try {
        FFtp->Disconnect(false);
    } catch (const std::exception&) {
        // Already gone.
    }
    std::this_thread::sleep_for(ReconnectDelay);
    if (!Connect({})) return false;
    if (!ChangeDirectory(Dir)) return false;
    if (compressed) FFtp->SetTransferMode(dmDeflate);
    return true;
}

void TFtpConnection::CheckResumed(const std::string& LocalFile, const std::string& RemoteFile) {
    if (CanVerify()) {
        Info("Verifying transfer integrity ...");
        if (!FFtp->VerifyRemoteFile(LocalFile, RemoteFile, 0, 0))
            throw EResumeMismatch("Transfer integrity verification FAILED: \"" + RemoteFile +
                                  "\" differs from the local file after resuming");
        Info("Transfer integrity verification successful!");
        return;
    }
    const std::int64_t remote = FFtp->Size(RemoteFile);
    const std::int64_t local = regularFileSize(LocalFile);
    if (remote < 0) {
        if (FLogger) FLogger->Warn("Cannot check \"" + RemoteFile + "\": the server tells no size");
        return;
    }
    if (remote != local)
        throw EResumeMismatch("Size check FAILED: \"" + RemoteFile + "\" has " +
                              std::to_string(remote) + " bytes on the server and " +
                              std::to_string(local) + " here after resuming");
    Info("Size check successful: " + std::to_string(remote) + " bytes");
}

void TFtpConnection::ResumeUpload(const std::string& LocalFile, const std::string& RemoteFile) {
    TFileStream file(LocalFile, TFileStream::fmOpenRead);
    const std::int64_t local = file.Size();
    const std::int64_t remote = FFtp->Size(RemoteFile);
    if (remote <= 0 || remote > local) {
        if (remote > local && FLogger)
            FLogger->Warn("\"" + RemoteFile + "\" is larger on the server (" +
                          std::to_string(remote) + " bytes) than here (" + std::to_string(local) +
                          "): uploading it from the start");
        FFtp->Store(file, RemoteFile, false);
        VerifyTransfer(LocalFile, RemoteFile);
        return;
    }
    if (remote == local) {
        Info("\"" + RemoteFile + "\" is complete on the server: nothing to send");
    } else {
        Info("Resuming upload of \"" + RemoteFile + "\" at byte " + std::to_string(remote));
        try {
            FFtp->StoreFrom(file, RemoteFile, remote);
        } catch (const EIdException&) {
            // REST or the STOR after it refused (each server has its own code for that, and
            // some close the data port first): appending gets there as well, unless the
            // attempt wrote something.
            if (!FFtp->Connected() || FFtp->Size(RemoteFile) != remote) throw;
            Info("The server does not restart uploads: appending to \"" + RemoteFile + "\"");
            file.SetPosition(remote);
            FFtp->Store(file, RemoteFile, true);
        }
    }
    CheckResumed(LocalFile, RemoteFile);
}

void TFtpConnection::DownloadFile(const std::string& RemoteFile, const std::string& LocalFile,
                                  bool MayResume, std::int64_t Size, const TFileState* Known) {
    const std::string part = PartFileName(LocalFile);
    const std::int64_t have = MayResume ? PartFileSize(LocalFile) : -1;
    bool resume = false;
    std::int64_t remote = -1;
    if (have > 0) {
        resume = FFtp->CanRestart();
        if (!resume && FLogger)
            FLogger->Warn("The server does not restart transfers: downloading \"" + RemoteFile +
                          "\" from the start");
    }
    if (resume) {
        remote = FFtp->Size(RemoteFile);
        if (remote >= 0 && have > remote) {
            resume = false;
            if (FLogger)
                FLogger->Warn("The part file of \"" + RemoteFile + "\" is larger (" +
                              std::to_string(have) + " bytes) than the remote file (" +
                              std::to_string(remote) + "): downloading it from the start");
        }
    }
    if (resume && have == remote) {
        Info("\"" + RemoteFile + "\" is complete here: nothing to fetch");
    } else if (resume) {
        Info("Resuming \"" + RemoteFile + "\" at byte " + std::to_string(have));
    }
    if (!resume) createEmptyPart(part, LocalFile);
    // What came is kept for a later attempt; an empty part file holds nothing to resume.
    const auto dropEmptyPart = [&] {
        if (regularFileSize(part) <= 0) std::remove(part.c_str());
    };
    try {
        if (!resume || have != remote) {
            TFileStream file(part, resume ? TFileStream::fmOpenAppend : TFileStream::fmOpenWrite);
            TDiskGuardStream stream(file, part, DiskSpace, *FFtp);
            // The SIZE asked to resume is fresher than a listing.
            FFtp->Retrieve(RemoteFile, stream, resume, remote >= 0 ? remote : Size);
        }
    } catch (const EIdOperationCancelled&) {
        if (!MayResume || !KeepPartOnCancel || regularFileSize(part) == 0)
            std::remove(part.c_str());
        throw;
    } catch (const EIdFTPTransferSize& e) {
        // A resumed file that came short is judged by the end check below, as every resumed
        // file is.
        if (!resume || e.Longer) {
            dropEmptyPart();
            throw;
        }
    } catch (const EDiskNearlyFull&) {
        dropEmptyPart();
        throw;
    } catch (const std::exception& e) {
        const std::int64_t got = regularFileSize(part);
        if (got <= (resume ? have : 0)) {
            dropEmptyPart();
            throw;
        }
        // Say how far it got: "Connection Closed Gracefully." tells nothing of the file.
        TFtpFailure failure = DescribeFailure(e);
        if (dynamic_cast<const EIdConnClosedGracefully*>(&e)) {
            failure.Text = "The server closed the connection";
        } else {
            while (!failure.Text.empty() && failure.Text.back() == '.')
                failure.Text.pop_back();
        }
        const std::int64_t size = FFtp->TransferSize() >= 0 ? FFtp->TransferSize() : Size;
        failure.Text += " after " + TransferAmountText(got, size);
        throw EDownloadBroken(failure);
    } catch (...) {
        dropEmptyPart();
        throw;
    }
    if (resume) {
        try {
            CheckResumed(part, RemoteFile);
        } catch (const EResumeMismatch&) {
            // Resuming it again would only repeat the mismatch.
            std::remove(part.c_str());
            throw;
        }
    }
    try {
        renamePart(part, LocalFile);
    } catch (...) {
        if (!MayResume) std::remove(part.c_str());
        throw;
    }
    if (!resume) VerifyTransfer(LocalFile, RemoteFile);
    KeepRemoteTime(RemoteFile, LocalFile, Known);
}

namespace {

// The answers of a classic caller's OnTargetExists.
class THookQuestion : public IExistingQuestion {
  public:
    explicit THookQuestion(const std::function<TExistingAction(const TExistingTarget&)>& Hook)
        : FHook(Hook) {}
    TExistingAnswer Ask(const TExistingTarget& Target, const std::string&) override {
        return {FHook ? FHook(Target) : TExistingAction::Skip, {}, TExistingAnswer::TScope::File};
    }

  private:
    const std::function<TExistingAction(const TExistingTarget&)>& FHook;
};

std::optional<TExistingOutcome> existingOf(const TFileTransferOutcome& Outcome) {
    using E = TFileTransferOutcome::TExisted;
    if (Outcome.Skipped()) return TExistingOutcome::Skip;
    if (!Outcome.Done()) return std::nullopt;
    switch (Outcome.Existing) {
    case E::Overwritten:
        return TExistingOutcome::Transfer;
    case E::Resumed:
        return TExistingOutcome::Resume;
    case E::Renamed:
        return TExistingOutcome::Rename;
    case E::None:
        break;
    }
    return std::nullopt;
}

} // namespace

TFileTransferOutcome TFtpConnection::Transfer(const TFileTransferRequest& Request,
                                              const TFileTransferContext& Context) {
    return TransferFile(*this, Request, Context);
}

bool TFtpConnection::PutFile(const std::string& LocalFile, const std::string& RemoteFile) {
    TFileTransferRequest request;
    request.Direction = TTransferDirection::Upload;
    request.Local = LocalFile;
    request.Remote = RemoteFile;
    request.Exists = UploadExists;
    THookQuestion question(OnTargetExists);
    const TFileTransferOutcome outcome = Transfer(request, {nullptr, &question, nullptr});
    FLastExisting = existingOf(outcome);
    return !outcome.Failed();
}

bool TFtpConnection::GetFile(const std::string& RemoteFile, const std::string& LocalFile,
                             std::int64_t Size) {
    TFileTransferRequest request;
    request.Local = LocalFile;
    request.Remote = RemoteFile;
    request.Exists = DownloadExists;
    if (Size >= 0) {
        request.Listed.Exists = true;
        request.Listed.Size = Size;
    }
    THookQuestion question(OnTargetExists);
    const TFileTransferOutcome outcome = Transfer(request, {nullptr, &question, nullptr});
    FLastExisting = existingOf(outcome);
    return !outcome.Failed();
}

bool TFtpConnection::Store(const std::string& LocalFile, const std::string& RemoteFile,
                           bool Resume) {
    if (FContinue || Resume)
        return RunResumable([&](TIdFTP&) {
            ResumeUpload(LocalFile, RemoteFile);
            KeepLocalTime(LocalFile, RemoteFile);
        });
    return RunCommand([&](TIdFTP& ftp) {
        ftp.Store(LocalFile, RemoteFile, false);
        VerifyTransfer(LocalFile, RemoteFile);
        KeepLocalTime(LocalFile, RemoteFile);
    });
}

bool TFtpConnection::Fetch(const std::string& RemoteFile, const std::string& LocalFile, bool Resume,
                           std::int64_t Size, const TFileState* Known) {
    if (FContinue || Resume)
        return RunResumable(
            [&](TIdFTP&) { DownloadFile(RemoteFile, LocalFile, true, Size, Known); });
    return RunCommand([&](TIdFTP&) { DownloadFile(RemoteFile, LocalFile, false, Size, Known); });
}

bool TFtpConnection::RemoveFile(const std::string& RemoteFile) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendDele(RemoteFile); });
}

bool TFtpConnection::MakeDirectory(const std::string& Dir) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendMkd(Dir); });
}

bool TFtpConnection::RemoveDirectory(const std::string& Dir) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendRmd(Dir); });
}

bool TFtpConnection::RenameItem(const std::string& OldName, const std::string& NewName) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendRename(OldName, NewName); });
}

TFileState TFtpConnection::RemoteFileState(const std::string& RemoteFile) {
    TFileState state;
    if (!FFtp) return state;
    std::int64_t size = -1;
    std::optional<std::int64_t> modified;
    if (FFtp->MachineEntry(RemoteFile, size, modified)) {
        state.Exists = true;
        state.Size = size;
        state.ModifiedUtc = modified;
        if (modified) return state;
    } else {
        if (FFtp->FeatureSet().Size()) state.Size = FFtp->Size(RemoteFile);
        state.ModifiedUtc = FFtp->ModifiedTime(RemoteFile);
        state.Exists = state.HasSize() || state.HasTime();
        if (state.HasTime()) return state;
    }
    // A listing of the file itself: its time is the server's local time, to the minute at best.
    try {
        FFtp->ListFolder(nullptr, RemoteFile, true);
    } catch (const EIdReplyRFCError&) {
        return state; // no such file, or the server lists no single files
    }
    const std::string name = RemoteFile.substr(RemoteFile.rfind('/') + 1);
    const TIdFTPListItems& items = FFtp->ListingItems();
    for (const auto& item : items) {
        if (item->EntryName() != name && items.Count() != 1) continue;
        if (item->EntryKind == ekDirectory || item->EntryKind == ekSymbolicLinkDir) break;
        const TFileState listed = ListedFileState(*FFtp, *item, RemoteFile);
        state.Exists = true;
        if (!state.HasSize()) state.Size = listed.Size;
        state.ModifiedUtc = listed.ModifiedUtc;
        state.TimeResolution = listed.TimeResolution;
        break;
    }
    return state;
}

std::optional<std::int64_t> TFtpConnection::RemoteFileTime(const std::string& RemoteFile) {
    if (!FFtp) return std::nullopt;
    std::int64_t size = -1;
    std::optional<std::int64_t> modified;
    if (FFtp->MachineEntry(RemoteFile, size, modified)) return modified;
    return FFtp->ModifiedTime(RemoteFile);
}

void TFtpConnection::KeepRemoteTime(const std::string& RemoteFile, const std::string& LocalFile,
                                    const TFileState* Remote) {
    if (!FFtp || !FFtp->Settings.KeepModificationTimes) return;
    TFileState state;
    if (Remote && Remote->HasTime() && Remote->TimeResolution <= 1) {
        state = *Remote;
    } else if (Remote && Remote->HasTime()) {
        state = *Remote;
        if (const auto exact = RemoteFileTime(RemoteFile)) state.ModifiedUtc = exact;
    } else if (const auto exact = RemoteFileTime(RemoteFile)) {
        state.ModifiedUtc = exact;
    } else if (!Remote || !Remote->Exists) {
        // A listing of the folder showed no time; one of the file itself would not either.
        state = RemoteFileState(RemoteFile);
    }
    if (!state.HasTime()) return; // the file keeps the time of the download
    if (!SetLocalModifiedTime(LocalFile, *state.ModifiedUtc) && FLogger)
        FLogger->Warn("Cannot set the time of \"" + LocalFile + "\". " + std::strerror(errno));
}

void TFtpConnection::KeepLocalTime(const std::string& LocalFile, const std::string& RemoteFile) {
    if (!FFtp || !FFtp->Settings.KeepModificationTimes) return;
    const TFileState local = LocalFileState(LocalFile);
    if (!local.HasTime() || FFtp->SetModifiedTime(RemoteFile, *local.ModifiedUtc)) return;
    if (!std::exchange(FTimesNotKeptTold, true))
        Info("The server does not set modification times: uploaded files keep the time of the "
             "upload");
}

bool TFtpConnection::ChangePermissions(const std::string& Path, int Mode) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SiteChmod(Mode, Path); });
}

bool TFtpConnection::List(const std::string& Dir, TFtpListing& Listing) {
    Listing = {};
    if (!FFtp) return NoClient();
    try {
        FFtp->ListFolder(nullptr, Dir, true);
        Listing.Entries = &FFtp->ListingItems();
        Listing.Lines = FFtp->RawListing().size();
        Listing.ExactSizes = ListedSizesAreExact(*FFtp);
        Listing.UtcTimes = FFtp->ListingIsMachineFormat();
        Listing.TimeZoneMinutes = FFtp->ListingTimeZoneMinutes();
        return true;
    } catch (const EIdOperationCancelled& e) {
        FLastFailure = DescribeFailure(e);
    } catch (const std::exception& e) {
        FLastFailure = DescribeFailure(e);
        Info(e.what());
    }
    Listing = {};
    return false;
}

void TFtpConnection::LogLastReply() {
    if (!FFtp) return;
    const std::string text = joinedText(FFtp->LastReply());
    if (!text.empty()) Info(text);
}

void TFtpConnection::LogFailure(const std::exception& Error) {
    FLastFailure = DescribeFailure(Error);
    LogLastReply();
    // A local file error or a dropped connection says nothing through the last reply, which
    // then still holds an earlier success.
    if (!dynamic_cast<const EIdReplyRFCError*>(&Error) && FLogger) FLogger->Error(Error.what());
}

} // namespace quillon
