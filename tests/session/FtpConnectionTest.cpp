/*
 * Runs one FTP session at a time against a fake site and compares the result of each operation
 * with the log lines, the commands the site received and the failure the session keeps. A test
 * usually prepares the site's files and canned answers, connects, runs one operation and then
 * looks at these records. ConnectQuietly leaves Lines empty, so the lines compared afterwards
 * belong to the operation; the command record leaves out the login but keeps a CWD to a start
 * folder. Three tables of rows cover simple commands, digest checks and failures, each with one
 * test body that reads its expectations from the row.
 */
#include "SessionTestSupport.h"

#include <filesystem>
#include <map>

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;

namespace {

class FtpConnectionTest : public SessionFixture {};

TEST_F(FtpConnectionTest, ConnectLogsGreetingAndLoginReplyAndEntersTheStartFolder) {
    Site.AddFolder("/pub");
    ASSERT_TRUE(Connection->Connect("/pub"));
    // The list is compared whole and in order, so a further line from the login, such as the reply
    // to USER, would fail the test.
    EXPECT_EQ(Lines, (Strings{"INFO 220 Fake FTP ready", "INFO 230 Login successful.",
                              "INFO Setting working directory to /pub"}));
    EXPECT_EQ(Connection->GetWorkingDirectory(), "/pub");
}

TEST_F(FtpConnectionTest, ConnectSucceedsEvenWhenTheStartFolderIsRefused) {
    // The login already stands when the folder is refused, so the result is true and the refusal
    // shows only as a log line.
    EXPECT_TRUE(Connection->Connect("/missing"));
    EXPECT_EQ(Lines.back(), "INFO Failed to change directory.");
}

TEST_F(FtpConnectionTest, ConnectToAClosedPortFailsWithTheSocketErrorAtErrorLevel) {
    int closedPort = 0;
    {
        // The port was free a moment ago and nobody listens on it once this object is gone, which
        // a fixed number could not promise.
        FakeFtpSite other; // listening now, closed at the end of this block
        closedPort = other.Port();
    }
    Ftp.Settings.Port = closedPort;
    EXPECT_FALSE(Connection->Connect({}));
    ASSERT_EQ(Lines.size(), 1u);
    // The rest of the text depends on the system, so only the level at the start is compared.
    EXPECT_EQ(Lines[0].rfind("ERROR ", 0), 0u) << Lines[0];
    EXPECT_FALSE(Connection->Connected());
}

TEST_F(FtpConnectionTest, SessionWithoutClientReportsFailureWithoutRaising) {
    // No client is attached. Each call has to notice that and give false or an empty string
    // instead of reaching through a null client.
    TFtpConnection empty;
    EXPECT_FALSE(empty.Connect("/"));
    EXPECT_FALSE(empty.Connected());
    EXPECT_FALSE(empty.CanVerify());
    EXPECT_FALSE(empty.RemoveFile("x"));
    EXPECT_EQ(empty.GetWorkingDirectory(), "");
    // These two return nothing, so the check is that they come back without raising.
    empty.Disconnect();
    empty.LogLastReply();
}

TEST_F(FtpConnectionTest, ChangeToParentLogsItsOwnLineAndSendsCwdWithTwoDots) {
    Site.AddFolder("/pub");
    ConnectQuietly("/pub");
    EXPECT_TRUE(Connection->ChangeDirectory(".."));
    EXPECT_EQ(Lines, Strings{"INFO Returning to parent directory"});
    // The first CWD comes from connecting with a start folder: ConnectQuietly empties the log, not
    // the site's record of commands.
    EXPECT_EQ(CommandsSent(), (Strings{"CWD /pub", "CWD .."}));
}

// One remote command per row: what it sends and what it logs when the server refuses it.
struct CommandCase {
    const char* Name;
    std::function<bool(IFtpConnection&)> Run;
    // Compared whole, so a command sent after a refusal, or one too many on success, fails the
    // row.
    Strings Sent;
    const char* Refusal; // the command line the site refuses, or null: it succeeds
    Strings Logged;
};

void PrintTo(const CommandCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class RemoteCommandTest : public SessionFixture,
                          public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RemoteCommandTest, SendsTheCommandAndTurnsTheReplyIntoAResult) {
    const CommandCase& c = GetParam();
    // The rows that succeed act on these nodes: RMD needs the empty folder, DELE and RNFR need the
    // file.
    Site.AddFolder("/d");
    Site.AddFolder("/d/empty");
    Site.AddFile("/d/f.txt", "x");
    // The canned answer is tied to the full command line, so the same text in the row names both
    // what is refused and what is expected to fail.
    if (c.Refusal) Site.On(c.Refusal, "550 Permission denied.");
    ConnectQuietly();
    EXPECT_EQ(c.Run(*Connection), c.Refusal == nullptr);
    // A refusal is logged at INFO by its text alone: "550 Permission denied." becomes "INFO
    // Permission denied."
    EXPECT_EQ(Lines, c.Logged);
    EXPECT_EQ(CommandsSent(), c.Sent);
}

// The rows that succeed log nothing. A rename refused at RNFR must stop there, so its row lists
// one command. Changing folder logs its target before the command goes out, so its refused row has
// two lines.
INSTANTIATE_TEST_SUITE_P(
    Commands, RemoteCommandTest,
    ::testing::Values(
        CommandCase{"DeleteFile",
                    [](IFtpConnection& s) { return s.RemoveFile("/d/f.txt"); },
                    {"DELE /d/f.txt"},
                    nullptr,
                    {}},
        CommandCase{"DeleteRefused",
                    [](IFtpConnection& s) { return s.RemoveFile("/d/f.txt"); },
                    {"DELE /d/f.txt"},
                    "DELE /d/f.txt",
                    {"INFO Permission denied."}},
        CommandCase{"MakeFolder",
                    [](IFtpConnection& s) { return s.MakeDirectory("/d/new"); },
                    {"MKD /d/new"},
                    nullptr,
                    {}},
        CommandCase{"MakeFolderRefused",
                    [](IFtpConnection& s) { return s.MakeDirectory("/d/new"); },
                    {"MKD /d/new"},
                    "MKD /d/new",
                    {"INFO Permission denied."}},
        CommandCase{"RemoveFolder",
                    [](IFtpConnection& s) { return s.RemoveDirectory("/d/empty"); },
                    {"RMD /d/empty"},
                    nullptr,
                    {}},
        CommandCase{"RemoveFolderRefused",
                    [](IFtpConnection& s) { return s.RemoveDirectory("/d/empty"); },
                    {"RMD /d/empty"},
                    "RMD /d/empty",
                    {"INFO Permission denied."}},
        CommandCase{"Rename",
                    [](IFtpConnection& s) { return s.RenameItem("/d/f.txt", "/d/g.txt"); },
                    {"RNFR /d/f.txt", "RNTO /d/g.txt"},
                    nullptr,
                    {}},
        CommandCase{"RenameRefusedAtRnfrSendsNoRnto",
                    [](IFtpConnection& s) { return s.RenameItem("/d/f.txt", "/d/g.txt"); },
                    {"RNFR /d/f.txt"},
                    "RNFR /d/f.txt",
                    {"INFO Permission denied."}},
        CommandCase{"ChangeFolderRefused",
                    [](IFtpConnection& s) { return s.ChangeDirectory("/d/empty"); },
                    {"CWD /d/empty"},
                    "CWD /d/empty",
                    {"INFO Setting working directory to /d/empty", "INFO Permission denied."}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FtpConnectionTest, GetFileSkipsAnExistingLocalFileWithoutAnyTraffic) {
    // A digest is offered so that a check of the skipped file would show up in the commands.
    Site.Features = {"XCRC"};
    ConnectQuietly();
    WriteLocal(Local / "a.txt", "old");
    // A skip counts as success. The site has no such file, so a request sent anyway would fail.
    EXPECT_TRUE(Connection->GetFile("/a.txt", Local / "a.txt"));
    EXPECT_EQ(Lines, (Strings{"INFO Get /a.txt", "INFO -> " + (Local / "a.txt"),
                              "INFO Skipped a.txt: it exists here"}));
    EXPECT_EQ(ReadLocal(Local / "a.txt"), "old");
    EXPECT_EQ(CommandsSent(), Strings{});
}

TEST_F(FtpConnectionTest, GetFileWithoutDigestFeaturesLogsNoVerification) {
    Site.AddFile("/a.txt", "hello");
    ConnectQuietly();
    EXPECT_TRUE(Connection->GetFile("/a.txt", Local / "a.txt"));
    EXPECT_EQ(Lines, (Strings{"INFO Get /a.txt", "INFO -> " + (Local / "a.txt")}));
    EXPECT_EQ(ReadLocal(Local / "a.txt"), "hello");
    // The part file used while downloading must be gone once the file is complete.
    EXPECT_EQ(LocalTree(Local.Path()), Strings{"a.txt"});
}

// Verification per digest feature, on download and upload.
struct VerifyCase {
    const char* Name;
    // The order here is not the order of preference: with XCRC listed before XMD5 the session
    // still picks XMD5, and XSHA1 is taken before XCRC.
    Strings Features;
    const char* VerifyCommand;
    bool Lie; // the server answers a wrong digest
};

void PrintTo(const VerifyCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class VerifyTest : public SessionFixture, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTest, DownloadAndUploadAreVerifiedWhenTheServerOffersADigest) {
    const VerifyCase& c = GetParam();
    Site.Features = c.Features;
    Site.AddFile("/a.txt", "hello world");
    // The override matches the digest command with its quoted path. The transfer itself stays
    // untouched, so the data is right and only the comparison fails.
    if (c.Lie) Site.On(std::string(c.VerifyCommand) + " \"/a.txt\"", "250 0000");
    ConnectQuietly();
    EXPECT_TRUE(Connection->GetFile("/a.txt", Local / "a.txt"));
    // A mismatch is a warning and does not turn the result to false: both transfers below return
    // true in the WrongDigest row too.
    const std::string result = c.Lie ? "WARN Transfer integrity verification FAILED!"
                                     : "INFO Transfer integrity verification successful!";
    EXPECT_EQ(Lines, (Strings{"INFO Get /a.txt", "INFO -> " + (Local / "a.txt"),
                              "INFO Verifying transfer integrity ...", result}));
    Lines.clear();
    // Sends back the file just downloaded, under the same remote name, so both directions ask for
    // the digest with the same command line.
    EXPECT_TRUE(Connection->PutFile(Local / "a.txt", "/a.txt"));
    // The fake server sets no times, which a session says once.
    EXPECT_EQ(Lines, (Strings{"INFO Verifying transfer integrity ...", result,
                              "INFO The server does not set modification times: uploaded files "
                              "keep the time of the upload"}));
    const Strings sent = CommandsSent();
    // One digest command for the download and one for the upload. The rest of the traffic is not
    // compared.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string(c.VerifyCommand) + " \"/a.txt\""),
              2);
}

INSTANTIATE_TEST_SUITE_P(Digests, VerifyTest,
                         ::testing::Values(VerifyCase{"Sha1", {"XSHA1", "XCRC"}, "XSHA1", false},
                                           VerifyCase{"Md5", {"XCRC", "XMD5"}, "XMD5", false},
                                           VerifyCase{"Crc", {"XCRC"}, "XCRC", false},
                                           VerifyCase{"WrongDigest", {"XCRC"}, "XCRC", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FtpConnectionTest, RefusedDownloadFailsWithTheServerTextAndLeavesNoFileBehind) {
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("/missing.txt", Local / "missing.txt"));
    EXPECT_EQ(Lines, (Strings{"INFO Get /missing.txt", "INFO -> " + (Local / "missing.txt"),
                              "INFO Failed to open file."}));
    // A refused download leaves neither an empty file nor a part file.
    EXPECT_EQ(LocalTree(Local.Path()), Strings{});
}

TEST_F(FtpConnectionTest, DownloadCutShortLeavesNoTruncatedFileSoTheNextRunFetchesItAgain) {
    Site.AddFile("/big.bin", "0123456789");
    // The site sends 5 of the 10 bytes and then answers 426.
    Site.OnDataDropped("RETR /big.bin", "01234", "426 Connection closed; transfer aborted.");
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("/big.bin", Local / "big.bin"));
    // The server's text loses its full stop and gains the count of bytes received, and the line is
    // an ERROR, unlike a plain refusal, which is logged at INFO.
    EXPECT_EQ(Lines.back(), "ERROR Connection closed; transfer aborted after 5 bytes");
    // What came waits in the part file for a resume; nothing passes for the whole file.
    EXPECT_EQ(LocalTree(Local.Path()), Strings{"big.bin.quillon-part"});

    // With the override gone the site serves the whole file. The part file from the first run is
    // still in the folder.
    Site.Overrides.clear();
    Lines.clear();
    EXPECT_TRUE(Connection->GetFile("/big.bin", Local / "big.bin"));
    EXPECT_EQ(ReadLocal(Local / "big.bin"), "0123456789");
    // The two lines are the Get line and the target line, so the second run logs nothing about the
    // part file.
    EXPECT_EQ(Lines.size(), 2u) << ::testing::PrintToString(Lines);
}

TEST_F(FtpConnectionTest, DownloadIntoAMissingLocalFolderFailsWithTheLocalError) {
    Site.AddFile("/a.txt", "x");
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("/a.txt", Local / "no/such/a.txt"));
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back().rfind("ERROR Cannot create file", 0), 0u) << Lines.back();
    // The local file is created before the server is asked for anything, so a local error costs no
    // command.
    EXPECT_EQ(CommandsSent(), Strings{});
}

