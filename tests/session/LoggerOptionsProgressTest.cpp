/*
 * Checks the small classes around a transfer without any network: the logger's level filter, the
 * confirmation and error callbacks of the options, the progress figures, and the data built from
 * directory listing entries. Tables of cases drive the parameterized tests, and each case type
 * comes with a printer and a name function so that a failing row can be told from its neighbours.
 * The transfer statistics run on a clock that the test advances by hand, so elapsed time is exact
 * and nothing waits. Callbacks write into locals of the test, which the assertions then read.
 */
#include "session/FtpExtraFileData.h"
#include "session/FtpLogger.h"
#include "session/FtpOptions.h"
#include "session/FtpTransferProgress.h"

#include "ftplist/IdFTPListTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace quillon;
using Strings = std::vector<std::string>;

namespace {

struct LevelCase {
    TLogLevel Threshold;
    Strings Passed;
};

// Serves both the failure output and the test names, so the result has to stay alphanumeric:
// GoogleTest accepts no blanks or punctuation in a parameter name.
std::string levelName(TLogLevel Level) {
    switch (Level) {
    case logDebug:
        return "Debug";
    case logInfo:
        return "Info";
    case logWarn:
        return "Warn";
    case logError:
        return "Error";
    case logFatal:
        return "Fatal";
    }
    // Reached only by a value outside the enumerators above; the number keeps the name usable and
    // distinct.
    return "Level" + std::to_string(int(Level));
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LevelCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const LevelCase& C, std::ostream* Out) {
    *Out << levelName(C.Threshold);
}

class LoggerLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LoggerLevelTest, PassesMessagesAtOrAboveItsLevel) {
    int owner = 0;
    // The logger hands this pointer to the handler as sender. It has to be non-null, because a
    // logger without an owner drops its messages.
    TLogger logger(&owner);
    logger.LogLevel = GetParam().Threshold;
    Strings seen;
    logger.OnLog = [&](const void* sender, TLogLevel, const std::string& text) {
        EXPECT_EQ(sender, &owner);
        seen.push_back(text);
    };
    logger.Debug("debug");
    logger.Info("info");
    logger.Warn("warn");
    logger.Error("error");
    logger.Log(logFatal, "fatal");
    // Compares order as well as content. With the threshold at logWarn, "debug" and "info" are
    // dropped and the handler sees "warn", "error", "fatal".
    EXPECT_EQ(seen, GetParam().Passed);
}

INSTANTIATE_TEST_SUITE_P(Levels, LoggerLevelTest,
                         ::testing::Values(LevelCase{logDebug,
                                                     {"debug", "info", "warn", "error", "fatal"}},
                                           LevelCase{logInfo, {"info", "warn", "error", "fatal"}},
                                           LevelCase{logWarn, {"warn", "error", "fatal"}},
                                           LevelCase{logFatal, {"fatal"}}),
                         [](const auto& info) { return levelName(info.param.Threshold); });

TEST(Logger, WithoutOwnerOrHandlerDropsEverything) {
    TLogger orphan;
    int calls = 0;
    // The handler is set here so that the missing owner is the only possible reason for the
    // silence.
    orphan.OnLog = [&](const void*, TLogLevel, const std::string&) { ++calls; };
    orphan.Error("lost");
    EXPECT_EQ(calls, 0);
    int owner = 0;
    TLogger silent(&owner);
    silent.Error("nobody listens"); // no handler: nothing to call, nothing raised
}

TEST(OptionsBehaviour, AHandlerThatDoesNotAnswerCountsAsNo) {
    TOptionsBehaviour options;
    options.ConfirmationBox = [](const std::string&) { return true; };
    std::string asked;
    // Leaves the bool untouched. The box above would say yes, so the false result shows both that
    // the answer starts as no and that the box is not asked once a handler is set.
    options.OnGetConfirmation = [&](TOptionsBehaviour& sender, const std::string& text, bool&) {
        EXPECT_EQ(&sender, &options);
        asked = text;
    };
    EXPECT_FALSE(options.GetConfirmation("Delete?"));
    EXPECT_EQ(asked, "Delete?");
    options.OnGetConfirmation = [](TOptionsBehaviour&, const std::string&, bool& yes) {
        yes = true;
    };
    EXPECT_TRUE(options.GetConfirmation("Delete?"));
}

