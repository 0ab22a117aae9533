// Downloads through their part files, uploads and their resumption.

#include "session/FtpConnection.h"

#include "ftp/IdFTP.h"
#include "platform/Text.h"
#include "session/FtpConnectionInternal.h"
#include "session/FtpLogger.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillon {

namespace {

// The size of a regular file, not through a link; -1 for anything else.
std::int64_t regularFileSize(const std::string& Path) {
    // A failed lstat and an entry that is no regular file both give -1, so a caller testing for <=
    // 0 treats missing, unusable and empty alike.
    struct stat st {};
    if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return std::int64_t(st.st_size);
}

// The error number comes in as an argument, read from errno at the failed call, because later
// library calls may overwrite errno.
[[noreturn]] void raiseOSError(const std::string& What, const std::string& Path, int Error) {
    throw EOSError(What + " \"" + Path + "\". " + std::strerror(Error));
}

// A new empty Part of our own, with the permissions a plain create gives: whatever stood under
// the name goes first, so that a link planted there is never written through.
void createEmptyPart(const std::string& Part, const std::string& Target) {
    // ENOENT is the usual case, no earlier part file. Any other failure ends here, since the
    // exclusive create below could not succeed over what is still there.
    if (::unlink(Part.c_str()) != 0 && errno != ENOENT)
        raiseOSError("Cannot create file", Target, errno);
    // O_EXCL makes the open fail if the name came back after the unlink, and it does not follow a
    // link in the last component. The error names Target, the file the user asked for.
    const int fd = ::open(Part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) raiseOSError("Cannot create file", Target, errno);
    ::close(fd);
}

// The part file stands in the target's own folder, so this is a rename within one directory: it
// replaces an existing Target in one step, and a reader sees the old file or the whole new one.
void renamePart(const std::string& Part, const std::string& Target) {
    if (std::rename(Part.c_str(), Target.c_str()) != 0)
        raiseOSError("Cannot rename file to", Target, errno);
}

// A download of unknown size that stopped before the disk was full.
class EDiskNearlyFull : public EOSError {
  public:
    using EOSError::EOSError;
};

// Keeps the closing slash: "/a/b.txt" gives "/a/", and "b.txt" gives an empty string.
std::string folderOf(const std::string& Path) {
    const std::size_t slash = Path.rfind('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// One unit is 1 << 20 = 1048576 bytes, so 1572864 reads "1.5 MiB".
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
    // Dest, Probe and Ftp are kept as references and must outlive the guard. DownloadFile declares
    // the file stream before it, so the guard is destroyed first.
    TDiskGuardStream(TStream& Dest, const std::string& Part, const TProbe& Probe, const TIdFTP& Ftp)
        : FDest(Dest), FFolder(folderOf(Part)), FProbe(Probe), FFtp(Ftp) {
        // A bare file name has no folder part, and the probe needs a path to ask about.
        if (FFolder.empty()) FFolder = ".";
    }

    std::size_t Read(void* Buffer, std::size_t Count) override { return FDest.Read(Buffer, Count); }
    void Write(const void* Buffer, std::size_t Count) override {
        // A download held to a size writes no more than that.
        if (FProbe && FFtp.TransferSize() < 0) {
            // A probe without an answer lets the write through: not knowing the free space is no
            // reason to stop a download.
            if (const auto space = FProbe(FFolder)) {
                const std::int64_t keep = DiskSpaceToKeep(space->Total);
                // Count is taken off before the comparison, so the write itself cannot eat into
                // the reserve. With 64.5 MiB free and 64 MiB to keep, a 1 MiB block is refused
                // before a byte of it is written.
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

// f_bavail counts the blocks open to an unprivileged process, leaving out those reserved for root.
// Both counts are in units of f_frsize, not f_bsize.
std::optional<TDiskSpace> SystemDiskSpace(const std::string& Folder) {
    struct statvfs fs {};
    if (::statvfs(Folder.c_str(), &fs) != 0) return std::nullopt;
    return TDiskSpace{std::int64_t(fs.f_bavail) * std::int64_t(fs.f_frsize),
                      std::int64_t(fs.f_blocks) * std::int64_t(fs.f_frsize)};
}

// A twentieth of the disk, at most 64 MiB: a 200 MiB disk keeps 10 MiB, and from 1280 MiB upwards
// the cap applies. A negative total counts as 0 and keeps nothing.
std::int64_t DiskSpaceToKeep(std::int64_t Total) {
    return std::min<std::int64_t>(std::int64_t(64) << 20, std::max<std::int64_t>(Total, 0) / 20);
}

// The suffix is 13 bytes, so names of up to 242 bytes simply get it appended. A longer name is cut
// and tagged, and the result stays within nameMax. The folder is untouched in both cases.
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
    // The unsigned char makes bytes above 0x7F count the same whether char is signed or not. The
    // product wraps modulo 2^64, which is defined for unsigned types.
    for (const unsigned char c : name)
        digest = (digest ^ c) * 1099511628211ull;
    unsigned char bytes[8];
    // Most significant byte first, so the tag does not depend on the machine's byte order.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(digest >> (56 - 8 * i));
    const std::string tag = "~" + HexEncode(bytes, sizeof bytes, false);
    std::size_t keep = nameMax - suffix.size() - tag.size();
    // name[keep] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
    // would split a character, so it moves back to that character's lead byte. The index is in
    // range because the name is longer than 242 bytes here.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 sequence
    return LocalFile.substr(0, start + keep) + tag + std::string(suffix);
}

std::int64_t PartFileSize(const std::string& LocalFile) {
    return regularFileSize(PartFileName(LocalFile));
}

// Verifies by content where CanVerify allows it, otherwise by size alone. DownloadFile passes the
// part file as LocalFile and relies on EResumeMismatch to tell a bad join from other errors.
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
    // A LocalFile that is missing or not regular has size -1 here and so counts as a mismatch too.
    if (remote != local)
        throw EResumeMismatch("Size check FAILED: \"" + RemoteFile + "\" has " +
                              std::to_string(remote) + " bytes on the server and " +
                              std::to_string(local) + " here after resuming");
    Info("Size check successful: " + std::to_string(remote) + " bytes");
}

// The two sizes choose the way. For a local file of 1000 bytes, a remote size of 0, -1 or 1200
// sends it whole, 1000 sends nothing, and 400 sends from byte 400. The last two end in
// CheckResumed.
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
            // The failed attempt may have moved the file's position, so it is set back to the
            // first byte the server lacks before appending.
            file.SetPosition(remote);
            FFtp->Store(file, RemoteFile, true);
        }
    }
    // This runs for equal sizes as well, since the same length does not prove the same content.
    CheckResumed(LocalFile, RemoteFile);
}

// Bytes go to the part file and reach LocalFile only through the rename near the end, so a broken
// download leaves an existing LocalFile as it was. With 400 bytes in the part and 1000 on the
// server it appends from 400; with 1000 it skips the fetch; with 1200 it starts over.
void TFtpConnection::DownloadFile(const std::string& RemoteFile, const std::string& LocalFile,
                                  bool MayResume, std::int64_t Size, const TFileState* Known) {
    const std::string part = PartFileName(LocalFile);
    // Without MayResume the size is taken as -1, so an earlier part file is ignored and then
    // replaced by createEmptyPart.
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
    // have is above 0 whenever resume is set, so an unknown remote size of -1 cannot pass for a
    // complete file.
    if (resume && have == remote) {
        Info("\"" + RemoteFile + "\" is complete here: nothing to fetch");
    } else if (resume) {
        Info("Resuming \"" + RemoteFile + "\" at byte " + std::to_string(have));
    }
    // This stands before the try: if it throws, no transfer has begun and the handlers have
    // nothing to tidy up.
    if (!resume) createEmptyPart(part, LocalFile);
    // What came is kept for a later attempt; an empty part file holds nothing to resume.
    const auto dropEmptyPart = [&] {
        if (regularFileSize(part) <= 0) std::remove(part.c_str());
    };
    try {
        if (!resume || have != remote) {
            // Both streams are local to this block, so they are destroyed before a handler
            // measures the part file and before it is renamed.
            TFileStream file(part, resume ? TFileStream::fmOpenAppend : TFileStream::fmOpenWrite);
            TDiskGuardStream stream(file, part, DiskSpace, *FFtp);
            // The SIZE asked to resume is fresher than a listing.
            FFtp->Retrieve(RemoteFile, stream, resume, remote >= 0 ? remote : Size);
        }
    } catch (const EIdOperationCancelled&) {
        // The handlers are tried in order, so the specific types must stay above std::exception.
        // After a cancel the part survives only when MayResume and KeepPartOnCancel are both set
        // and it is not empty.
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
        // Progress is measured from the starting point. Resumed at 400 and still at 400, the first
        // error goes on unchanged; at 700 it becomes EDownloadBroken with the amount reached.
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
            // The closing full stops go because " after ..." is appended below.
            while (!failure.Text.empty() && failure.Text.back() == '.')
                failure.Text.pop_back();
        }
        // The size the client holds for this transfer is preferred to the caller's, which may come
        // from an older listing.
        const std::int64_t size = FFtp->TransferSize() >= 0 ? FFtp->TransferSize() : Size;
        failure.Text += " after " + TransferAmountText(got, size);
        throw EDownloadBroken(failure);
    } catch (...) {
        dropEmptyPart();
        throw;
    }
    if (resume) {
        try {
            // Checked while still under the part name, so a mismatch cannot replace LocalFile.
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
        // With MayResume the finished part is kept when the rename fails, so a later attempt can
        // find it complete and has only the check and the rename left.
        if (!MayResume) std::remove(part.c_str());
        throw;
    }
    // A resumed file was already checked before the rename; a fresh one is verified under its
    // final name.
    if (!resume) VerifyTransfer(LocalFile, RemoteFile);
    // Last, because writing to the file would change its time again.
    KeepRemoteTime(RemoteFile, LocalFile, Known);
}

namespace {

// The answers of a classic caller's OnTargetExists.
class THookQuestion : public IExistingQuestion {
  public:
    explicit THookQuestion(const std::function<TExistingAction(const TExistingTarget&)>& Hook)
        : FHook(Hook) {}
    TExistingAnswer Ask(const TExistingTarget& Target, const std::string&) override {
        // Without a hook the answer is Skip, which leaves the target untouched. The File scope
        // means the next target is asked about anew.
        return {FHook ? FHook(Target) : TExistingAction::Skip, {}, TExistingAnswer::TScope::File};
    }

  private:
    const std::function<TExistingAction(const TExistingTarget&)>& FHook;
};

// Both a failed transfer and one that met no existing target give nullopt.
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

// Returns false only for a failure: a skipped file counts as success, and FLastExisting tells the
// two apart. The context carries no remembered answers and no observer.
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
    // A known size stands in for a listing entry without a time, so a rule that compares times
    // still asks the server. With a negative Size nothing is marked as listed.
    if (Size >= 0) {
        request.Listed.Exists = true;
        request.Listed.Size = Size;
    }
    THookQuestion question(OnTargetExists);
    const TFileTransferOutcome outcome = Transfer(request, {nullptr, &question, nullptr});
    FLastExisting = existingOf(outcome);
    return !outcome.Failed();
}

} // namespace quillon
