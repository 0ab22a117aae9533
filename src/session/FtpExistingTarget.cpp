/*
 * Decides what happens when a transfer's target already exists and words the log line that says
 * why. DecideExisting switches on the chosen action, lets compareTimes and compareSizes classify
 * the two files where the rule needs it, and builds its answer with helpers such as transfer, skip
 * and ask. The table kNames ties actions to their words and also serves listing, parsing and the
 * check of stored ordinals. No file is touched here: a decision rests on the TExistingTarget
 * passed in and, for Rename, on the NameTaken callback.
 */
#include "session/FtpExistingTarget.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quillon {

namespace {

// Row order is the order ExistingActions returns. An action without a row could not be listed,
// parsed or restored from its ordinal, and its name would come out as "ask".
constexpr std::array<std::pair<TExistingAction, std::string_view>, 8> kNames{{
    {TExistingAction::Ask, "ask"},
    {TExistingAction::Overwrite, "overwrite"},
    {TExistingAction::Newer, "newer"},
    {TExistingAction::Size, "size"},
    {TExistingAction::SizeOrNewer, "size-or-newer"},
    {TExistingAction::Resume, "resume"},
    {TExistingAction::Rename, "rename"},
    {TExistingAction::Skip, "skip"},
}};

// How the log names each side of a transfer.
struct TSides {
    const char* Source; // "the remote copy"
    const char* Target; // "the local copy"
    const char* Where;  // where the target is: "here"
};

TSides sidesOf(TTransferDirection Direction) {
    if (Direction == TTransferDirection::Download)
        return {"the remote copy", "the local copy", "here"};
    return {"the local copy", "the remote copy", "on the server"};
}

enum class TAge { Unknown, SourceNewer, SameAge, TargetNewer };

// Compared at the coarser side's resolution: a listing's minute holds every second of it.
TAge compareTimes(const TFileState& Source, const TFileState& Target) {
    if (!Source.HasTime() || !Target.HasTime()) return TAge::Unknown;
    // The literal 1 keeps the divisor positive even when both resolutions are zero or negative.
    const std::int64_t step = std::max({Source.TimeResolution, Target.TimeResolution, 1});
    const auto floorDiv = [](std::int64_t Value, std::int64_t Step) {
        // Integer division truncates toward zero, so a negative remainder takes off one more: -1
        // with step 60 gives -1, not 0, and times just before 1970 stay apart from those just
        // after.
        return Value / Step - (Value % Step < 0 ? 1 : 0);
    };
    // With resolutions 60 and 1, times 43200 and 43259 both become 720 and count as the same age,
    // while 43260 becomes 721 and is newer.
    const std::int64_t source = floorDiv(*Source.ModifiedUtc, step);
    const std::int64_t target = floorDiv(*Target.ModifiedUtc, step);
    return source > target   ? TAge::SourceNewer
           : source < target ? TAge::TargetNewer
                             : TAge::SameAge;
}

enum class TSizes { Unknown, Differ, Same };

TSizes compareSizes(const TFileState& Source, const TFileState& Target) {
    if (!Source.HasSize() || !Target.HasSize()) return TSizes::Unknown;
    return Source.Size == Target.Size ? TSizes::Same : TSizes::Differ;
}

TExistingDecision transfer(const std::string& Name, const std::string& Why) {
    return {TExistingOutcome::Transfer, {}, "Overwriting " + Name + ": " + Why};
}

TExistingDecision skip(const std::string& Name, const std::string& Why) {
    return {TExistingOutcome::Skip, {}, "Skipped " + Name + ": " + Why};
}

TExistingDecision ask() {
    return {TExistingOutcome::Ask, {}, {}};
}

std::string newerText(const TSides& Sides, bool SourceNewer) {
    return SourceNewer ? std::string(Sides.Source) + " is newer"
                       : std::string(Sides.Target) + " is newer";
}

// Callers rule out Unknown and SourceNewer first, since whatever is not SameAge reads as a newer
// target.
std::string notNewerText(const TSides& Sides, TAge Age) {
    return std::string(Sides.Target) + (Age == TAge::SameAge ? " is as new" : " is newer");
}

// The text names sizes by place, not by role, so the direction picks which side is remote. Both
// sizes must be known, or -1 would be printed.
std::string sizesText(const TExistingTarget& T) {
    const bool down = T.Direction == TTransferDirection::Download;
    const std::int64_t remote = down ? T.Source.Size : T.Target.Size;
    const std::int64_t local = down ? T.Target.Size : T.Source.Size;
    return "the sizes differ (" + std::to_string(remote) + " bytes on the server, " +
           std::to_string(local) + " here)";
}

// The source's size stands for both, so this fits only after compareSizes returned Same.
std::string sameSizeText(const TExistingTarget& T) {
    return "both copies have " + std::to_string(T.Source.Size) + " bytes";
}

} // namespace

const std::vector<TExistingAction>& ExistingActions() {
    static const std::vector<TExistingAction> all = [] {
        std::vector<TExistingAction> out;
        for (const auto& [action, name] : kNames)
            out.push_back(action);
        return out;
    }();
    return all;
}

std::string_view ExistingActionName(TExistingAction Action) {
    for (const auto& [action, name] : kNames)
        if (action == Action) return name;
    // Reached only by a value that has no row, such as a cast integer.
    return "ask";
}