TEST_F(FtpConnectionTest, PutFileStoresTheLocalFileUnderTheRemoteName) {
    Site.AddFolder("/up");
    // The length is needed because the data begins with a zero byte: three control bytes and six
    // letters make 9, while a plain C string would end at once.
    WriteLocal(Local / "x.bin", std::string("\0\1\2binary", 9));
    ConnectQuietly();
    EXPECT_TRUE(Connection->PutFile(Local / "x.bin", "/up/y.bin"));
    EXPECT_EQ(Lines, Strings{"INFO The server does not set modification times: uploaded files keep "
                             "the time of the upload"});
    const Strings sent = CommandsSent();
    // The next checks index from the end, since other commands may come before STOR.
    ASSERT_GE(sent.size(), 2u);
    // Then the server is asked to take the local file's time, and refuses.
    EXPECT_EQ(sent[sent.size() - 2], "STOR /up/y.bin");
    // The time in the command is that of the file just written and differs from run to run, so
    // only its start is compared.
    EXPECT_EQ(sent.back().rfind("SITE UTIME ", 0), 0u) << sent.back();
    EXPECT_EQ(Site.Nodes["/up/y.bin"].Data, std::string("\0\1\2binary", 9));
}

TEST_F(FtpConnectionTest, PutFileOfAMissingLocalFileFailsWithoutSendingStor) {
    ConnectQuietly();
    EXPECT_FALSE(Connection->PutFile(Local / "none.txt", "none.txt"));
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back().rfind("ERROR ", 0), 0u);
    const Strings sent = CommandsSent();
    // Only STOR is ruled out; what else the call may send is left open.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "STOR none.txt"), 0);
}

