// The FTP client against real servers (vsftpd, proftpd, pure-ftpd, pyftpdlib) started on
// 127.0.0.1 by the fixture, in each way of opening data connections.

#include "RealServers.h"

#include "ftp/IdFTP.h"
#include "ftp/IdReplyFTP.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

// Drives a TIdFTP client through logins, folder commands, listings, transfers, resumes and digest
// checks, and compares what the client reports with the files on disk under the server's root.
// ServerHarness holds the state one test shares: StartServer comes first, because it sets the
// server, the local folder and the data mode that Connect turns into client settings. Log lines of
// clients made by Connect gather in one transcript, which Sent searches for commands. The suites
// differ in their parameters: a server with a data mode, or a proftpd digest setting.
enum class DataMode { Pasv, Epsv, Port, Eprt };

// The result becomes part of a test name, so it may hold letters, digits and underscores only.
std::string ModeName(DataMode Mode) {
    switch (Mode) {
    case DataMode::Pasv:
        return "Pasv";
    case DataMode::Epsv:
        return "Epsv";
    case DataMode::Port:
        return "Port";
    case DataMode::Eprt:
        return "Eprt";
    }
    // Reached by none of the four modes. Leaving out a default label lets the compiler warn when a
    // new mode lacks its case.
    return "";
}

// The command that opens each data connection in this mode.
std::string ModeCommand(DataMode Mode) {
    // Active modes give only the start of the command, since the port that follows differs with
    // each connection.
    switch (Mode) {
    case DataMode::Pasv:
        return "PASV";
    case DataMode::Epsv:
        return "EPSV";
    case DataMode::Port:
        return "PORT 127,0,0,1,";
    case DataMode::Eprt:
        // The 1 stands for IPv4 in EPRT's syntax; the port and a closing bar would follow.
        return "EPRT |1|127.0.0.1|";
    }
    return "";
}

// One combination to test; each Param becomes its own test instance.
struct Param {
    ServerKind Kind;
    DataMode Mode;
};

// googletest finds this by argument-dependent lookup, so it must stay in Param's namespace.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Param& P, std::ostream* Out) {
    *Out << ServerName(P.Kind) << " " << ModeName(P.Mode);
}

// Unlike PrintTo it puts no blank between the parts, as googletest rejects blanks in test names.
// Names must also be unique within a suite, which server plus mode ensures.
std::string ParamName(const testing::TestParamInfo<Param>& Info) {
    return ServerName(Info.param.Kind) + ModeName(Info.param.Mode);
}

// Builds the cross product grouped by server: given Pasv and Port, each server yields two Params
// in a row.
std::vector<Param> ServersTimes(const std::vector<DataMode>& Modes) {
    std::vector<Param> Params;
    for (auto Kind : AllServerKinds())
        for (auto Mode : Modes)
            Params.push_back({Kind, Mode});
    return Params;
}

// Only used to show a raw listing in failure messages.
std::string Joined(const TStrings& Lines) {
    std::string Text;
    for (const auto& Line : Lines)
        Text += Line + "\n";
    return Text;
}

// Name and size (-1 for a folder) of each entry of the last listing; the folder itself and its
// parent (MLSD's cdir and pdir, some servers' LIST) left out.
std::map<std::string, std::int64_t> Entries(TIdFTP& Client) {
    // A map makes the comparison independent of the order in which a server lists its entries.
    // Should a name come twice, the later entry wins.
    std::map<std::string, std::int64_t> Found;
    for (const auto& Item : Client.ListingItems()) {
        if (Item->EntryName() == "." || Item->EntryName() == "..") continue;
        // A folder's -1 cannot be mistaken for an empty file, whose size is 0.
        Found[Item->EntryName()] = Item->EntryKind == ekDirectory ? -1 : Item->ByteSize;
    }
    return Found;
}