TEST(OptionsBehaviour, WithoutAHandlerTheBoxAnswersAndWithoutABoxTheAnswerIsNo) {
    TOptionsBehaviour options;
    EXPECT_FALSE(options.GetConfirmation("Delete?"));
    // Answers by the text it receives, so the two calls below also prove that the question reaches
    // the box unaltered.
    options.ConfirmationBox = [](const std::string& text) { return text == "yes please"; };
    EXPECT_TRUE(options.GetConfirmation("yes please"));
    EXPECT_FALSE(options.GetConfirmation("no"));
}

TEST(OptionsBehaviour, ErrorBoxShowsOnlyWhenErrorDialogsAreOn) {
    TOptionsBehaviour options;
    Strings shown;
    options.ErrorBox = [&](const std::string& text) { shown.push_back(text); };
    // Error dialogs are off by default, so this text must be dropped, not kept for later: it is
    // still absent after the switch is turned on.
    options.ShowError("hidden");
    options.ShowErrorDialog = true;
    options.ShowError("shown");
    EXPECT_EQ(shown, Strings{"shown"});
}

// A progress indicator on a clock that the test moves.
struct ManualClock {
    std::uint64_t Now = 1000;
};

// Both callbacks hold references, so clock and pumps must outlive the returned indicator. The
// tests declare them before it, which destroys them after it.
std::unique_ptr<TProgressIndicator> indicatorOn(ManualClock& clock, int& pumps) {
    auto p = std::make_unique<TProgressIndicator>();
    p->TickCount = [&clock] { return clock.Now; };
    p->ProcessMessages = [&pumps] { ++pumps; };
    return p;
}

TEST(ProgressIndicator, RaisesEventsOnlyWhenThePositionChanges) {
    TProgressIndicator p;
    Strings events;
    p.SetOnProgress([&](IProgressIndicator& sender, std::int64_t pos, std::int64_t max) {
        EXPECT_EQ(&sender, &p);
        events.push_back(std::to_string(pos) + "/" + std::to_string(max));
    });
    p.SetMaximum(10);
    // A new indicator already stands at 0, so this raises nothing.
    p.SetPosition(0);
    p.SetPosition(4);
    p.SetPosition(4);
    // Goes back to 0 silently, which makes the next SetPosition(4) a change again and gives the
    // second "4/10".
    p.ResetPosition();
    p.SetPosition(4);
    // A new maximum also puts the position back to 0 without an event; that is why the position
    // below is 0 and no "0/20" appears.
    p.SetMaximum(20);
    EXPECT_EQ(p.GetPosition(), 0);
    EXPECT_EQ(events, (Strings{"4/10", "4/10"}));
}

struct StatisticsCase {
    const char* Name;
    std::int64_t Maximum;
    std::uint64_t ElapsedMs;
    std::int64_t Position;
    int Percent;
    // 107432 stands for 10.7432 KB/sec., which the line shows as 10.7.
    std::int64_t RateKB; // ten-thousandths
    const char* Line;    // null: Changed is false
};

