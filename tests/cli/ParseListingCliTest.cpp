/*
 * Runs the quillon-cli program on listings written into the tests and checks its exit code, JSON
 * output and error text; some tests call the JSON and message helpers directly. Whatever needs the
 * program goes through runCli, which hands over the listing in a file and returns a CliRun. The
 * parameterised suites keep their cases in small structs whose Name labels both the test and its
 * failure print. Expected dates depend on the time zone runCli sets and, for a listing that omits
 * the year, on the --today argument.
 */
#include "cli/Json.h"
#include "cli/ParseListing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace {

struct CliRun {
    // Stays apart from the codes the tests expect (0, 1 and 2), so a run that did not exit
    // normally cannot pass as one of them.
    int exitCode = -1;
    std::string out, err;
};

// Runs quillon-cli with a listing on its standard input, in a zone without daylight saving time.
CliRun runCli(const std::string& args, const std::string& input) {
    const char* cli = QUILLON_CLI_PATH;
    // The process id keeps test programs that run side by side apart. Within one program the calls
    // follow each other and each removes the folder at its end, so the file names can be fixed.
    auto dir =
        std::filesystem::temp_directory_path() / ("quillon-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in", err = dir / "err";
    // The unnamed stream is closed at the end of this statement, so the whole listing is in the
    // file before the shell opens it.
    std::ofstream(in, std::ios::binary) << input;
    // A shell reads this line and args goes in unquoted: a test can pass several arguments, but
    // has to quote one with spaces itself, as in --system 'UNIX Type: L8'. Errors take a file
    // because popen's pipe carries standard output only.
    const std::string cmd = "TZ=Asia/Tokyo " + std::string(cli) + " " + args + " < '" +
                            in.string() + "' 2> '" + err.string() + "'";
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    // The pipe is read to its end before pclose, or a long output would be cut off. Appending by
    // length keeps zero bytes and leaves out what an earlier, longer read left in the buffer.
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(err);
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    std::filesystem::remove_all(dir);
    return r;
}

} // namespace

TEST(ParseListingCli, PrintsUnixEntriesAsJson) {
    // "Jan  5 12:30" has no year; --today makes it 2026 on whatever day the test runs. The "total
    // 1" line must give no entry.
    const CliRun r = runCli("parse-listing --today 2026-12-15 -",
                            "total 1\r\ndrwxr-xr-x   2 root  wheel   512 Jan  5 12:30 bin\r\n"
                            "lrwxrwxrwx 1 u g 7 Jan 1  2001 lib -> usr/lib/\r\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole text is compared, so member order, spacing and the last line feed are fixed too.
    // The slash that ends the target "usr/lib/" is dropped there and shows up as the kind
    // "symlink-dir".
    EXPECT_EQ(
        r.out,
        "{\"format\": \"Unix\", \"entries\": [\n"
        "  {\"name\": \"bin\", \"local_name\": \"bin\", \"kind\": \"dir\", \"size\": 512, "
        "\"modified\": \"2026-01-05T12:30:00.000\", \"precision\": \"minute\", \"modified_utc\": "
        "null, \"permissions\": "
        "\"drwxr-xr-x\", \"target\": null, \"owner\": \"root\", \"group\": \"wheel\"},\n"
        "  {\"name\": \"lib\", \"local_name\": \"lib\", \"kind\": \"symlink-dir\", \"size\": 7, "
        "\"modified\": \"2001-01-01T00:00:00.000\", \"precision\": \"day\", \"modified_utc\": "
        "null, \"permissions\": "
        "\"lrwxrwxrwx\", \"target\": \"usr/lib\", \"owner\": \"u\", \"group\": \"g\"}\n"
        "]}\n");
}

TEST(ParseListingCli, NamedMlstFormatGivesNullSizeAndUtcTime) {
    // No "-" is given here: standard input is read without it as well.
    const CliRun r =
        runCli("parse-listing --format MLST", "type=dir;modify=20020924094500;perm=flcdmpe; pub\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"size\": null"), std::string::npos) << r.out;
    // The modify fact is in UTC: 09:45 plus the nine hours of Asia/Tokyo is 18:45 local time.
    EXPECT_NE(r.out.find("\"modified\": \"2002-09-24T18:45:00.000\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"modified_utc\": \"2002-09-24T09:45:00.000\""), std::string::npos);
    EXPECT_NE(r.out.find("\"precision\": \"second\""), std::string::npos) << r.out;
    // Unlike the size, an owner this listing does not give is left out rather than written as
    // null.
    EXPECT_EQ(r.out.find("\"owner\""), std::string::npos);
}

