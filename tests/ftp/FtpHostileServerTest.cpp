// A server that never ends a reply or a listing must not exhaust the client: each is cut at its
// limit with a clear error, and memory stays bounded however long the flood.

#include "FtpTestSupport.h"

#include <fstream>
#include <functional>

using namespace quillon;
using namespace quillon::test;

namespace {

// The search from position 0 is a starts-with test, so field should carry its colon. The number
// parse skips the blanks after the name and stops at the unit. A missing field or an unreadable
// file gives 0.
std::int64_t statusKiB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
    }
    return 0;
}

// How far resident memory rises above where it stood at construction.
class MemoryPeak {
  public:
    MemoryPeak() {
        // Resets the peak to the present size; where that is refused, only growth beyond the
        // old peak shows.
        std::ofstream("/proc/self/clear_refs") << "5";
        // The temporary stream above dies at the end of its statement, which flushes the write
        // before this baseline is read.
        FBaseKiB = statusKiB("VmHWM:");
    }
    // Works in whole MiB, rounding toward zero, so 1023 KiB of growth reads as 0. It must run
    // inside a test, because the figure is also recorded as a property of that test.
    std::int64_t GrowthMiB() const {
        const std::int64_t growth = (statusKiB("VmHWM:") - FBaseKiB) / 1024;
        testing::Test::RecordProperty("memory_growth_mib", std::to_string(growth));
        return growth;
    }

  private:
    std::int64_t FBaseKiB = 0;
};

// Lies below the 512 MiB and 2 GiB floods further down, so a client that kept either of them in
// memory would fail.
constexpr std::int64_t memoryBoundMiB = 300;
const std::string unixLine = "-rw-r--r--   1 user group       10 Feb  2  2021 name";

class Hostile : public FtpFixture {};

struct ReplyCase {
    const char* name;
    std::function<void(FakeFtpServer&)> script;
};
// GoogleTest finds this through the argument's namespace when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class EndlessReply : public Hostile, public testing::WithParamInterface<ReplyCase> {};

TEST_P(EndlessReply, IsCutAtTheReplyLimitAndTheConnectionClosed) {
    GetParam().script(server);
    server.Start();
    // Taken before Connect, because the greeting floods arrive while connecting.
    const MemoryPeak memory;
    try {
        ftp.Connect();
        // Does not leave the test as FAIL would, so the checks below and server.Finish() still
        // run.
        ADD_FAILURE() << "connected";
    } catch (const EIdFTPReplyTooLarge& e) {
        EXPECT_STREQ(e.what(), "The server's reply is longer than 10000 lines or 1048576 bytes; "
                               "the connection was closed.");
    }
    EXPECT_LT(memory.GrowthMiB(), memoryBoundMiB);
    EXPECT_FALSE(ftp.Connected());
    server.Finish();
}