std::string_view ExistingActionCaption(TExistingAction Action) {
    switch (Action) {
    case TExistingAction::Ask:
        return "Ask";
    case TExistingAction::Overwrite:
        return "Overwrite";
    case TExistingAction::Newer:
        return "Overwrite if the source is newer";
    case TExistingAction::Size:
        return "Overwrite if the size differs";
    case TExistingAction::SizeOrNewer:
        return "Overwrite if the size differs or the source is newer";
    case TExistingAction::Resume:
        return "Resume";
    case TExistingAction::Rename:
        return "Rename";
    case TExistingAction::Skip:
        return "Skip";
    }
    return "Ask";
}

std::optional<TExistingAction> ParseExistingAction(std::string_view Name) {
    // The match is exact and minds letter case: "skip" parses, "Skip" does not.
    for (const auto& [action, name] : kNames)
        if (name == Name) return action;
    return std::nullopt;
}

TExistingAction ExistingActionFromOrdinal(int Ordinal, TExistingAction Fallback) {
    // Looking the ordinal up, instead of casting it, keeps a stored 8 or -1 from becoming an
    // action that no case handles.
    for (const auto& [action, name] : kNames)
        if (static_cast<int>(action) == Ordinal) return action;
    return Fallback;
}

std::string ProposeFreeName(const std::string& Name, const TNameTaken& NameTaken) {
    const std::size_t dot = Name.rfind('.');
    // Only the last dot splits, and not one at the start: "a.tar.gz" gives "a.tar (1).gz",
    // ".profile" gives ".profile (1)".
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? Name.substr(0, dot) : Name;
    const std::string extension = hasExtension ? Name.substr(dot) : std::string();
    // NameTaken must answer false at some point, as nothing else ends the loop. Without a callback
    // the first candidate is returned unchecked.
    for (int n = 1;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (!NameTaken || !NameTaken(candidate)) return candidate;
    }
}

// An unknown size is -1 and would pass as smaller than a known one, hence both HasSize tests.
// DecideExisting resumes under these same conditions.
bool CanResume(const TExistingTarget& Target) {
    return Target.Binary && Target.Source.HasSize() && Target.Target.HasSize() &&
           Target.Target.Size < Target.Source.Size;
}

TExistingDecision DecideExisting(const TExistingTarget& T, TExistingAction Action,
                                 const TNameTaken& NameTaken) {
    const TSides sides = sidesOf(T.Direction);
    const std::string& name = T.Name;
    switch (Action) {
    case TExistingAction::Ask:
        return ask();
    case TExistingAction::Overwrite:
        return transfer(name, std::string("it exists ") + sides.Where);
    case TExistingAction::Skip:
        return skip(name, std::string("it exists ") + sides.Where);
    case TExistingAction::Rename: {
        const std::string free = ProposeFreeName(name, NameTaken);
        return {TExistingOutcome::Rename, free,
                (T.Direction == TTransferDirection::Download ? "Saving " : "Uploading ") + name +
                    " as " + free + ": " + name + " exists " + sides.Where};
    }
    case TExistingAction::Newer: {
        const TAge age = compareTimes(T.Source, T.Target);
        if (age == TAge::Unknown) return ask();
        if (age == TAge::SourceNewer) return transfer(name, newerText(sides, true));
        // Equal ages land here too, so a target as new as the source is kept.
        return skip(name, notNewerText(sides, age));
    }
    case TExistingAction::Size: {
        const TSizes sizes = compareSizes(T.Source, T.Target);
        if (sizes == TSizes::Unknown) return ask();
        if (sizes == TSizes::Differ) return transfer(name, sizesText(T));
        return skip(name, sameSizeText(T));
    }
    case TExistingAction::SizeOrNewer: {
        // Either difference alone decides; the same needs both known.
        const TSizes sizes = compareSizes(T.Source, T.Target);
        const TAge age = compareTimes(T.Source, T.Target);
        // Known differences are tested before unknowns: sizes 100 and 200 transfer even when a
        // time is missing.
        if (sizes == TSizes::Differ) return transfer(name, sizesText(T));
        if (age == TAge::SourceNewer) return transfer(name, newerText(sides, true));
        if (sizes == TSizes::Unknown || age == TAge::Unknown) return ask();
        // Here the sizes are equal and the target is as new or newer, so both halves of the text
        // hold.
        return skip(name, sameSizeText(T) + " and " + notNewerText(sides, age));
    }
    case TExistingAction::Resume: {
        // Must come first: two unknown sizes are both -1 and would pass as a complete target
        // below.
        if (!T.Source.HasSize() || !T.Target.HasSize()) return ask();
        // Tested before Binary, so a text file of equal size is skipped instead of sent again.
        if (T.Target.Size == T.Source.Size)
            return skip(name, std::string(sides.Target) + " is complete (" +
                                  std::to_string(T.Target.Size) + " bytes)");
        if (!T.Binary) return transfer(name, "a text transfer cannot be resumed");
        if (T.Target.Size > T.Source.Size)
            return transfer(name,
                            std::string(sides.Target) + " is larger, so it cannot be resumed");
        // What remains is a binary transfer with a smaller target, whose size is the offset to go
        // on from: 400 of 1000 bytes resumes at byte 400.
        return {TExistingOutcome::Resume,
                {},
                "Resuming " + name + " at byte " + std::to_string(T.Target.Size)};
    }
    }
    // Catches an Action outside the enum's values.
    return ask();
}

} // namespace quillon
