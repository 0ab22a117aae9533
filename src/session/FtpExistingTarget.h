#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// What to do when a transfer's target exists. The ordinals are stored in the settings file.
enum class TExistingAction {
    Ask = 0,
    Overwrite = 1,
    Newer = 2,       // overwrite when the source is newer
    Size = 3,        // overwrite when the sizes differ
    SizeOrNewer = 4, // overwrite when the sizes differ or the source is newer
    Resume = 5,      // go on from the target's end: only a smaller target, binary transfers
    Rename = 6,      // transfer to a free name beside the target
    Skip = 7,
};

// Every action, in the order a choice lists them.
const std::vector<TExistingAction>& ExistingActions();
// "ask", "overwrite", "newer", "size", "size-or-newer", "resume", "rename", "skip": the words of
// the command line.
std::string_view ExistingActionName(TExistingAction Action);
std::optional<TExistingAction> ParseExistingAction(std::string_view Name);
// "Ask", "Overwrite", "Overwrite if the source is newer", ...: the words of the window.
std::string_view ExistingActionCaption(TExistingAction Action);
// The ordinal as stored, or Fallback for a value out of range.
TExistingAction ExistingActionFromOrdinal(int Ordinal, TExistingAction Fallback);

enum class TTransferDirection { Download, Upload };

// What is known of one side's file. A size or time may be unknown.
struct TFileState {
    bool Exists = false;
    std::int64_t Size = -1; // bytes; -1: unknown
    // Seconds since 1970-01-01 UTC.
    std::optional<std::int64_t> ModifiedUtc;
    // The time is exact to this many seconds: 60 for a listing that shows minutes only.
    int TimeResolution = 1;

    bool HasSize() const { return Size >= 0; }
    bool HasTime() const { return ModifiedUtc.has_value(); }
    friend bool operator==(const TFileState&, const TFileState&) = default;
};

// A transfer whose target exists, as a decision needs it.
struct TExistingTarget {
    std::string Name; // the file's name, for the log
    TTransferDirection Direction = TTransferDirection::Download;
    TFileState Source;
    TFileState Target;
    bool Binary = true;
};

enum class TExistingOutcome {
    Transfer, // the whole file, over the target
    Resume,   // from the target's end
    Rename,   // the whole file, to NewName beside the target
    Skip,
    Ask, // the action needs what is unknown, or is Ask: the user decides
};

struct TExistingDecision {
    TExistingOutcome Outcome = TExistingOutcome::Ask;
    std::string NewName; // Rename: a free name beside the target
    // The log line: "Skipped a.txt: the local copy is newer"; empty for Ask.
    std::string Reason;
};

// True when a name is taken beside the target (a file is there already).
using TNameTaken = std::function<bool(const std::string& Name)>;

// "name (1).ext", "name (2).ext", ... : the first that NameTaken leaves free. A name starting
// with a dot ("".profile") or without one gets the number at its end.
std::string ProposeFreeName(const std::string& Name, const TNameTaken& NameTaken);

// Resume fits: the target is known to be smaller than the source and the transfer is binary.
bool CanResume(const TExistingTarget& Target);

// The outcome of Action for Target. Rename proposes a free name through NameTaken (may be empty
// for other actions). A rule that needs a side's size or time when it is unknown answers Ask.
TExistingDecision DecideExisting(const TExistingTarget& Target, TExistingAction Action,
                                 const TNameTaken& NameTaken = {});

} // namespace quillon
