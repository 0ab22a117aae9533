// One file's transfer, as the queue and the batches run it against the fake site: by direction,
// the listing's knowledge of the remote file, the target's state and the action, what the file
// becomes, what is counted and logged, and the exact commands sent for the file.

#include "SessionTestSupport.h"

#include "session/FtpBatchProcessing.h"
#include "session/FtpFileTransfer.h"
#include "session/TransferQueue.h"

#include <atomic>
#include <condition_variable>
#include <sys/stat.h>

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t T = 1704412800; // 2024-01-05 00:00:00 UTC: the remote file's time
const std::string Source = "0123456789";

enum class Runner { Queue, Batch };
enum class Listing { List, ListMinutes, Mlsd };
// What stands at the target before.
enum class Before { Absent, Older, Newer, Prefix, DanglingLink, LinkToFolder, Fifo };

struct Row {
    const char* Name;
    TTransferDirection Direction;
    Listing Listed;
    Before Target;
    TExistingAction Action;
    // "done", "skipped" or "failed", and what is counted beside it: "overwritten", "resumed",
    // "renamed" or "".
    const char* Outcome;
    const char* Counted;
    const char* Content; // the target's content afterwards; null: no file there
    const char* Logged;  // part of a line logged; "" for none asked
    Strings Commands;    // the commands naming the file, paths cut to the name
};

void PrintTo(const Row& R, std::ostream* Out) {
    *Out << R.Name;
}

void PrintTo(Runner R, std::ostream* Out) {
    *Out << (R == Runner::Queue ? "queue" : "batch");
}

constexpr auto Down = TTransferDirection::Download;
constexpr auto Up = TTransferDirection::Upload;
using A = TExistingAction;

// The commands that name the file, with the path cut to its name ("RETR f.txt").
Strings FileCommands(const Strings& All) {
    Strings out;
    for (std::size_t i = 0; i < All.size(); ++i) {
        const std::string& command = All[i];
        // A restart of this file's transfer; the session's probe of REST is no file's.
        if (command.rfind("REST ", 0) == 0) {
            if (i + 1 < All.size() && All[i + 1].rfind("RETR ", 0) == 0) out.push_back(command);
            continue;
        }
        const auto at = std::min(command.find("f.txt"), command.find("f (1).txt"));
        if (at == std::string::npos) continue;
        const std::string word = command.substr(0, command.find(' '));
        const auto slash = command.rfind('/', at);
        const auto blank = command.rfind(' ', at);
        const auto cut = slash == std::string::npos ? blank : std::max(slash, blank);
        out.push_back(word + " " + command.substr(cut + 1));
    }
    return out;
}

class FileTransferTable : public ::testing::TestWithParam<std::tuple<Row, Runner>> {
  protected:
    FileTransferTable() {
        Logger.LogLevel = logDebug;
        Logger.OnLog = [this](const void*, TLogLevel Level, const std::string& Text) {
            std::lock_guard lock(FLinesMutex);
            Lines.push_back(std::string(LevelName(Level)) + " " + Text);
        };
        Site.Features = {"EPSV", "SIZE", "MDTM", "MFMT", "REST STREAM"};
        Site.Restarts = true;
        Site.AddFolder("/d");
    }

    std::unique_ptr<TIdFTP> Client() const {
        auto ftp = FakeSiteClient(Site.Port());
        ftp->Settings.UseMLIS = FMachineListing;
        return ftp;
    }

    FakeFtpSite Site;
    int Owner = 0;
    TLogger Logger{&Owner};
    std::mutex FLinesMutex;
    Strings Lines;
    TempFolder Local;
    bool FMachineListing = false;
};

class QueueObserver : public ITransferQueueObserver {
  public:
    void ItemsChanged(std::vector<TQueueItemInfo>) override {}
    void ItemsAdded(std::vector<TQueueItemInfo>) override {}
    void ItemsRemoved(const std::vector<std::uint64_t>&) override {}
    void Log(TLogLevel Level, const std::string& Text) override {
        std::lock_guard lock(FMutex);
        Lines.push_back(std::string(LevelName(Level)) + " " + Text);
    }
    void Finished() override {
        std::lock_guard lock(FMutex);
        ++FinishedCount;
        FSignal.notify_all();
    }
    bool WaitFinished(int Count) {
        std::unique_lock lock(FMutex);
        return FSignal.wait_for(lock, 20s, [&] { return FinishedCount >= Count; });
    }
    Strings Lines;
    int FinishedCount = 0;

