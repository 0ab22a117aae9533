// quillon-cli's FTP commands, run as a subprocess against the in-memory fake FTP site.

#include "../session/FakeFtpSite.h"

#include "cli/FtpArguments.h"
#include "cli/FtpCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using quillon::test::FakeFtpSite;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// ExitCode stays -1 unless the process exited by itself, so a crash matches none of the expected
// codes.
struct CliRun {
    int ExitCode = -1;
    std::string Out, Err;
};

// A file that is missing gives an empty string. Tests that care about the difference check
// fs::exists() as well.
std::string readAll(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own site and its own working folder. Each Run() is a new process, so nothing
// but the site and the files in Dir carries over from one command to the next.
class FtpCliTest : public ::testing::Test {
  protected:
    // The process id keeps test processes that run side by side apart, and the counter separates
    // the tests within one. The folder is emptied first in case an earlier process with the same
    // id left it behind.
    FtpCliTest() {
        static int counter = 0;
        Dir = fs::temp_directory_path() /
              ("quillon-ftpcli-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    ~FtpCliTest() override { fs::remove_all(Dir); }

    // Runs quillon-cli in Dir, in a session of its own (no terminal to prompt on), with
    // Environment before it (e.g. "QUILLON_PASSWORD=x").
    CliRun Run(const std::string& Args, const std::string& Environment = "") {
        const fs::path out = Dir / ".out", err = Dir / ".err";
        // Args goes into the shell as it is, so arguments with special characters need quotes of
        // their own. Relative paths in it are resolved in Dir. setsid -w waits for the program and
        // passes on its exit status.
        const std::string cmd = "cd '" + Dir.string() + "' && " + Environment + " setsid -w " +
                                QUILLON_CLI_PATH + " " + Args + " < /dev/null > '" + out.string() +
                                "' 2> '" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        CliRun r;
        // std::system() returns a wait status, not the exit code: a process ended by a signal has
        // none and is reported as -1.
        r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Out = readAll(out);
        r.Err = readAll(err);
        // Removed so that Dir holds what the test and the program put there, and the next run does
        // not read old output.
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    CliRun RunOnSite(const std::string& Command, const std::string& Environment = "") {
        return Run(Site.Url() + " " + Command, Environment);
    }

    // The commands after login, QUIT left out.
    Strings Sent() const {
        // Drops one QUIT at the very end; a QUIT further up stays in the list.
        auto all = Site.CommandsAfterLogin();
        if (!all.empty() && all.back() == "QUIT") all.pop_back();
        return all;
    }

    // Two folders and two files, the counts that the delete test expects. The length 4 is needed
    // because the content starts with a NUL byte, at which a plain literal would end.
    void PubTree() {
        Site.AddFolder("/pub");
        Site.AddFolder("/pub/sub");
        Site.AddFile("/pub/a.txt", "alpha");
        Site.AddFile("/pub/sub/b.bin", std::string("\0\1\2\3", 4));
    }

    FakeFtpSite Site;
    fs::path Dir;
};

TEST_F(FtpCliTest, PwdPrintsTheFolderOfTheAddress) {
    Site.AddFolder("/pub");
    // Without a path in the address the session stays in the folder of the login, here the root.
    // The double slash below makes the path absolute.
    EXPECT_EQ(RunOnSite("pwd").Out, "/\n");
    const CliRun r = Run(Site.Url("//pub") + " pwd");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "/pub\n");
}

TEST_F(FtpCliTest, LsPrintsKindSizeDateAndNameOfEachEntry) {
    PubTree();
    const CliRun r = Run(Site.Url("//pub") + " ls");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The 5 is the length of "alpha". The columns have a fixed width, so the comparison covers the
    // spacing as well.
    EXPECT_EQ(r.Out, "file                     5  2024-01-05 00:00  a.txt\n"
                     "dir                   4096  2024-01-05 00:00  sub\n");
}

TEST_F(FtpCliTest, LsJsonIsTheJsonOfParseListingAndRawIsTheServersText) {
    PubTree();
    const CliRun json = RunOnSite("ls /pub --json");
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    // The raw text of the same folder is saved and handed to parse-listing, which must arrive at
    // the same JSON as ls --json. The two ways of reading a listing cannot drift apart unnoticed.
    const CliRun raw = RunOnSite("ls /pub --raw");
    ASSERT_EQ(raw.ExitCode, 0) << raw.Err;
    EXPECT_EQ(raw.Out, FakeFtpSite::ListingLine("a.txt", Site.Nodes["/pub/a.txt"]) + "\n" +
                           FakeFtpSite::ListingLine("sub", Site.Nodes["/pub/sub"]) + "\n");
    // Written into Dir, where Run() starts the program, so the plain name is enough below.
    std::ofstream(Dir / "listing.txt", std::ios::binary) << raw.Out;
    const CliRun parsed = Run("parse-listing --system 'UNIX Type: L8' listing.txt");
    ASSERT_EQ(parsed.ExitCode, 0) << parsed.Err;
    EXPECT_EQ(json.Out, parsed.Out);
}

TEST_F(FtpCliTest, NamesWithControlCharactersReachTheTerminalEscapedAndJsonAsTheyAre) {
    // An xterm title sequence: raw, it would retitle the user's terminal.
    const std::string name = "esc\x1b]0;PWNED\x07title";
    // The text as the terminal should get it: the escape byte becomes the four characters \x1b and
    // the bell \x07.
    const std::string shown = "esc\\x1b]0;PWNED\\x07title";
    Site.AddFolder("/pub");
    Site.AddFile("/pub/" + name, "x");
    const CliRun ls = Run(Site.Url("//pub") + " ls");
    ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
    EXPECT_NE(ls.Out.find("  " + shown + "\n"), std::string::npos) << ls.Out;
    // Neither control byte may appear anywhere in the output, not just in the name's column.
    EXPECT_EQ(ls.Out.find_first_of("\x1b\x07"), std::string::npos) << ls.Out;

    const CliRun json = RunOnSite("ls /pub --json");
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    EXPECT_NE(json.Out.find("\"name\": \"esc\\u001b]0;PWNED\\u0007title\""), std::string::npos)
        << json.Out;

    // The log line of the command and the failure's message.
    const CliRun rm = RunOnSite("--log-level debug rm '/pub/gone-" + name + "'");
    EXPECT_EQ(rm.ExitCode, 1);
    EXPECT_NE(rm.Err.find("> DELE /pub/gone-" + shown), std::string::npos) << rm.Err;
    EXPECT_NE(rm.Err.find("quillon-cli: rm /pub/gone-" + shown), std::string::npos) << rm.Err;
    EXPECT_EQ(rm.Err.find_first_of("\x1b\x07"), std::string::npos) << rm.Err;
    const Strings all = Site.Commands();
    EXPECT_NE(std::find(all.begin(), all.end(), "DELE /pub/gone-" + name), all.end())
        << "the server gets the name's own bytes";
}

TEST_F(FtpCliTest, GetAndPutMoveFilesAndARefusalExitsWithTheServersReply) {
    PubTree();
    CliRun r = RunOnSite("get /pub/sub/b.bin");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The content includes a NUL byte, so a transfer that treated it as text would show here.
    EXPECT_EQ(readAll(Dir / "b.bin"), std::string("\0\1\2\3", 4));

    r = RunOnSite("get /pub/missing.txt");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("550 Failed to open file."), std::string::npos) << r.Err;
    // A refused download must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(Dir / "missing.txt"));

    std::ofstream(Dir / "up.txt") << "uploaded";
    r = RunOnSite("put up.txt /pub/up.txt");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Site.Nodes["/pub/up.txt"].Data, "uploaded");
}

// Single remote commands: what each sends and how a refusal ends.
struct SimpleCase {
    const char* Name;
    const char* Command;
    // Looked for among the commands sent, and in refused cases also the command that gets the 550.
    // For mv the two differ: a refused RNFR ends the rename, while RNTO follows only an accepted
    // one.
    const char* Sent;
    bool Refused;
};

void PrintTo(const SimpleCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class FtpCliSimpleTest : public FtpCliTest, public ::testing::WithParamInterface<SimpleCase> {};

// Runs each command twice in effect: once against the site's normal answer, and for some against a
// 550. The command must have been sent in both cases, so a refusal made up locally does not pass.
TEST_P(FtpCliSimpleTest, SendsTheCommandAndExitsOneOnARefusal) {
    const SimpleCase& c = GetParam();
    PubTree();
    // An extra folder for rmdir, since the folders of PubTree() hold entries.
    Site.AddFolder("/pub/empty");
    if (c.Refused) Site.On(c.Sent, "550 Permission denied.");
    const CliRun r = RunOnSite(c.Command);
    EXPECT_EQ(r.ExitCode, c.Refused ? 1 : 0) << r.Err;
    if (c.Refused) {
        EXPECT_NE(r.Err.find("550 Permission denied."), std::string::npos) << r.Err;
    }
    const Strings sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), c.Sent), sent.end());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FtpCliSimpleTest,
    ::testing::Values(SimpleCase{"Mkdir", "mkdir /pub/new", "MKD /pub/new", false},
                      SimpleCase{"MkdirRefused", "mkdir /pub/new", "MKD /pub/new", true},
                      SimpleCase{"Rmdir", "rmdir /pub/empty", "RMD /pub/empty", false},
                      SimpleCase{"Rm", "rm /pub/a.txt", "DELE /pub/a.txt", false},
                      SimpleCase{"RmRefused", "rm /pub/a.txt", "DELE /pub/a.txt", true},
                      SimpleCase{"Mv", "mv /pub/a.txt /pub/z.txt", "RNTO /pub/z.txt", false},
                      SimpleCase{"MvRefused", "mv /pub/a.txt /pub/z.txt", "RNFR /pub/a.txt", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FtpCliTest, DownloadAndUploadCopyWholeTrees) {
    PubTree();
    CliRun r = RunOnSite("download /pub --to dl");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(readAll(Dir / "dl/pub/a.txt"), "alpha");
    EXPECT_EQ(readAll(Dir / "dl/pub/sub/b.bin"), std::string("\0\1\2\3", 4));
    // The session is closed in order, with QUIT as the last command.
    EXPECT_EQ(Site.Commands().back(), "QUIT");

    r = RunOnSite("download /pub/a.txt");
    EXPECT_EQ(r.ExitCode, 2) << r.Err; // no --to

    // Renamed so that the upload creates /pub/copy beside the original files, and what is checked
    // there cannot be left over from PubTree().
    fs::rename(Dir / "dl/pub", Dir / "copy");
    r = Run(Site.Url("//pub") + " upload copy");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Site.Nodes["/pub/copy/sub/b.bin"].Data, std::string("\0\1\2\3", 4));
    EXPECT_EQ(Site.Nodes["/pub/copy/a.txt"].Data, "alpha");
}