// Replaces what the file held before, which the round-trip test relies on when it plants stale
// contents.
void WriteLocal(const fs::path& Path, const std::string& Bytes) {
    TFileStream Out(Path.string(), TFileStream::fmCreate);
    Out.Write(Bytes.data(), Bytes.size());
}

// One server and the clients of one test, with the client's transcript and the server's log
// shown when the test fails.
class ServerHarness {
  protected:
    // Must run before Connect, which dereferences Server and reads FMode. It returns void because
    // FAIL() can only be used in a void function.
    void StartServer(ServerKind Kind, DataMode Mode, const ServerOptions& Options = {}) {
        FMode = Mode;
        try {
            Server = RealServer::Start(Kind, Options);
        } catch (const RealServerError& E) {
            // Called from SetUp, this fatal failure makes googletest skip the test body, so the
            // tests can use Server without checking it for null.
            FAIL() << E.what();
        }
        // A sibling of the served root, so that the client's local files never turn up in a
        // listing.
        Local = Server->Root().parent_path() / "local";
        fs::create_directory(Local);
    }

    // Called from TearDown, while the server object still exists to give its log. Server is null
    // if the start failed, and then there is nothing to show.
    void ReportOnFailure() const {
        if (testing::Test::HasFailure() && Server)
            std::cout << "Client transcript:\n" << Transcript << Server->Log() << std::endl;
    }

    // Returns a client that is already logged in; a refused login leaves here as an exception.
    // Each call makes a separate session on the same server, and all of them write to the same
    // transcript.
    std::unique_ptr<TIdFTP> Connect(bool UseMLIS = true) {
        auto Client = std::make_unique<TIdFTP>();
        Client->Settings.Host = Server->Host();
        Client->Settings.Port = Server->Port();
        Client->Settings.Username = Server->User();
        Client->Settings.Password = Server->Password();
        Client->Settings.UseMLIS = UseMLIS;
        // Bounds for a loaded machine; nothing here should come near them.
        Client->Settings.ReadTimeout = 30000;
        Client->Settings.AcceptTimeout = 30000;
        // The two switches together select one of four modes: Epsv sets both, Pasv only the first,
        // Eprt only the second, Port neither.
        Client->Settings.SetPassive(FMode == DataMode::Pasv || FMode == DataMode::Epsv);
        Client->Settings.SetUseExtensionDataPort(FMode == DataMode::Epsv ||
                                                 FMode == DataMode::Eprt);
        // Set before Connect so that the login is recorded too. The lambda holds this, so a client
        // must not outlive the harness; the tests keep their clients in local variables.
        Client->OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            Transcript += (Direction == ldSent ? "> " : "< ") + Line + "\n";
        };
        Client->Connect();
        return Client;
    }

    // Looks for the marker that OnLogLine puts before sent lines, followed by the start of a
    // command. The transcript is not cleared between clients, so true means sent at some time
    // during this test.
    bool Sent(const std::string& Prefix) const {
        return Transcript.find("> " + Prefix) != std::string::npos;
    }

    // Null until StartServer succeeds.
    std::unique_ptr<RealServer> Server;
    fs::path Local;
    // Lines in both directions, "> " before sent ones and "< " before received ones.
    std::string Transcript;

  private:
    DataMode FMode = DataMode::Pasv;
};

// The harness is a separate base because the digest suite needs it with another parameter type.
class RealServerTest : public testing::TestWithParam<Param>, public ServerHarness {
  protected:
    void SetUp() override { StartServer(GetParam().Kind, GetParam().Mode); }
    void TearDown() override { ReportOnFailure(); }
};

// ---- Once per server: commands without data connections, large listings ----

class RealServerSession : public RealServerTest {};