  private:
    std::mutex FMutex;
    std::condition_variable FSignal;
};

TEST_P(FileTransferTable, EndsAsTheTableSays) {
    const auto& [row, runner] = GetParam();
    const bool down = row.Direction == Down;
    FMachineListing = row.Listed == Listing::Mlsd;
    if (FMachineListing) Site.Features.push_back("MLST");
    // A time that LIST shows with minutes: this year's, as a listing shows recent files.
    std::int64_t remoteTime = T;
    if (row.Listed == Listing::ListMinutes) {
        Site.ListTimes = true;
        remoteTime = std::int64_t(std::time(nullptr)) - 86400;
        remoteTime -= remoteTime % 60;
    }
    const std::string local = Local / "d/f.txt";
    std::filesystem::create_directories(Local / "d");
    if (down) {
        Site.AddFile("/d/f.txt", Source);
        Site.Nodes["/d/f.txt"].Modified = remoteTime;
        switch (row.Target) {
        case Before::Absent:
            break;
        case Before::Older:
        case Before::Newer:
            WriteLocal(local, "local");
            ASSERT_TRUE(SetLocalModifiedTime(
                local, row.Target == Before::Older ? remoteTime - 3600 : remoteTime + 3600));
            break;
        case Before::Prefix:
            WriteLocal(local, "0123");
            ASSERT_TRUE(SetLocalModifiedTime(local, remoteTime));
            break;
        case Before::DanglingLink:
            std::filesystem::create_symlink(Local / "nowhere", local);
            break;
        case Before::LinkToFolder:
            std::filesystem::create_directories(Local / "elsewhere");
            std::filesystem::create_directory_symlink(Local / "elsewhere", local);
            break;
        case Before::Fifo:
            ASSERT_EQ(::mkfifo(local.c_str(), 0600), 0);
            break;
        }
    } else {
        WriteLocal(local, Source);
        ASSERT_TRUE(SetLocalModifiedTime(local, T));
        if (row.Target != Before::Absent) {
            Site.AddFile("/d/f.txt", row.Target == Before::Prefix ? "0123" : "remote");
            Site.Nodes["/d/f.txt"].Modified = row.Target == Before::Newer ? T + 3600 : T - 3600;
        }
    }

    std::string outcome, counted;
    if (runner == Runner::Batch) {
        TIdFTP ftp;
        ftp.Settings = Client()->Settings;
        auto connection = std::make_shared<TFtpConnection>(&ftp, &Logger);
        connection->DownloadExists = row.Action;
        connection->UploadExists = row.Action;
        ASSERT_TRUE(connection->Connect({}));
        TBatchTally tally;
        if (down) {
            TFtpFileCollector collector(connection.get(), &Logger);
            collector.Collect({"d"}, {});
            TFtpFileDownloader downloader;
            downloader.SetConnection(connection);
            downloader.SetLocalDirectory(Local.Path());
            downloader.Download(collector);
            tally = downloader.GetTally();
        } else {
            TFtpFileUploader uploader;
            uploader.SetConnection(connection);
            uploader.Upload({Local / "d"});
            tally = uploader.GetTally();
        }
        ftp.Disconnect();
        outcome = tally.Failed ? "failed" : tally.Skipped ? "skipped" : "done";
        counted = tally.Replaced  ? "overwritten"
                  : tally.Resumed ? "resumed"
                  : tally.Renamed ? "renamed"
                                  : "";
    } else {
        QueueObserver observer;
        TTransferQueue::TSettings settings;
        settings.Connections = 1;
        settings.Retries = 0;
        settings.Factory = [this](const TIdFTP&) { return Client(); };
        settings.DownloadExists = row.Action;
        settings.UploadExists = row.Action;
        {
            TTransferQueue queue(settings, &observer);
            if (down)
                queue.AddDownloads({{"/d", Local / "d"}}, {}, {true});
            else
                queue.AddUploads({{Local / "d", "/d"}}, {}, {true});
            queue.Start();
            ASSERT_TRUE(observer.WaitFinished(1));
            const TQueueTotals totals = queue.Totals();
            outcome = totals.Failed ? "failed" : totals.Skipped ? "skipped" : "done";
            counted = totals.Overwritten ? "overwritten"
                      : totals.Resumed   ? "resumed"
                      : totals.Renamed   ? "renamed"
                                         : "";
        }
        Lines = observer.Lines;
    }
    EXPECT_EQ(outcome, row.Outcome) << ::testing::PrintToString(Lines);
    EXPECT_EQ(counted, row.Counted);
    const bool renamed = std::string(row.Counted) == "renamed";
    if (down) {
        const std::string where = renamed ? Local / "d/f (1).txt" : local;
        if (row.Content)
            EXPECT_EQ(ReadLocal(where), row.Content);
        else
            EXPECT_NE(LocalTargetKind(where), TLocalTarget::File) << "no file made there";
    } else {
        EXPECT_EQ(Site.FileData(renamed ? "/d/f (1).txt" : "/d/f.txt"), row.Content);
    }
    if (*row.Logged) {
        EXPECT_TRUE(std::any_of(Lines.begin(), Lines.end(), [&](const std::string& L) {
            return L.find(row.Logged) != std::string::npos;
        })) << ::testing::PrintToString(Lines);
    }
    EXPECT_EQ(FileCommands(Site.Commands()), row.Commands);
}