TEST_F(FtpCliTest, ContinueResumesPartFilesAndPartialUploads) {
    PubTree();
    Site.Restarts = true;
    Site.AddFile("/pub/big.bin", "0123456789abcdefghij");
    // Five of the 20 bytes, so the rest is asked for from byte 5, as the log line below says.
    std::ofstream(Dir / "big.bin.quillon-part") << "01234";
    CliRun r = RunOnSite("--log-level info get /pub/big.bin --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(readAll(Dir / "big.bin"), "0123456789abcdefghij");
    EXPECT_FALSE(fs::exists(Dir / "big.bin.quillon-part"));
    EXPECT_NE(r.Err.find("Resuming \"/pub/big.bin\" at byte 5"), std::string::npos) << r.Err;

    // A batch skips what is complete and resumes what is not.
    fs::create_directories(Dir / "dl/pub/sub");
    // As long as the remote "alpha", 5 bytes, but with other letters. The batch takes equal size
    // as complete, and the unchanged text proves that the file was not fetched again.
    std::ofstream(Dir / "dl/pub/a.txt") << "local";
    // Ten of 20 bytes. The folder thus has one complete file, one partial file and one that is
    // missing, b.bin.
    std::ofstream(Dir / "dl/pub/big.bin.quillon-part") << "0123456789";
    r = RunOnSite("download /pub --to dl --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(readAll(Dir / "dl/pub/a.txt"), "local");
    EXPECT_EQ(readAll(Dir / "dl/pub/big.bin"), "0123456789abcdefghij");
    EXPECT_EQ(readAll(Dir / "dl/pub/sub/b.bin"), std::string("\0\1\2\3", 4));
    EXPECT_FALSE(fs::exists(Dir / "dl/pub/big.bin.quillon-part"));

    // The server has 3 of the 8 bytes, so the upload goes on with DEFGH after REST 3.
    Site.AddFile("/pub/up.bin", "ABC");
    std::ofstream(Dir / "up.bin") << "ABCDEFGH";
    r = RunOnSite("put up.bin /pub/up.bin --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Site.Nodes["/pub/up.bin"].Data, "ABCDEFGH");
    const Strings sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "REST 3"), sent.end());

    // Two of five bytes: the same for an upload of a whole folder, where the remote size tells how
    // far the file got.
    Site.AddFile("/pub/copy/a.txt", "al");
    fs::create_directories(Dir / "copy");
    std::ofstream(Dir / "copy/a.txt") << "alpha";
    r = Run(Site.Url("//pub") + " upload copy --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Site.Nodes["/pub/copy/a.txt"].Data, "alpha");
}

TEST_F(FtpCliTest, AResumedFileThatDiffersExitsOne) {
    PubTree();
    Site.Restarts = true;
    Site.Features.push_back("XSHA1");
    // As long as the start of "alpha" but in capitals. Resuming at byte 2 gives "ALpha", which has
    // the right size; the digest is what reveals the difference.
    std::ofstream(Dir / "a.txt.quillon-part") << "AL";
    const CliRun r = RunOnSite("get /pub/a.txt --continue");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "quillon-cli: get /pub/a.txt: Transfer integrity verification FAILED: "
                     "\"/pub/a.txt\" differs from the local file after resuming\n");
    // The joined file failed the check, so it must not appear under its final name.
    EXPECT_FALSE(fs::exists(Dir / "a.txt"));
}

// A pattern that can be computed again, for example 7 * 131 + 1 = 918, which gives 150 for byte 7.
// The i / 7 term keeps it from repeating every 256 bytes, so data joined at the wrong offset does
// not compare equal.
std::string bigContent() {
    std::string data(1000000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    return data;
}

struct IncompleteCase {
    const char* Name;
    const char* Command; // run on the site; with " --continue" it resumes
    const char* Target;  // the local file, relative to the run's folder
    bool Hangup;         // the server goes away mid-transfer, else it ends it short with 226
    const char* Error;   // what quillon-cli says
};

void PrintTo(const IncompleteCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class IncompleteDownload : public FtpCliTest,
                           public ::testing::WithParamInterface<IncompleteCase> {};

// A download that came short (SIZE or the listing said 1000000 bytes, 300000 came) or broke
// fails, keeps what came in its part file, and --continue then ends with the whole file.
TEST_P(IncompleteDownload, ExitsOneAndContinueResumesThePartFile) {
    // Two runs: the first is cut short and must fail with the expected message, the second resumes
    // with the same command and --continue.
    const IncompleteCase& c = GetParam();
    PubTree();
    Site.Restarts = true;
    const std::string whole = bigContent();
    Site.AddFile("/pub/big.bin", whole);
    // Both ways deliver the first 300000 bytes. In the second the server even reports success with
    // 226, so the number of bytes is the one sign that something is missing.
    if (c.Hangup)
        Site.HangupAfter("RETR /pub/big.bin", whole.substr(0, 300000));
    else
        Site.OnData("RETR /pub/big.bin", "", whole.substr(0, 300000), "226 Transfer complete.");
    CliRun r = RunOnSite(c.Command);
    EXPECT_EQ(r.ExitCode, 1);
    // The last line; parallel lanes tell their file's error on a line of its own before it.
    const std::size_t start = r.Err.rfind('\n', r.Err.size() >= 2 ? r.Err.size() - 2 : 0);
    EXPECT_EQ(start == std::string::npos ? r.Err : r.Err.substr(start + 1), c.Error) << r.Err;
    const fs::path target = Dir / c.Target;
    EXPECT_FALSE(fs::exists(target)) << "taken as complete";
    // EXPECT_TRUE on the comparison, so that a failure does not print hundreds of thousands of
    // bytes.
    EXPECT_TRUE(readAll(target.string() + ".quillon-part") == whole.substr(0, 300000));

    // From here the site serves the real file again, and honours the restart offset.
    Site.Overrides.clear();
    r = RunOnSite(std::string(c.Command) + " --continue");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(readAll(target) == whole);
    EXPECT_FALSE(fs::exists(target.string() + ".quillon-part"));
    // Shows that the first 300000 bytes were not sent again, which the finished file alone would
    // not tell.
    const Strings sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "REST 300000"), sent.end());
}

// The messages are compared in full. A single get names its part file, while a download of a
// folder speaks of what arrived. With four connections the last line must read the same as with
// one.
INSTANTIATE_TEST_SUITE_P(
    Cli, IncompleteDownload,
    ::testing::Values(
        IncompleteCase{"GetShortOfTheSize", "get /pub/big.bin", "big.bin", false,
                       "quillon-cli: get /pub/big.bin: The server ended the transfer after 300000 "
                       "of 1000000 bytes; big.bin.quillon-part keeps what arrived: get "
                       "--continue resumes it\n"},
        IncompleteCase{"GetFromAServerThatWentAway", "get /pub/big.bin", "big.bin", true,
                       "quillon-cli: get /pub/big.bin: The server closed the connection after "
                       "300000 of 1000000 bytes; big.bin.quillon-part keeps what arrived: get "
                       "--continue resumes it\n"},
        IncompleteCase{"DownloadShortOfTheListedSize", "download /pub --to dl", "dl/pub/big.bin",
                       false,
                       "quillon-cli: download: The server ended the transfer after 300000 of "
                       "1000000 bytes; download --continue resumes what arrived\n"},
        IncompleteCase{"ParallelDownloadShortOfTheListedSize", "download /pub --to dl --parallel 4",
                       "dl/pub/big.bin", false,
                       "quillon-cli: download: The server ended the transfer after 300000 of "
                       "1000000 bytes; download --continue resumes what arrived\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// SIZE said 10 bytes and the server goes on sending: the download stops there, not at a full
// disk.
TEST_F(FtpCliTest, AGetStopsAtTheSizeTheServerTold) {
    Site.Restarts = true;
    Site.AddFile("/ten.bin", "0123456789");
    // 8 MiB against the 10 bytes that SIZE reports. The 226 at the end would make it a success if
    // the count were not checked.
    Site.OnData("RETR /ten.bin", "", std::string(8 << 20, 'x'), "226 Transfer complete.");
    const CliRun r = RunOnSite("get /ten.bin");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "quillon-cli: get /ten.bin: The server sent more than the 10 bytes it "
                     "announced: the transfer stopped at 10 bytes; ten.bin.quillon-part keeps "
                     "what arrived: get --continue resumes it\n");
    EXPECT_FALSE(fs::exists(Dir / "ten.bin"));
    // Exactly 10 bytes are kept: what came beyond the announced size is not written.
    EXPECT_EQ(readAll(Dir / "ten.bin.quillon-part"), "xxxxxxxxxx");
    const Strings sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "SIZE /ten.bin"), sent.end());
}

TEST_F(FtpCliTest, DeleteAsksWithTheCountsAndNeedsYesWithoutATerminal) {
    PubTree();
    // Standard input is /dev/null, so there is nobody to answer the question. The program shows it
    // with the counts, a.txt and b.bin in pub and sub, and then exits with 2.
    CliRun r = RunOnSite("delete /pub");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("Delete 2 files and 2 directories?"), std::string::npos) << r.Err;
    // The question alone must not have removed anything.
    EXPECT_EQ(Site.Nodes.count("/pub/a.txt"), 1u);

    r = RunOnSite("delete /pub --yes");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Site.Nodes.size(), 1u); // only the root is left
}

