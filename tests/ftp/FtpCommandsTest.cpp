/*
 * Plays the client's remote commands against a scripted server and checks both what is sent and
 * what the client makes of each reply. In the tables, a row pairs a call with its commands,
 * replies or expected result, and one test body serves the whole table. The order of steps
 * matters: the replies are scripted first, then the server starts, the client connects and makes
 * the call, and the script check comes last. The remaining tests cover a password with a line
 * break, digests of a temporary local file, and a disconnect whose QUIT is not answered.
 */
#include "FtpTestSupport.h"

#include <filesystem>
#include <fstream>
#include <functional>

using namespace quillon;
using namespace quillon::test;

namespace {

// The call runs on a client that is already logged in, so the script lists what the call adds
// after the login's own commands. A call may hold expectations of its own, as RestartProbe does
// for its return value.
struct CommandCase {
    const char* name;
    std::function<void(TIdFTP&)> call;
    std::vector<std::pair<std::string, std::string>> script; // command, reply
};
// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages;
// without it a failing row would be shown as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoteCommand : public FtpFixture, public testing::WithParamInterface<CommandCase> {};

TEST_P(RemoteCommand, SendsTheCommandAndAcceptsItsSuccessCodes) {
    server.Login();
    // The pairs are scripted in the order they must arrive: for Rename, RNFR is answered with 350
    // before RNTO is expected.
    for (const auto& [command, reply] : GetParam().script)
        server.On(command, reply);
    server.Start();
    ftp.Connect();
    GetParam().call(ftp);
    ExpectScriptFollowed();
}

// CWD appears with both 250 and 200 because either code counts as success. The name of a row
// becomes part of the test's name, so it must be unique in its table and hold just letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteCommand,
    testing::Values(
        CommandCase{
            "Cwd250", [](TIdFTP& f) { f.SendCwd("/pub/my dir"); }, {{"CWD /pub/my dir", "250 OK"}}},
        CommandCase{"Cwd200", [](TIdFTP& f) { f.SendCwd("x"); }, {{"CWD x", "200 OK"}}},
        CommandCase{"Cdup", [](TIdFTP& f) { f.SendCdup(); }, {{"CDUP", "200 OK"}}},
        CommandCase{
            "Mkd", [](TIdFTP& f) { f.SendMkd("new"); }, {{"MKD new", "257 \"/new\" created"}}},
        CommandCase{"Rmd", [](TIdFTP& f) { f.SendRmd("old"); }, {{"RMD old", "250 Removed"}}},
        CommandCase{
            "Dele", [](TIdFTP& f) { f.SendDele("f.txt"); }, {{"DELE f.txt", "250 Deleted"}}},
        CommandCase{"Rename",
                    [](TIdFTP& f) { f.SendRename("a b", "c"); },
                    {{"RNFR a b", "350 Ready"}, {"RNTO c", "250 Renamed"}}},
        CommandCase{
            "TypeAscii", [](TIdFTP& f) { f.SetTransferType(ftASCII); }, {{"TYPE A", "200 OK"}}},
        CommandCase{
            "ModeStream", [](TIdFTP& f) { f.SetTransferMode(dmStream); }, {{"MODE S", "200 OK"}}},
        CommandCase{"RestartProbe",
                    [](TIdFTP& f) { EXPECT_TRUE(f.CanRestart()); },
                    {{"REST 1", "350 OK"}, {"REST 0", "350 OK"}}},
        CommandCase{"Quit", [](TIdFTP& f) { f.Disconnect(); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row needs at least one command, since the test body takes the last one without checking for an
// empty list.
struct RefusalCase {
    const char* name;
    std::function<void(TIdFTP&)> call;
    std::vector<std::string> commands; // the last one is refused with 550
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedCommand : public FtpFixture, public testing::WithParamInterface<RefusalCase> {};

// Earlier commands get 350 and the last gets 550. With {"RNFR a", "RNTO b"} the loop runs once and
// RNTO is refused; with {"RNFR a"} it does not run, RNFR itself is refused, and an RNTO sent after
// it would depart from the script.
TEST_P(RefusedCommand, RaisesTheServersReplyAndSendsNothingMore) {
    server.Login();
    const auto& commands = GetParam().commands;
    for (std::size_t i = 0; i + 1 < commands.size(); ++i)
        server.On(commands[i], "350 Ready");
    server.On(commands.back(), "550 Permission denied");
    server.Start();
    ftp.Connect();
    try {
        GetParam().call(ftp);
        // FAIL returns from the test body, so a call that does not throw skips the checks below.
        FAIL() << "no exception";
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 550);
        // The exception's text leaves out the reply code and ends with a line break, even for a
        // reply of a single line.
        EXPECT_STREQ(e.what(), "Permission denied\r\n");
    }
    // The refused reply stays readable on the client after the exception has been caught.
    EXPECT_EQ(ftp.LastReply().CodeNumber(), 550);
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCommand,
    testing::Values(
        RefusalCase{"Cwd", [](TIdFTP& f) { f.SendCwd("x"); }, {"CWD x"}},
        RefusalCase{"Cdup", [](TIdFTP& f) { f.SendCdup(); }, {"CDUP"}},
        RefusalCase{"Pwd", [](TIdFTP& f) { f.QueryPwd(); }, {"PWD"}},
        RefusalCase{"Mkd", [](TIdFTP& f) { f.SendMkd("x"); }, {"MKD x"}},
        RefusalCase{"Rmd", [](TIdFTP& f) { f.SendRmd("x"); }, {"RMD x"}},
        RefusalCase{"Dele", [](TIdFTP& f) { f.SendDele("x"); }, {"DELE x"}},
        RefusalCase{"RnfrStopsBeforeRnto", [](TIdFTP& f) { f.SendRename("a", "b"); }, {"RNFR a"}},
        RefusalCase{"Rnto", [](TIdFTP& f) { f.SendRename("a", "b"); }, {"RNFR a", "RNTO b"}},
        RefusalCase{"SendCommandAccepting200And250",
                    [](TIdFTP& f) {
                        // The list names the codes the caller accepts; 550 is not among them, so
                        // this raises just like the dedicated calls.
                        f.SendCommand("SITE CHMOD 600 x", {200, 250});
                    },
                    {"SITE CHMOD 600 x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty folder is an expected result here, not a failure: it is what a 257 reply without quotes
// yields.
struct PwdCase {
    const char* name;
    std::string reply;
    std::string folder;
};
void PrintTo(const PwdCase& c, std::ostream* os) {
    *os << c.name;
}

class Pwd : public FtpFixture, public testing::WithParamInterface<PwdCase> {};

// In the DoubledQuoteNotUnescaped row the reply holds "/a""b". The first quote opens the path and
// the second, right after /a, closes it, so the result is /a and the rest is dropped.
TEST_P(Pwd, TakesTheTextBetweenTheFirstTwoQuotes) {
    server.Login();
    server.On("PWD", GetParam().reply);
    server.Start();
    ftp.Connect();
    EXPECT_EQ(ftp.QueryPwd(), GetParam().folder);
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Pwd,
    testing::Values(PwdCase{"Quoted", "257 \"/pub/incoming\" is current directory",
                            "/pub/incoming"},
                    PwdCase{"NoQuotes", "257 /pub is current", ""},
                    PwdCase{"DoubledQuoteNotUnescaped", "257 \"/a\"\"b\" here", "/a"},
                    PwdCase{"Blanks", "257 \"/my folder\"", "/my folder"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    std::string reply;
    // Wider than 32 bits on purpose: the Large row expects 5000000000, above the 4294967295 that
    // an unsigned 32-bit value can hold.
    std::int64_t size;
};
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class Size : public FtpFixture, public testing::WithParamInterface<SizeCase> {};

// A refusal or an unreadable number gives -1 instead of an exception. Blanks around the digits are
// tolerated, so "213  42 " gives 42, but the rest must be a number as a whole: "12kB" gives -1,
// not 12, and "-5" also becomes -1. The NOOP afterwards shows that replies still line up with
// their commands.
TEST_P(Size, ReadsTheBytesOrMinusOneWhenUnknown) {
    server.Login();
    server.On("SIZE /pub/a file", GetParam().reply);
    server.On("NOOP", "200 Still here");
    server.Start();
    ftp.Connect();
    EXPECT_EQ(ftp.Size("/pub/a file"), GetParam().size);
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Size,
    testing::Values(SizeCase{"Bytes", "213 1234", 1234},
                    SizeCase{"Large", "213 5000000000", 5000000000},
                    SizeCase{"Blanks", "213  42 ", 42}, SizeCase{"Empty", "213 0", 0},
                    SizeCase{"Refused", "550 Could not get file size.", -1},
                    SizeCase{"NotImplemented", "502 Command not implemented.", -1},
                    SizeCase{"NotANumber", "213 large", -1}, SizeCase{"Negative", "213 -5", -1},
                    SizeCase{"Trailing", "213 12kB", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no command list in a row, because the call must fail before it sends anything.
struct InjectionCase {
    const char* name;
    std::function<void(TIdFTP&)> call;
};
void PrintTo(const InjectionCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandInjection : public FtpFixture, public testing::WithParamInterface<InjectionCase> {};

// The script ends with the login, so even a harmless first step would break it: Retrieve may not
// open a data connection first, and RenameNew may not send RNFR for its valid old name before the
// new name is checked.
TEST_P(CommandInjection, CrOrLfInAnArgumentIsRefusedBeforeAnythingIsSent) {
    server.Login();
    server.Start();
    ftp.Connect();
    try {
        GetParam().call(ftp);
        FAIL() << "no exception";
    } catch (const EIdFTPIllegalCommandCharacter& e) {
        EXPECT_STREQ(e.what(), "A command argument must not contain CR or LF characters.");
    }
    ExpectScriptFollowed();
}

// A lone CR and a lone LF are refused as well as the pair. The generic SendCommand and WriteLine
// are checked too, so the rule does not depend on going through one of the named operations.
// Verify reads /dev/null so that a local file exists and the remote name is what fails.
INSTANTIATE_TEST_SUITE_P(
    Operations, CommandInjection,
    testing::Values(
        InjectionCase{"Cwd", [](TIdFTP& f) { f.SendCwd("x\r\nDELE y"); }},
        InjectionCase{"Mkd", [](TIdFTP& f) { f.SendMkd("x\nDELE y"); }},
        InjectionCase{"Rmd", [](TIdFTP& f) { f.SendRmd("x\r"); }},
        InjectionCase{"Dele", [](TIdFTP& f) { f.SendDele("x\nRMD /"); }},
        InjectionCase{"RenameOld", [](TIdFTP& f) { f.SendRename("a\nDELE b", "c"); }},
        InjectionCase{"RenameNew", [](TIdFTP& f) { f.SendRename("a", "c\r\nDELE b"); }},
        InjectionCase{"Retrieve",
                      [](TIdFTP& f) {
                          TMemoryStream s;
                          f.Retrieve("f\r\nDELE g", s);
                      }},
        InjectionCase{"Store",
                      [](TIdFTP& f) {
                          TMemoryStream s("x");
                          f.Store(s, "f\nDELE g");
                      }},
        InjectionCase{"StoreFrom",
                      [](TIdFTP& f) {
                          TMemoryStream s("xy");
                          f.StoreFrom(s, "f\nDELE g", 1);
                      }},
        InjectionCase{"Size", [](TIdFTP& f) { f.Size("f\r\nDELE g"); }},
        InjectionCase{"ListFolder", [](TIdFTP& f) { f.ListFolder(nullptr, "/\r\nDELE g"); }},
        InjectionCase{"Verify", [](TIdFTP& f) { f.VerifyRemoteFile("/dev/null", "f\nDELE g"); }},
        InjectionCase{"SendCommand", [](TIdFTP& f) { f.SendCommand("NOOP\r\nDELE g"); }},
        InjectionCase{"WriteLine", [](TIdFTP& f) { f.WriteLine("NOOP\nDELE g"); }},
        InjectionCase{"AccountAtLogin", [](TIdFTP& f) { f.SendCommand("ACCT a\nb"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The login is scripted by hand because it stops halfway: USER is answered with 331, and the
// exception leaves Connect before any PASS goes out.
TEST_F(FtpFixture, PasswordWithLineBreakIsRefusedBeforeItIsSent) {
    server.Greet("220 Hi");
    server.On("USER user", "331 Password required");
    server.Start();
    ftp.Settings.Password = "secret\r\nDELE x";
    EXPECT_THROW(ftp.Connect(), EIdFTPIllegalCommandCharacter);
    ExpectScriptFollowed();
}

// Gives each test its own local file with known content, to be compared with the digest the
// scripted server reports.
class Verify : public FtpFixture {
  protected:
    std::string file;
    void SetUp() override {
        // The process id separates test processes that run at the same time, and the counter
        // separates tests within one process, so no two share a file.
        static int serial = 0;
        file = (std::filesystem::temp_directory_path() /
                ("quillon_verify_" + std::to_string(::getpid()) + "_" + std::to_string(++serial)))
                   .string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test reads it.
        std::ofstream(file, std::ios::binary) << "123456789";
    }
    void TearDown() override { std::filesystem::remove(file); }
};

struct VerifyCase {
    const char* name;
    std::vector<std::string> features;
    // A start and count of 0 mean the whole file; a start with a count of 0 runs to the end of the
    // file, and the command then carries the start alone.
    std::int64_t start, count;
    std::string command;
    std::string reply;
    bool result;
};
void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyTable : public Verify, public testing::WithParamInterface<VerifyCase> {};

// SHA-1 is chosen over MD5 and MD5 over CRC-32, which is also tried when nothing is announced.
// Offsets count from 0: start 2 and count 3 select "345" of "123456789". That is sent as "2 3", or
// as "2 4" when the announced syntax names an end, since the last byte is at 2 + 3 - 1 = 4. Hex
// digits match in either case, and a refused command gives false instead of an exception.
TEST_P(VerifyTable, PicksTheAlgorithmAndComparesDigests) {
    const VerifyCase& c = GetParam();
    server.Login(c.features);
    server.On(c.command, c.reply);
    server.Start();
    ftp.Connect();
    EXPECT_EQ(ftp.VerifyRemoteFile(file, "remote.bin", c.start, c.count), c.result);
    ExpectScriptFollowed();
}

// Digests of "123456789": SHA-1 F7C3BC1D..., MD5 25F9E794..., CRC-32 CBF43926; of "345":
// SHA-1 35139EF894B28B73BEA022755166A23933C7D9CB.
INSTANTIATE_TEST_SUITE_P(
    Servers, VerifyTable,
    testing::Values(
        VerifyCase{"Sha1Preferred",
                   {"XCRC", "XMD5", "XSHA1"},
                   0,
                   0,
                   "XSHA1 \"remote.bin\"",
                   "250 F7C3BC1D808E04732ADF679965CCC34CA7AE3441",
                   true},
        VerifyCase{"Md5WhenNoSha1",
                   {"XCRC", "XMD5"},
                   0,
                   0,
                   "XMD5 \"remote.bin\"",
                   "250 25f9e794323b453885f5181f1b624d0b",
                   true},
        VerifyCase{
            "CrcWhenNothingAnnounced", {}, 0, 0, "XCRC \"remote.bin\"", "250 CBF43926", true},
        VerifyCase{"WordBeforeDigestIgnored",
                   {"XCRC"},
                   0,
                   0,
                   "XCRC \"remote.bin\"",
                   "250 CRC CBF43926",
                   true},
        VerifyCase{
            "DifferentDigestFails", {"XCRC"}, 0, 0, "XCRC \"remote.bin\"", "250 DEADBEEF", false},
        VerifyCase{"RefusalIsFalseNotError",
                   {"XMD5"},
                   0,
                   0,
                   "XMD5 \"remote.bin\"",
                   "550 No such file",
                   false},
        VerifyCase{"RangeWithCount",
                   {"XSHA1"},
                   2,
                   3,
                   "XSHA1 \"remote.bin\" 2 3",
                   "250 35139EF894B28B73BEA022755166A23933C7D9CB",
                   true},
        VerifyCase{"RangeFormWithEnd",
                   {"XSHA1 filename;start;end"},
                   2,
                   3,
                   "XSHA1 \"remote.bin\" 2 4",
                   "250 35139EF894B28B73BEA022755166A23933C7D9CB",
                   true},
        VerifyCase{"StartOnly", {"XCRC"}, 5, 0, "XCRC \"remote.bin\" 5", "250 0", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Servers pad CRC-32 values to eight digits; a padded value is the same value.
TEST_F(Verify, PaddedCrcMatchesByValue) {
    // Opening the file again truncates it, so these three bytes replace the content written by
    // SetUp. They were picked for a CRC that starts with zeros.
    std::ofstream(file, std::ios::binary) << "665"; // CRC-32 00081566
    server.Login({"XCRC"});
    // The same command is scripted twice, once per call below. 00081566 and 81566 are the same
    // number, so a comparison of the two as text would wrongly fail on the second.
    server.On("XCRC \"remote.bin\"", "250 00081566");
    server.On("XCRC \"remote.bin\"", "250 81566");
    server.Start();
    ftp.Connect();
    EXPECT_TRUE(ftp.HasVerifyCommand());
    EXPECT_TRUE(ftp.VerifyRemoteFile(file, "remote.bin"));
    EXPECT_TRUE(ftp.VerifyRemoteFile(file, "remote.bin"));
    ExpectScriptFollowed();
}

// The first line of the reply carries 250 but no digest, so the digest must be taken from the line
// that ends the reply.
TEST_F(Verify, DigestOnTheLastLineOfAMultiLineReply) {
    server.Login({"XMD5"});
    server.On("XMD5 \"" + std::filesystem::path(file).filename().string() + "\"",
              "250-Computing MD5 digest\n250 25F9E794323B453885F5181F1B624D0B");
    server.Start();
    ftp.Connect();
    EXPECT_TRUE(ftp.VerifyRemoteFile(file, ""));
    ExpectScriptFollowed();
}

// The name sent is the file name alone, without the local folder, which would mean nothing on the
// server.
TEST_F(Verify, EmptyRemoteNameUsesTheLocalFileName) {
    server.Login({"XMD5"});
    server.On("XMD5 \"" + std::filesystem::path(file).filename().string() + "\"",
              "250 25F9E794323B453885F5181F1B624D0B");
    server.Start();
    ftp.Connect();
    EXPECT_TRUE(ftp.VerifyRemoteFile(file, ""));
    ExpectScriptFollowed();
}

// No XMD5 is scripted although the server announces it: the local file is needed before the
// command goes out, so a missing one raises with the session untouched.
TEST_F(Verify, MissingLocalFileRaisesBeforeAnyTraffic) {
    server.Login({"XMD5"});
    server.Start();
    ftp.Connect();
    EXPECT_THROW(ftp.VerifyRemoteFile(file + ".missing", "r"), EOSError);
    ExpectScriptFollowed();
}

// With AutoLogin off, Connect is done after the greeting and QUIT is the one command the server
// sees. The server takes it and stays silent, and Disconnect must still return and leave the
// client disconnected.
TEST_F(FtpFixture, DisconnectWithoutReadyReplyDoesNotWait) {
    server.Greet("220 Hi");
    server.OnSilent("QUIT");
    server.Start();
    ftp.Settings.AutoLogin = false;
    ftp.Connect();
    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected());
    server.Finish();
    EXPECT_EQ(server.Received(), std::vector<std::string>{"QUIT"});
}

} // namespace
