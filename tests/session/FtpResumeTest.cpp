// Resumed transfers of the session (Continue on) against the fake site: downloads from a part
// file, uploads from the remote size, the check afterwards and one reconnect.

#include "SessionTestSupport.h"

#include "ftp/IdZLibCompressor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Twenty bytes, each different, so a transfer resumed at a wrong offset shows up in the compared
// content.
const std::string Content = "0123456789abcdefghij";

// Compares the start of a line, which lets a test leave out the variable rest of a message.
bool hasLine(const Strings& Lines, const std::string& Start) {
    return std::any_of(Lines.begin(), Lines.end(),
                       [&](const std::string& l) { return l.rfind(Start, 0) == 0; });
}

// Compares whole lines, so "REST 5" does not count "REST 50".
int count(const Strings& Sent, const std::string& Line) {
    return int(std::count(Sent.begin(), Sent.end(), Line));
}

class FtpResumeTest : public SessionFixture {
  protected:
    FtpResumeTest() {
        Connection->SetContinue(true);
        // No wait before the reconnect, so the tests of a dropped connection do not slow the run.
        Connection->ReconnectDelay = std::chrono::milliseconds(0);
        Site.AddFile("/big.bin", Content);
    }
    std::string Target() const { return Local / "big.bin"; }
    std::string Part() const { return PartFileName(Target()); }
};

// ---- Downloads ----

struct DownloadCase {
    const char* Name;
    bool Restarts;          // the server takes REST
    const char* Digest;     // a digest command the server offers, or null
    const char* PartBefore; // the part file an earlier run left, or null
    const char* Rest;       // the REST sent before RETR, or null
    const char* Says;       // a line logged on the way
};