TEST_F(FtpCliTest, VerifyComparesWithTheServersDigest) {
    Site.AddFile("/a.txt", "hello");
    std::ofstream(Dir / "same.txt") << "hello";
    // Same length as the remote file, so a comparison of sizes would not notice the difference.
    std::ofstream(Dir / "other.txt") << "HELLO";
    CliRun r = RunOnSite("verify same.txt a.txt");
    // A check that cannot be made counts as a failure, not as a match.
    EXPECT_EQ(r.ExitCode, 1) << r.Err; // no digest command offered
    EXPECT_NE(r.Err.find("none of XSHA1, XMD5 and XCRC"), std::string::npos) << r.Err;

    // Now one digest command is on offer, and the result line names it.
    Site.Features = {"XCRC"};
    r = RunOnSite("verify same.txt a.txt");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "same.txt matches a.txt (XCRC)\n");
    r = RunOnSite("verify other.txt a.txt");
    EXPECT_EQ(r.ExitCode, 1);
}

TEST_F(FtpCliTest, FeaturesTellWhatTheClientChose) {
    // With every newer feature offered the client takes EPSV over PASV and MLSD over LIST, and the
    // one digest command there is.
    Site.Features = {"EPSV", "EPRT", "MLSD", "XMD5"};
    CliRun r = RunOnSite("features");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "System: UNIX Type: L8\nFeatures:\n  EPSV\n  EPRT\n  MLSD\n  XMD5\n"
                     "Data connections: EPSV (passive)\nListings: MLSD\nTransfer type: binary\n"
                     "Verification: XMD5\n");
    // With none of them offered it falls back to PASV and LIST and has nothing to verify with.
    Site.Features = {"SIZE"};
    r = RunOnSite("--ascii features");
    EXPECT_NE(r.Out.find("Data connections: PASV (passive)\nListings: LIST\n"
                         "Transfer type: ASCII\nVerification: none\n"),
              std::string::npos)
        << r.Out;
}

