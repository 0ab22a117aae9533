// Downloads held to the file's size (the caller's listing, the 150 reply's count): a short or
// long one fails and stays a part file; one of unknown size stops before the disk is full; a
// broken one keeps what came for a resume.

#include "SessionTestSupport.h"

#include "ftp/IdZLibCompressor.h"
#include "session/FtpBatchProcessing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

std::string payload(std::size_t Size) {
    std::string data(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    return data;
}

const std::string whole = payload(1000000);
const std::string counted150 =
    "150 Opening BINARY mode data connection for /pub/big.bin (1000000 bytes).";

class DownloadSizeTest : public SessionFixture {
  protected:
    DownloadSizeTest() {
        Site.AddFolder("/pub");
        Site.AddFile("/pub/big.bin", whole);
        Downloader.SetConnection(Connection);
        Downloader.SetLocalDirectory(Local / "dl");
        fs::create_directories(Local / "dl");
    }
    // GetFile, or a batch download of /pub when Batch: the listing tells the sizes.
    bool Download(bool Batch, std::int64_t Size = -1) {
        if (!Batch) return Connection->GetFile("/pub/big.bin", Target(), Size);
        TFtpFileCollector collector(Connection.get(), &Logger);
        collector.Collect({"pub"}, {});
        return Downloader.Download(collector);
    }
    std::string Target() const { return Local / "dl/pub/big.bin"; }
    std::string Part() const { return PartFileName(Target()); }
    Strings Left() const { return LocalTree(Local / "dl/pub"); }

    TFtpFileDownloader Downloader;
};

// ---- Short ----

struct ShortCase {
    const char* Name;
    std::string Preliminary; // the RETR's 150 reply; empty: one without a count
    bool Batch;              // downloaded as a folder, with the listing's size
    std::int64_t Size;       // what GetFile is told
};

void PrintTo(const ShortCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ShortDownload : public DownloadSizeTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortDownload, FailsAndKeepsWhatCameInThePartFile) {
    const ShortCase& c = GetParam();
    fs::create_directories(Local / "dl/pub");
    Site.OnData("RETR /pub/big.bin", c.Preliminary, whole.substr(0, 300000),
                "226 Transfer complete.");
    ConnectQuietly();
    EXPECT_FALSE(Download(c.Batch, c.Size)) << "taken as complete";
    EXPECT_EQ(Left(), Strings{"big.bin.quillon-part"}) << "no file under the final name";
    EXPECT_TRUE(ReadLocal(Part()) == whole.substr(0, 300000));
    EXPECT_EQ(Connection->LastFailure(),
              (TFtpFailure{TFtpFailure::fkIncomplete, 0,
                           "The server ended the transfer after 300000 of 1000000 bytes"}));
}

INSTANTIATE_TEST_SUITE_P(Download, ShortDownload,
                         ::testing::Values(ShortCase{"SizeFromTheCaller", "", false, 1000000},
                                           ShortCase{"SizeFromTheListing", "", true, -1},
                                           ShortCase{"SizeFromThe150Reply", counted150, false, -1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DownloadSizeTest, AShortDownloadResumesFromItsPartFile) {
    fs::create_directories(Local / "dl/pub");
    Site.Restarts = true;
    Site.OnData("RETR /pub/big.bin", "", whole.substr(0, 300000), "226 Transfer complete.");
    ConnectQuietly();
    EXPECT_FALSE(Download(false, 1000000));
    Site.Overrides.clear();
    Connection->SetContinue(true);
    ASSERT_TRUE(Download(false, 1000000)) << ::testing::PrintToString(Lines);
    EXPECT_TRUE(ReadLocal(Target()) == whole);
    EXPECT_EQ(Left(), Strings{"big.bin"});
    const Strings sent = CommandsSent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "REST 300000"), sent.end());
}

// MODE Z: the inflated bytes are what counts; the far fewer compressed ones would fall short of
// the listed size.
TEST_F(DownloadSizeTest, ACompressedDownloadCountsTheInflatedBytes) {
    Site.Features.push_back("MODE Z");
    AttachCompressor(Ftp);
    ConnectQuietly();
    Ftp.SetTransferMode(dmDeflate);
    ASSERT_TRUE(Ftp.CompressionActive());
    ASSERT_TRUE(Download(true)) << ::testing::PrintToString(Lines);
    EXPECT_TRUE(ReadLocal(Target()) == whole);
}

// ---- Long ----

TEST_F(DownloadSizeTest, ADownloadThatGoesOnStopsAtTheListedSize) {
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "Batch" : "GetFile");
        fs::remove_all(Local / "dl/pub");
        fs::create_directories(Local / "dl/pub");
        Site.AddFile("/pub/big.bin", "0123456789");
        // Far more than the listing's 10 bytes, as a server that keeps sending.
        Site.OnData("RETR /pub/big.bin", "", payload(8 << 20), "226 Transfer complete.");
        ConnectQuietly();
        EXPECT_FALSE(Download(batch, 10));
        EXPECT_EQ(Left(), Strings{"big.bin.quillon-part"});
        EXPECT_EQ(ReadLocal(Part()), payload(10)) << "nothing beyond the size written";
        EXPECT_EQ(Connection->LastFailure(),
                  (TFtpFailure{TFtpFailure::fkIncomplete, 0,
                               "The server sent more than the 10 bytes it announced: the "
                               "transfer stopped at 10 bytes"}));
        Ftp.Disconnect();
    }
}