void PrintTo(const StatisticsCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class StatisticsTest : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(StatisticsTest, ComputesPercentRateAndRemainingTime) {
    const auto& c = GetParam();
    ManualClock clock;
    int pumps = 0;
    auto p = indicatorOn(clock, pumps);
    p->SetMaximum(c.Maximum);
    // Start takes the reference time, so it must come before the clock moves; otherwise the
    // elapsed time would be 0 and the case would turn into NoTimeElapsed.
    p->Start();
    clock.Now += c.ElapsedMs;
    TTransferStatistics s;
    p->GetTransferStatistics(c.Position, s);
    // One pump for the whole sequence, even in the cases where there is nothing to report.
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(s.Percent, c.Percent);
    EXPECT_EQ(s.RateKBPerSec, c.RateKB);
    EXPECT_EQ(s.Changed, c.Line != nullptr);
    if (c.Line) {
        EXPECT_EQ(FormatTransferStatistics(s), c.Line);
    }
}

// TenKilobytesInOneSecond: 10240 bytes in 1000 ms are 10.24 bytes per ms, and the expected rate
// fits 11 whole bytes, 11000 / 1024 = 10.742, plus 0.001. The remaining 990 KB at 10.7432 KB/sec.
// take 92.15 s, shown rounded up as 0:01:33. PositionZero has that 0.001 alone, as 10.
// BeyondFourGigabytes needs 64-bit sizes: 3000000000 bytes in 100 s give the same rate as 30000000
// in 1 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsTest,
    ::testing::Values(StatisticsCase{"NoTimeElapsed", 1000, 0, 500, 0, 0, nullptr},
                      StatisticsCase{"EmptyFile", 0, 1000, 0, 0, 0, nullptr},
                      StatisticsCase{"PositionZero", 1000, 1000, 0, 0, 10, nullptr},
                      StatisticsCase{"HalfOfSixtyMillion", 60000000, 1000, 30000000, 50, 292968760,
                                     "50% at 29296.9 KB/sec. (remaining time: 0:00:01)"},
                      StatisticsCase{"OneOfAThousandRoundsUp", 1000, 1000, 1, 1, 9775,
                                     "1% at 1 KB/sec. (remaining time: 0:00:01)"},
                      StatisticsCase{"TenKilobytesInOneSecond", 1024000, 1000, 10240, 1, 107432,
                                     "1% at 10.7 KB/sec. (remaining time: 0:01:33)"},
                      StatisticsCase{"BeyondFourGigabytes", 6000000000, 100000, 3000000000, 50,
                                     292968760,
                                     "50% at 29296.9 KB/sec. (remaining time: 0:01:40)"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ProgressIndicator, TheSamePercentageIsReportedAsChangedOnlyOnce) {
    ManualClock clock;
    int pumps = 0;
    auto p = indicatorOn(clock, pumps);
    p->SetMaximum(100);
    p->Start();
    // Some time has to pass, since with none elapsed Changed would stay false even for a new
    // percentage.
    clock.Now += 10;
    TTransferStatistics s;
    p->GetTransferStatistics(42, s);
    EXPECT_TRUE(s.Changed);
    // The maximum is 100, so position and percentage agree: 42 again is no news, 43 is.
    p->GetTransferStatistics(42, s);
    EXPECT_FALSE(s.Changed);
    p->GetTransferStatistics(43, s);
    EXPECT_TRUE(s.Changed);
}

TEST(ProgressIndicator, FormatsRatesWithAtMostOneDecimalAndLongRemainingTimes) {
    EXPECT_EQ(FormatRateKB(1234400), "123.4");
    EXPECT_EQ(FormatRateKB(100000), "10");
    // 9.999 rounds to 10.0, and the zero decimal is dropped along with its point.
    EXPECT_EQ(FormatRateKB(99990), "10");
    // The argument is a fraction of a day, hence the division by 86400. Hours do not wrap into
    // days: 100000 s are 27 h, 46 min and 40 s.
    EXPECT_EQ(FormatRemainingTime(83.0 / 86400), "0:01:23");
    EXPECT_EQ(FormatRemainingTime(100000.0 / 86400), "27:46:40");
}

struct SizeCase {
    std::int64_t Bytes;
    std::int64_t KB;
};

void PrintTo(const SizeCase& C, std::ostream* Out) {
    *Out << C.Bytes << " bytes";
}

class SizeInKBTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeInKBTest, RoundsUp) {
    TExtraFileData d;
    d.Size = GetParam().Bytes;
    EXPECT_EQ(SizeInKB(d), GetParam().KB);
}

// The cases sit on the edges of one KB: 1024 bytes still fit in 1, one byte more makes 2, and 0
// stays 0.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeInKBTest,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{1, 1}, SizeCase{1024, 1},
                                           SizeCase{1025, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.Bytes) + "Bytes";
                         });