TEST_F(FtpCliTest, ThePasswordComesFromTheEnvironmentAndNeverShowsInTheLog) {
    // The password reaches the process through its environment. The checks below cover both sides:
    // it is masked in the debug log, and the server still receives the real one.
    const CliRun r =
        Run("--user bob --log-level debug " + Site.Url() + " pwd", "QUILLON_PASSWORD=s3cret-word");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("> USER bob"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("> PASS ****"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("s3cret-word"), std::string::npos) << r.Err;
    const Strings all = Site.Commands();
    EXPECT_NE(std::find(all.begin(), all.end(), "PASS s3cret-word"), all.end());
}

TEST_F(FtpCliTest, AnonymousLoginWithoutAUser) {
    ASSERT_EQ(RunOnSite("pwd").ExitCode, 0);
    // The very first command, so the anonymous name is not a second try after another login.
    EXPECT_EQ(Site.Commands()[0], "USER anonymous");
}

TEST_F(FtpCliTest, UnreachableServerExitsOne) {
    int port = 0;
    {
        // The site is destroyed at the end of this block, which leaves a port that was just in use
        // with nobody listening on it.
        FakeFtpSite gone;
        port = gone.Port();
    }
    const CliRun r = Run("ftp://127.0.0.1:" + std::to_string(port) + " pwd");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("cannot connect to 127.0.0.1:"), std::string::npos) << r.Err;
}