// A listed link tells the length of its own text, VMS blocks: no size a download is held to.
TEST_F(DownloadSizeTest, OnlyAnExactListedSizeHoldsTheDownload) {
    Site.RawListings["/pub"] = {
        "-rw-r--r--   1 owner    group          10 Jan  5  2024 big.bin",
        "lrwxrwxrwx   1 owner    group           7 Jan  5  2024 link.bin -> big.bin"};
    Site.AddFile("/pub/link.bin", whole);
    ConnectQuietly();
    TFtpFileCollector collector(Connection.get(), &Logger);
    collector.Collect({"pub"}, {});
    EXPECT_EQ(collector.GetFileSize("/pub/big.bin"), 10);
    EXPECT_EQ(collector.GetFileSize("/pub/link.bin"), -1);

    Site.RawListings["/pub"] = {"BIG.BIN;1             2/3         5-JAN-2024 10:00:00  [OWNER]"};
    collector.Collect({"pub"}, {});
    ASSERT_EQ(collector.GetFiles().size(), 1u);
    EXPECT_NE(Ftp.ListingFormat(), "Unix");
    EXPECT_EQ(collector.GetFileSize(collector.GetFiles()[0]), -1);
}

// ---- Unknown size: the disk ----

TEST(DiskSpaceToKeep, IsAShareOfASmallDiskAndAtMost64MiB) {
    EXPECT_EQ(DiskSpaceToKeep(20 << 20), 1 << 20);
    EXPECT_EQ(DiskSpaceToKeep(std::int64_t(1) << 40), 64 << 20);
    EXPECT_EQ(DiskSpaceToKeep(0), 0);
}

struct DiskCase {
    const char* Name;
    std::int64_t Spare; // free space beyond what is kept, at the start
    std::int64_t Size;  // what GetFile is told
    bool Completes;
};

void PrintTo(const DiskCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class NearlyFullDisk : public DownloadSizeTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(NearlyFullDisk, StopsADownloadOfUnknownSize) {
    const DiskCase& c = GetParam();
    fs::create_directories(Local / "dl/pub");
    constexpr std::int64_t total = std::int64_t(1) << 30;
    std::vector<std::string> asked;
    // A disk that fills as the part file grows.
    Connection->DiskSpace = [&](const std::string& Folder) {
        asked.push_back(Folder);
        const std::int64_t written = std::max<std::int64_t>(PartFileSize(Target()), 0);
        return std::optional<TDiskSpace>(
            TDiskSpace{DiskSpaceToKeep(total) + c.Spare - written, total});
    };
    ConnectQuietly();
    const bool ok = Download(false, c.Size);
    EXPECT_EQ(ok, c.Completes) << ::testing::PrintToString(Lines);
    if (c.Completes) {
        EXPECT_TRUE(ReadLocal(Target()) == whole);
        if (c.Size >= 0) {
            EXPECT_EQ(asked, Strings{}) << "a download of known size";
        }
        return;
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), Local / "dl/pub/");
    EXPECT_EQ(Left(), Strings{"big.bin.quillon-part"});
    const std::int64_t kept = PartFileSize(Target());
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, c.Spare) << "the space kept stays free";
    const TFtpFailure& failure = Connection->LastFailure();
    EXPECT_EQ(failure.Kind, TFtpFailure::fkLocal);
    char free[32];
    std::snprintf(free, sizeof free, "%.1f",
                  double(DiskSpaceToKeep(total) + c.Spare - kept) / double(1 << 20));
    EXPECT_EQ(failure.Text, "Stopped after " + std::to_string(kept) + " bytes: the disk of \"" +
                                Local / "dl/pub/" + "\" is nearly full (" + free +
                                " MiB free), and a download whose size is not known leaves 51.2 "
                                "MiB free");
}

INSTANTIATE_TEST_SUITE_P(Download, NearlyFullDisk,
                         ::testing::Values(DiskCase{"Stopped", 300000, -1, false},
                                           DiskCase{"RoomEnough", 2000000, -1, true},
                                           DiskCase{"KnownSizeIsNotStopped", 300000, 1000000,
                                                    true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Broken ----

TEST_F(DownloadSizeTest, ABrokenDownloadKeepsItsPartFileAndSaysHowFarItGot) {
    fs::create_directories(Local / "dl/pub");
    Site.Restarts = true;
    Site.HangupAfter("RETR /pub/big.bin", whole.substr(0, 300000));
    ConnectQuietly();
    EXPECT_FALSE(Download(false, 1000000));
    EXPECT_EQ(Left(), Strings{"big.bin.quillon-part"});
    EXPECT_EQ(PartFileSize(Target()), 300000);
    EXPECT_EQ(Connection->LastFailure(),
              (TFtpFailure{TFtpFailure::fkDropped, 0,
                           "The server closed the connection after 300000 of 1000000 bytes"}));

    Connection->SetContinue(true);
    ConnectQuietly();
    ASSERT_TRUE(Download(false, 1000000)) << ::testing::PrintToString(Lines);
    EXPECT_TRUE(ReadLocal(Target()) == whole);
    EXPECT_EQ(Left(), Strings{"big.bin"});
}

TEST_F(DownloadSizeTest, ARefusedDownloadLeavesNoPartFile) {
    fs::create_directories(Local / "dl/pub");
    Site.On("RETR /pub/big.bin", "550 Permission denied.");
    ConnectQuietly();
    EXPECT_FALSE(Download(false, 1000000));
    EXPECT_EQ(Left(), Strings{});
}

} // namespace