TEST_P(RealServerSession, LogsInAndWalksThroughFolders) {
    auto Client = Connect();
    EXPECT_EQ(Client->LoginReply().CodeNumber(), 230);
    EXPECT_EQ(Client->GreetingReply().CodeNumber(), 220);
    EXPECT_NE(Client->SystemDescription().find("UNIX"), std::string::npos)
        << Client->SystemDescription();
    // The fixture knows which servers offer machine listings; the client must have come to the
    // same answer from the session.
    EXPECT_EQ(Client->MachineListingAvailable(), Server->OffersMachineListing());

    EXPECT_EQ(Client->QueryPwd(), "/");
    Client->SendMkd("docs");
    // Made directly on disk, behind the client's back: entering it shows that the server serves
    // this very root.
    Server->PutFolder("docs/deeper");
    Client->SendCwd("docs");
    EXPECT_EQ(Client->QueryPwd(), "/docs");
    Client->SendCwd("deeper");
    EXPECT_EQ(Client->QueryPwd(), "/docs/deeper");
    // Two steps up, from /docs/deeper through /docs to the root.
    Client->SendCdup();
    Client->SendCdup();
    EXPECT_EQ(Client->QueryPwd(), "/");
    Client->SendCwd("/docs/deeper");
    EXPECT_EQ(Client->QueryPwd(), "/docs/deeper");
    EXPECT_TRUE(fs::is_directory(Server->Root() / "docs"));
    Client->Disconnect();
    EXPECT_FALSE(Client->Connected());
}

TEST_P(RealServerSession, RefusesAWrongPasswordAndClosesTheConnection) {
    // Built by hand because Connect would log in with the right password. It sets no log handler,
    // so the transcript stays empty here.
    auto Client = std::make_unique<TIdFTP>();
    Client->Settings.Host = Server->Host();
    Client->Settings.Port = Server->Port();
    Client->Settings.Username = Server->User();
    Client->Settings.Password = "not-the-password";
    Client->Settings.ReadTimeout = 30000;
    // A try block rather than EXPECT_THROW, since the reply code inside the exception is checked
    // as well.
    try {
        Client->Connect();
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const EIdReplyRFCError& E) {
        EXPECT_EQ(E.ReplyCode, 530) << E.what();
    }
    // A refused login must not leave a half-open session behind.
    EXPECT_FALSE(Client->Connected());
}

TEST_P(RealServerSession, CreatesRenamesAndRemovesFilesAndFolders) {
    auto Client = Connect();
    Client->SendMkd("made");
    // Fatal, because the following steps all need this folder.
    ASSERT_TRUE(fs::is_directory(Server->Root() / "made"));
    Client->SendRename("made", "renamed");
    EXPECT_FALSE(fs::exists(Server->Root() / "made"));
    ASSERT_TRUE(fs::is_directory(Server->Root() / "renamed"));

    Server->PutFile("doomed.txt", "short-lived\n");
    // The new name has a folder in it, so this rename also moves the file.
    Client->SendRename("doomed.txt", "renamed/moved.txt");
    EXPECT_FALSE(fs::exists(Server->Root() / "doomed.txt"));
    EXPECT_EQ(ReadFileBytes(Server->Root() / "renamed/moved.txt"), "short-lived\n");

    // The file goes first, as RMD only removes an empty folder; the next test shows the refusal.
    Client->SendDele("renamed/moved.txt");
    EXPECT_FALSE(fs::exists(Server->Root() / "renamed/moved.txt"));
    Client->SendRmd("renamed");
    EXPECT_FALSE(fs::exists(Server->Root() / "renamed"));
    Client->Disconnect();
}

