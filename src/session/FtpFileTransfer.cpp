/*
 * Carries one file up or down after settling what happens if its target exists. TransferFile runs
 * a TTransfer, which takes a remembered answer or the request's rule, weighs both sides, asks the
 * user where that decides nothing, and then hands the file to the connection's Fetch or Store.
 * TExistingAnswers holds the answers meant for more than one file and lets one question be open at
 * a time. Failures met while deciding come back in the outcome, not as exceptions.
 */
#include "session/FtpFileTransfer.h"

#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"
#include "session/FtpLogger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace quillon {

namespace {

// The index into FBatch and FSession, so downloads and uploads remember their answers separately.
std::size_t sideOf(TTransferDirection Direction) {
    return Direction == TTransferDirection::Download ? 0 : 1;
}

std::string parentOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string leafOf(const std::string& Path) {
    return Path.substr(Path.rfind('/') + 1);
}

std::string quoted(const std::string& Path) {
    return "\"" + Path + "\"";
}

// The client's progress events, as the observer's, for the one transfer.
class TObserved {
  public:
    // Puts its own handlers in front of the client's for as long as it lives; the earlier ones are
    // still called after the observer. Without an observer FFtp stays null and the client is not
    // touched.
    TObserved(TIdFTP* Ftp, IFileTransferObserver* Observer, const std::string& Local,
              TTransferDirection Direction)
        : FFtp(Observer ? Ftp : nullptr) {
        if (!FFtp) return;
        FBegin = FFtp->OnWorkBegin;
        FWork = FFtp->OnWork;
        // Shared by both handlers: the begin handler sets the base and the work handler adds it to
        // each count.
        auto base = std::make_shared<std::int64_t>(0);
        const auto local = Local;
        FFtp->OnWorkBegin = [this, Observer, base, local, Direction](TIdFTP& Ftp, TIdWorkMode Mode,
                                                                     std::int64_t Max) {
            // What the transfer goes on after: the part file's bytes, or what an upload skips.
            if (Direction == TTransferDirection::Download) {
                *base = std::max<std::int64_t>(0, PartFileSize(local));
            } else {
                // Max is what is still to be sent: for a file of 1000 bytes and a Max of 600 the
                // base is 400.
                struct stat st {};
                const std::int64_t size =
                    ::stat(local.c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
                *base = std::max<std::int64_t>(0, size - Max);
            }
            // The observer gets figures for the whole file, here Started(400, 1000), and a total
            // of -1 when the size is unknown.
            Observer->Started(*base, Max >= 0 ? *base + Max : -1);
            if (FBegin) FBegin(Ftp, Mode, Max);
        };
        FFtp->OnWork = [this, Observer, base](TIdFTP& Ftp, TIdWorkMode Mode, std::int64_t Count) {
            Observer->Moved(*base + Count);
            if (FWork) FWork(Ftp, Mode, Count);
        };
    }
    ~TObserved() {
        if (!FFtp) return;
        // The installed handlers capture this, so they must be gone from the client before the
        // object is.
        FFtp->OnWorkBegin = std::move(FBegin);
        FFtp->OnWork = std::move(FWork);
    }
    // A copy would restore the client's handlers a second time, and the lambdas would still point
    // to the first object.
    TObserved(const TObserved&) = delete;
    TObserved& operator=(const TObserved&) = delete;

  private:
    TIdFTP* FFtp;
    decltype(TIdFTP::OnWorkBegin) FBegin;
    decltype(TIdFTP::OnWork) FWork;
};

TFileTransferOutcome skipped(const std::string& Local, const std::string& Remote,
                             const std::string& Reason) {
    TFileTransferOutcome outcome;
    outcome.Result = TFileTransferOutcome::TResult::Skipped;
    outcome.Local = Local;
    outcome.Remote = Remote;
    outcome.Reason = Reason;
    return outcome;
}

// A rule that compares needs what the listing did not tell; Ask and Resume show or weigh both
// sides too.
bool needsSource(TExistingAction Action) {
    // The three excluded actions are settled without the source's size or time, which spares a
    // question to the server.
    return Action != TExistingAction::Overwrite && Action != TExistingAction::Skip &&
           Action != TExistingAction::Rename;
}

} // namespace

// ---- The answers ----

std::optional<TExistingAction> TExistingAnswers::Remembered(TTransferDirection Direction) const {
    std::lock_guard lock(FMutex);
    const std::size_t side = sideOf(Direction);
    // An answer for the batch goes before one for the session.
    return FBatch[side] ? FBatch[side] : FSession[side];
}

void TExistingAnswers::Remember(TTransferDirection Direction, TExistingAction Action,
                                TExistingAnswer::TScope Scope) {
    if (Scope == TExistingAnswer::TScope::File) return;
    // A remembered Ask would settle nothing for the files that follow, so it is stored as Skip.
    if (Action == TExistingAction::Ask) Action = TExistingAction::Skip;
    std::lock_guard lock(FMutex);
    auto& slot = (Scope == TExistingAnswer::TScope::Queue ? FBatch : FSession)[sideOf(Direction)];
    slot = Action;
}

// FAskMutex is held while the user thinks, so other transfers with a question wait here. FMutex is
// taken only briefly inside Remembered and Remember, so a transfer that merely looks up an answer
// is not held up. The order is FAskMutex first, then FMutex.
TExistingAnswer TExistingAnswers::Ask(IExistingQuestion& Question, const TExistingTarget& Target,
                                      const std::string& Proposed) {
    std::lock_guard asking(FAskMutex);
    // An answer for the rest may have come while this question waited.
    if (const auto remembered = Remembered(Target.Direction))
        return {*remembered, {}, TExistingAnswer::TScope::Queue};
    TExistingAnswer answer = Question.Ask(Target, Proposed);
    if (answer.Action == TExistingAction::Ask) answer.Action = TExistingAction::Skip;
    // A name typed for one file does not fit the others: they get names proposed.
    Remember(Target.Direction, answer.Action, answer.Scope);
    return answer;
}

void TExistingAnswers::ForgetBatch() {
    std::lock_guard lock(FMutex);
    // Answers given for the session stay in force for the next batch.
    FBatch = {};
}

void TExistingAnswers::ForgetAll() {
    std::lock_guard lock(FMutex);
    FBatch = {};
    FSession = {};
}

// ---- The local target ----

TLocalTarget LocalTargetKind(const std::string& Path) {
    // lstat looks at the entry itself: a link is reported as Link even when it points to a regular
    // file or to nothing.
    struct stat st {};
    if (::lstat(Path.c_str(), &st) != 0) return TLocalTarget::Absent;
    if (S_ISREG(st.st_mode)) return TLocalTarget::File;
    if (S_ISDIR(st.st_mode)) return TLocalTarget::Folder;
    if (S_ISLNK(st.st_mode)) return TLocalTarget::Link;
    return TLocalTarget::Other;
}

// An empty result means the path can be used: it is free or a regular file.
std::string LocalTargetProblem(const std::string& Path, TLocalTarget Kind) {
    switch (Kind) {
    case TLocalTarget::Absent:
    case TLocalTarget::File:
        return {};
    case TLocalTarget::Folder:
        return quoted(Path) + " is a folder, not a file";
    case TLocalTarget::Link:
        return quoted(Path) + " is a symbolic link (not followed)";
    case TLocalTarget::Other:
        break;
    }
    // Other covers several kinds, so the entry is looked at again just to name a FIFO in the
    // message.
    struct stat st {};
    const bool fifo = ::lstat(Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    return quoted(Path) + (fifo ? " is a FIFO, not a file" : " is no regular file");
}

// Folds a reply of several lines into one for the log, with the code in front: code 550 with "
// Denied\r\n try later " gives "550 Denied try later".
std::string FailureLine(const TFtpFailure& Failure) {
    std::string text;
    for (std::size_t start = 0; start <= Failure.Text.size();) {
        // Either character ends a line, so "\r\n" leaves an empty line between the two, which is
        // dropped below. At the end of the text start becomes size + 1, and the loop stops.
        std::size_t end = Failure.Text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = Failure.Text.size();
        std::string_view line(Failure.Text.data() + start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // The space goes in only once text holds something, so none stands in front.
        if (!line.empty()) (text.empty() ? text : text += ' ') += line;
        start = end + 1;
    }
    return Failure.ReplyCode > 0 ? std::to_string(Failure.ReplyCode) + " " + text : text;
}

// Local and Remote are left empty here; Failed and Move fill them in.
TFileTransferOutcome FailedTransfer(const TFtpFailure& Failure) {
    TFileTransferOutcome outcome;
    outcome.Failure = Failure;
    return outcome;
}

// ---- The one transfer ----

namespace {

// Serves a single call: it keeps references to the connection, request and context, and FSource,
// FFailure and FTargetRefused carry results from the deciding step to the later ones.
class TTransfer {
  public:
    TTransfer(TFtpConnection& Connection, const TFileTransferRequest& Request,
              const TFileTransferContext& Context)
        : FConnection(Connection), FRequest(Request), FContext(Context),
          FDownload(Request.Direction == TTransferDirection::Download) {}

    TFileTransferOutcome Run() {
        TIdFTP* ftp = FConnection.GetFtp();
        // Comes first because Binary and Move use the client without testing it again.
        if (!ftp) return FailedTransfer({TFtpFailure::fkOther, 0, "No client for the connection"});
        if (FDownload) {
            Info("Get " + FRequest.Remote);
            Info("-> " + FRequest.Local);
        }
        FAction = FRequest.Exists;
        // A remembered answer takes the place of the request's own rule.
        if (FContext.Answers)
            if (const auto remembered = FContext.Answers->Remembered(FRequest.Direction))
                FAction = *remembered;
        std::optional<TExistingDecision> decision;
        // Deciding may query the server and throw; such an error becomes a failed outcome, and
        // nothing has been moved yet.
        try {
            decision = FDownload ? DecideDownload() : DecideUpload();
        } catch (const std::exception& e) {
            return Failed(DescribeFailure(e));
        }
        // An empty decision can mean a free target or a refused one. FFailure tells them apart, so
        // it has to be looked at before Move.
        if (FFailure.Kind != TFtpFailure::fkNone) {
            TFileTransferOutcome failed = Failed(FFailure);
            failed.TargetRefused = FTargetRefused;
            return failed;
        }
        return Move(decision);
    }

  private:
    void Info(const std::string& Text) {
        if (FConnection.GetLogger()) FConnection.GetLogger()->Info(Text);
    }

    TFileTransferOutcome Failed(const TFtpFailure& Failure) {
        // Recorded on the connection too, so that LastFailure agrees with the outcome returned.
        FConnection.SetLastFailure(Failure);
        // As the session logs its own failures: a refusal by its reply, anything else by its
        // text; a pause or cancel while asking is no error.
        if (Failure.Kind == TFtpFailure::fkReply)
            FConnection.LogLastReply();
        else if (Failure.Kind != TFtpFailure::fkCancelled && FConnection.GetLogger())
            FConnection.GetLogger()->Error(Failure.Text);
        TFileTransferOutcome outcome = FailedTransfer(Failure);
        outcome.Local = FRequest.Local;
        outcome.Remote = FRequest.Remote;
        return outcome;
    }

    // Any type but ftASCII counts as binary. Resuming depends on it, since line-end conversion
    // makes byte offsets differ between the two sides.
    bool Binary() const { return FConnection.GetFtp()->Settings.TransferType != ftASCII; }

    // What the remote file is like, from the listing where it told enough.
    TFileState RemoteState(bool NeedSize, bool NeedTime) {
        // Takes the cheapest source that suffices. A listing with the size and a time exact to the
        // second is used as it is; one that shows minutes only (TimeResolution 60) costs a query
        // for the time; one without the size costs a full query.
        const TFileState& listed = FRequest.Listed;
        if (listed.Exists && (!NeedSize || listed.HasSize()) &&
            (!NeedTime || (listed.HasTime() && listed.TimeResolution <= 1)))
            return listed;
        if (listed.Exists && (!NeedSize || listed.HasSize())) {
            // Only the exact time is missing: one round trip.
            TFileState state = listed;
            // Without an exact time the listing's stays, along with its coarser resolution.
            if (const auto exact = FConnection.RemoteFileTime(FRequest.Remote)) {
                state.ModifiedUtc = exact;
                state.TimeResolution = 1;
            }
            return state;
        }
        // The server's values win here, and the listing only fills the gaps.
        TFileState state = FConnection.RemoteFileState(FRequest.Remote);
        if (listed.Exists) {
            // What the server did not tell, the listing may have.
            state.Exists = true;
            if (!state.HasSize()) state.Size = listed.Size;
            if (!state.HasTime()) {
                state.ModifiedUtc = listed.ModifiedUtc;
                state.TimeResolution = listed.TimeResolution;
            }
        }
        return state;
    }

    // The lambdas copy the folder because they outlive this call. For an upload each name tried
    // costs a question to the server, and that lambda also needs this object alive.
    TNameTaken Taken() {
        const std::string folder = parentOf(FDownload ? FRequest.Local : FRequest.Remote);
        if (FDownload)
            return [folder](const std::string& Name) {
                return LocalTargetKind(folder + Name) != TLocalTarget::Absent;
            };
        return [this, folder](const std::string& Name) {
            return FConnection.RemoteFileState(folder + Name).Exists;
        };
    }

    std::optional<TExistingDecision> DecideDownload() {
        const TLocalTarget kind = LocalTargetKind(FRequest.Local);
        if (kind == TLocalTarget::Absent) return std::nullopt;
        if (const std::string problem = LocalTargetProblem(FRequest.Local, kind);
            !problem.empty()) {
            // Nothing is written through a link, into a folder or a FIFO: the file would not
            // be there afterwards.
            FFailure = {TFtpFailure::fkLocal, 0, problem};
            // Lets the caller tell a target that cannot be written from other failures.
            FTargetRefused = true;
            return std::nullopt;
        }
        TExistingTarget target{leafOf(FRequest.Remote),
                               TTransferDirection::Download,
                               {},
                               LocalFileState(FRequest.Local),
                               Binary()};
        const bool compares = needsSource(FAction) || FAction == TExistingAction::Ask;
        target.Source = compares ? RemoteState(true, true) : FRequest.Listed;
        // The file was asked for, so it is taken to exist even when neither the listing nor the
        // server confirms it.
        if (!target.Source.Exists) target.Source.Exists = true;
        return Decide(target);
    }

    std::optional<TExistingDecision> DecideUpload() {
        // True when the listing can be believed about the target: its folder was listed, so a
        // missing entry means a free name, or the entry itself is there.
        const bool known = FRequest.FolderListed || FRequest.Listed.Exists;
        // An upload that overwrites needs not know what is there: no round trip per file.
        if (FAction == TExistingAction::Overwrite) {
            if (known && FRequest.Listed.Exists)
                return TExistingDecision{TExistingOutcome::Transfer,
                                         {},
                                         "Replacing " + quoted(FRequest.Remote) +
                                             " on the server (file already exists)"};
            // Either the target is free or nothing was listed; in the second case a replaced file
            // is not reported as overwritten.
            return std::nullopt;
        }
        if (known && !FRequest.Listed.Exists) return std::nullopt;
        TExistingTarget target{leafOf(FRequest.Local),
                               TTransferDirection::Upload,
                               LocalFileState(FRequest.Local),
                               {},
                               Binary()};
        // Without a listing even Skip and Rename must ask the server, because they depend on
        // whether the target exists at all.
        target.Target = needsSource(FAction) || FAction == TExistingAction::Ask || !known
                            ? RemoteState(true, true)
                            : FRequest.Listed;
        if (!target.Target.Exists) return std::nullopt;
        return Decide(target);
    }

    // First applies the rule in FAction; only when that gives Ask does the question come up. The
    // answer is then either a typed name, used directly, or an action run through DecideExisting
    // again.
    TExistingDecision Decide(const TExistingTarget& Target) {
        const TNameTaken taken = Taken();
        TExistingDecision decision = DecideExisting(Target, FAction, taken);
        // Kept for Move, which hands a time found here on to Fetch.
        FSource = Target.Source;
        if (decision.Outcome != TExistingOutcome::Ask) return decision;
        TExistingAnswer answer;
        // Worked out only once a question is needed, since finding a free name on the server can
        // take several queries.
        const std::string proposed = ProposeFreeName(Target.Name, taken);
        if (FContext.Question) {
            answer = FContext.Answers ? FContext.Answers->Ask(*FContext.Question, Target, proposed)
                                      : FContext.Question->Ask(Target, proposed);
        }
        if (answer.Action == TExistingAction::Rename && !answer.NewName.empty()) {
            // A typed name has not been checked yet. The decision returned here is not acted on,
            // because Run sees FFailure first.
            if (taken(answer.NewName)) {
                FFailure = {TFtpFailure::fkLocal, 0, quoted(answer.NewName) + " exists as well"};
                return decision;
            }
            return {TExistingOutcome::Rename, answer.NewName,
                    (FDownload ? "Saving " : "Uploading ") + Target.Name + " as " + answer.NewName +
                        ": " + Target.Name + " exists " + (FDownload ? "here" : "on the server")};
        }
        // The same rules apply to the answer: Newer still compares the times, and Rename without a
        // typed name gets a free one proposed.
        decision = DecideExisting(Target, answer.Action, taken);
        // A rule the answer named cannot decide for this file either: nothing is lost.
        if (decision.Outcome == TExistingOutcome::Ask)
            decision = {TExistingOutcome::Skip, {}, "Skipped " + Target.Name + ": not decided"};
        return decision;
    }

    // An empty decision means nothing stood in the way, and the outcome then keeps its initial
    // Existing value.
    TFileTransferOutcome Move(const std::optional<TExistingDecision>& Decision) {
        TFileTransferOutcome outcome;
        outcome.Local = FRequest.Local;
        outcome.Remote = FRequest.Remote;
        bool resume = false;
        if (Decision) {
            Info(Decision->Reason);
            outcome.Reason = Decision->Reason;
            switch (Decision->Outcome) {
            case TExistingOutcome::Skip:
            case TExistingOutcome::Ask:
                // An undecided case is treated like Skip, so the target is left alone.
                return skipped(FRequest.Local, FRequest.Remote, Decision->Reason);
            case TExistingOutcome::Transfer:
                outcome.Existing = TFileTransferOutcome::TExisted::Overwritten;
                break;
            case TExistingOutcome::Resume:
                outcome.Existing = TFileTransferOutcome::TExisted::Resumed;
                resume = true;
                // A download goes on from the file that is there, as from its own part file.
                if (FDownload &&
                    std::rename(FRequest.Local.c_str(), PartFileName(FRequest.Local).c_str()) != 0)
                    return Failed(
                        {TFtpFailure::fkLocal, 0,
                         "Cannot resume " + quoted(FRequest.Local) + ". " + std::strerror(errno)});
                break;
            case TExistingOutcome::Rename:
                // Only the side being written gets the new name, in the same folder; the source
                // path stays as requested.
                outcome.Existing = TFileTransferOutcome::TExisted::Renamed;
                (FDownload ? outcome.Local : outcome.Remote) =
                    parentOf(FDownload ? FRequest.Local : FRequest.Remote) + Decision->NewName;
                break;
            }
        }
        // Built after the decision because outcome.Local may have been renamed, and the observer's
        // base is read from that path. Its destructor gives the client its handlers back on every
        // return below.
        const TObserved observed(FConnection.GetFtp(), FContext.Observer, outcome.Local,
                                 FRequest.Direction);
        bool ok = false;
        if (FDownload) {
            // A time the decision asked for is as good as the listing's for the file.
            const TFileState& known = FSource.HasTime() ? FSource : FRequest.Listed;
            // resume is added to MayResume, so a Resume decision continues from the bytes there
            // even when the request itself did not allow it.
            ok = FConnection.Fetch(FRequest.Remote, outcome.Local, FRequest.MayResume || resume,
                                   FRequest.Listed.Size, &known);
        } else {
            ok = FConnection.Store(outcome.Local, outcome.Remote, FRequest.MayResume || resume);
        }
        // The failure is read back from the connection and not passed through Failed, which would
        // log it again.
        if (!ok) {
            TFileTransferOutcome failed = FailedTransfer(FConnection.LastFailure());
            failed.Local = outcome.Local;
            failed.Remote = outcome.Remote;
            return failed;
        }
        outcome.Result = TFileTransferOutcome::TResult::Done;
        return outcome;
    }

    TFtpConnection& FConnection;
    const TFileTransferRequest& FRequest;
    const TFileTransferContext& FContext;
    const bool FDownload;
    TExistingAction FAction = TExistingAction::Skip;
    TFileState FSource; // a download's source as the decision saw it
    // Any kind other than fkNone makes Run stop before Move.
    TFtpFailure FFailure;
    bool FTargetRefused = false;
};

} // namespace

TFileTransferOutcome TransferFile(TFtpConnection& Connection, const TFileTransferRequest& Request,
                                  const TFileTransferContext& Context) {
    // The temporary lives until Run has returned, as long as the references it holds are needed.
    return TTransfer(Connection, Request, Context).Run();
}

} // namespace quillon