TEST(ParseListingCli, NamesOnlyAndSystemText) {
    const CliRun r = runCli("parse-listing --names-only --system 'UNIX Type: L8'", "a b\nc\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("\"format\": \"NLIST\""), std::string::npos);
    EXPECT_NE(r.out.find("\"name\": \"a b\""), std::string::npos);
}

TEST(ParseListingCli, NamesOnlyAnswerToADetailedListingIsANameList) {
    // No option says that these are bare names, and "my notes.txt" must not be split into columns
    // at its space.
    const CliRun r = runCli("parse-listing", "readme.txt\npub\nmy notes.txt\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"format\": \"NLIST\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"name\": \"my notes.txt\""), std::string::npos) << r.out;
}

TEST(ParseListingCli, UnrecognisedListingExitsOneWithEmptyFormat) {
    const CliRun r = runCli("parse-listing", "\x01\x02\x03\n");
    EXPECT_EQ(r.exitCode, 1);
    // Standard output is still a complete JSON document when nothing is recognised; the message
    // goes to standard error alone.
    EXPECT_EQ(r.out, "{\"format\": \"\", \"entries\": []}\n");
    EXPECT_EQ(r.err, "no listing format recognised\n");
}

TEST(ParseListingCli, AnImpossibleDateLeavesTheEntryWithoutADate) {
    // The second line names month 13 and day 40. It loses its date but stays in the list, and the
    // run still succeeds.
    const CliRun r = runCli("parse-listing --format MLST",
                            "type=file; ok\ntype=file;modify=20021340000000; bad\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"name\": \"ok\""), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find(
            "{\"name\": \"bad\", \"local_name\": \"bad\", \"kind\": \"file\", "
            "\"size\": null, \"modified\": null, \"precision\": null, \"modified_utc\": null"),
        std::string::npos)
        << r.out;
}