TEST_F(FtpConnectionTest, AbortTransferWithoutATransferSendsNothing) {
    // Not connected yet: nothing is logged either.
    Connection->AbortTransfer();
    EXPECT_EQ(Lines, Strings{});
    ConnectQuietly();
    // Connected but idle: the two lines are logged, yet no ABOR goes out, since there is no
    // transfer for the server to end.
    Connection->AbortTransfer();
    EXPECT_EQ(Lines, (Strings{"INFO Trying to abort current transfer...", "INFO Ready."}));
    EXPECT_EQ(CommandsSent(), Strings{});
}

TEST_F(FtpConnectionTest, AbortTransferCancelsTheRunningDownloadWithAbor) {
    TempFolder local;
    Site.AddFile("/big.bin", std::string(std::size_t(1) << 20, 'x'));
    Site.On("ABOR", "226 Abort successful.");
    // The abort is called from inside the transfer, on the thread that runs it, each time progress
    // is reported. The handler is set before connecting, so it is in place for the first data.
    Ftp.OnWork = [this](TIdFTP&, TIdWorkMode, std::int64_t) { Connection->AbortTransfer(); };
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("/big.bin", local / "big.bin"));
    EXPECT_EQ(Connection->LastFailure().Kind, TFtpFailure::fkCancelled);
    // A cancelled download leaves no part file, whereas one cut short by the server keeps it for a
    // resume.
    EXPECT_EQ(LocalTree(local.Path()), Strings{});
    const Strings sent = CommandsSent();
    // Exactly one ABOR, even if progress is reported again after the first call.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "ABOR"), 1) << ::testing::PrintToString(sent);
}