TEST_P(RealServerSession, RaisesTheServersRefusalsAndCarriesOn) {
    auto Client = Connect();
    Server->PutFolder("full");
    Server->PutFile("full/inside.txt", "x");
    // The lambdas capture nothing, so they convert to plain function pointers and take the client
    // as an argument.
    struct Case {
        const char* Name;
        void (*Run)(TIdFTP&);
    } Cases[] = {
        {"DELE of a missing file", [](TIdFTP& C) { C.SendDele("missing.txt"); }},
        {"RMD of a missing folder", [](TIdFTP& C) { C.SendRmd("missing"); }},
        {"RMD of a folder that is not empty", [](TIdFTP& C) { C.SendRmd("full"); }},
        {"CWD into a missing folder", [](TIdFTP& C) { C.SendCwd("missing"); }},
        {"rename of a missing file", [](TIdFTP& C) { C.SendRename("missing.txt", "any.txt"); }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            Case.Run(*Client);
            ADD_FAILURE() << "no error";
        } catch (const EIdReplyRFCError& E) {
            // Integer division keeps the first digit: 550 / 100 is 5, a permanent refusal.
            EXPECT_EQ(E.ReplyCode / 100, 5) << E.what();
            // The exception and the client's last reply must tell of the same refusal.
            EXPECT_EQ(Client->LastReply().CodeNumber(), E.ReplyCode);
        }
    }
    // The refused RNFR ends the rename.
    EXPECT_FALSE(Sent("RNTO"));
    // The refused RMD must not have emptied the folder on its way.
    EXPECT_TRUE(fs::exists(Server->Root() / "full/inside.txt"));
    // Shows two things: replies still match their commands after five refusals, and the failed CWD
    // did not change the folder.
    EXPECT_EQ(Client->QueryPwd(), "/");
    Client->Disconnect();
}