const Row Rows[] = {
    // Probes: what the listing told is not asked again.
    {"DownloadAfterMlsdCostsItsRetrAlone",
     Down,
     Listing::Mlsd,
     Before::Absent,
     A::Skip,
     "done",
     "",
     "0123456789",
     "",
     {"RETR f.txt"}},
    {"DownloadAfterListWithMinutesCostsOneMdtm",
     Down,
     Listing::ListMinutes,
     Before::Absent,
     A::Skip,
     "done",
     "",
     "0123456789",
     "",
     {"RETR f.txt", "MDTM f.txt"}},
    {"DownloadAfterListWithDaysCostsOneMdtm",
     Down,
     Listing::List,
     Before::Absent,
     A::Skip,
     "done",
     "",
     "0123456789",
     "",
     {"RETR f.txt", "MDTM f.txt"}},
    {"NewerAfterMlsdComparesWithoutAsking",
     Down,
     Listing::Mlsd,
     Before::Older,
     A::Newer,
     "done",
     "overwritten",
     "0123456789",
     "the remote copy is newer",
     {"RETR f.txt"}},
    {"NewerAfterListAsksTheTimeOnce",
     Down,
     Listing::List,
     Before::Newer,
     A::Newer,
     "skipped",
     "",
     "local",
     "the local copy is newer",
     {"MDTM f.txt"}},
    // Actions on a target that exists.
    {"DownloadSkipsAndSendsNothing",
     Down,
     Listing::List,
     Before::Older,
     A::Skip,
     "skipped",
     "",
     "local",
     "Skipped f.txt: it exists here",
     {}},
    {"DownloadOverwrites",
     Down,
     Listing::Mlsd,
     Before::Newer,
     A::Overwrite,
     "done",
     "overwritten",
     "0123456789",
     "Overwriting f.txt: it exists here",
     {"RETR f.txt"}},
    {"DownloadResumesFromTheTarget",
     Down,
     Listing::Mlsd,
     Before::Prefix,
     A::Resume,
     "done",
     "resumed",
     "0123456789",
     "Resuming f.txt at byte 4",
     {"SIZE f.txt", "REST 4", "RETR f.txt", "SIZE f.txt"}},
    {"DownloadRenames",
     Down,
     Listing::Mlsd,
     Before::Older,
     A::Rename,
     "done",
     "renamed",
     "0123456789",
     "Saving f.txt as f (1).txt",
     {"RETR f.txt"}},
    // A target that is no file fails, whatever the action: never done without the file.
    {"DownloadOntoADanglingLinkFails",
     Down,
     Listing::Mlsd,
     Before::DanglingLink,
     A::Skip,
     "failed",
     "",
     nullptr,
     "symbolic link",
     {}},
    {"DownloadOntoALinkToAFolderFails",
     Down,
     Listing::Mlsd,
     Before::LinkToFolder,
     A::Overwrite,
     "failed",
     "",
     nullptr,
     "symbolic link",
     {}},
    {"DownloadOntoAFifoFails",
     Down,
     Listing::Mlsd,
     Before::Fifo,
     A::Skip,
     "failed",
     "",
     nullptr,
     "is a FIFO, not a file",
     {}},
    {"DownloadOntoAFifoFailsEvenOverwriting",
     Down,
     Listing::Mlsd,
     Before::Fifo,
     A::Overwrite,
     "failed",
     "",
     nullptr,
     "is a FIFO, not a file",
     {}},
    // Uploads.
    {"UploadOfANewFile",
     Up,
     Listing::List,
     Before::Absent,
     A::Overwrite,
     "done",
     "",
     "0123456789",
     "",
     {"STOR f.txt", "MFMT f.txt"}},
    {"UploadNewerKeepsANewerRemote",
     Up,
     Listing::List,
     Before::Newer,
     A::Newer,
     "skipped",
     "",
     "remote",
     "the remote copy is newer",
     {"SIZE f.txt", "MDTM f.txt"}},
    {"UploadNewerSendsANewerLocal",
     Up,
     Listing::List,
     Before::Older,
     A::Newer,
     "done",
     "overwritten",
     "0123456789",
     "the local copy is newer",
     {"SIZE f.txt", "MDTM f.txt", "STOR f.txt", "MFMT f.txt"}},
    {"UploadRenames",
     Up,
     Listing::List,
     Before::Older,
     A::Rename,
     "done",
     "renamed",
     "0123456789",
     "Uploading f.txt as f (1).txt",
     {"SIZE f.txt", "MDTM f.txt", "SIZE f (1).txt", "MDTM f (1).txt", "LIST f (1).txt",
      "STOR f (1).txt", "MFMT f (1).txt"}},
};