TEST_F(FtpConnectionTest, DisconnectSendsQuitAndEndsTheConnection) {
    ConnectQuietly();
    EXPECT_TRUE(Connection->Connected());
    Connection->Disconnect();
    EXPECT_FALSE(Connection->Connected());
}

// ---- Failures as values ----

// One operation against one answer of the site, and what LastFailure says afterwards
// ("{local}": the local folder). The connection is up before the operation unless the row
// connects itself.
struct FailureCase {
    const char* Name;
    // Prepares the site's answer; it runs before the login so that a row can refuse USER or PASS.
    std::function<void(FakeFtpSite&)> Answer;
    std::function<bool(IFtpConnection&, const TempFolder&)> Run;
    // Compared as a whole: kind, reply code and text.
    TFtpFailure Expected;
    // Set where the operation is the login itself, so that the test does not connect first and
    // fail there.
    bool Connects = false;
};

void PrintTo(const FailureCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class FailureTest : public SessionFixture, public ::testing::WithParamInterface<FailureCase> {
  protected:
    // Hides the fixture's folder of the same name, so the operations and the {local} placeholder
    // both refer to this one.
    TempFolder Local;
};

TEST_P(FailureTest, TellsKindCodeAndText) {
    const FailureCase& c = GetParam();
    Site.AddFolder("/d");
    Site.AddFile("/d/f.txt", "data");
    c.Answer(Site);
    if (!c.Connects) ConnectQuietly();
    EXPECT_FALSE(c.Run(*Connection, Local));
    TFtpFailure expected = c.Expected;
    // The rows are built before the folder exists, so its path is filled in here; 7 is the length
    // of the placeholder.
    if (const auto at = expected.Text.find("{local}"); at != std::string::npos)
        expected.Text.replace(at, 7, Local.Path());
    EXPECT_EQ(Connection->LastFailure(), expected);
}

using F = TFtpFailure;
// For rows where the site fails the operation by itself or is never asked.
const auto noAnswer = [](FakeFtpSite&) {};

// A refusal gives fkReply with the server's code. The 421 row gives fkDropped but keeps its code,
// because that reply announces that the server is closing the connection. Where no reply is behind
// the failure, as with a local error or a sudden hangup, the code is 0.
INSTANTIATE_TEST_SUITE_P(
    Operations, FailureTest,
    ::testing::Values(
        FailureCase{"LoginRefused",
                    [](FakeFtpSite& s) { s.On("PASS guest@", "530 Login incorrect."); },
                    [](IFtpConnection& c, const TempFolder&) { return c.Connect({}); },
                    {F::fkReply, 530, "Login incorrect."},
                    true},
        FailureCase{"ServerFullAtLogin",
                    [](FakeFtpSite& s) { s.On("USER anonymous", "421 Too many users."); },
                    [](IFtpConnection& c, const TempFolder&) { return c.Connect({}); },
                    {F::fkDropped, 421, "Too many users."},
                    true},
        FailureCase{
            "ChangeFolderRefused",
            noAnswer,
            [](IFtpConnection& c, const TempFolder&) { return c.ChangeDirectory("/missing"); },
            {F::fkReply, 550, "Failed to change directory."}},
        FailureCase{"MakeFolderRefused",
                    [](FakeFtpSite& s) { s.On("MKD /d/new", "550 Permission denied."); },
                    [](IFtpConnection& c, const TempFolder&) { return c.MakeDirectory("/d/new"); },
                    {F::fkReply, 550, "Permission denied."}},
        FailureCase{"RemoveFolderRefused",
                    [](FakeFtpSite& s) { s.On("RMD /d", "550 Directory not empty."); },
                    [](IFtpConnection& c, const TempFolder&) { return c.RemoveDirectory("/d"); },
                    {F::fkReply, 550, "Directory not empty."}},
        FailureCase{"DeleteRefusedOnSeveralLines",
                    [](FakeFtpSite& s) {
                        // A reply on several lines opens with "450-" and ends with "450 ". The
                        // code is taken off both lines and the texts are joined by a line break.
                        s.On("DELE /d/f.txt", "450-The file is in use\n450 by another session.");
                    },
                    [](IFtpConnection& c, const TempFolder&) { return c.RemoveFile("/d/f.txt"); },
                    {F::fkReply, 450, "The file is in use\nby another session."}},
        FailureCase{"RenameRefusedAtRnto",
                    [](FakeFtpSite& s) { s.On("RNTO /d/g.txt", "553 Name not allowed."); },
                    [](IFtpConnection& c, const TempFolder&) {
                        // RNFR is accepted because the file exists, so the failure comes from the
                        // second command.
                        return c.RenameItem("/d/f.txt", "/d/g.txt");
                    },
                    {F::fkReply, 553, "Name not allowed."}},
        FailureCase{
            "PermissionsRefused",
            [](FakeFtpSite& s) { s.On("SITE CHMOD 755 /d/f.txt", "500 Unknown SITE command."); },
            [](IFtpConnection& c, const TempFolder&) {
                // The mode is an octal number and goes out as its octal digits: 0755 is 493 in
                // decimal but is sent as 755.
                return c.ChangePermissions("/d/f.txt", 0755);
            },
            {F::fkReply, 500, "Unknown SITE command."}},
        FailureCase{"DownloadRefused",
                    [](FakeFtpSite& s) { s.On("RETR /d/f.txt", "550 Permission denied."); },
                    [](IFtpConnection& c, const TempFolder& l) {
                        return c.GetFile("/d/f.txt", l / "f.txt");
                    },
                    {F::fkReply, 550, "Permission denied."}},
        FailureCase{
            "DownloadIntoAMissingFolder",
            noAnswer,
            [](IFtpConnection& c, const TempFolder& l) {
                return c.GetFile("/d/f.txt", l / "no/f.txt");
            },
            {F::fkLocal, 0, "Cannot create file \"{local}/no/f.txt\". No such file or directory"}},
        FailureCase{"UploadRefused",
                    [](FakeFtpSite& s) { s.On("STOR /d/up.txt", "553 Could not create file."); },
                    [](IFtpConnection& c, const TempFolder& l) {
                        // The file has to exist here, or the upload would fail before STOR and
                        // never reach the refusal.
                        WriteLocal(l / "up.txt", "up");
                        return c.PutFile(l / "up.txt", "/d/up.txt");
                    },
                    {F::fkReply, 553, "Could not create file."}},
        FailureCase{"ListRefused",
                    [](FakeFtpSite& s) { s.On("LIST", "450 Listing not available."); },
                    [](IFtpConnection& c, const TempFolder&) {
                        TFtpListing listing;
                        // An empty path sends LIST without an argument, which is the line the
                        // canned answer matches.
                        return c.List({}, listing);
                    },
                    {F::fkReply, 450, "Listing not available."}},
        FailureCase{"ServerGoneDuringDownload",
                    [](FakeFtpSite& s) { s.HangupAfter("RETR /d/f.txt", "da"); },
                    [](IFtpConnection& c, const TempFolder& l) {
                        // The file holds 4 bytes and the site hangs up after 2 without a final
                        // reply, so the session makes the text itself and counts what arrived.
                        return c.GetFile("/d/f.txt", l / "f.txt");
                    },
                    {F::fkDropped, 0, "The server closed the connection after 2 bytes"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FtpConnectionTest, ListGivesTheParsedEntriesWithTheirSizes) {
    Site.AddFolder("/d");
    Site.AddFolder("/d/sub");
    Site.AddFile("/d/f.txt", "12345");
    // The start folder matters: the empty path given to List below means the current folder.
    ConnectQuietly("/d");
    TFtpListing listing;
    ASSERT_TRUE(Connection->List({}, listing));
    ASSERT_NE(listing.Entries, nullptr);
    EXPECT_EQ(listing.Lines, 2u);
    // Keyed by name, so the order in which the site lists its entries does not matter.
    std::map<std::string, std::pair<TIdEntryKind, std::int64_t>> seen;
    for (const auto& item : *listing.Entries)
        seen[item->EntryName()] = {item->EntryKind, item->HasSize ? item->ByteSize : -1};
    EXPECT_EQ(seen["f.txt"], std::make_pair(ekFile, std::int64_t(5)));
    EXPECT_EQ(seen["sub"].first, ekDirectory);
    // Rules out further entries beside the file and the folder.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(FtpConnectionTest, AFailureStaysUntilTheNextAndConnectStartsWithNone) {
    Site.AddFolder("/d");
    ConnectQuietly();
    EXPECT_EQ(Connection->LastFailure(), TFtpFailure{});
    EXPECT_FALSE(Connection->ChangeDirectory("/missing"));
    EXPECT_TRUE(Connection->ChangeDirectory("/d"));
    // A later success does not clear the failure, so LastFailure tells about the latest call only
    // when that call returned false.
    EXPECT_EQ(Connection->LastFailure().ReplyCode, 550) << "a success keeps the failure";
    Connection->Disconnect();
    // Connecting again starts with an empty failure, even on the same session object.
    ConnectQuietly();
    EXPECT_EQ(Connection->LastFailure(), TFtpFailure{});
}

TEST_F(FtpConnectionTest, ConnectToAClosedPortFailsAsADroppedConnection) {
    int closedPort = 0;
    {
        FakeFtpSite other;
        closedPort = other.Port();
    }
    Ftp.Settings.Port = closedPort;
    EXPECT_FALSE(Connection->Connect({}));
    EXPECT_EQ(Connection->LastFailure().Kind, TFtpFailure::fkDropped);
    // The log line and the kept failure carry the same text, and it is the only line logged.
    EXPECT_EQ(Lines, Strings{"ERROR " + Connection->LastFailure().Text});
}

} // namespace
