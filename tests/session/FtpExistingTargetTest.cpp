// What happens to a transfer whose target exists: each action against the two sides' sizes and
// times, known or not.

#include "session/FtpExistingTarget.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

using namespace quillon;

namespace {

// Not on a full minute: T0 % 60 is 20. The rows about listed minutes subtract this remainder to
// reach the start of the minute, T0 - 20.
constexpr std::int64_t T0 = 1'700'000'000; // some second in 2023, UTC

// Builds the state of an existing file. A size of -1 means unknown, as does an empty time.
// Resolution is the number of seconds the time stands for: 1 for an exact second, 60 for a listing
// that shows only minutes.
TFileState File(std::int64_t Size, std::optional<std::int64_t> Time, int Resolution = 1) {
    return {true, Size, Time, Resolution};
}
const std::optional<std::int64_t> NoTime;

using A = TExistingAction;
using O = TExistingOutcome;

// One row of the decision table. The decision needs only these values, so no connection or file
// takes part.
struct DecisionCase {
    const char* Name;
    TTransferDirection Direction;
    // The side the data comes from: the server's copy for a download, the local one for an upload.
    // The texts speak of "local" and "remote", so the same pair of states reads differently in
    // each direction.
    TFileState Source;
    TFileState Target;
    TExistingAction Action;
    TExistingOutcome Outcome;
    const char* Reason; // "" for Ask
    // Stands last with a default so that only the text-mode row has to give it. In text mode line
    // ends may be converted, so a byte count on one side is no valid offset on the other.
    bool Binary = true;
};

void PrintTo(const DecisionCase& C, std::ostream* Out) {
    *Out << C.Name;
}

constexpr auto Down = TTransferDirection::Download;
constexpr auto Up = TTransferDirection::Upload;

class DecidesExisting : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecidesExisting, AsTheActionAndTheSidesSay) {
    const DecisionCase& c = GetParam();
    const TExistingTarget target{"a.txt", c.Direction, c.Source, c.Target, c.Binary};
    // The predicate reports "a (1).txt" as taken, so a rename has to move on to the next number.
    const TExistingDecision d = DecideExisting(
        target, c.Action, [](const std::string& Name) { return Name == "a (1).txt"; });
    EXPECT_EQ(d.Outcome, c.Outcome);
    EXPECT_EQ(d.Reason, c.Reason);
    // A new name belongs to this outcome alone; for the others the field is not looked at.
    if (c.Outcome == O::Rename) {
        EXPECT_EQ(d.NewName, "a (2).txt");
    }
}