TEST(ExtraFileData, FolderTestsTellTheParentLineAndDotFoldersApart) {
    const auto make = [](const std::string& name, bool folder) {
        TExtraFileData d;
        d.Name = name;
        d.IsDirectory = folder;
        return d;
    };
    EXPECT_TRUE(IsParentLink(make("..", true)));
    // The name alone is not enough: a plain file called ".." is no parent link.
    EXPECT_FALSE(IsParentLink(make("..", false)));
    EXPECT_FALSE(IsRealDirectory(make("..", true)));
    // "." is no parent link either, so IsRealDirectory has to exclude it separately.
    EXPECT_FALSE(IsRealDirectory(make(".", true)));
    EXPECT_TRUE(IsRealDirectory(make("pub", true)));
    EXPECT_TRUE(IsNotParentLink(make("pub", true)));
}

struct KindCase {
    TIdEntryKind Kind;
    bool Folder;
    bool Link;
};

std::string kindName(TIdEntryKind Kind) {
    switch (Kind) {
    case ekDirectory:
        return "Directory";
    case ekFile:
        return "File";
    case ekSymbolicLink:
        return "SymbolicLink";
    case ekSymbolicLinkDir:
        return "SymbolicLinkDir";
    case ekBlockDevice:
        return "BlockDevice";
    case ekCharDevice:
        return "CharDevice";
    case ekFifo:
        return "Fifo";
    case ekSocket:
        return "Socket";
    }
    return "Kind" + std::to_string(int(Kind));
}

void PrintTo(const KindCase& C, std::ostream* Out) {
    *Out << kindName(C.Kind);
}

class ExtraFileDataKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ExtraFileDataKindTest, TakesFolderAndLinkFlagsFromTheEntryKind) {
    TIdFTPListItem item;
    // Upper case on purpose: the name must arrive in lower case, and the image key is expected to
    // carry the lower-case extension too.
    item.SetEntryName("README.TXT");
    item.EntryKind = GetParam().Kind;
    // HasSize is not touched, so the expected 77 relies on a new item counting its size as
    // present.
    item.ByteSize = 77;
    const auto d = CreateExtraFileData(item);
    EXPECT_EQ(d->Name, "readme.txt");
    EXPECT_EQ(d->IsDirectory, GetParam().Folder);
    EXPECT_EQ(d->IsLink, GetParam().Link);
    EXPECT_EQ(d->Size, 77);
    // The folder flag wins over the extension: a directory named README.TXT gets "folder", not
    // "file.txt".
    EXPECT_EQ(ShellImageKey(d->ImageIndex), GetParam().Folder ? "folder" : "file.txt");
}

// A link to a directory sets both flags, a plain link only the link flag; a fifo is treated like a
// file.
INSTANTIATE_TEST_SUITE_P(Kinds, ExtraFileDataKindTest,
                         ::testing::Values(KindCase{ekDirectory, true, false},
                                           KindCase{ekFile, false, false},
                                           KindCase{ekSymbolicLink, false, true},
                                           KindCase{ekSymbolicLinkDir, true, true},
                                           KindCase{ekFifo, false, false}),
                         [](const auto& info) { return kindName(info.param.Kind); });

TEST(ExtraFileData, SizeIsZeroWhenTheListingHasNone) {
    TIdFTPListItem item;
    item.SetEntryName("x");
    // A stale size is left in place to show that HasSize decides, not the value of ByteSize.
    item.ByteSize = 5;
    item.HasSize = false;
    EXPECT_EQ(CreateExtraFileData(item)->Size, 0);
}

} // namespace