void PrintTo(const DownloadCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ContinuedDownload : public FtpResumeTest,
                          public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(ContinuedDownload, EndsWithTheWholeFileAndNoPartFile) {
    const DownloadCase& c = GetParam();
    Site.Restarts = c.Restarts;
    if (c.Digest) Site.Features.push_back(c.Digest);
    if (c.PartBefore) WriteLocal(Part(), c.PartBefore);
    ConnectQuietly();
    ASSERT_TRUE(Connection->GetFile("/big.bin", Target())) << ::testing::PrintToString(Lines);
    EXPECT_EQ(ReadLocal(Target()), Content);
    // Lists the whole local folder, so a part file left behind fails the test as well.
    EXPECT_EQ(LocalTree(Local.Path()), Strings{"big.bin"});
    EXPECT_TRUE(hasLine(Lines, c.Says)) << ::testing::PrintToString(Lines);
    const Strings sent = CommandsSent();
    const auto retr = std::find(sent.begin(), sent.end(), "RETR /big.bin");
    ASSERT_NE(retr, sent.end());
    // REST sets the start for the command right after it, so the line directly before RETR is the
    // one that counts, not a REST somewhere earlier.
    if (c.Rest) {
        ASSERT_NE(retr, sent.begin());
        EXPECT_EQ(*std::prev(retr), c.Rest);
    } else {
        // The first test guards std::prev, which must not be called on the beginning of the list.
        EXPECT_TRUE(retr == sent.begin() || std::prev(retr)->rfind("REST", 0) != 0);
    }
}

// The part file's size becomes the offset: "01234" gives REST 5, and the 15 bytes that follow make
// up the 20 that the size check reports. Without REST the file is fetched from byte 0, and the
// ZZZZZ left by an earlier run must not survive. A part file of 23 bytes cannot be the beginning
// of a 20-byte file, so it is dropped. An empty one starts like a missing one, without REST 0.
INSTANTIATE_TEST_SUITE_P(
    Continue, ContinuedDownload,
    ::testing::Values(
        DownloadCase{"FromThePartFile", true, nullptr, "01234", "REST 5",
                     "INFO Size check successful: 20 bytes"},
        DownloadCase{"CheckedByDigest", true, "XSHA1", "0123456789", "REST 10",
                     "INFO Transfer integrity verification successful!"},
        DownloadCase{"FromTheStartWithoutRest", false, nullptr, "ZZZZZ", nullptr,
                     "WARN The server does not restart transfers"},
        DownloadCase{"FromTheStartForALongerPartFile", true, nullptr, "0123456789abcdefghijKLM",
                     nullptr, "WARN The part file of \"/big.bin\" is larger (23 bytes)"},
        DownloadCase{"WholeWithoutAPartFile", true, nullptr, nullptr, nullptr, "INFO -> "},
        DownloadCase{"WholeForAnEmptyPartFile", true, nullptr, "", nullptr, "INFO -> "}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FtpResumeTest, ACompletePartFileIsCheckedAndRenamedWithoutFetching) {
    Site.Restarts = true;
    // The part file already has all 20 bytes, so nothing is left to ask for. The checks and the
    // rename still have to run, because an earlier run may have stopped just before them.
    WriteLocal(Part(), Content);
    ConnectQuietly();
    ASSERT_TRUE(Connection->GetFile("/big.bin", Target())) << ::testing::PrintToString(Lines);
    EXPECT_EQ(ReadLocal(Target()), Content);
    EXPECT_EQ(LocalTree(Local.Path()), Strings{"big.bin"});
    EXPECT_EQ(count(CommandsSent(), "RETR /big.bin"), 0);
}

TEST_F(FtpResumeTest, CompleteTargetIsSkippedAndItsPartFileLeftAlone) {
    // The existing target decides by its presence: "kept" has 4 bytes against 20 on the server,
    // and still no command is sent to compare them.
    WriteLocal(Target(), "kept");
    WriteLocal(Part(), "01");
    ConnectQuietly();
    EXPECT_TRUE(Connection->GetFile("/big.bin", Target()));
    EXPECT_EQ(ReadLocal(Target()), "kept");
    EXPECT_EQ(CommandsSent(), Strings{});
}

// A name with no room left for the suffix gets a shorter part name of its own, the same on every
// run, so a long-named download is still resumed.
TEST(PartFileNames, FitInAPathComponentAndStayStable) {
    const std::string folder = "/tmp/x/";
    // 250 bytes plus the 13 of the suffix make 263, over the 255 a path component may have.
    const std::string longName(250, 'n');
    // Differs from longName in the last byte alone, which a plain cut would remove, giving two
    // downloads the same part file.
    const std::string otherLong = std::string(249, 'n') + "m";
    // "é" is two bytes: a cut at the 242nd byte would split one.
    std::string accented;
    while (accented.size() < 300)
        accented += "\xC3\xA9";
    struct Case {
        const char* Name;
        std::string Local;
    };
    for (const Case& c : {Case{"Short", folder + "a.bin"}, Case{"LongAscii", folder + longName},
                          Case{"LongUtf8", folder + accented}, Case{"NoFolder", longName}}) {
        SCOPED_TRACE(c.Name);
        const std::string part = PartFileName(c.Local);
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole string is
        // taken as the component.
        const std::string component = part.substr(part.rfind('/') + 1);
        EXPECT_LE(component.size(), 255u);
        EXPECT_EQ(part.substr(part.size() - 13), ".quillon-part");
        // A second call must give the same name, or a later run would not find the part file to
        // resume from.
        EXPECT_EQ(part, PartFileName(c.Local));
        EXPECT_EQ(part.substr(0, part.rfind('/') + 1), c.Local.substr(0, c.Local.rfind('/') + 1));
        // Names of up to 242 bytes leave room for the suffix and are kept whole: "a.bin" simply
        // becomes "a.bin.quillon-part".
        if (c.Local.size() - (c.Local.rfind('/') + 1) + 13 <= 255) {
            EXPECT_EQ(part, c.Local + ".quillon-part");
        }
        // Whole UTF-8 sequences: every lead byte keeps its continuation bytes.
        for (std::size_t i = 0; i + 1 < component.size(); ++i) {
            if (static_cast<unsigned char>(component[i]) == 0xC3) {
                EXPECT_EQ(static_cast<unsigned char>(component[i + 1]), 0xA9) << i;
            }
        }
    }
    // The shortened names must still tell the two apart, or one download would resume from the
    // bytes of the other.
    EXPECT_NE(PartFileName(folder + longName), PartFileName(folder + otherLong));
}

TEST_F(FtpResumeTest, ALongNamedDownloadResumesFromItsPartFile) {
    const std::string name(250, 'L');
    Site.Restarts = true;
    Site.AddFile("/" + name, Content);
    const std::string target = Local / name;
    // The target's 250 bytes fit in a path component, but the name with the suffix would not, so
    // the shortened part name is the one exercised. Its 4 bytes lead to REST 4.
    WriteLocal(PartFileName(target), "0123");
    ConnectQuietly();
    ASSERT_TRUE(Connection->GetFile("/" + name, target)) << ::testing::PrintToString(Lines);
    EXPECT_EQ(ReadLocal(target), Content);
    EXPECT_EQ(LocalTree(Local.Path()), Strings{name});
    EXPECT_EQ(count(CommandsSent(), "REST 4"), 1);
}

struct MismatchCase {
    const char* Name;
    const char* Digest;
    const char* PartBefore;
    // A scripted answer makes the server report a size that differs from what it sends.
    const char* SizeReply; // the server's answer to SIZE, or null
    const char* Says;
};

void PrintTo(const MismatchCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ResumedDownloadMismatch : public FtpResumeTest,
                                public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(ResumedDownloadMismatch, FailsAndDropsThePartFile) {
    const MismatchCase& c = GetParam();
    Site.Restarts = true;
    if (c.Digest) Site.Features.push_back(c.Digest);
    if (c.SizeReply) Site.On("SIZE /big.bin", c.SizeReply);
    WriteLocal(Part(), c.PartBefore);
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("/big.bin", Target()));
    // Calling back() on an empty list is undefined, so this has to stop the test first.
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back().rfind(c.Says, 0), 0u) << ::testing::PrintToString(Lines);
    // Bytes that failed the check must not stay, or the next run would resume from them and fail
    // again.
    EXPECT_EQ(LocalTree(Local.Path()), Strings{}) << "no file that passes for the download";
}

// "ZZZZZ" plus the 15 bytes fetched after REST 5 gives 20 bytes, the right size, so the digest is
// what reveals the wrong start. "01x34" does the same with a single wrong byte. The last case
// offers no digest and relies on the size: the server claims 25 while 5 + 15 = 20 are here.
INSTANTIATE_TEST_SUITE_P(
    Continue, ResumedDownloadMismatch,
    ::testing::Values(MismatchCase{"WrongBytesByDigest", "XCRC", "ZZZZZ", nullptr,
                                   "ERROR Transfer integrity verification FAILED"},
                      MismatchCase{"WrongBytesByMd5", "XMD5", "01x34", nullptr,
                                   "ERROR Transfer integrity verification FAILED"},
                      MismatchCase{"OtherSizeOnTheServer", nullptr, "01234", "213 25",
                                   "ERROR Size check FAILED: \"/big.bin\" has 25 bytes on the "
                                   "server and 20 here"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FtpResumeTest, BrokenDownloadKeepsItsPartFileForTheNextAttempt) {
    Site.Restarts = true;
    // Five bytes arrive and then the server reports an error. The refusal is not a lost
    // connection, so the session does not retry by itself.
    Site.OnDataDropped("RETR /big.bin", "01234", "550 Read error.");
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("/big.bin", Target()));
    EXPECT_EQ(LocalTree(Local.Path()), Strings{"big.bin.quillon-part"});
    EXPECT_EQ(ReadLocal(Part()), "01234");

    // Without this the second RETR would meet the same scripted error.
    Site.Overrides.clear();
    EXPECT_TRUE(Connection->GetFile("/big.bin", Target()));
    EXPECT_EQ(ReadLocal(Target()), Content);
    EXPECT_EQ(LocalTree(Local.Path()), Strings{"big.bin"});
    // The first attempt found no part file and started at 0, so the one REST belongs to the second
    // attempt.
    EXPECT_EQ(count(CommandsSent(), "REST 5"), 1);
}

TEST_F(FtpResumeTest, RefusedDownloadLeavesNoEmptyPartFile) {
    ConnectQuietly();
    // The server has no such file, so no byte arrives. The local folder must end up empty, with
    // neither a target nor a part file.
    EXPECT_FALSE(Connection->GetFile("/missing.bin", Local / "missing.bin"));
    EXPECT_EQ(LocalTree(Local.Path()), Strings{});
}

TEST_F(FtpResumeTest, CancelledDownloadRemovesItsPartFile) {
    Site.Restarts = true;
    Site.On("ABOR", "226 Abort successful.");
    WriteLocal(Part(), "01234");
    // Cancels as soon as the transfer reports progress.
    Ftp.OnWork = [](TIdFTP& Client, TIdWorkMode, std::int64_t) { Client.CancelTransfer(); };
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("/big.bin", Target()));
    // Unlike a broken transfer, a cancelled one removes the part file, even the five bytes that
    // were there before it began.
    EXPECT_EQ(LocalTree(Local.Path()), Strings{});
}

TEST_F(FtpResumeTest, WithoutContinueAnOldPartFileIsOverwrittenFromTheStart) {
    Connection->SetContinue(false);
    Site.Restarts = true;
    // Longer than the download on purpose: writing over it without truncating would leave Zs after
    // the twentieth byte.
    WriteLocal(Part(), "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ");
    ConnectQuietly();
    EXPECT_TRUE(Connection->GetFile("/big.bin", Target()));
    EXPECT_EQ(ReadLocal(Target()), Content);
    EXPECT_EQ(LocalTree(Local.Path()), Strings{"big.bin"});
}

TEST_F(FtpResumeTest, APartFileThatIsALinkIsReplacedNotWrittenThrough) {
    const std::string victim = Local / "victim.txt";
    WriteLocal(victim, "untouched");
    // Opening the part name for writing would follow this link and overwrite victim.txt, so the
    // link has to be removed before the part file is created.
    fs::create_symlink(victim, Part());
    ConnectQuietly();
    EXPECT_TRUE(Connection->GetFile("/big.bin", Target()));
    EXPECT_EQ(ReadLocal(victim), "untouched");
    EXPECT_EQ(ReadLocal(Target()), Content);
}

// ---- A dropped connection ----

TEST_F(FtpResumeTest, ADroppedConnectionIsOpenedAgainOnceAndTheDownloadResumed) {
    Site.Restarts = true;
    // The connection breaks after 5 bytes of RETR. They are in the part file by then, so the new
    // connection asks for REST 5 within the same GetFile call.
    Site.HangupAfter("RETR /big.bin", "01234");
    ConnectQuietly();
    ASSERT_TRUE(Connection->GetFile("/big.bin", Target())) << ::testing::PrintToString(Lines);
    EXPECT_EQ(ReadLocal(Target()), Content);
    EXPECT_TRUE(hasLine(Lines, "WARN Connection lost: connecting again"));
    EXPECT_EQ(count(CommandsSent(), "REST 5"), 1);
}

TEST_F(FtpResumeTest, ACompressedDownloadResumesCompressedAfterADrop) {
    Site.Restarts = true;
    Site.Features.push_back("MODE Z");
    Site.HangupAfter("RETR /big.bin", "01234");
    AttachCompressor(Ftp);
    ConnectQuietly();
    Ftp.SetTransferMode(dmDeflate);
    // Makes sure compression was agreed before the drop, otherwise the checks after it would prove
    // nothing.
    ASSERT_TRUE(Ftp.CompressionActive());
    ASSERT_TRUE(Connection->GetFile("/big.bin", Target())) << ::testing::PrintToString(Lines);
    EXPECT_EQ(ReadLocal(Target()), Content);
    EXPECT_TRUE(hasLine(Lines, "WARN Connection lost: connecting again"));
    EXPECT_TRUE(Ftp.CompressionActive());
    const Strings sent = CommandsSent();
    // The transfer mode belongs to one control connection and a new login starts without it, so
    // MODE Z has to be sent again.
    EXPECT_EQ(count(sent, "MODE Z"), 2) << ::testing::PrintToString(sent);
    // The offset counts bytes of the file, not of the compressed stream.
    EXPECT_EQ(count(sent, "REST 5"), 1);
}

TEST_F(FtpResumeTest, ASecondDropFails) {
    Site.Restarts = true;
    // The script breaks the connection on two RETR commands, so the retry fails too.
    Site.HangupAfter("RETR /big.bin", "01234", 2);
    ConnectQuietly();
    EXPECT_FALSE(Connection->GetFile("/big.bin", Target()));
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_TRUE(fs::exists(Part())) << "kept for a later run";
    int connects = 0;
    // A login sends USER once, so these lines count the connections: the first and a single retry.
    for (const auto& c : Site.Commands())
        connects += c.rfind("USER ", 0) == 0;
    EXPECT_EQ(connects, 2);
}

TEST_F(FtpResumeTest, AnUploadInTheWorkingFolderResumesThereAfterADrop) {
    Site.Restarts = true;
    Site.AddFolder("/up");
    Site.AddFile("/up/x.bin", "01234");
    WriteLocal(Local / "x.bin", Content);
    // The connection breaks at STOR before a byte is stored, so the remote file still has its 5
    // bytes and the second attempt starts at the same offset.
    Site.HangupAfter("STOR x.bin", "");
    ConnectQuietly("/up");
    ASSERT_TRUE(Connection->PutFile(Local / "x.bin", "x.bin")) << ::testing::PrintToString(Lines);
    EXPECT_EQ(Site.Nodes["/up/x.bin"].Data, Content);
    EXPECT_TRUE(hasLine(Lines, "WARN Connection lost: connecting again"));
    const Strings sent = CommandsSent();
    // The name given to STOR is relative. Without entering /up again, the retry would write to
    // whatever folder the new login starts in.
    EXPECT_EQ(count(sent, "CWD /up"), 2) << "back in the working folder";
    EXPECT_EQ(count(sent, "REST 5"), 2);
}

// ---- Uploads ----

struct UploadCase {
    const char* Name;
    const char* RemoteBefore; // null: no remote file
    const char* Refused;      // a command the server refuses, or null
    Strings DataCommands;     // REST, STOR and APPE as sent
    const char* Says;         // a line logged on the way, or null
};

void PrintTo(const UploadCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ContinuedUpload : public FtpResumeTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(ContinuedUpload, EndsWithTheWholeRemoteFile) {
    const UploadCase& c = GetParam();
    Site.Restarts = true;
    Site.AddFolder("/up");
    // A null leaves the file out, while an empty string creates one of zero bytes; both must lead
    // to a plain STOR.
    if (c.RemoteBefore) Site.AddFile("/up/x.bin", c.RemoteBefore);
    if (c.Refused) Site.On(c.Refused, "451 Append/Restart not permitted, try again");
    WriteLocal(Local / "x.bin", Content);
    ConnectQuietly();
    ASSERT_TRUE(Connection->PutFile(Local / "x.bin", "/up/x.bin"))
        << ::testing::PrintToString(Lines);
    if (c.Says) {
        EXPECT_TRUE(hasLine(Lines, c.Says)) << ::testing::PrintToString(Lines);
    }
    // Keeps just the commands that place or move data, so the way the client learns the remote
    // size does not affect the comparison.
    Strings data;
    for (const auto& line : CommandsSent())
        if (line.rfind("REST", 0) == 0 || line.rfind("STOR", 0) == 0 || line.rfind("APPE", 0) == 0)
            data.push_back(line);
    EXPECT_EQ(data, c.DataCommands);
    EXPECT_EQ(Site.Nodes["/up/x.bin"].Data, Content);
}

// With 5 bytes on the server, REST 5 and STOR send the remaining 15. If either command is refused,
// APPE sends the same 15 bytes, which land at the end and give the same file. Equal sizes, 20 and
// 20, send nothing. A remote file of 23 bytes cannot be a beginning of this one, so STOR replaces
// it from byte 0. The pointer from Content stays valid because that string lives as long as the
// program.
INSTANTIATE_TEST_SUITE_P(
    Continue, ContinuedUpload,
    ::testing::Values(
        UploadCase{"FromTheRemoteSize",
                   "01234",
                   nullptr,
                   {"REST 5", "STOR /up/x.bin"},
                   "INFO Resuming upload of \"/up/x.bin\" at byte 5"},
        UploadCase{"AppendedWhenRestIsRefused",
                   "01234",
                   "REST 5",
                   {"REST 5", "APPE /up/x.bin"},
                   "INFO The server does not restart uploads: appending"},
        UploadCase{"AppendedWhenStorAfterRestIsRefused",
                   "01234",
                   "STOR /up/x.bin",
                   {"REST 5", "STOR /up/x.bin", "APPE /up/x.bin"},
                   "INFO The server does not restart uploads: appending"},
        UploadCase{"NothingSentWhenComplete",
                   Content.c_str(),
                   nullptr,
                   {},
                   "INFO \"/up/x.bin\" is complete on the server: nothing to send"},
        UploadCase{"FromTheStartWhenTheRemoteIsLarger",
                   "0123456789abcdefghijXYZ",
                   nullptr,
                   {"STOR /up/x.bin"},
                   "WARN \"/up/x.bin\" is larger on the server (23 bytes)"},
        UploadCase{"WholeWithoutARemoteFile", nullptr, nullptr, {"STOR /up/x.bin"}, nullptr},
        UploadCase{"WholeForAnEmptyRemoteFile", "", nullptr, {"STOR /up/x.bin"}, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FtpResumeTest, AResumedUploadThatDiffersFails) {
    Site.Restarts = true;
    Site.Features.push_back("XSHA1");
    // Five wrong bytes plus the 15 sent after them give the expected 20, so the size agrees and
    // the digest is what makes PutFile fail.
    Site.AddFile("/x.bin", "ZZZZZ");
    WriteLocal(Local / "x.bin", Content);
    ConnectQuietly();
    EXPECT_FALSE(Connection->PutFile(Local / "x.bin", "/x.bin"));
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back().rfind("ERROR Transfer integrity verification FAILED", 0), 0u)
        << ::testing::PrintToString(Lines);
}

} // namespace