// Each action asks when a value it depends on is unknown. SizeOrNewer transfers on a single known
// reason, but skips only when both size and time speak for it. Resume continues at the target's
// size (40 of 100 bytes), skips at equal size and overwrites a larger target. A listed minute
// starting at T0 - 20 reaches to T0 + 39: a local file of that second is as new, while the next
// minute, from T0 + 40, is newer.
INSTANTIATE_TEST_SUITE_P(
    Table, DecidesExisting,
    ::testing::Values(
        DecisionCase{"AskAlwaysAsks", Down, File(1, T0), File(1, T0), A::Ask, O::Ask, ""},
        DecisionCase{"OverwriteNeedsNothingKnown", Down, File(-1, NoTime), File(-1, NoTime),
                     A::Overwrite, O::Transfer, "Overwriting a.txt: it exists here"},
        DecisionCase{"SkipNeedsNothingKnown", Up, File(-1, NoTime), File(-1, NoTime), A::Skip,
                     O::Skip, "Skipped a.txt: it exists on the server"},
        DecisionCase{"RenameProposesTheFirstFreeName", Down, File(5, T0), File(5, T0), A::Rename,
                     O::Rename, "Saving a.txt as a (2).txt: a.txt exists here"},
        DecisionCase{"NewerRemoteIsFetched", Down, File(5, T0 + 1), File(5, T0), A::Newer,
                     O::Transfer, "Overwriting a.txt: the remote copy is newer"},
        DecisionCase{"NewerLocalIsKept", Down, File(5, T0), File(5, T0 + 1), A::Newer, O::Skip,
                     "Skipped a.txt: the local copy is newer"},
        DecisionCase{"SameTimeIsKept", Down, File(5, T0), File(9, T0), A::Newer, O::Skip,
                     "Skipped a.txt: the local copy is as new"},
        DecisionCase{"NewerLocalIsUploaded", Up, File(5, T0 + 60), File(5, T0), A::Newer,
                     O::Transfer, "Overwriting a.txt: the local copy is newer"},
        DecisionCase{"NewerRemoteIsNotUploadedOver", Up, File(5, T0), File(5, T0 + 60), A::Newer,
                     O::Skip, "Skipped a.txt: the remote copy is newer"},
        // A listing that shows minutes: 10:00 covers 10:00:00 to 10:00:59.
        DecisionCase{"AListedMinuteHoldsItsSeconds", Down, File(5, T0 - T0 % 60, 60),
                     File(5, T0 - T0 % 60 + 59), A::Newer, O::Skip,
                     "Skipped a.txt: the local copy is as new"},
        DecisionCase{"ALaterListedMinuteIsNewer", Down, File(5, T0 - T0 % 60 + 60, 60),
                     File(5, T0 - T0 % 60 + 59), A::Newer, O::Transfer,
                     "Overwriting a.txt: the remote copy is newer"},
        DecisionCase{"NewerAsksWithoutTheSourceTime", Down, File(5, NoTime), File(5, T0), A::Newer,
                     O::Ask, ""},
        DecisionCase{"NewerAsksWithoutTheTargetTime", Up, File(5, T0), File(5, NoTime), A::Newer,
                     O::Ask, ""},
        DecisionCase{"SizeDiffers", Down, File(120, NoTime), File(100, NoTime), A::Size,
                     O::Transfer,
                     "Overwriting a.txt: the sizes differ (120 bytes on the server, 100 here)"},
        DecisionCase{"SizeDiffersOnUpload", Up, File(100, NoTime), File(120, NoTime), A::Size,
                     O::Transfer,
                     "Overwriting a.txt: the sizes differ (120 bytes on the server, 100 here)"},
        DecisionCase{"SameSizeIsKept", Down, File(100, T0 + 9), File(100, T0), A::Size, O::Skip,
                     "Skipped a.txt: both copies have 100 bytes"},
        DecisionCase{"SizeAsksWithoutTheRemoteSize", Down, File(-1, T0), File(100, T0), A::Size,
                     O::Ask, ""},
        DecisionCase{"SizeOrNewerTakesADifferentSizeAlone", Down, File(120, NoTime),
                     File(100, NoTime), A::SizeOrNewer, O::Transfer,
                     "Overwriting a.txt: the sizes differ (120 bytes on the server, 100 here)"},
        DecisionCase{"SizeOrNewerTakesANewerSourceAlone", Down, File(-1, T0 + 1), File(100, T0),
                     A::SizeOrNewer, O::Transfer, "Overwriting a.txt: the remote copy is newer"},
        DecisionCase{"SizeOrNewerKeepsTheSameAndOlder", Down, File(100, T0), File(100, T0 + 5),
                     A::SizeOrNewer, O::Skip,
                     "Skipped a.txt: both copies have 100 bytes and the local copy is newer"},
        DecisionCase{"SizeOrNewerAsksWhenTheSameSizeHasNoTime", Down, File(100, NoTime),
                     File(100, T0), A::SizeOrNewer, O::Ask, ""},
        DecisionCase{"SizeOrNewerAsksWhenAnOlderSourceHasNoSize", Down, File(-1, T0),
                     File(100, T0 + 5), A::SizeOrNewer, O::Ask, ""},
        DecisionCase{"ResumeASmallerTarget", Down, File(100, NoTime), File(40, NoTime), A::Resume,
                     O::Resume, "Resuming a.txt at byte 40"},
        DecisionCase{"ResumeAnUpload", Up, File(100, NoTime), File(40, NoTime), A::Resume,
                     O::Resume, "Resuming a.txt at byte 40"},
        DecisionCase{"ResumeSkipsACompleteTarget", Down, File(100, NoTime), File(100, NoTime),
                     A::Resume, O::Skip, "Skipped a.txt: the local copy is complete (100 bytes)"},
        DecisionCase{"ResumeOverwritesALargerTarget", Up, File(40, NoTime), File(100, NoTime),
                     A::Resume, O::Transfer,
                     "Overwriting a.txt: the remote copy is larger, so it cannot be resumed"},
        DecisionCase{"ResumeOverwritesInTextMode", Down, File(100, NoTime), File(40, NoTime),
                     A::Resume, O::Transfer, "Overwriting a.txt: a text transfer cannot be resumed",
                     false},
        DecisionCase{"ResumeAsksWithoutTheTargetSize", Down, File(100, NoTime), File(-1, NoTime),
                     A::Resume, O::Ask, ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ExistingActionNames, RoundTripAndRejectOthers) {
    std::set<std::string> names;
    // Goes through the list the code itself offers, so a new action is tested here without a new
    // line. Each one must come back unchanged from its name and from its number.
    for (const TExistingAction action : ExistingActions()) {
        const std::string name(ExistingActionName(action));
        names.insert(name);
        EXPECT_EQ(ParseExistingAction(name), action) << name;
        EXPECT_EQ(ExistingActionFromOrdinal(static_cast<int>(action), A::Skip), action) << name;
    }
    // The complete set of names. Two actions sharing one would make the set smaller, and a renamed
    // one would differ, which matters wherever a name has been stored.
    EXPECT_EQ(names, (std::set<std::string>{"ask", "overwrite", "newer", "size", "size-or-newer",
                                            "resume", "rename", "skip"}));
    // Matching is exact: a capital letter is enough to be rejected, and so is an empty name.
    EXPECT_FALSE(ParseExistingAction("Overwrite"));
    EXPECT_FALSE(ParseExistingAction(""));
    // The eight actions take the numbers 0 to 7, so 8 is the first past the end. A number outside
    // the range gives the fallback and is never cast to an action.
    EXPECT_EQ(ExistingActionFromOrdinal(8, A::Ask), A::Ask);
    EXPECT_EQ(ExistingActionFromOrdinal(-1, A::Ask), A::Ask);
}

TEST(ProposeFreeName, NumbersBeforeTheExtensionAndSkipsTakenNames) {
    const auto none = [](const std::string&) { return false; };
    EXPECT_EQ(ProposeFreeName("a.txt", none), "a (1).txt");
    // Only the last extension is kept behind the number, so a double extension is split.
    EXPECT_EQ(ProposeFreeName("archive.tar.gz", none), "archive.tar (1).gz");
    EXPECT_EQ(ProposeFreeName("README", none), "README (1)");
    // A dot at the very start marks a hidden file, not an extension. Otherwise the proposal would
    // be " (1).profile".
    EXPECT_EQ(ProposeFreeName(".profile", none), ".profile (1)");
    // The numbers are tried upwards from 1. With 1 and 2 taken, the third question to the
    // predicate is the first answered with false.
    const std::set<std::string> taken{"a (1).txt", "a (2).txt"};
    EXPECT_EQ(ProposeFreeName("a.txt", [&](const std::string& N) { return taken.count(N) > 0; }),
              "a (3).txt");
}

TEST(CanResume, OnlyASmallerKnownTargetInBinary) {
    // The one case that can be resumed: binary, with 4 of 10 bytes present. The steps below break
    // one condition at a time.
    TExistingTarget t{"a", Down, File(10, NoTime), File(4, NoTime), true};
    EXPECT_TRUE(CanResume(t));
    t.Binary = false;
    EXPECT_FALSE(CanResume(t));
    // Restored so that the size alone decides the remaining checks.
    t.Binary = true;
    // Equal sizes leave nothing to append.
    t.Target.Size = 10;
    EXPECT_FALSE(CanResume(t));
    // Although -1 is smaller than 10, it means unknown and must not pass as a smaller target.
    t.Target.Size = -1;
    EXPECT_FALSE(CanResume(t));
}

} // namespace