// The first case meets the line limit: 10000 lines of 14 bytes are only 140000 bytes. The second
// meets the byte limit: at 8006 bytes a line, 1048576 is passed in the 131st line.
INSTANTIATE_TEST_SUITE_P(
    Hostile, EndlessReply,
    testing::Values(ReplyCase{"GreetingOfShortLines",
                              [](FakeFtpServer& s) { s.OnEndless({}, "220-and more\r\n"); }},
                    ReplyCase{"GreetingOfLongLines",
                              [](FakeFtpServer& s) {
                                  s.OnEndless({}, "220-" + std::string(8000, 'x') + "\r\n");
                              }},
                    ReplyCase{"FeatReply",
                              [](FakeFtpServer& s) {
                                  // Login succeeds first here, so the flood answers a command
                                  // instead of being the greeting.
                                  s.Greet("220 Hi");
                                  s.On("USER user", "331 Password required");
                                  s.On("PASS secret", "230 Logged in");
                                  s.OnEndless("FEAT", "211-FEATURE\r\n");
                              }}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

struct ListingCase {
    const char* name;
    std::string pattern;          // repeated for ever
    std::int64_t maxEntries;      // 0: the default
    std::int64_t maxBytes;        // 0: the default
    // Guards against a limit that cuts in too early.
    std::int64_t minimumStreamed; // the flood went at least this far
    const char* error;
};
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

class EndlessListing : public Hostile, public testing::WithParamInterface<ListingCase> {};

TEST_P(EndlessListing, IsAbortedAtTheListingLimit) {
    const ListingCase& c = GetParam();
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    // The flood has no end of its own; the 426 goes out once the client has given up the data
    // connection, and ABOR then gets its own reply.
    server.On("LIST", "150 Here it comes").SendsEndless(c.pattern).Then("426 Connection closed");
    server.On("ABOR", "226 ABOR done");
    server.On("TYPE I", "200 OK");
    server.On("NOOP", "200 Fine");
    server.Start();
    if (c.maxEntries) ftp.Settings.MaxListingEntries = c.maxEntries;
    if (c.maxBytes) ftp.Settings.MaxListingBytes = c.maxBytes;
    ftp.Connect();
    // Taken after Connect, so that memory used by the login does not count.
    const MemoryPeak memory;
    try {
        ftp.ListFolder();
        ADD_FAILURE() << "listed";
    } catch (const EIdFTPListingTooLarge& e) {
        EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_LT(memory.GrowthMiB(), memoryBoundMiB);
    EXPECT_GE(server.Streamed(), c.minimumStreamed);
    // Listing switches to TYPE A; the binary type must come back even when the listing fails.
    EXPECT_EQ(ftp.Settings.TransferType, ftBinary);
    // Shows that the replies to the abort were all consumed: a leftover 426 or 226 would be read
    // here in place of the 200.
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

// An entry line is 54 bytes with its line break, so 50000 of them need 2700000 bytes. In the
// second case a line is 4054 bytes and 8388608 is passed in the 2070th. The third needs 32768
// blocks of 65536 bytes; its 2 is widened before the shift because 2 << 30 does not fit a 32-bit
// int.
INSTANTIATE_TEST_SUITE_P(
    Hostile, EndlessListing,
    testing::Values(ListingCase{"TooManyEntries", unixLine + "\r\n", 50000, 0,
                                50000 * std::int64_t(unixLine.size() + 2),
                                "The listing is larger than the limit of 50000 entries."},
                    ListingCase{"TooManyBytes", unixLine + std::string(4000, 'x') + "\r\n", 0,
                                8 << 20, 8 << 20,
                                "The listing is larger than the limit of 8388608 bytes."},
                    // Gigabytes without a line break: the line limit keeps it from being held.
                    ListingCase{"OneLineWithoutEnd", std::string(65536, 'x'), 0,
                                std::int64_t(2) << 30, std::int64_t(2) << 30,
                                "The listing is larger than the limit of 2147483648 bytes."}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST_F(Hostile, ListingLineLongerThanTheLineLimitIsSkippedNotHeld) {
    constexpr std::int64_t hugeLine = std::int64_t(512) << 20;
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST", "150 Here it comes")
        .SendsRepeated(std::string(65536, 'x'), hugeLine, "\r\n" + unixLine + "\r\n")
        .Then("226 Done");
    server.On("TYPE I", "200 OK");
    server.Start();
    // Twice the flood, so the byte limit stays out of play and only the line limit acts.
    ftp.Settings.MaxListingBytes = hugeLine * 2;
    ftp.Connect();
    const MemoryPeak memory;
    ftp.ListFolder();
    EXPECT_LT(memory.GrowthMiB(), memoryBoundMiB);
    // Counts the repeated filler alone, without the tail that holds the good entry.
    EXPECT_EQ(server.Streamed(), hugeLine);
    // The overlong line leaves nothing behind, not even a shortened piece, and the entry after it
    // is still parsed.
    EXPECT_EQ(ftp.RawListing(), TStrings{unixLine});
    ASSERT_EQ(ftp.ListingItems().Count(), 1);
    EXPECT_EQ(ftp.ListingItems()[0].EntryName(), "name");
    ExpectScriptFollowed();
}

} // namespace
