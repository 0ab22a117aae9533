// A download held to the file's size: the caller's (listing, SIZE) or the one the server's 150
// reply announces. Short and long transfers fail; a long one stops at the size.

#include "FtpTestSupport.h"

#include <optional>

using namespace quillon;
using namespace quillon::test;

namespace {

std::string pattern(std::size_t Size) {
    std::string data(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i)
        data[i] = char('a' + i % 26);
    return data;
}

struct SizeCase {
    const char* Name;
    std::string Preliminary; // the RETR's 150 reply
    std::int64_t CallerSize; // what the caller knows, -1: nothing
    std::size_t Sent;        // bytes the server sends, then 226
    std::int64_t HeldTo;     // TransferSize() afterwards
    const char* Failure;     // the error's text, or null: the transfer succeeds
};

void PrintTo(const SizeCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class HeldDownload : public FtpFixture, public testing::WithParamInterface<SizeCase> {};

TEST_P(HeldDownload, FailsWhenTheServerEndsItShortOfTheSize) {
    const SizeCase& c = GetParam();
    server.Login();
    server.OnPasv();
    server.On("RETR big.bin", c.Preliminary).SendsData(pattern(c.Sent)).Then("226 Done");
    server.On("NOOP", "200 Still here");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    std::optional<EIdFTPTransferSize> failure;
    try {
        ftp.Retrieve("big.bin", dest, false, c.CallerSize);
    } catch (const EIdFTPTransferSize& e) {
        failure = e;
    }
    EXPECT_EQ(ftp.TransferSize(), c.HeldTo);
    EXPECT_EQ(dest.DataString(), pattern(c.Sent)) << "what came is kept";
    if (c.Failure) {
        ASSERT_TRUE(failure) << "taken as complete";
        EXPECT_STREQ(failure->what(), c.Failure);
        EXPECT_FALSE(failure->Longer);
        EXPECT_EQ(failure->Received, std::int64_t(c.Sent));
        EXPECT_EQ(failure->Expected, c.HeldTo);
    } else {
        EXPECT_FALSE(failure) << failure->what();
    }
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

const std::string plain150 = "150 Opening BINARY mode data connection.";
const std::string counted150 =
    "150 Opening BINARY mode data connection for big.bin (1000000 bytes).";

INSTANTIATE_TEST_SUITE_P(
    Transfer, HeldDownload,
    testing::Values(
        SizeCase{"ShortOfTheCallersSize", plain150, 1000000, 300000, 1000000,
                 "The server ended the transfer after 300000 of 1000000 bytes"},
        SizeCase{"ShortOfTheAnnouncedCount", counted150, -1, 300000, 1000000,
                 "The server ended the transfer after 300000 of 1000000 bytes"},
        SizeCase{"NothingOfTheAnnouncedCount", counted150, -1, 0, 1000000,
                 "The server ended the transfer after 0 of 1000000 bytes"},
        SizeCase{"LargeSizesInMegabytesToo", plain150, 50000000, 20100000, 50000000,
                 "The server ended the transfer after 20.1 of 50 MB (20100000 of 50000000 "
                 "bytes)"},
        SizeCase{"AsAnnouncedWithoutTheCaller", counted150, -1, 1000000, 1000000, nullptr},
        // The listing the caller read may be older than the file: the server's count wins.
        SizeCase{"TheAnnouncedCountOverAnOldListing", counted150, 5, 1000000, 1000000, nullptr},
        SizeCase{"CountInProftpdsWords",
                 "150 Opening BINARY mode data connection for big.bin (20 bytes)", -1, 20, 20,
                 nullptr},
        SizeCase{"AParenthesisInTheNameIsNoCount",
                 "150 Opening BINARY mode data connection for a (5 bytes).bin (20 bytes)", -1, 20,
                 20, nullptr},
        // pure-ftpd tells kbytes, rounded: no count to hold to.
        SizeCase{"KbytesAreNoCount", "150 976.6 kbytes to download", -1, 300000, -1, nullptr},
        SizeCase{"NothingKnown", plain150, -1, 300000, -1, nullptr}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct LongCase {
    const char* Name;
    std::string Preliminary;
    std::int64_t CallerSize;
    std::int64_t HeldTo = 10;
};

void PrintTo(const LongCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class EndlessDownload : public FtpFixture, public testing::WithParamInterface<LongCase> {};

// A server that keeps sending: the transfer stops at the size, with no byte beyond it written.
TEST_P(EndlessDownload, StopsAtTheSize) {
    const LongCase& c = GetParam();
    server.Login();
    server.OnPasv();
    server.On("RETR f", c.Preliminary).SendsEndless("0123456789").Then("426 Aborted");
    server.On("ABOR", "226 Abort successful");
    server.On("NOOP", "200 Still here");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    try {
        ftp.Retrieve("f", dest, false, c.CallerSize);
        ADD_FAILURE() << "the endless download ended";
    } catch (const EIdFTPTransferSize& e) {
        const std::string size = TransferAmountText(c.HeldTo, -1);
        EXPECT_EQ(e.what(), "The server sent more than the " + size +
                                " it announced: the transfer stopped at " + size);
        EXPECT_TRUE(e.Longer);
        EXPECT_EQ(e.Received, c.HeldTo);
    }
    std::string expected;
    while (std::int64_t(expected.size()) < c.HeldTo)
        expected += "0123456789";
    expected.resize(std::size_t(c.HeldTo));
    EXPECT_TRUE(dest.DataString() == expected) << dest.DataString().size() << " bytes written";
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200) << "the session stays in step";
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, EndlessDownload,
    testing::Values(LongCase{"CallersSize", plain150, 10},
                    LongCase{"AnnouncedCount",
                             "150 Opening BINARY mode data connection for f (10 bytes).", -1},
                    // Beyond the first slot the file is written behind the reading.
                    LongCase{"SizeOfSeveralSlots", plain150, 3'000'005, 3'000'005}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class Held : public FtpFixture {};

// After REST servers differ in what the 150 reply counts (vsftpd the whole file, proftpd the
// rest): only the caller's size holds, counted over the whole file.
TEST_F(Held, ARestartIsHeldToTheCallersSizeOfTheWholeFile) {
    server.Login();
    server.On("REST 1", "350 Restarting at 1");
    server.On("REST 0", "350 Restarting at 0");
    server.OnPasv();
    server.On("REST 5", "350 Restarting at 5");
    server.On("RETR f", "150 Opening BINARY mode data connection for f (20 bytes).")
        .SendsData("56789abcdefghij")
        .Then("226 Done");
    server.OnPasv();
    server.On("REST 5", "350 Restarting at 5");
    server.On("RETR f", plain150).SendsData("56789").Then("226 Done");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    dest.Write("01234", 5);
    ftp.Retrieve("f", dest, true);
    EXPECT_EQ(dest.DataString(), "0123456789abcdefghij");
    EXPECT_EQ(ftp.TransferSize(), -1);

    TMemoryStream again;
    again.Write("01234", 5);
    try {
        ftp.Retrieve("f", again, true, 20);
        ADD_FAILURE() << "taken as complete";
    } catch (const EIdFTPTransferSize& e) {
        EXPECT_STREQ(e.what(), "The server ended the transfer after 10 of 20 bytes");
        EXPECT_EQ(e.Received, 10);
    }
    ExpectScriptFollowed();
}

// In ASCII type line ends change the count: no size holds.
TEST_F(Held, AnAsciiDownloadIsHeldToNoSize) {
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("RETR f", "150 Opening ASCII mode data connection for f (4 bytes).")
        .SendsData("a\r\nb\r\n")
        .Then("226 Done");
    server.Start();
    ftp.Connect();
    ftp.SetTransferType(ftASCII);
    TMemoryStream dest;
    ftp.Retrieve("f", dest, false, 4);
    EXPECT_EQ(dest.DataString(), "a\r\nb\r\n");
    EXPECT_EQ(ftp.TransferSize(), -1);
    ExpectScriptFollowed();
}

// A listing's 150 reply may read like a count; a listing is held to no size.
TEST_F(Held, AListingIsHeldToNoSize) {
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST", "150 Here comes the listing (2 bytes)")
        .SendsData("-rw-r--r--   1 owner    group          20 Jan  5  2024 f\r\n")
        .Then("226 Done");
    server.On("TYPE I", "200 OK");
    server.Start();
    ftp.Connect();
    ftp.ListFolder();
    EXPECT_EQ(ftp.ListingItems().Count(), 1);
    ExpectScriptFollowed();
}

} // namespace
