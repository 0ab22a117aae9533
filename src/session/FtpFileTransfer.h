#pragma once

// One file's transfer: what an existing target gets is decided here, once, for every caller (the
// queue, the batches, the window, the command line); the session below only moves the bytes
// (part files, resume, rename, verify, times).

#include "session/FtpExistingTarget.h"
#include "session/FtpInterfaces.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quillon {

class TFtpConnection;

// The user's answer for a transfer whose target exists.
struct TExistingAnswer {
    // Skip for a question left unanswered; never Ask.
    TExistingAction Action = TExistingAction::Skip;
    std::string NewName; // Rename: the name to transfer to, beside the target
    // How long the answer holds: this file, the rest of the queue or batch, the rest of the
    // session.
    enum class TScope { File, Queue, Session };
    TScope Scope = TScope::File;
};

// Asks the user what a target that exists gets; Proposed: a free name beside it.
class IExistingQuestion {
  public:
    virtual ~IExistingQuestion() = default;
    virtual TExistingAnswer Ask(const TExistingTarget& Target, const std::string& Proposed) = 0;
};

// A question as a function.
class TExistingQuestion : public IExistingQuestion {
  public:
    using TAsk = std::function<TExistingAnswer(const TExistingTarget&, const std::string&)>;
    explicit TExistingQuestion(TAsk Ask) : FAsk(std::move(Ask)) {}
    TExistingAnswer Ask(const TExistingTarget& Target, const std::string& Proposed) override {
        return FAsk ? FAsk(Target, Proposed) : TExistingAnswer{};
    }

  private:
    TAsk FAsk;
};

// The answers given "for the rest of …", per direction, and the lock that lets one question at a
// time reach the user, from whichever thread asks. Safe from any thread.
class TExistingAnswers {
  public:
    // The action answered for the rest of the batch (or queue), else of the session.
    std::optional<TExistingAction> Remembered(TTransferDirection Direction) const;
    // Asks Question about Target, one question at a time over all threads; an answer for the rest
    // that came while this one waited is taken without asking. Remembers what the answer's scope
    // says. A Rename answered for the rest is a proposed free name for each of the others.
    TExistingAnswer Ask(IExistingQuestion& Question, const TExistingTarget& Target,
                        const std::string& Proposed);
    void Remember(TTransferDirection Direction, TExistingAction Action,
                  TExistingAnswer::TScope Scope);
    // The batch or queue ended: its answers no longer hold; the session's do.
    void ForgetBatch();
    // New actions were chosen: no answer holds any more.
    void ForgetAll();

  private:
    mutable std::mutex FMutex;
    std::mutex FAskMutex;
    std::array<std::optional<TExistingAction>, 2> FBatch, FSession;
};

// One file to move.
struct TFileTransferRequest {
    TTransferDirection Direction = TTransferDirection::Download;
    std::string Local, Remote;
    // What a listing already told of the remote file: the source of a download, the target of
    // an upload. Exists false: no listing showed it, anything needed is asked. A download is
    // held to Size (-1: unknown), which must then be exact (ExactListedSize, or SIZE's); a time
    // with TimeResolution 1 is given to the downloaded file as it is, a coarser one or none is
    // asked exactly (MLST or MDTM) once.
    TFileState Listed;
    // The remote folder was listed: a file that Listed does not show there is absent.
    bool FolderListed = false;
    // What an existing target gets. Ask, or a rule that cannot decide for the file, asks.
    TExistingAction Exists = TExistingAction::Skip;
    // A download goes on from its part file, an upload from the server's size.
    bool MayResume = false;
};

// What became of one file.
struct TFileTransferOutcome {
    enum class TResult { Done, Skipped, Failed };
    enum class TExisted { None, Overwritten, Resumed, Renamed };
    TResult Result = TResult::Failed;
    // Done: what happened to a target that was there.
    TExisted Existing = TExisted::None;
    // Where the file went: a rename changes the target's name.
    std::string Local, Remote;
    // The decision's line for an existing target ("Skipped a.txt: the local copy is newer").
    std::string Reason;
    TFtpFailure Failure;
    // Failed before the server was asked anything: what stands at the local target is no file
    // (a link, a folder, a FIFO). The connection is as it was; the next file may well go.
    bool TargetRefused = false;

    bool Done() const { return Result == TResult::Done; }
    bool Skipped() const { return Result == TResult::Skipped; }
    bool Failed() const { return Result == TResult::Failed; }
};

// The failure on one line: the reply's code, then its lines trimmed and joined by a blank
// ("550 No such file."). What the queue's Reason and the command line's failure say.
std::string FailureLine(const TFtpFailure& Failure);

// A transfer that failed for Failure before or while it moved anything.
TFileTransferOutcome FailedTransfer(const TFtpFailure& Failure);

// Progress of the one transfer.
class IFileTransferObserver {
  public:
    virtual ~IFileTransferObserver() = default;
    // The data moves from Offset on (what a resume skips), Size bytes in all (-1: unknown).
    virtual void Started(std::int64_t Offset, std::int64_t Size) = 0;
    // Bytes of the file there now, the offset included.
    virtual void Moved(std::int64_t Bytes) = 0;
};

// Who answers and who watches; all optional. Without a question an Ask skips.
struct TFileTransferContext {
    TExistingAnswers* Answers = nullptr;
    IExistingQuestion* Question = nullptr;
    IFileTransferObserver* Observer = nullptr;
};

// What stands at a local target, not through a link.
enum class TLocalTarget { Absent, File, Folder, Link, Other };
TLocalTarget LocalTargetKind(const std::string& Path);
// Why a download cannot go to a target of that kind; empty for Absent and File.
std::string LocalTargetProblem(const std::string& Path, TLocalTarget Kind);

// Moves one file on Connection as Request says: the one decision of what an existing target gets.
TFileTransferOutcome TransferFile(TFtpConnection& Connection, const TFileTransferRequest& Request,
                                  const TFileTransferContext& Context = {});

} // namespace quillon