INSTANTIATE_TEST_SUITE_P(Table, FileTransferTable,
                         ::testing::Combine(::testing::ValuesIn(Rows),
                                            ::testing::Values(Runner::Queue, Runner::Batch)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) == Runner::Queue ? "_Queue"
                                                                              : "_Batch");
                         });

class ClassicGet : public SessionFixture {};

// The window's single download and the command line's get: a link in the target's place is no
// file that was kept.
TEST_F(ClassicGet, ADanglingLinkInTheTargetsPlaceFailsInsteadOfPassingAsKept) {
    Site.AddFile("/a.txt", "remote");
    std::filesystem::create_symlink(Local / "nowhere", Local / "a.txt");
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("a.txt", Local / "a.txt"));
    EXPECT_EQ(Connection->LastFailure().Kind, TFtpFailure::fkLocal);
    EXPECT_EQ(CommandsSent(), Strings{});
    EXPECT_FALSE(std::filesystem::exists(Local / "nowhere"));
}

// A FIFO where a file of a batch would go fails that file alone: the others still come.
TEST_F(ClassicGet, AFifoInABatchFailsItsFileAloneAndTheBatchGoesOn) {
    Site.AddFolder("/d");
    Site.AddFile("/d/f.txt", "remote f");
    Site.AddFile("/d/g.txt", "remote g");
    std::filesystem::create_directories(Local / "d");
    ASSERT_EQ(::mkfifo((Local / "d/f.txt").c_str(), 0600), 0);
    ConnectQuietly();
    TFtpFileCollector collector(Connection.get(), &Logger);
    collector.Collect({"d"}, {});
    TFtpFileDownloader downloader;
    downloader.SetConnection(Connection);
    downloader.SetLocalDirectory(Local.Path());
    EXPECT_TRUE(downloader.Download(collector));
    EXPECT_EQ(ReadLocal(Local / "d/g.txt"), "remote g");
    EXPECT_EQ(downloader.GetFailedItems(), Strings{"/d/f.txt"});
    EXPECT_EQ(DescribeDownload(downloader.GetTally()), "Downloaded 1 file, 1 failed.");
}

// ---- The answers ----