// Past the 10,000 entries at which pure-ftpd cuts listings off unless told otherwise (-L).
TEST_P(RealServerSession, ListsAFolderOfTwelveThousandEntriesCompletely) {
    constexpr int Count = 12000;
    Server->PutFolder("many");
    for (int I = 0; I < Count; ++I)
        Server->PutFile("many/entry-" + std::to_string(I) + ".txt", std::to_string(I));
    auto Client = Connect();
    // No line list is wanted here; Entries reads the parsed items, which the client keeps from its
    // last listing.
    Client->ListFolder(nullptr, "many");
    const auto Found = Entries(*Client);
    EXPECT_EQ(Found.size(), std::size_t(Count));
    // Fatal, because at() on the next line would throw if the name were missing.
    ASSERT_EQ(Found.count("entry-11999.txt"), 1u);
    // Each file holds its own number as text, and "11999" has five characters.
    EXPECT_EQ(Found.at("entry-11999.txt"), 5);
    Client->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(AllServers, RealServerSession,
                         testing::ValuesIn(ServersTimes({DataMode::Pasv})), ParamName);

// ---- Transfers: every server in every data connection mode ----

class RealServerTransfer : public RealServerTest {};

TEST_P(RealServerTransfer, ListsNamesSizesAndFolders) {
    Server->PutFile("alpha.bin", RandomBytes(12345, 1));
    Server->PutFile("empty.txt", "");
    Server->PutFile("with blank.txt", std::string(777, 'x'));
    Server->PutFile("sub/inner.dat", RandomBytes(4321, 2));
    // The file sub/inner.dat brings its folder along, so sub appears here as -1 while the inner
    // file does not appear at all.
    const std::map<std::string, std::int64_t> Expected{
        {"alpha.bin", 12345}, {"empty.txt", 0}, {"with blank.txt", 777}, {"sub", -1}};

    // Each round opens its own session, since the choice of listing command is a setting made
    // before connecting.
    for (bool UseMLIS : {true, false}) {
        SCOPED_TRACE(UseMLIS ? "MLSD where offered" : "LIST");
        auto Client = Connect(UseMLIS);
        TStrings Lines;
        Client->ListFolder(&Lines);
        // Machine format needs both the client's wish and the server's offer; in the second round
        // it must be false on every server.
        EXPECT_EQ(Client->ListingIsMachineFormat(), UseMLIS && Server->OffersMachineListing());
        // The caller's list and the client's own copy must be the same lines.
        EXPECT_EQ(Lines, Client->RawListing());
        EXPECT_TRUE(Sent(ModeCommand(GetParam().Mode)));

        EXPECT_EQ(Entries(*Client), Expected) << "format " << Client->ListingFormat() << "\n"
                                              << Joined(Client->RawListing());

        // Lists a folder by name without changing into it, and must replace the entries of the
        // listing before.
        Client->ListFolder(nullptr, "sub");
        const std::map<std::string, std::int64_t> Inner{{"inner.dat", 4321}};
        EXPECT_EQ(Entries(*Client), Inner) << Joined(Client->RawListing());

        if (!UseMLIS) {
            TStrings Names;
            // The false asks for bare names, which makes the client send NLST instead of LIST.
            Client->ListFolder(&Names, "", false);
            EXPECT_TRUE(Sent("NLST"));
            // Every expected name must be there; further lines and their order are not judged.
            for (const auto& [Name, Size] : Expected)
                EXPECT_NE(std::find(Names.begin(), Names.end(), Name), Names.end()) << Name;
        }
        Client->Disconnect();
    }
}

TEST_P(RealServerTransfer, RoundTripsABinaryFileByteForByte) {
    // Every byte value, CR LF pairs and bare CRs included: any text conversion would show.
    const std::string Content = RandomBytes(3 * 1024 * 1024 + 17, 3);
    const fs::path Source = Local / "source.bin";
    WriteLocal(Source, Content);

    auto Client = Connect();
    Client->Store(Source.string(), "upload.bin");
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data, as
    // EXPECT_EQ would.
    EXPECT_TRUE(ReadFileBytes(Server->Root() / "upload.bin") == Content);

    // A listing switches to ASCII and back; the next download must be binary again.
    Client->ListFolder();
    const fs::path Copy = Local / "copy.bin";
    WriteLocal(Copy, "stale contents that must go");
    // The last argument lets the download replace the file that is already there.
    Client->Retrieve("upload.bin", Copy.string(), true);
    EXPECT_TRUE(ReadFileBytes(Copy) == Content);

    // The same download through the stream overload, without a local file.
    TMemoryStream Memory;
    Client->Retrieve("upload.bin", Memory);
    EXPECT_TRUE(Memory.DataString() == Content);
    EXPECT_TRUE(Sent(ModeCommand(GetParam().Mode)));
    Client->Disconnect();
}

TEST_P(RealServerTransfer, ResumesADownloadAndAppendsToAnUpload) {
    const std::string Content = RandomBytes(2 * 1024 * 1024, 4);
    Server->PutFile("resume.bin", Content);
    const fs::path Partial = Local / "partial.bin";
    // The first 700,001 bytes stand for a download that broke off.
    WriteLocal(Partial, Content.substr(0, 700001));

    auto Client = Connect();
    EXPECT_TRUE(Client->CanRestart());
    // Here the flags ask to resume, not to replace. The client takes the offset from the local
    // file's length, hence REST 700001 below.
    Client->Retrieve("resume.bin", Partial.string(), false, true);
    EXPECT_TRUE(Sent("REST 700001"));
    EXPECT_TRUE(ReadFileBytes(Partial) == Content);

    Server->PutFile("append.bin", Content.substr(0, 500000));
    const fs::path Whole = Local / "whole.bin";
    WriteLocal(Whole, Content);
    TFileStream Source(Whole.string(), TFileStream::fmOpenRead);
    // The server already holds the first 500,000 bytes. Starting the stream there makes APPE send
    // only the other 1,597,152; from position 0 the beginning would be stored twice.
    Source.SetPosition(500000);
    Client->Store(Source, "append.bin", true);
    EXPECT_TRUE(Sent("APPE append.bin"));
    EXPECT_TRUE(ReadFileBytes(Server->Root() / "append.bin") == Content);
    Client->Disconnect();
}

// vsftpd and proftpd tell the file's byte count in their 150 reply ("(N bytes)"), which a
// download is then held to; after REST they count differently, and only the caller's size holds.
TEST_P(RealServerTransfer, TheAnnouncedByteCountHoldsTheDownload) {
    const std::string Content = RandomBytes(1000017, 5);
    Server->PutFile("counted.bin", Content);
    const bool announces =
        GetParam().Kind == ServerKind::Vsftpd || GetParam().Kind == ServerKind::Proftpd;

    auto Client = Connect();
    TMemoryStream Memory;
    Client->Retrieve("counted.bin", Memory);
    EXPECT_TRUE(Memory.DataString() == Content);
    // A size of -1 means that the server announced none, so nothing was there to hold the download
    // to.
    EXPECT_EQ(Client->TransferSize(), announces ? 1000017 : -1);

    const fs::path Partial = Local / "counted.bin";
    WriteLocal(Partial, Content.substr(0, 400000));
    {
        // Opened for appending, so the 400,000 bytes already there stay and set the restart
        // offset. The block ends the stream before the file is read back.
        TFileStream File(Partial.string(), TFileStream::fmOpenAppend);
        // The last argument is the size of the whole file, not of the 600,017 bytes still to come.
        Client->Retrieve("counted.bin", File, true, std::int64_t(Content.size()));
    }
    EXPECT_TRUE(Sent("REST 400000"));
    EXPECT_TRUE(ReadFileBytes(Partial) == Content);
    // Now the same for every server, because the size came from the caller.
    EXPECT_EQ(Client->TransferSize(), 1000017);
    Client->Disconnect();
}

TEST_P(RealServerTransfer, RefusedTransfersLeaveTheSessionUsable) {
    const std::string Content = RandomBytes(100000, 9);
    Server->PutFile("present.bin", Content);
    const fs::path Source = Local / "source.bin";
    WriteLocal(Source, Content);

    auto Client = Connect();
    const std::string Missing = (Local / "missing.bin").string();
    // These cases capture local variables, which a plain function pointer could not do, hence
    // std::function.
    struct Case {
        const char* Name;
        std::function<void()> Run;
    } Cases[] = {
        {"RETR of a missing file", [&] { Client->Retrieve("missing.bin", Missing, true); }},
        {"STOR into a missing folder", [&] { Client->Store(Source.string(), "no/such.bin"); }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            Case.Run();
            ADD_FAILURE() << "no error";
        } catch (const EIdReplyRFCError& E) {
            // Temporary (4xx) and permanent (5xx) refusals both count, as the servers need not
            // choose the same code.
            EXPECT_GE(E.ReplyCode, 400) << E.what();
        } catch (const EIdFTPDataConnectionFailed& E) {
            // A passive STOR is sent before the data connection opens; proftpd may refuse it
            // and close its passive port before the client gets there. The refusal must still
            // have been read, or the session would be out of step.
            EXPECT_GE(Client->LastReply().CodeNumber(), 400) << E.what();
        }
        // A refused transfer must let go of its data connection, or the next one would find it
        // still there.
        EXPECT_EQ(Client->DataChannel(), nullptr);
        // The next transfer on the same session works.
        TMemoryStream Memory;
        // A reply left unread by the refused transfer would be taken for this one's and make it
        // fail.
        Client->Retrieve("present.bin", Memory);
        EXPECT_TRUE(Memory.DataString() == Content);
    }
    Client->Disconnect();
}

// Every server runs every transfer test four times, once for each mode.
INSTANTIATE_TEST_SUITE_P(AllServers, RealServerTransfer,
                         testing::ValuesIn(ServersTimes({DataMode::Pasv, DataMode::Epsv,
                                                         DataMode::Port, DataMode::Eprt})),
                         ParamName);

// ---- Digests: proftpd offers them (mod_digest), the others do not ----

struct DigestCase {
    // Ends up in the test name, so letters and digits only.
    const char* Name;
    const char* Algorithms; // proftpd's DigestAlgorithms
    const char* Command;    // what the client must pick from FEAT
};

void PrintTo(const DigestCase& C, std::ostream* Out) {
    *Out << "proftpd " << C.Algorithms;
}

// Always proftpd in passive mode; only the digests it may offer change from case to case.
class RealServerDigest : public testing::TestWithParam<DigestCase>, public ServerHarness {
  protected:
    void SetUp() override {
        ServerOptions Options;
        // Has to be set before the start, as the options go into StartServer.
        Options.ProftpdDigests = GetParam().Algorithms;
        StartServer(ServerKind::Proftpd, DataMode::Pasv, Options);
    }
    void TearDown() override { ReportOnFailure(); }
};

TEST_P(RealServerDigest, VerifiesAFileWithTheStrongestDigestOffered) {
    const std::string Content = RandomBytes(1024 * 1024 + 3, 5);
    Server->PutFile("v.bin", Content);
    const fs::path Same = Local / "v.bin";
    WriteLocal(Same, Content);
    std::string Changed = Content;
    // Flips one bit in the middle, at index 524,289. The length stays the same, so only the digest
    // can tell the files apart.
    Changed[Changed.size() / 2] ^= 0x01;
    const fs::path Other = Local / "changed.bin";
    WriteLocal(Other, Changed);

    auto Client = Connect();
    EXPECT_TRUE(Client->HasVerifyCommand());
    EXPECT_TRUE(Client->VerifyRemoteFile(Same.string(), "v.bin"));
    // The remote name is sent in quotes. This also proves which of the offered digests the client
    // chose.
    EXPECT_TRUE(Sent(std::string(GetParam().Command) + " \"v.bin\""));
    // No remote name: the local file's own name.
    EXPECT_TRUE(Client->VerifyRemoteFile(Same.string(), ""));
    // A prefix: the same range for servers that read the last number as a count or as an end.
    EXPECT_TRUE(Client->VerifyRemoteFile(Same.string(), "v.bin", 0, 4096));
    EXPECT_FALSE(Client->VerifyRemoteFile(Other.string(), "v.bin"));
    // A file the server cannot digest gives false, not an exception.
    EXPECT_FALSE(Client->VerifyRemoteFile(Same.string(), "missing.bin"));
    Client->Disconnect();
}

// With "crc32 md5" both are offered and the client must pass over the weaker CRC although it is
// named first; "crc32" alone leaves it no choice.
INSTANTIATE_TEST_SUITE_P(Proftpd, RealServerDigest,
                         testing::Values(DigestCase{"Sha1", "all", "XSHA1"},
                                         DigestCase{"Md5", "crc32 md5", "XMD5"},
                                         DigestCase{"Crc32", "crc32", "XCRC"}),
                         [](const testing::TestParamInfo<DigestCase>& Info) {
                             return std::string("proftpd") + Info.param.Name;
                         });

class RealServerWithoutDigest : public RealServerTest {};

TEST_P(RealServerWithoutDigest, NeverConfirmsAFileItCannotDigest) {
    const std::string Content = RandomBytes(1000, 6);
    Server->PutFile("v.bin", Content);
    const fs::path Same = Local / "v.bin";
    WriteLocal(Same, Content);
    auto Client = Connect();
    // Nothing was offered in the server's feature list, yet the check below still goes out as a
    // command.
    EXPECT_FALSE(Client->HasVerifyCommand());
    // With no digest offered the client tries XCRC. The server's refusal must come back as false:
    // not confirmed, and no exception.
    EXPECT_FALSE(Client->VerifyRemoteFile(Same.string(), "v.bin"));
    EXPECT_TRUE(Sent("XCRC \"v.bin\""));
    // The refused command must leave the session in step.
    EXPECT_EQ(Client->QueryPwd(), "/");
    Client->Disconnect();
}

// Listed one by one because proftpd, which does offer digests, has to stay out.
INSTANTIATE_TEST_SUITE_P(Others, RealServerWithoutDigest,
                         testing::Values(Param{ServerKind::Vsftpd, DataMode::Pasv},
                                         Param{ServerKind::PureFtpd, DataMode::Pasv},
                                         Param{ServerKind::Pyftpdlib, DataMode::Pasv}),
                         ParamName);

} // namespace
