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
    int exitCode = -1;
    std::string out, err;
};

// Runs quillon-cli with a listing on its standard input, in a zone without daylight saving time.
CliRun runCli(const std::string& args, const std::string& input) {
    const char* cli = QUILLON_CLI_PATH;
    auto dir =
        std::filesystem::temp_directory_path() / ("quillon-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in", err = dir / "err";
    std::ofstream(in, std::ios::binary) << input;
    const std::string cmd = "TZ=Asia/Tokyo " + std::string(cli) + " " + args + " < '" +
                            in.string() + "' 2> '" + err.string() + "'";
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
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
    const CliRun r = runCli("parse-listing --today 2026-12-15 -",
                            "total 1\r\ndrwxr-xr-x   2 root  wheel   512 Jan  5 12:30 bin\r\n"
                            "lrwxrwxrwx 1 u g 7 Jan 1  2001 lib -> usr/lib/\r\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "{\"format\": \"Unix\", \"entries\": [\n"
        "  {\"name\": \"bin\", \"local_name\": \"bin\", \"kind\": \"dir\", \"size\": 512, "
        "\"modified\": \"2026-01-05T12:30:00.999\", \"modified_utc\": null, \"permissions\": "
        "\"drwxr-xr-x\", \"target\": null, \"owner\": \"root\", \"group\": \"wheel\"},\n"
        "  {\"name\": \"lib\", \"local_name\": \"lib\", \"kind\": \"symlink-dir\", \"size\": 7, "
        "\"modified\": \"2001-01-01T00:00:00.999\", \"modified_utc\": null, \"permissions\": "
        "\"lrwxrwxrwx\", \"target\": \"usr/lib\", \"owner\": \"u\", \"group\": \"g\"}\n"
        "]}\n");
}

TEST(ParseListingCli, NamedMlstFormatGivesNullSizeAndUtcTime) {
    const CliRun r =
        runCli("parse-listing --format MLST", "type=dir;modify=20020924094500;perm=flcdmpe; pub\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"size\": null"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"modified\": \"2002-09-24T18:45:00.000\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"modified_utc\": \"2002-09-24T09:45:00.000\""), std::string::npos);
    EXPECT_EQ(r.out.find("\"owner\""), std::string::npos);
}

TEST(ParseListingCli, NamesOnlyAndSystemText) {
    const CliRun r = runCli("parse-listing --names-only --system 'UNIX Type: L8'", "a b\nc\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("\"format\": \"NLIST\""), std::string::npos);
    EXPECT_NE(r.out.find("\"name\": \"a b\""), std::string::npos);
}

TEST(ParseListingCli, UnrecognisedListingExitsOneWithEmptyFormat) {
    const CliRun r = runCli("parse-listing", "\x01\x02\x03\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "{\"format\": \"\", \"entries\": []}\n");
    EXPECT_EQ(r.err, "no listing format recognised\n");
}

TEST(ParseListingCli, ParseErrorKeepsEarlierEntriesAndExitsOne) {
    const CliRun r = runCli("parse-listing --format MLST",
                            "type=file; ok\ntype=file;modify=20021340000000; bad\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("\"name\": \"ok\""), std::string::npos);
    EXPECT_EQ(r.err, "Invalid argument to date encode\n");
}

TEST(ParseListingCli, UsageErrorsExitTwo) {
    for (const char* args :
         {"parse-listing --today 2026-13-01", "parse-listing --bogus",
          "parse-listing --format NoSuchFormat", "parse-listing a b", "nonsense"}) {
        EXPECT_EQ(runCli(args, "").exitCode, 2) << args;
    }
}

TEST(ParseListingCli, CountOnly) {
    const CliRun r = runCli("parse-listing --count", "-rw-r--r-- 1 u g 1 Jan 1 2001 a\n"
                                                     "-rw-r--r-- 1 u g 1 Jan 1 2001 b\n");
    EXPECT_EQ(r.out, "{\"format\": \"Unix\", \"count\": 2}\n");
}

TEST(Json, EscapesControlCharactersAndInvalidUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"tab\tnl\n", "\"tab\\tnl\\n\""},
        {"\x01", "\"\\u0001\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bad\xff", "\"bad\\u00ff\""},
        {"trunc\xe2\x82", "\"trunc\\u00e2\\u0082\""},
        {"overlong\xc0\xaf", "\"overlong\\u00c0\\u00af\""},
        {"surrogate\xed\xa0\x80", "\"surrogate\\u00ed\\u00a0\\u0080\""},
        {"emoji\xf0\x9f\x98\x80", "\"emoji\xf0\x9f\x98\x80\""},
    };
    for (const auto& [in, want] : cases) {
        std::string out;
        quillon::cli::AppendJsonString(out, in);
        EXPECT_EQ(out, want);
    }
}

TEST(ListingLines, SplitsOnLfAndCrLf) {
    using quillon::cli::SplitListingLines;
    EXPECT_EQ(SplitListingLines("a\r\nb\nc"), (quillon::TStrings{"a", "b", "c"}));
    EXPECT_EQ(SplitListingLines("a\n\nb\n"), (quillon::TStrings{"a", "", "b"}));
    EXPECT_TRUE(SplitListingLines("").empty());
    EXPECT_EQ(SplitListingLines("x\r\r\n"), (quillon::TStrings{"x\r"}));
}