// Several connections of a batch meet targets that exist at once: the user is asked one question
// at a time (the command line's --parallel with --exists ask asked from every thread at once).
TEST(ExistingQuestions, ABatchOnSeveralConnectionsAsksOneAtATime) {
    FakeFtpSite site;
    site.Features = {"EPSV", "SIZE", "MDTM"};
    site.AddFolder("/d");
    TempFolder local;
    for (int i = 0; i < 6; ++i) {
        site.AddFile("/d/f" + std::to_string(i), "remote");
        WriteLocal(local / ("d/f" + std::to_string(i)), "old");
    }
    TIdFTP ftp;
    AimAtFakeSite(ftp.Settings, site.Port());
    int owner = 0;
    TLogger logger(&owner);
    auto connection = std::make_shared<TFtpConnection>(&ftp, &logger);
    connection->DownloadExists = A::Ask;
    std::mutex mutex;
    std::condition_variable another;
    int inside = 0, most = 0, asked = 0;
    connection->OnTargetExists = [&](const TExistingTarget&) {
        std::unique_lock lock(mutex);
        ++asked;
        most = std::max(most, ++inside);
        another.notify_all();
        // A second question, if one can come meanwhile, comes while this one is open.
        another.wait_for(lock, 300ms, [&] { return inside > 1; });
        --inside;
        return A::Skip;
    };
    ASSERT_TRUE(connection->Connect({}));
    TFtpFileCollector collector(connection.get(), &logger);
    collector.Collect({"d"}, {});
    TFtpFileDownloader downloader;
    downloader.SetConnection(connection);
    downloader.SetLocalDirectory(local.Path());
    downloader.SetParallelTransfers(3);
    ASSERT_TRUE(downloader.Download(collector));
    ftp.Disconnect();
    EXPECT_EQ(asked, 6);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(downloader.GetTally().Skipped, 6);
}

// "For the rest of this queue" holds for a paused item too: resumed, it is not asked about again
// (the answer was forgotten when the queue had nothing left running, and the question came back).
TEST(ExistingQuestions, AnAnswerForTheRestOfTheQueueHoldsForAPausedItemResumed) {
    FakeFtpSite site;
    TempFolder local;
    for (const char* name : {"a", "b"}) {
        site.AddFile(std::string("/") + name, "remote");
        WriteLocal(local / name, "old");
    }
    QueueObserver observer;
    TTransferQueue::TSettings settings;
    settings.Connections = 1;
    const int port = site.Port();
    settings.Factory = [port](const TIdFTP&) { return FakeSiteClient(port); };
    settings.DownloadExists = A::Ask;
    std::atomic<int> asked{0};
    settings.AskExisting = [&](const TExistingTarget&, const std::string&,
                               const std::function<bool()>&) {
        ++asked;
        return TExistingAnswer{A::Overwrite, {}, TExistingAnswer::TScope::Queue};
    };
    TTransferQueue queue(settings, &observer);
    const auto ids = queue.AddDownloads({{"/a", local / "a"}, {"/b", local / "b"}}, {}, {});
    queue.Pause(ids[1]);
    queue.Start();
    ASSERT_TRUE(observer.WaitFinished(1));
    EXPECT_EQ(ReadLocal(local / "a"), "remote");
    queue.Resume(ids[1]);
    ASSERT_TRUE(observer.WaitFinished(2));
    EXPECT_EQ(ReadLocal(local / "b"), "remote");
    EXPECT_EQ(asked, 1);
}

TEST(ExistingAnswers, ScopesHoldPerDirectionAndEndAsTheyShould) {
    TExistingAnswers answers;
    int asked = 0;
    TExistingQuestion question([&](const TExistingTarget&, const std::string&) {
        ++asked;
        return TExistingAnswer{A::Overwrite, {}, TExistingAnswer::TScope::Queue};
    });
    TExistingTarget down{"a", Down, {}, {}, true};
    TExistingTarget up{"a", Up, {}, {}, true};
    EXPECT_EQ(answers.Ask(question, down, "a (1)").Action, A::Overwrite);
    EXPECT_EQ(answers.Ask(question, down, "a (1)").Action, A::Overwrite);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answers.Remembered(Up), std::nullopt) << "per direction";
    answers.Remember(Up, A::Skip, TExistingAnswer::TScope::Session);
    answers.ForgetBatch();
    EXPECT_EQ(answers.Remembered(Down), std::nullopt);
    EXPECT_EQ(answers.Remembered(Up), A::Skip) << "the session's answer outlives the batch";
    answers.ForgetAll();
    EXPECT_EQ(answers.Remembered(Up), std::nullopt);
    answers.Ask(question, up, {});
    EXPECT_EQ(asked, 2);
}

} // namespace