TEST(ParseListingCli, ADatePartNotListedIsNullNeverToday) {
    // A year column of "20" and a month called "Xyz" cannot be read as dates.
    const CliRun r =
        runCli("parse-listing --today 2026-12-15 -", "-rw-r--r-- 1 u g 10 Aug 26  20 a\n"
                                                     "drwxr-xr-x 2 u g 512 26. Xyz, 20:10 b\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Neither line contains 2026, so finding it would mean that a part was filled in from --today.
    EXPECT_EQ(r.out.find("2026-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"name\": \"a\", \"local_name\": \"a\", \"kind\": \"file\", \"size\": "
                         "10, \"modified\": null, \"precision\": null"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"name\": \"b\""), std::string::npos) << r.out;
}

TEST(ParseListingCli, UsageErrorsExitTwo) {
    // In turn: month 13, an unknown option, an unknown format, two inputs and an unknown command.
    // Code 2 keeps these apart from the 1 of an unrecognised listing.
    for (const char* args :
         {"parse-listing --today 2026-13-01", "parse-listing --bogus",
          "parse-listing --format NoSuchFormat", "parse-listing a b", "nonsense"}) {
        EXPECT_EQ(runCli(args, "").exitCode, 2) << args;
    }
}

TEST(ParseListingCli, CountOnlyInANamedFormat) {
    const CliRun r =
        runCli("parse-listing --count --format Unix", "-rw-r--r-- 1 u g 1 Jan 1 2001 a\n"
                                                      "-rw-r--r-- 1 u g 1 Jan 1 2001 b\n");
    EXPECT_EQ(r.out, "{\"format\": \"Unix\", \"count\": 2}\n");
}

// A name as a JSON member: the string, and the exact bytes when the string cannot carry them.
struct JsonCase {
    // Becomes part of the test's name, so it has to be unique in the suite and made of letters and
    // digits.
    const char* Name;
    std::string Text;
    // All the text expected, including the "_bytes" member where there is one.
    std::string Member;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JsonCase; without it a failure would print the struct's raw bytes.
void PrintTo(const JsonCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class JsonMemberTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonMemberTest, KeepsEveryByteRecoverable) {
    std::string out;
    // Starting from an empty string shows that the call adds no comma or brace of its own.
    quillon::cli::AppendJsonMember(out, "name", GetParam().Text);
    EXPECT_EQ(out, GetParam().Member);
}

// A macro and not a constant, because the cases join it to neighbouring string literals at compile
// time.
#define FFFD "\xef\xbf\xbd"

// Each byte that is not part of valid UTF-8 gives one replacement character: "t\xe2\x82" becomes
// "t" and two of them, while name_bytes keeps 74e282. A replacement character really present in
// the name is valid, so the last case has no name_bytes; that member is what tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Names, JsonMemberTest,
    ::testing::Values(JsonCase{"Plain", "plain", R"("name": "plain")"},
                      JsonCase{"QuoteAndBackslash", "q\"b\\", R"("name": "q\"b\\")"},
                      JsonCase{"TabAndLineFeed", "tab\tnl\n", R"("name": "tab\tnl\n")"},
                      JsonCase{"ControlCharacter", "\x01", R"("name": "\u0001")"},
                      JsonCase{"ValidUtf8", "caf\xc3\xa9", "\"name\": \"caf\xc3\xa9\""},
                      JsonCase{"FourByteUtf8", "emoji\xf0\x9f\x98\x80",
                               "\"name\": \"emoji\xf0\x9f\x98\x80\""},
                      JsonCase{"Latin1Byte", "caf\xe9",
                               "\"name\": \"caf" FFFD "\", \"name_bytes\": \"636166e9\""},
                      JsonCase{"TruncatedSequence", "t\xe2\x82",
                               "\"name\": \"t" FFFD FFFD "\", \"name_bytes\": \"74e282\""},
                      JsonCase{"OverlongSlash", "o\xc0\xaf",
                               "\"name\": \"o" FFFD FFFD "\", \"name_bytes\": \"6fc0af\""},
                      JsonCase{"Surrogate", "s\xed\xa0\x80",
                               "\"name\": \"s" FFFD FFFD FFFD "\", \"name_bytes\": \"73eda080\""},
                      JsonCase{"ReplacementCharacterItself", "r" FFFD, "\"name\": \"r" FFFD "\""}),
    [](const auto& info) { return std::string(info.param.Name); });

#undef FFFD

TEST(ParseListingCli, NamesThatAreNotUtf8KeepTheirBytesApartFromLookAlikes) {
    const CliRun r = runCli("parse-listing --names-only", "caf\xe9\ncaf\xc3\xa9\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("{\"name\": \"caf\xef\xbf\xbd\", \"name_bytes\": \"636166e9\", "
                         "\"local_name\": \"caf\xef\xbf\xbd\", \"local_name_bytes\": \"636166e9\""),
              std::string::npos)
        << r.out;
    // "local_name" follows "name" directly here, which proves that the valid name got no bytes
    // member.
    EXPECT_NE(r.out.find("{\"name\": \"caf\xc3\xa9\", \"local_name\": \"caf\xc3\xa9\", "),
              std::string::npos)
        << r.out;
}

// Fields a listing does not give are null, whatever the format.
struct MissingFieldCase {
    const char* Name;
    const char* Args;
    const char* Listing;
};

void PrintTo(const MissingFieldCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class MissingFieldTest : public ::testing::TestWithParam<MissingFieldCase> {};

TEST_P(MissingFieldTest, SizeAndDateAreNull) {
    const CliRun r = runCli(GetParam().Args, GetParam().Listing);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"size\": null, \"modified\": null,"), std::string::npos) << r.out;
    // Neither a date in 1899 nor a size of 0 may stand in for a value the listing does not give.
    EXPECT_EQ(r.out.find("1899"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"size\": 0"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MissingFieldTest,
    ::testing::Values(MissingFieldCase{"NamesOnlyDetected", "parse-listing --names-only", "a b\n"},
                      MissingFieldCase{"NamesOnlyNamed", "parse-listing --format NLIST", "a b\n"},
                      MissingFieldCase{"MachineListingWithoutFacts", "parse-listing --format MLST",
                                       "type=dir; pub\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --count names the format the full output names, and counts its entries.
struct CountCase {
    const char* Name;
    std::string Listing;
    const char* Format;
};

void PrintTo(const CountCase& C, std::ostream* Out) {
    *Out << C.Name;
}

// Builds Count lines that differ by their index: "F%07d.TXT" gives F0000012.TXT for 12. Pattern
// needs exactly one int conversion, and a line over 127 characters would be cut.
std::string repeatedLines(const char* Pattern, int Count) {
    std::string out;
    char line[128];
    for (int i = 0; i < Count; ++i) {
        std::snprintf(line, sizeof line, Pattern, i);
        out += line;
        out += "\r\n";
    }
    return out;
}

class CountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTest, AgreesWithTheFullParse) {
    const CountCase& c = GetParam();
    // The full parse is the reference: --count must report the same format and as many entries.
    const CliRun full = runCli("parse-listing", c.Listing);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    ASSERT_NE(full.out.find(std::string("{\"format\": \"") + c.Format + "\""), std::string::npos)
        << full.out.substr(0, 200);
    std::size_t entries = 0;
    // Each entry opens on a line of its own with two spaces and a brace, so these openings are
    // counted instead of parsing the JSON.
    for (std::size_t at = full.out.find("\n  {"); at != std::string::npos;
         at = full.out.find("\n  {", at + 1))
        ++entries;
    const CliRun count = runCli("parse-listing --count", c.Listing);
    EXPECT_EQ(count.exitCode, 0) << count.err;
    EXPECT_EQ(count.out, std::string("{\"format\": \"") + c.Format +
                             "\", \"count\": " + std::to_string(entries) + "}\n");
}

// LongUnix is 5000 lines of 38 bytes, 190,000 in all, so counting only the start of the input
// would fall short.
INSTANTIATE_TEST_SUITE_P(
    Listings, CountTest,
    ::testing::Values(
        CountCase{"ShortUnix", "-rw-r--r-- 1 u g 1 Jan 1 2001 a\n-rw-r--r-- 1 u g 1 Jan 1 2001 b\n",
                  "Unix"},
        CountCase{"LongUnix", repeatedLines("-rw-r--r-- 1 u g 1 Jan 1 2001 f%05d", 5000), "Unix"},
        // The footer that makes this listing NCSA comes after the first block of lines.
        CountCase{"FooterAfterTheFirstBlock",
                  repeatedLines("F%07d.TXT 245 12-04-95 11:40", 5000) +
                      "  123456 Bytes Available\n",
                  "NCSA for MS-DOS (CU/TCP)"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(OneLine, JoinsTheLinesOfAMessage) {
    using quillon::cli::OneLine;
    // What stands around the break decides the joint: ": " after "111", but a plain space after a
    // full stop or before a bracket. A line break at the end leaves nothing behind.
    EXPECT_EQ(OneLine("Socket Error # 111\nCannot connect to h:21: Connection refused"),
              "Socket Error # 111: Cannot connect to h:21: Connection refused");
    EXPECT_EQ(OneLine("530-First.\r\n530 Second.\r\n"), "530-First. 530 Second.");
    EXPECT_EQ(OneLine("bad fingerprint\n(check it)"), "bad fingerprint (check it)");
    EXPECT_EQ(OneLine("plain"), "plain");
}