// Shared by two tests: Args is the command line, and Says a part of the message that must appear
// on standard error.
struct UsageCase {
    const char* Name;
    const char* Args;
    const char* Says;
};

void PrintTo(const UsageCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class FtpCliUsageTest : public FtpCliTest, public ::testing::WithParamInterface<UsageCase> {};

// Arguments that are wrong by themselves. They are given as they stand and do not point at the
// fixture's site.
TEST_P(FtpCliUsageTest, ExitsTwoWithAReason) {
    const CliRun r = Run(GetParam().Args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find(GetParam().Says), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\nTry 'quillon-cli --help'.\n"), std::string::npos) << r.Err;
    // The reason would be lost in the full help text, so the short hint must stand alone.
    EXPECT_EQ(r.Err.find("usage: quillon-cli"), std::string::npos) << "not the whole usage";
}

// 70000 is above 65535, the highest port there is. A password is refused both in the address and
// as an option, each with its own wording.
INSTANTIATE_TEST_SUITE_P(
    Usage, FtpCliUsageTest,
    ::testing::Values(
        UsageCase{"NoAddress", "--active", "no ftp:// address"},
        UsageCase{"NoCommand", "ftp://127.0.0.1", "no command"},
        UsageCase{"OtherScheme", "--user x http://127.0.0.1 pwd", "must start with ftp://"},
        UsageCase{"PasswordInAddress", "ftp://u:pw@127.0.0.1 pwd", "no password in the address"},
        UsageCase{"PasswordOption", "--password pw ftp://127.0.0.1 pwd", "no password on"},
        UsageCase{"BadPort", "--port 70000 ftp://127.0.0.1 pwd", "--port takes"},
        UsageCase{"BadLevel", "--log-level loud ftp://127.0.0.1 pwd", "--log-level takes"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A command line that cannot run is refused before connecting, let alone logging in.
class FtpCliCommandUsageTest : public FtpCliTest,
                               public ::testing::WithParamInterface<UsageCase> {};

TEST_P(FtpCliCommandUsageTest, ExitsTwoWithoutConnecting) {
    PubTree();
    // The address is that of a running site, so a program that connected too early would leave
    // commands there.
    const CliRun r = Run("--user bob " + Site.Url() + " " + GetParam().Args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find(GetParam().Says), std::string::npos) << r.Err;
    // A user is named but no password given, so a prompt for it would be the next step. The
    // mistake has to be reported before that.
    EXPECT_EQ(r.Err.find("Password"), std::string::npos) << r.Err;
    EXPECT_EQ(Site.Commands(), Strings{});
}

// Some rows sit just outside a limit: --parallel with 0 and with 17, a rate of 0, and 789 as a
// mode, where 8 and 9 are no octal digits. Others give an option that exists to a command that
// does not take it, such as --continue for ls or delete. "/pub/.." ends in no usable name, for get
// as well as for chmod.
INSTANTIATE_TEST_SUITE_P(
    Commands, FtpCliCommandUsageTest,
    ::testing::Values(
        UsageCase{"UnknownCommand", "lst", "unknown command 'lst'"},
        UsageCase{"UnknownOption", "get --fast /pub/a.txt", "unknown option '--fast'"},
        UsageCase{"TooFewArguments", "mv onlyone", "wrong number of arguments"},
        UsageCase{"TooManyArguments", "pwd /pub", "wrong number of arguments"},
        UsageCase{"RawAndJson", "ls --raw --json", "not both"},
        UsageCase{"DownloadWithoutTarget", "download /pub", "needs --to"},
        UsageCase{"NothingToDelete", "delete --yes", "at least one remote"},
        UsageCase{"NoLocalName", "get /pub/..", "no local file name"},
        UsageCase{"NoConnections", "download /pub --to x --parallel 0", "--parallel takes"},
        UsageCase{"TooManyConnections", "upload x --parallel 17", "--parallel takes"},
        UsageCase{"ParallelForOneFile", "get /pub/a.txt --parallel 2",
                  "unknown option '--parallel'"},
        UsageCase{"ContinueAListing", "ls --continue", "unknown option '--continue'"},
        UsageCase{"ContinueADeletion", "delete /pub --yes --continue",
                  "unknown option '--continue'"},
        UsageCase{"ContinueAVerify", "verify a /pub/a.txt --continue",
                  "unknown option '--continue'"},
        UsageCase{"ContinueInAscii", "--ascii put a.txt --continue",
                  "--continue needs binary transfers"},
        UsageCase{"ContinueWithAValue", "get /pub/a.txt --continue=yes", "--continue"},
        UsageCase{"ChmodWithoutPath", "chmod 755", "chmod needs a mode"},
        UsageCase{"ChmodSymbolicMode", "chmod u+x /pub/a.txt", "octal mode"},
        UsageCase{"ChmodEightIsNoOctalDigit", "chmod 789 /pub/a.txt", "octal mode"},
        UsageCase{"ChmodRecursiveOnNothing", "chmod 755 /pub/.. --recursive", "cannot select"},
        UsageCase{"RateWithoutNumber", "--limit-rate K ls", "--limit-rate takes"},
        UsageCase{"RateOfNothing", "--limit-rate 0 ls", "--limit-rate takes"},
        UsageCase{"RateInBits", "--limit-rate 20Mbit ls", "--limit-rate takes"},
        UsageCase{"RateNegative", "--limit-rate -5K ls", "--limit-rate takes"},
        UsageCase{"UnknownEncoding", "--encoding klingon ls", "--encoding takes one of UTF-8"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A failure is told once, on one line of its own.
struct FailureCase {
    const char* Name;
    bool Unreachable; // the server is gone
    const char* Password;
    const char* Folder; // in the address
    const char* Command;
    // Must occur exactly once in the output, so text that the client and the server both add is
    // noticed.
    const char* Says;
};

void PrintTo(const FailureCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class FtpCliFailureTest : public FtpCliTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FtpCliFailureTest, IsToldOnceOnOneLine) {
    const FailureCase& c = GetParam();
    PubTree();
    // Only this password is refused; the rows with "right" get past the login and fail later.
    Site.On("PASS wrong", "530 Login incorrect.");
    std::string url = Site.Url(c.Folder);
    if (c.Unreachable) {
        // Destroyed at the end of the block, while the url that was taken from it stays and leads
        // nowhere.
        FakeFtpSite gone;
        url = gone.Url(c.Folder);
    }
    const CliRun r =
        Run("--user bob " + url + " " + c.Command, std::string("QUILLON_PASSWORD=") + c.Password);
    EXPECT_EQ(r.ExitCode, 1);
    // One line break in all: no log line, hint or second message goes with the failure.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    const auto at = r.Err.find(c.Says);
    EXPECT_NE(at, std::string::npos) << r.Err;
    // Without the check, npos + 1 would wrap round to 0 and the second search would begin at the
    // start of the text.
    if (at != std::string::npos) {
        EXPECT_EQ(r.Err.find(c.Says, at + 1), std::string::npos) << r.Err;
    }
    EXPECT_EQ(r.Err.rfind("quillon-cli: ", 0), 0u) << r.Err;
}

// The rows fail at successive stages: connecting, logging in, entering the folder of the address
// and running the command. MissingStartFolder fails although pwd itself needs no folder.
INSTANTIATE_TEST_SUITE_P(
    Failures, FtpCliFailureTest,
    ::testing::Values(
        FailureCase{"RefusedLogin", false, "wrong", "", "pwd", "Login incorrect."},
        FailureCase{"RefusedConnection", true, "right", "", "pwd", "Connection refused"},
        FailureCase{"RefusedDownload", false, "right", "", "get /pub/missing.txt",
                    "Failed to open file"},
        FailureCase{"MissingFolder", false, "right", "", "ls /nowhere", "No such directory"},
        FailureCase{"MissingStartFolder", false, "right", "//nowhere", "pwd", "/nowhere"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct UrlCase {
    const char* Name;
    const char* Text;
    const char* User;
    const char* Host;
    int Port;
    const char* Path;
    // False by default, so only the rows with a port in the address have to set it.
    bool PortGiven = false;
};

void PrintTo(const UrlCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class FtpUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FtpUrlTest, SplitsTheAddress) {
    quillon::cli::FtpUrl url;
    std::string problem;
    ASSERT_TRUE(quillon::cli::ParseFtpUrl(GetParam().Text, url, problem)) << problem;
    EXPECT_EQ(url.User, GetParam().User);
    EXPECT_EQ(url.Host, GetParam().Host);
    EXPECT_EQ(url.Port, GetParam().Port);
    EXPECT_EQ(url.Path, GetParam().Path);
    // Implicit TLS moves only a port the address leaves out to 990.
    EXPECT_EQ(url.PortGiven, GetParam().PortGiven);
}

// One slash after the host gives a path relative to the login folder, a second slash or %2F an
// absolute one. A slash at the end is dropped, and the brackets of an IPv6 address are not part of
// the host. Port21Named has the default number but still counts as given.
INSTANTIATE_TEST_SUITE_P(
    Addresses, FtpUrlTest,
    ::testing::Values(
        UrlCase{"HostOnly", "ftp://localhost", "", "localhost", 21, ""},
        UrlCase{"UpperCaseSchemeAndPort", "FTP://host:2121/", "", "host", 2121, "", true},
        UrlCase{"UserAndRelativePath", "ftp://me@host/pub/sub/", "me", "host", 21, "pub/sub"},
        UrlCase{"DoubleSlashIsAbsolute", "ftp://host//srv/ftp", "", "host", 21, "/srv/ftp"},
        UrlCase{"PercentEncoded", "ftp://host/%2Fsrv/a%20b", "", "host", 21, "/srv/a b"},
        UrlCase{"IPv6WithPort", "ftp://[::1]:990/x", "", "::1", 990, "x", true},
        UrlCase{"IPv6WithoutPort", "ftp://[2001:db8::1]/x", "", "2001:db8::1", 21, "x"},
        UrlCase{"Port21Named", "ftp://host:21", "", "host", 21, "", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FtpUrl, RefusesEncodedLineBreaksAndEmptyHosts) {
    quillon::cli::FtpUrl url;
    std::string problem;
    // FTP ends a command at a line break, so the decoded path would turn into two commands, the
    // second of them "DELE x".
    EXPECT_FALSE(quillon::cli::ParseFtpUrl("ftp://host/a%0D%0ADELE%20x", url, problem));
    EXPECT_FALSE(quillon::cli::ParseFtpUrl("ftp:///pub", url, problem));
    EXPECT_FALSE(quillon::cli::ParseFtpUrl("ftp://host:abc/", url, problem));
    // A colon with no number after it is an error, not a request for the default port. The last
    // line checks the same after a bracketed address.
    EXPECT_FALSE(quillon::cli::ParseFtpUrl("ftp://host:/", url, problem));
    EXPECT_FALSE(quillon::cli::ParseFtpUrl("ftp://[::1]:/", url, problem));
}

TEST_F(FtpCliTest, ChmodChangesEachPathOrAFolderWithWhatItHolds) {
    PubTree();
    CliRun r = RunOnSite("chmod 600 /pub/a.txt /pub/sub");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The digits are octal, with or without a leading zero: 600 here and 0750 below.
    EXPECT_EQ(Site.Nodes["/pub/a.txt"].Mode, 0600);
    EXPECT_EQ(Site.Nodes["/pub/sub"].Mode, 0600);
    // -1 means that no mode was set. Without --recursive the folder changes and its content does
    // not.
    EXPECT_EQ(Site.Nodes["/pub/sub/b.bin"].Mode, -1);

    r = RunOnSite("chmod 0750 /pub --recursive");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    for (const char* path : {"/pub", "/pub/a.txt", "/pub/sub", "/pub/sub/b.bin"})
        EXPECT_EQ(Site.Nodes[path].Mode, 0750) << path;

    r = RunOnSite("chmod 644 /pub/missing");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("chmod /pub/missing: 550 SITE CHMOD command failed."), std::string::npos)
        << r.Err;
}

// As ls(1): dot names only with --all, which asks with LIST -a; a server that takes "-a" for a
// name is asked with LIST.
TEST_F(FtpCliTest, LsShowsNamesStartingWithADotOnlyWithAll) {
    PubTree();
    Site.AddFile("/pub/.hidden", "h");
    // The result has to be the same for both kinds of server; they differ only in how LIST -a is
    // answered.
    for (const bool options : {true, false}) {
        SCOPED_TRACE(options ? "LIST -a taken" : "LIST -a refused");
        Site.ListOptions = options;
        CliRun r = Run(Site.Url("//pub") + " ls");
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        // The name is hidden without --all, even if the server lists it.
        EXPECT_EQ(r.Out.find(".hidden"), std::string::npos) << r.Out;
        r = Run(Site.Url("//pub") + " ls --all");
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Out.find(".hidden"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("a.txt"), std::string::npos) << r.Out;
        const auto sent = Site.Commands();
        // LIST -a is tried in either case. The server that refuses it still shows the hidden name
        // above, through the plain LIST.
        EXPECT_NE(std::find(sent.begin(), sent.end(), "LIST -a"), sent.end());
    }
}

struct RateCase {
    const char* Text;
    // No value means that the text must be refused.
    std::optional<std::int64_t> Bytes;
};

// K, M and G are powers of 1024 in either case, so 2.5m is 2.5 * 1048576 = 2621440, which is 5 <<
// 19. Refused are a rate that comes to less than one byte, a number without a digit before the
// point, and anything after the unit.
TEST(LimitRate, IsReadAsCurlReadsIt) {
    const RateCase cases[] = {
        {"1000", 1000},           {"500K", 500 * 1024},  {"500k", 500 * 1024},
        {"2M", 2 << 20},          {"2.5m", 5 << 19},     {"1G", std::int64_t(1) << 30},
        {"0", std::nullopt},      {"", std::nullopt},    {"K", std::nullopt},
        {"1.5.2K", std::nullopt}, {"5KB", std::nullopt}, {"-1", std::nullopt},
        {"0.5", std::nullopt},    {".5M", std::nullopt}, {"1e6", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(quillon::cli::ParseRate(c.Text), c.Bytes) << c.Text;
}

// The limit slows, never spoils: the files arrive whole on every connection.
TEST_F(FtpCliTest, ALimitedDownloadArrivesWhole) {
    PubTree();
    // 307200 bytes at 4194304 a second take well under a tenth of a second, so the limit is in
    // force without slowing the tests.
    Site.AddFile("/pub/big.bin", std::string(300 << 10, 'b'));
    const CliRun r = RunOnSite("--limit-rate 4M download /pub --to out --parallel 2");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(readAll(Dir / "out/pub/big.bin").size(), std::size_t(300 << 10));
    EXPECT_EQ(readAll(Dir / "out/pub/a.txt"), "alpha");
}

// Names in the server's set are printed and stored in UTF-8, and every command carries the
// server's own bytes.
TEST_F(FtpCliTest, EncodingConvertsNamesBothWays) {
    const std::string folder = "\xCF\xE0\xEF\xEA\xE0"; // "Папка" in Windows-1251
    const std::string file = "\xF4\xE0\xE9\xEB.txt";   // "файл.txt"
    Site.AddFolder("/" + folder);
    Site.AddFile("/" + folder + "/" + file, "data");
    // The command line is UTF-8. The name must be turned into the five bytes above before the
    // server can find the folder.
    CliRun r = RunOnSite("--encoding windows-1251 ls Папка");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("  файл.txt\n"), std::string::npos) << r.Out;
    // The name of the set is written with a capital here: case does not matter.
    r = RunOnSite("--encoding Windows-1251 download Папка --to out");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(readAll(Dir / "out" / "Папка" / "файл.txt"), "data");
    const auto sent = Site.Commands();
    // The path sent is made of the server's bytes, while the file just read was stored under its
    // UTF-8 name.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "RETR /" + folder + "/" + file), sent.end())
        << testing::PrintToString(sent);
    // These characters do not exist in Windows-1251. The command fails instead of creating a
    // folder under a replacement name.
    r = RunOnSite("--encoding Windows-1251 mkdir 日本");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("cannot be written in Windows-1251"), std::string::npos) << r.Err;
}

} // namespace

namespace {

TEST_F(FtpCliTest, ExistsNewerDownloadsOnlyTheChangedFilesWithTheServersTimes) {
    PubTree();
    // MDTM is offered so that the server can tell the exact time of a file.
    Site.Features = {"EPSV", "MDTM"};
    CliRun r = RunOnSite("download /pub --to dl");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The clock of the file system may count from any point in time, so the test uses nothing but
    // the difference of two values.
    const auto mtime = [](const fs::path& Path) {
        return fs::last_write_time(Path).time_since_epoch();
    };
    const auto firstTime = mtime(Dir / "dl/pub/a.txt");
    // The server changes one file; the other stays as downloaded.
    Site.Nodes["/pub/a.txt"].Data = "alpha, changed";
    // One hour newer than the copy made by the first download.
    Site.Nodes["/pub/a.txt"].Modified += 3600;
    r = RunOnSite("--log-level info download /pub --to dl --exists newer");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(readAll(Dir / "dl/pub/a.txt"), "alpha, changed");
    // Exactly the 3600 seconds that were added on the server. Had either download been stamped
    // with the local time, the difference would be something else.
    EXPECT_EQ(mtime(Dir / "dl/pub/a.txt") - firstTime, std::chrono::seconds(3600));
    EXPECT_NE(r.Err.find("Overwriting a.txt: the remote copy is newer"), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("Skipped b.bin: the local copy is as new"), std::string::npos) << r.Err;
    // One of the two files was replaced and one skipped, and the summary counts them apart.
    EXPECT_NE(r.Err.find("Downloaded 1 file, replacing the file here, skipped 1 that exists here."),
              std::string::npos)
        << r.Err;
}

TEST_F(FtpCliTest, ExistsTakesOnlyItsActionsAndAskNeedsATerminal) {
    PubTree();
    CliRun r = RunOnSite("get /pub/a.txt --exists sometimes");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("--exists takes ask, overwrite, newer, size, size-or-newer, resume, "
                         "rename or skip"),
              std::string::npos)
        << r.Err;
    // The local file x does not exist either, but the missing terminal is reported first.
    r = RunOnSite("put x --exists ask");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("--exists ask needs a terminal"), std::string::npos) << r.Err;
    // Covers both runs above: neither got as far as a login.
    EXPECT_TRUE(Site.Commands().empty()) << "checked before connecting";
}

TEST_F(FtpCliTest, NoKeepTimesLeavesTheTimeOfTheDownload) {
    PubTree();
    // MDTM is offered, so its absence from the commands is due to the option and not to the
    // server.
    Site.Features = {"EPSV", "MDTM"};
    CliRun r = RunOnSite("get /pub/a.txt --no-keep-times");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto sent = Site.Commands();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(),
                             [](const std::string& C) { return C.rfind("MDTM", 0) == 0; }));
}

// A target folder with a link where the server has a folder, a name too long for this file
// system and a folder where the server has a file: those items fail, each named in the one
// failure line, the other files arrive and nothing lands outside the target.
class FtpCliBadTargetTest : public FtpCliTest, public ::testing::WithParamInterface<const char*> {};

// Puts three obstacles among good files and checks each side: the good ones arrive, each bad one
// is named, and the folder behind the link stays empty.
TEST_P(FtpCliBadTargetTest, FailsOnlyTheBadItemsNamesThemAndExitsOne) {
    // 304 characters, more than the 255 bytes that common Linux file systems allow for a name.
    const std::string longName = std::string(300, 'n') + ".txt";
    PubTree();
    Site.AddFolder("/pub/linkdir");
    Site.AddFile("/pub/linkdir/inner.txt", "inner");
    Site.AddFile("/pub/" + longName, "long");
    Site.AddFile("/pub/clash", "clash");
    Site.AddFile("/pub/z.txt", "zed");
    // The place to which the link leads. inner.txt would land here if the download followed it.
    fs::create_directories(Dir / "outside");
    fs::create_directories(Dir / "dl/pub/clash");
    fs::create_symlink(Dir / "outside", Dir / "dl/pub/linkdir");

    const CliRun r = RunOnSite(std::string("download /pub --to dl") + GetParam());
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_TRUE(fs::is_empty(Dir / "outside"));
    EXPECT_EQ(readAll(Dir / "dl/pub/a.txt"), "alpha");
    EXPECT_EQ(readAll(Dir / "dl/pub/sub/b.bin"), std::string("\0\1\2\3", 4));
    // Listed after the bad items by name, so it shows that the batch went on past them.
    EXPECT_EQ(readAll(Dir / "dl/pub/z.txt"), "zed");
    EXPECT_NE(r.Err.find("Failed to get /pub/linkdir/inner.txt: \"dl/pub/linkdir\" is a symbolic "
                         "link (not followed)"),
              std::string::npos)
        << r.Err;
    // As in the test of incomplete downloads, the search starts before the final line break to cut
    // out the last line.
    const auto last = r.Err.rfind('\n', r.Err.size() - 2);
    const std::string failure = r.Err.substr(last == std::string::npos ? 0 : last + 1);
    // The items come in the same order for one and for three connections, so the line does not
    // depend on which of them failed first.
    EXPECT_EQ(failure, "quillon-cli: download: 3 files failed: /pub/clash, /pub/" + longName +
                           ", /pub/linkdir/inner.txt\n")
        << r.Err;
}

// Runs the test with one and with several connections. The names are written out because a
// parameter with spaces and dashes cannot be part of a test name.
INSTANTIATE_TEST_SUITE_P(Connections, FtpCliBadTargetTest, ::testing::Values("", " --parallel 3"),
                         [](const auto& Info) {
                             return std::string(*Info.param ? "ThreeConnections" : "OneConnection");
                         });

// Names this side does not store are left out with a warning each; the rest is a success.
TEST_F(FtpCliTest, DownloadWarnsOfEachNameItLeavesOut) {
    Site.AddFolder("/h");
    Site.AddFile("/h/ok.txt", "ok");
    // The listing is given as raw lines, so the server can name entries that were not added as
    // files. A backslash and a lone * are names that the client does not store.
    Site.RawListings["/h"] = {"-rw-r--r--   1 o  g  2 Jan  5  2024 ok.txt",
                              "-rw-r--r--   1 o  g  3 Jan  5  2024 back\\slash.txt",
                              "-rw-r--r--   1 o  g  3 Jan  5  2024 *"};
    const CliRun r = RunOnSite("download /h --to dl");
    // Skipped names are warnings and do not change the exit code, unlike the failed files of the
    // test above.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(readAll(Dir / "dl/h/ok.txt"), "ok");
    EXPECT_NE(r.Err.find("warning: Skipping \"/h/back\\slash.txt\" (unsafe name)\n"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("warning: Skipping \"/h/*\" (unsafe name)\n"), std::string::npos) << r.Err;
}

} // namespace
