/*
 * Exercises downloads, uploads and listings over passive and active data connections, with the
 * failures that can interrupt them, against a scripted server. Each session queues the commands
 * and replies, starts the server, connects and runs the transfers; the fixture then disconnects
 * and compares what was received with the script. Leaving a command out of the script is therefore
 * how a test states that it must not be sent. After a failure, several tests send NOOP or PWD to
 * show that no stray reply is left on the control connection. Suites with local files work in a
 * temporary directory made for each test.
 */
#include "FtpTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace quillon;
using namespace quillon::test;

namespace {

// Shared by most suites here; adds a generator of binary test data to the client and server of the
// base fixture.
class Transfer : public FtpFixture {
  protected:
    // Gives the same bytes on each call, for instance 0, 131 and 6 for the first three. The factor
    // 131 alone would repeat every 256 bytes; adding i / 7 breaks that, so a lost or displaced
    // block of 256 shows up in a comparison.
    std::string Payload(std::size_t size) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = char((i * 131 + i / 7) & 0xFF);
        return data;
    }
};

TEST_F(Transfer, PassiveDownloadStreamsTheDataAndReportsProgress) {
    const std::string payload = Payload(300000);
    server.Login();
    server.OnPasv();
    server.On("RETR big.bin", "150 Opening BINARY connection").SendsData(payload).Then("226 Done");
    server.Start();
    std::int64_t lastWork = 0;
    int begins = 0, ends = 0;
    ftp.OnWorkBegin = [&](TIdFTP&, TIdWorkMode, std::int64_t) { ++begins; };
    // The count is a running total, not the size of the last block, so the final value must equal
    // the payload's 300000 bytes.
    ftp.OnWork = [&](TIdFTP&, TIdWorkMode, std::int64_t n) { lastWork = n; };
    ftp.OnWorkEnd = [&](TIdFTP&, TIdWorkMode) { ++ends; };
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("big.bin", dest);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 300000-byte strings.
    EXPECT_TRUE(dest.DataString() == payload);
    EXPECT_EQ(lastWork, std::int64_t(payload.size()));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(StatusSeen(ftpTransfer, "Starting FTP transfer"));
    EXPECT_TRUE(StatusSeen(ftpReady, "Transfer complete"));
    EXPECT_EQ(ftp.LastReply().CodeNumber(), 226);
    ExpectScriptFollowed();
}

struct PasvCase {
    const char* name;
    // {p1} and {p2} mark where the high and low byte of the server's real port belong; a reply
    // without them could not lead the client to it.
    std::string reply;
};
// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// raw bytes of the struct. The other case types below have one for the same reason.
void PrintTo(const PasvCase& c, std::ostream* os) {
    *os << c.name;
}

class PassiveReply : public Transfer, public testing::WithParamInterface<PasvCase> {};

// UsePassiveReplyHost is left alone, so the port comes from the reply and the host from the
// control connection.
TEST_P(PassiveReply, DataConnectionGoesToTheControlPeer) {
    server.Login();
    server.OnPasv(GetParam().reply);
    server.On("RETR f", "150 Go").SendsData("content").Then("226 Done");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    EXPECT_EQ(dest.DataString(), "content");
    ExpectScriptFollowed();
}

// The lambda turns the case's name into the end of the test's name, so names must be unique within
// the suite and made of characters GoogleTest accepts there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Forms, PassiveReply,
    testing::Values(
        PasvCase{"Parenthesised", "227 Entering Passive Mode (127,0,0,1,{p1},{p2})."},
        PasvCase{"AfterLastBlank", "227 Entering Passive Mode 127,0,0,1,{p1},{p2}"},
        PasvCase{"BlanksInsideFields", "227 Entering Passive Mode ( 127, 0, 0, 1, {p1}, {p2} )"},
        // A hostile server naming another machine: ignored, the peer is used.
        PasvCase{"ForeignHostIgnored", "227 Entering Passive Mode (10,9,8,7,{p1},{p2})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfer, AnnouncedPassiveHostIsUsedOnlyWhenEnabled) {
    server.Login();
    // 127.0.0.2 is loopback too, but nothing listens there: reaching it proves it was used.
    server.OnPasv("227 Entering Passive Mode (127,0,0,2,{p1},{p2})");
    server.Start();
    // Has to be switched on: the case ForeignHostIgnored shows that otherwise the address in the
    // reply is passed over.
    ftp.Settings.UsePassiveReplyHost = true;
    ftp.Connect();
    TMemoryStream dest;
    // The connection to the announced host fails before the download is requested, which is why
    // the script has no RETR.
    EXPECT_THROW(ftp.Retrieve("f", dest), EIdFTPDataConnectionFailed);
    EXPECT_TRUE(StatusSeen(ftpAborted, "Transfer aborted"));
    ExpectScriptFollowed();
}

TEST_F(Transfer, PassiveDataConnectionThatCannotOpenEndsWithClearErrorBeforeRetr) {
    server.Login();
    // The announced port does not accept a connection. For a download the client connects before
    // sending RETR, so the script goes on with NOOP.
    server.OnPasvClosedPort();
    server.On("NOOP", "200 Still here");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    try {
        ftp.Retrieve("f", dest);
        FAIL();
    } catch (const EIdFTPDataConnectionFailed& e) {
        EXPECT_NE(std::string(e.what()).find("Can not open the data connection"),
                  std::string::npos);
    }
    // The control connection stays usable.
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

// An upload differs from a download here: STOR goes out although the data connection failed, and
// its reply is read. A 425 only repeats that there is no data connection, so the client's own
// error is raised instead of the reply.
TEST_F(Transfer, UploadWhoseDataConnectionCannotOpenReadsTheServersRefusal) {
    server.Login();
    server.OnPasvClosedPort();
    server.On("STOR up.bin", "425 Can't open data connection");
    server.On("NOOP", "200 Still here");
    server.Start();
    ftp.Connect();
    TMemoryStream source("abc");
    EXPECT_THROW(ftp.Store(source, "up.bin"), EIdFTPDataConnectionFailed);
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

// proftpd refuses STOR and closes its passive port before the client connects.
TEST_F(Transfer, RefusedUploadRaisesTheRefusalWhenTheDataPortIsAlreadyClosed) {
    server.Login();
    server.OnPasvClosedPort();
    // Same sequence as with the 425 above, but a 550 tells the real cause, so the caller gets the
    // server's reply rather than the connection error.
    server.On("STOR up.bin", "550 up.bin: Permission denied");
    server.On("NOOP", "200 Still here");
    server.Start();
    ftp.Connect();
    TMemoryStream source("abc");
    try {
        ftp.Store(source, "up.bin");
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 550);
    }
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

TEST_F(Transfer, ExtendedPassiveUsesThe229Port) {
    server.Login({"EPSV", "EPRT"});
    server.OnEpsv();
    server.On("RETR f", "150 Go").SendsData("via epsv").Then("226 Done");
    server.Start();
    // Set before connecting; with it the client asks for the port with EPSV instead of PASV.
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    EXPECT_EQ(dest.DataString(), "via epsv");
    ExpectScriptFollowed();
}

// The 500 costs one extra command: the first download goes on with PASV in the same call, and the
// second sends PASV at once. ExtDataPortInUse is already false between the two.
TEST_F(Transfer, RefusedEpsvSwitchesTheSessionToPasv) {
    server.Login({"EPSV", "EPRT"});
    server.On("EPSV", "500 EPSV not understood");
    server.OnPasv();
    server.On("RETR a", "150 Go").SendsData("A").Then("226 Done");
    server.OnPasv();
    server.On("RETR b", "150 Go").SendsData("B").Then("226 Done");
    server.Start();
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.Connect();
    TMemoryStream a, b;
    ftp.Retrieve("a", a);
    EXPECT_FALSE(ftp.ExtDataPortInUse());
    ftp.Retrieve("b", b);
    EXPECT_EQ(a.DataString() + b.DataString(), "AB");
    ExpectScriptFollowed();
}

struct EpsvCase {
    const char* name;
    std::string reply;
    // Quotes the port field as received, for example abc; without parentheses there is no field
    // and the brackets stay empty.
    std::string message;
};
void PrintTo(const EpsvCase& c, std::ostream* os) {
    *os << c.name;
}

class BadEpsv : public Transfer, public testing::WithParamInterface<EpsvCase> {};

// EPSV itself succeeded here, so there is no fallback to PASV. The client sends ABOR, reads its
// reply and raises, and RETR is never sent.
TEST_P(BadEpsv, InvalidPortSendsAborAndRaises) {
    server.Login({"EPSV", "EPRT"});
    server.On("EPSV", GetParam().reply);
    server.On("ABOR", "225 ABOR ok");
    server.Start();
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.Connect();
    TMemoryStream dest;
    try {
        ftp.Retrieve("f", dest);
        FAIL();
    } catch (const EIdFTPServerSentInvalidPort& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadEpsv,
    testing::Values(EpsvCase{"PortZero", "229 Entering Extended Passive Mode (|||0|)",
                             "Server sent invalid port number (0)"},
                    EpsvCase{"PortText", "229 Entering Extended Passive Mode (|||abc|)",
                             "Server sent invalid port number (abc)"},
                    EpsvCase{"NoParentheses", "229 Entering Extended Passive Mode",
                             "Server sent invalid port number ()"}),
    [](const auto& info) { return std::string(info.param.name); });

// PRET tells the server which transfer is coming before it chooses a passive port, so it must name
// the same command and file as the RETR and come before PASV.
TEST_F(Transfer, PretPrecedesPassiveWhenAnnounced) {
    server.Login({"PRET"});
    server.On("PRET RETR f", "200 OK");
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsData("x").Then("226 Done");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    ExpectScriptFollowed();
}

TEST_F(Transfer, ActiveDownloadThroughPort) {
    server.Login();
    // The star leaves the port open, since the client's port is not known when the script is
    // written.
    server.OnPort("PORT 127,0,0,1,*");
    server.On("RETR f", "150 Go").SendsData("active data").Then("226 Done");
    server.Start();
    ftp.Settings.SetPassive(false);
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    EXPECT_EQ(dest.DataString(), "active data");
    ftp.Disconnect();
    // The server has to finish before its record is read, so that Received is complete.
    server.Finish();
    const auto received = server.Received();
    ASSERT_GE(received.size(), 6u);
    // Stricter than the script's star: after the address there must be exactly two decimal
    // numbers.
    EXPECT_TRUE(std::regex_match(received[5], std::regex(R"(PORT 127,0,0,1,\d+,\d+)")))
        << received[5];
}

// Three uploads show the three states: EPRT accepted, EPRT refused and replaced by PORT within the
// same call, and PORT alone from then on. The 1 in the EPRT argument stands for IPv4.
TEST_F(Transfer, ActiveUploadThroughEprtAndRefusedEprtFallsBackToPortForTheSession) {
    server.Login({"EPSV", "EPRT"});
    server.OnPort("EPRT |1|127.0.0.1|*");
    server.On("STOR one", "150 Go").ReceivesData().Then("226 Stored");
    server.On("EPRT |1|127.0.0.1|*", "500 Not now");
    server.OnPort("PORT 127,0,0,1,*");
    server.On("STOR two", "150 Go").ReceivesData().Then("226 Stored");
    server.OnPort("PORT 127,0,0,1,*");
    // A 125 must start the transfer just as a 150 does.
    server.On("STOR three", "125 Go").ReceivesData().Then("226 Stored");
    server.Start();
    ftp.Settings.SetPassive(false);
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.Connect();
    TMemoryStream one("1"), two("22"), three("333");
    ftp.Store(one, "one");
    ftp.Store(two, "two");
    ftp.Store(three, "three");
    EXPECT_FALSE(ftp.ExtDataPortInUse());
    ExpectScriptFollowed();
    // Uploaded joins the data of all transfers in order: 1, 22 and 333.
    EXPECT_EQ(server.Uploaded(), "122333");
}

// A server that cannot open a passive port this time (proftpd with several sessions on a small
// port range: "425 PASV: Address already in use") is asked again; EPSV is kept for the session.
struct BusyPortCase {
    const char* name;
    bool extended;
    int busyReplies; // 425s before the port opens; 3 or more: it never does
};
void PrintTo(const BusyPortCase& c, std::ostream* os) {
    *os << c.name;
}

class BusyPassivePort : public FtpFixture, public testing::WithParamInterface<BusyPortCase> {};

// The client asks up to three times. With two busy replies the third request gets the port; with
// three the last 425 is raised and RETR is not sent.
TEST_P(BusyPassivePort, IsAskedForAgain) {
    const BusyPortCase& c = GetParam();
    const std::string command = c.extended ? "EPSV" : "PASV";
    server.Login();
    // The cap at 3 is the client's limit of attempts; further steps in the script would stay
    // unused and fail the comparison.
    for (int i = 0; i < std::min(c.busyReplies, 3); ++i)
        server.On(command, "425 " + command + ": Address already in use");
    if (c.busyReplies < 3) {
        if (c.extended) {
            server.OnEpsv();
        } else {
            server.OnPasv();
        }
        server.On("RETR f", "150 Go").SendsData("passive data").Then("226 Done");
    }
    server.Start();
    ftp.Settings.SetUseExtensionDataPort(c.extended);
    ftp.Connect();
    TMemoryStream dest;
    if (c.busyReplies < 3) {
        ftp.Retrieve("f", dest);
        EXPECT_EQ(dest.DataString(), "passive data");
    } else {
        try {
            ftp.Retrieve("f", dest);
            ADD_FAILURE() << "no port, yet a transfer";
        } catch (const EIdReplyRFCError& e) {
            EXPECT_EQ(e.ReplyCode, 425);
        }
    }
    // Being busy is not a refusal: after a 425 the extended command stays in use, whereas the 500
    // in RefusedEpsvSwitchesTheSessionToPasv turns it off.
    EXPECT_EQ(ftp.ExtDataPortInUse(), c.extended);
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(Transfer, BusyPassivePort,
                         testing::Values(BusyPortCase{"EpsvBusyOnce", true, 1},
                                         BusyPortCase{"PasvBusyTwice", false, 2},
                                         BusyPortCase{"EpsvNeverFree", true, 3},
                                         BusyPortCase{"PasvNeverFree", false, 3}),
                         [](const testing::TestParamInfo<BusyPortCase>& info) {
                             return std::string(info.param.name);
                         });

// pyftpdlib can lose track of the connection it made for an EPRT and answer 421 later; that
// connection, closed and empty by then, must not be taken for the PORT's that follows.
TEST_F(Transfer, AConnectionMadeForARefusedEprtIsNotTakenForThePorts) {
    server.Login({"EPSV", "EPRT"});
    // This step makes a data connection that carries nothing, and yet refuses the command. If the
    // client kept that connection for the next command, dest would end up empty.
    server.OnPort("EPRT |1|127.0.0.1|*", "421 Active data channel timed out.").SendsData("");
    server.OnPort("PORT 127,0,0,1,*");
    server.On("RETR f", "125 Go").SendsData("the real data").Then("226 Done");
    server.Start();
    ftp.Settings.SetPassive(false);
    ftp.Settings.SetUseExtensionDataPort(true);
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    EXPECT_EQ(dest.DataString(), "the real data");
    ExpectScriptFollowed();
}

TEST_F(Transfer, ExternalIpIsAnnouncedAndRefusedPortReportsAborted) {
    server.Login();
    // Queued with On rather than OnPort, because no data connection follows a refusal. The dotted
    // address in ExternalIP must appear with commas and in place of the local 127.0.0.1.
    server.On("PORT 10,1,2,3,*", "500 Illegal PORT");
    server.Start();
    ftp.Settings.SetPassive(false);
    ftp.Settings.ExternalIP = "10.1.2.3";
    ftp.Connect();
    TMemoryStream dest;
    try {
        ftp.Retrieve("f", dest);
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        // Nothing is left to fall back to after PORT, so its refusal reaches the caller and RETR
        // is not sent.
        EXPECT_EQ(e.ReplyCode, 500);
    }
    EXPECT_TRUE(StatusSeen(ftpAborted, "Transfer aborted"));
    ExpectScriptFollowed();
}

TEST_F(Transfer, ActiveModeGivesUpWhenTheServerNeverConnects) {
    server.Login();
    server.On("PORT 127,0,0,1,*", "200 OK");
    server.On("RETR f", "150 Go");
    // Two replies to one ABOR: 426 ends the transfer and 226 answers the ABOR. The client has to
    // read both, or the NOOP below would be given the 226.
    server.On("ABOR", "426 Aborted\n226 ABOR done");
    server.On("NOOP", "200 Fine");
    server.Start();
    ftp.Settings.SetPassive(false);
    // Well below the fixture's 2000, since this test has to wait the whole time out.
    ftp.Settings.AcceptTimeout = 200;
    ftp.Connect();
    TMemoryStream dest;
    EXPECT_THROW(ftp.Retrieve("f", dest), EIdFTPDataConnectionFailed);
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

TEST_F(Transfer, ActiveListenerHonoursThePortRange) {
    // A range starting at a port that was free a moment ago; wide enough to stay usable when
    // other processes take ports meanwhile.
    TIdTCPListener probe;
    // Port 0 lets the system pick a free port, which BoundPort then reports.
    probe.Bind("127.0.0.1", 0, 0, 0, Id_IPv4);
    // Keeps the top of the range, low + 50, from passing 65535: a probe at 65530 gives 65485 to
    // 65535.
    const int low = std::min(probe.BoundPort(), 65535 - 50);
    // Released before the transfer so that the client can bind the same port.
    probe.Close();
    server.Login();
    server.OnPort("PORT 127,0,0,1,*");
    server.On("RETR f", "150 Go").SendsData("ranged").Then("226 Done");
    server.Start();
    ftp.Settings.SetPassive(false);
    ftp.Settings.DataPortMin = low;
    ftp.Settings.DataPortMax = low + 50;
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    EXPECT_EQ(dest.DataString(), "ranged");
    ExpectScriptFollowed();
    std::smatch m;
    const std::string port = server.Received()[5];
    ASSERT_TRUE(std::regex_match(port, m, std::regex(R"(PORT 127,0,0,1,(\d+),(\d+))")));
    // PORT carries the port as two bytes, high one first: 195,80 means 195 * 256 + 80 = 50000.
    const int announced = std::stoi(m[1]) * 256 + std::stoi(m[2]);
    EXPECT_GE(announced, low);
    EXPECT_LE(announced, low + 50);
}

// Active mode: the data port is open to anyone who finds it; only the server may use it. Loopback
// holds all of 127/8, so 127.0.0.2 stands for another machine.
struct IntruderCase {
    const char* name;
    bool serverConnects; // after the intruder
};
void PrintTo(const IntruderCase& c, std::ostream* os) {
    *os << c.name;
}

class ActiveDataIntruder : public Transfer, public testing::WithParamInterface<IntruderCase> {};

// The client must close a connection from a foreign address and go on waiting. If the server then
// connects, its data arrives as usual; if not, the accept timeout ends the wait and the transfer
// is aborted.
TEST_P(ActiveDataIntruder, IsClosedAndOnlyTheServersConnectionCarriesData) {
    const IntruderCase& c = GetParam();
    server.Login();
    server.OnPort("PORT 127,0,0,1,*");
    if (c.serverConnects) {
        server.On("RETR f", "150 Go")
            .IntrudesFrom("127.0.0.2")
            .SendsData("server data")
            .Then("226 Done");
    } else {
        server.On("RETR f", "150 Go").IntrudesFrom("127.0.0.2");
        server.On("ABOR", "426 Aborted\n226 ABOR done");
    }
    server.On("NOOP", "200 Fine");
    server.Start();
    ftp.Settings.SetPassive(false);
    // The case without the server waits this long, while in the other case the server must connect
    // within it.
    ftp.Settings.AcceptTimeout = 300;
    ftp.Connect();
    TMemoryStream dest;
    if (c.serverConnects) {
        ftp.Retrieve("f", dest);
        EXPECT_EQ(dest.DataString(), "server data");
    } else {
        EXPECT_THROW(ftp.Retrieve("f", dest), EIdFTPDataConnectionFailed);
        // Empty: nothing may be taken from the foreign connection, even when no other arrives.
        EXPECT_EQ(dest.DataString(), "");
    }
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
    // Asked after ExpectScriptFollowed, which waits for the server to finish.
    EXPECT_TRUE(server.IntruderClosed());
}

INSTANTIATE_TEST_SUITE_P(Transfer, ActiveDataIntruder,
                         testing::Values(IntruderCase{"BeforeTheServer", true},
                                         IntruderCase{"WithoutTheServer", false}),
                         [](const testing::TestParamInfo<IntruderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Transfer, RefusedRetrRaises550ReportsAbortedAndKeepsTheSessionInStep) {
    server.Login();
    server.OnPasv();
    // The data connection is already open when the refusal comes, and the server sends no further
    // reply for it. Waiting for a 226 would put the session out of step, which the PWD would show.
    server.On("RETR missing", "550 No such file");
    server.On("PWD", "257 \"/\" is current");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    try {
        ftp.Retrieve("missing", dest);
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 550);
        EXPECT_STREQ(e.what(), "No such file\r\n");
    }
    EXPECT_TRUE(StatusSeen(ftpAborted, "Transfer aborted"));
    EXPECT_EQ(ftp.QueryPwd(), "/");
    ExpectScriptFollowed();
}

// The first resume tries REST 1 and then REST 0, which puts the restart point back; the second
// resume skips this. The real REST comes after PASV, directly before RETR.
TEST_F(Transfer, ResumeProbesOnceAndAnnouncesTheStreamPosition) {
    server.Login();
    server.On("REST 1", "350 Restarting at 1");
    server.On("REST 0", "350 Restarting at 0");
    server.OnPasv();
    server.On("REST 6", "350 Restarting at 6");
    server.On("RETR f", "150 Go").SendsData("world").Then("226 Done");
    server.OnPasv();
    server.On("REST 11", "350 Restarting at 11");
    server.On("RETR f", "150 Go").SendsData("!").Then("226 Done");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    // Six bytes are already there, so the first restart is at 6; "world" adds five, so the second
    // is at 11.
    dest.Write("hello ", 6);
    ftp.Retrieve("f", dest, true);
    ftp.Retrieve("f", dest, true);
    EXPECT_EQ(dest.DataString(), "hello world!");
    EXPECT_TRUE(ftp.RestartSupported());
    ExpectScriptFollowed();
}

// Refused probes do not fail the download: no REST 5 is sent, and the stream is written again from
// its start, so nothing of the old content remains.
TEST_F(Transfer, ResumeWithoutServerSupportDownloadsFromTheStart) {
    server.Login();
    server.On("REST 1", "502 No restart");
    server.On("REST 0", "502 No restart");
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsData("whole").Then("226 Done");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    dest.Write("stale", 5);
    ftp.Retrieve("f", dest, true);
    EXPECT_EQ(dest.DataString(), "whole");
    ExpectScriptFollowed();
}

// A successful probe does not vouch for a particular position. When the real REST is refused the
// call raises instead of sending RETR, which would bring the file from its start and append it to
// the three bytes already there.
TEST_F(Transfer, RefusedRestEndsTheDownloadAsAborted) {
    server.Login();
    server.On("REST 1", "350 OK");
    server.On("REST 0", "350 OK");
    server.OnPasv();
    server.On("REST 3", "554 Restart not valid");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    dest.Write("abc", 3);
    EXPECT_THROW(ftp.Retrieve("f", dest, true), EIdReplyRFCError);
    EXPECT_TRUE(StatusSeen(ftpAborted, "Transfer aborted"));
    ExpectScriptFollowed();
}

// Gives each test its own directory, so that the fixed file names f, up.bin and down.bin do not
// clash between tests.
class LocalFiles : public Transfer {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        // Counts the tests within this process; together with the process number in the name it
        // keeps parallel runs apart.
        static int serial = 0;
        dir = std::filesystem::temp_directory_path() /
              ("quillon_ftp_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const char* name) { return (dir / name).string(); }
    // The stream is a temporary, so the file is written out and closed by the end of the
    // statement, before the client opens it. Binary mode keeps line ends as they are.
    static void WriteFile(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary) << data;
    }
    // A missing file reads as an empty string, just like an empty one; where the difference
    // matters, ask std::filesystem::exists.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(LocalFiles, RetrieveIntoFileAndStoreFromFileRoundTrip) {
    const std::string payload = Payload(200000);
    WriteFile(Path("up.bin"), payload);
    server.Login();
    server.OnPasv();
    server.On("STOR up.bin", "150 Go").ReceivesData().Then("226 Stored");
    server.OnPasv();
    server.On("RETR up.bin", "150 Go").SendsData(payload).Then("226 Done");
    server.Start();
    ftp.Connect();
    // Without a remote name the file is stored under its local name, less the directory: STOR
    // up.bin.
    ftp.Store(Path("up.bin"));
    ftp.Retrieve("up.bin", Path("down.bin"));
    EXPECT_TRUE(server.Uploaded() == payload);
    EXPECT_TRUE(ReadFile(Path("down.bin")) == payload);
    ExpectScriptFollowed();
}

// The old content goes before the server has agreed to send anything, so a refusal leaves neither
// the old file's data nor new data.
TEST_F(LocalFiles, OverwriteDeletesTheLocalFileEvenWhenTheServerRefuses) {
    WriteFile(Path("f"), "old content");
    server.Login();
    server.OnPasv();
    server.On("RETR f", "550 No such file");
    server.Start();
    ftp.Connect();
    EXPECT_THROW(ftp.Retrieve("f", Path("f"), true), EIdReplyRFCError);
    EXPECT_EQ(ReadFile(Path("f")), "");
    ExpectScriptFollowed();
}

// The script ends after the login, so the check must come before PASV, and the existing file must
// stay untouched.
TEST_F(LocalFiles, ExistingFileWithoutOverwriteRaisesBeforeAnyTraffic) {
    WriteFile(Path("f"), "keep");
    server.Login();
    server.Start();
    ftp.Connect();
    try {
        ftp.Retrieve("f", Path("f"), false);
        FAIL();
    } catch (const EIdFTPFileAlreadyExists& e) {
        EXPECT_STREQ(e.what(), "Destination file already exists.");
    }
    EXPECT_EQ(ReadFile(Path("f")), "keep");
    ExpectScriptFollowed();
}

TEST_F(LocalFiles, ResumedDownloadAppendsToTheLocalFile) {
    WriteFile(Path("f"), "0123");
    server.Login();
    server.On("REST 1", "350 OK");
    server.On("REST 0", "350 OK");
    server.OnPasv();
    server.On("REST 4", "350 OK");
    server.On("RETR f", "150 Go").SendsData("4567").Then("226 Done");
    server.Start();
    ftp.Connect();
    // The flags are overwrite and resume. With resume set, an existing file is no error, and its
    // length of 4 becomes the restart position.
    ftp.Retrieve("f", Path("f"), false, true);
    EXPECT_EQ(ReadFile(Path("f")), "01234567");
    ExpectScriptFollowed();
}

// A download into a file that does not complete leaves no file that looks complete: a new file
// is removed, a resumed one keeps what it had and what arrived.
struct BrokenDownloadCase {
    const char* name;
    bool resume;
    bool cancel;   // cancelled once data flows; else the server fails it
    // Compared with the exception's code when the server fails the download; a cancelled case
    // raises another exception and leaves it at 0.
    int replyCode; // the failure's reply
};
void PrintTo(const BrokenDownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokenDownload : public LocalFiles, public testing::WithParamInterface<BrokenDownloadCase> {};

// Each case scripts its own way of failing and then looks at what is left on disk. Resuming adds
// the local file, the two probes and REST 4 to the script.
TEST_P(BrokenDownload, LeavesNoFileUnlessResuming) {
    const BrokenDownloadCase& c = GetParam();
    if (c.resume) WriteFile(Path("f"), "0123");
    server.Login();
    if (c.resume) {
        server.On("REST 1", "350 OK");
        server.On("REST 0", "350 OK");
    }
    server.OnPasv();
    if (c.resume) server.On("REST 4", "350 OK");
    if (c.cancel) {
        // The data arrives but the connection stays open and no final reply comes, so the transfer
        // is still running when OnWork cancels it.
        server.On("RETR f", "150 Go").SendsDataAndHolds("4567");
        server.On("ABOR", "426 Transfer aborted\n226 ABOR command successful");
    } else if (c.replyCode == 426) {
        // Here the failure comes after an accepted start: 150 first, then a lost data connection
        // and the 426.
        server.On("RETR f", "150 Go").DropsData().Then("426 Connection closed");
    } else {
        server.On("RETR f", std::to_string(c.replyCode) + " No such file");
    }
    server.Start();
    ftp.Connect();
    ftp.OnWork = [&](TIdFTP& f, TIdWorkMode, std::int64_t) {
        if (c.cancel) f.CancelTransfer();
    };
    if (c.cancel) {
        EXPECT_THROW(ftp.Retrieve("f", Path("f"), false, c.resume), EIdOperationCancelled);
    } else {
        try {
            ftp.Retrieve("f", Path("f"), false, c.resume);
            ADD_FAILURE() << "no error";
        } catch (const EIdReplyRFCError& e) {
            EXPECT_EQ(e.ReplyCode, c.replyCode);
        }
    }
    if (c.resume) {
        // A cancelled resume keeps the four old bytes and the four that arrived; a refused one
        // received nothing.
        EXPECT_EQ(ReadFile(Path("f")), c.cancel ? "01234567" : "0123");
    } else {
        // Tests for existence because ReadFile would return an empty string for an empty leftover
        // too.
        EXPECT_FALSE(std::filesystem::exists(Path("f")));
    }
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    LocalFiles, BrokenDownload,
    testing::Values(BrokenDownloadCase{"Cancelled", false, true, 0},
                    BrokenDownloadCase{"DataConnectionLost", false, false, 426},
                    BrokenDownloadCase{"Refused", false, false, 550},
                    BrokenDownloadCase{"ResumedThenCancelled", true, true, 0},
                    BrokenDownloadCase{"ResumedThenRefused", true, false, 550}),
    [](const testing::TestParamInfo<BrokenDownloadCase>& info) {
        return std::string(info.param.name);
    });

// Store ignores the position 4 and sends all of abcdef; appending starts at position 3 and sends
// def. Together the server holds abcdefdef.
TEST_F(Transfer, StoreSendsTheWholeStreamAndAppendSendsFromThePosition) {
    server.Login();
    server.OnPasv();
    server.On("STOR a", "150 Go").ReceivesData().Then("226 Stored");
    server.OnPasv();
    server.On("APPE a", "150 Go").ReceivesData().Then("226 Appended");
    server.Start();
    ftp.Connect();
    TMemoryStream source("abcdef");
    source.SetPosition(4);
    ftp.Store(source, "a");
    source.SetPosition(3);
    ftp.Store(source, "a", true);
    EXPECT_EQ(server.Uploaded(), "abcdefdef");
    ExpectScriptFollowed();
}

// The refusal answers STOR itself, so none of the stream may be sent and no second reply is
// awaited.
TEST_F(Transfer, RefusedStorRaises553AndReportsAborted) {
    server.Login();
    server.OnPasv();
    server.On("STOR x", "553 Not allowed");
    server.Start();
    ftp.Connect();
    TMemoryStream source("abc");
    try {
        ftp.Store(source, "x");
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 553);
    }
    EXPECT_TRUE(StatusSeen(ftpAborted, "Transfer aborted"));
    ExpectScriptFollowed();
}

TEST_F(Transfer, UploadFailingAfterDataIsReportedNotSwallowed) {
    server.Login();
    server.OnPasv();
    // The data has gone out completely before the failure, so the final reply is the one sign that
    // the file was not stored.
    server.On("STOR x", "150 Go").ReceivesData().Then("452 Disk full");
    server.Start();
    ftp.Connect();
    TMemoryStream source("abc");
    try {
        ftp.Store(source, "x");
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 452);
    }
    ExpectScriptFollowed();
}

// Neither the server nor the connection is started: the empty name is rejected before a connection
// is needed.
TEST_F(Transfer, EmptyRemoteNameIsRefused) {
    TMemoryStream source("abc");
    try {
        ftp.Store(source, "");
        FAIL();
    } catch (const EIdFTPUploadFileNameCanNotBeEmpty& e) {
        EXPECT_STREQ(e.what(), "The destination filename can not be empty");
    }
}

TEST_F(Transfer, DroppedDataConnectionWithFailureReplyRaises) {
    server.Login();
    server.OnPasv();
    // A closed data connection looks like the normal end of a file in stream mode; the 426 is what
    // marks the download as failed.
    server.On("RETR f", "150 Go").DropsData().Then("426 Connection closed; transfer aborted");
    server.Start();
    ftp.Connect();
    TMemoryStream dest;
    try {
        ftp.Retrieve("f", dest);
        FAIL();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 426);
    }
    ExpectScriptFollowed();
}

TEST_F(Transfer, StalledDataConnectionEndsAfterTransferTimeoutAndAborts) {
    server.Login();
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsDataAndHolds("partial");
    server.On("ABOR", "426 Aborted\n226 ABOR ok");
    server.Start();
    // Far shorter than the fixture's ReadTimeout of 2000. The stalled connection must end the
    // transfer with a timeout error, followed by ABOR and both of its replies.
    ftp.Settings.TransferTimeout = 200;
    ftp.Connect();
    TMemoryStream dest;
    EXPECT_THROW(ftp.Retrieve("f", dest), EIdReadTimeout);
    EXPECT_TRUE(StatusSeen(ftpAborted, "Transfer aborted"));
    ExpectScriptFollowed();
}

// Cancels from inside the transfer's own progress callback, while data is still expected. Retrieve
// then sends ABOR, reads both replies and raises, and the NOOP confirms that the session can go
// on.
TEST_F(Transfer, CancelTransferAbortsTheRunningDownload) {
    server.Login();
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsDataAndHolds(std::string(1000, 'x'));
    server.On("ABOR", "426 Transfer aborted\n226 ABOR command successful");
    server.On("NOOP", "200 OK");
    server.Start();
    ftp.Connect();
    bool cancelled = false;
    ftp.OnWork = [&](TIdFTP& f, TIdWorkMode, std::int64_t) {
        // OnWork may be called more than once; the flag limits the cancelling to the first call.
        if (!cancelled) {
            cancelled = true;
            f.CancelTransfer();
        }
    };
    TMemoryStream dest;
    EXPECT_THROW(ftp.Retrieve("f", dest), EIdOperationCancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(StatusSeen(ftpAborted, "Transfer aborted"));
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

TEST_F(Transfer, CancelWithoutTransferSendsNothing) {
    server.Login();
    server.On("NOOP", "200 OK");
    server.Start();
    ftp.Connect();
    // With nothing running there is no ABOR in the script, and the request must not linger and
    // stop the command that follows.
    ftp.CancelTransfer();
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

TEST_F(Transfer, TransferTypeChangeDuringATransferIsIgnored) {
    server.Login();
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsData("data").Then("226 Done");
    server.On("TYPE A", "200 OK");
    server.Start();
    ftp.Connect();
    // Asks for ASCII in the middle of a binary download. Neither a TYPE command nor a changed
    // setting may result; the single TYPE A in the script belongs to the calls after the transfer.
    ftp.OnWork = [](TIdFTP& f, TIdWorkMode, std::int64_t) { f.SetTransferType(ftASCII); };
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    EXPECT_EQ(ftp.Settings.TransferType, ftBinary);
    ftp.OnWork = nullptr;
    ftp.SetTransferType(ftASCII);
    ftp.SetTransferType(ftASCII); // unchanged: nothing sent
    ExpectScriptFollowed();
}

TEST_F(Transfer, TransferModeStreamIsSentAndDeflateNeedsACompressor) {
    server.Login({"MODE Z", "EPSV"});
    server.On("MODE S", "200 Mode S");
    server.Start();
    ftp.Connect();
    // The server announces MODE Z, but no compressor is set, so no command is sent and compression
    // stays off. Choosing stream mode afterwards does send MODE S.
    ftp.SetTransferMode(dmDeflate);
    EXPECT_FALSE(ftp.CompressionActive());
    ftp.SetTransferMode(dmStream);
    ExpectScriptFollowed();
}

const char* const unixListing = "drwxr-xr-x   2 user group     4096 Jan  1  2020 docs\r\n"
                                "-rw-r--r--   1 user group    12345 Feb  2  2021 readme.txt\r\n";

// Each listing is wrapped in TYPE A and TYPE I, because the session is binary, and OnRetrievedDir
// fires once for each. The parsed items come from the LIST; the NLST is checked through its raw
// lines.
TEST_F(Transfer, ListSwitchesToAsciiAndBackAndParsesTheEntries) {
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST", "150 Here it comes").SendsData(unixListing).Then("226 Done");
    server.On("TYPE I", "200 OK");
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("NLST /pub", "150 Names").SendsData("a\r\nb\r\n").Then("226 Done");
    server.On("TYPE I", "200 OK");
    server.Start();
    ftp.Connect();
    int retrieved = 0;
    ftp.OnRetrievedDir = [&](TIdFTP&) { ++retrieved; };
    TStrings lines;
    ftp.ListFolder(&lines);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_FALSE(ftp.ListingIsMachineFormat());
    TIdFTPListItems& items = ftp.ListingItems();
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items[0].EntryName(), "docs");
    EXPECT_EQ(items[0].EntryKind, ekDirectory);
    EXPECT_EQ(items[1].ByteSize, 12345);
    EXPECT_FALSE(ftp.ListingFormat().empty());
    EXPECT_NE(ftp.ListingParser(), nullptr);
    // The false asks for names alone, which turns the command into NLST.
    ftp.ListFolder(nullptr, "/pub", false);
    EXPECT_EQ(ftp.RawListing(), (TStrings{"a", "b"}));
    EXPECT_EQ(retrieved, 2);
    EXPECT_EQ(ftp.Settings.TransferType, ftBinary);
    ExpectScriptFollowed();
}

// A large listing is parsed while it arrives, with the format its first lines show; the whole
// listing decides in the end. One PC-NFSD line near the end does not hand the listing to a parser
// that cannot read the rest of it.
class LargeListing : public Transfer, public ::testing::WithParamInterface<bool> {};

// The reference is a parse of the complete raw listing in one go; what the client built while
// receiving must agree with it in format, parser, count and sampled entries.
TEST_P(LargeListing, ParsedOnTheWayYetTheWholeListingDecidesTheFormat) {
    const bool mixed = GetParam();
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "-rw-r--r--   1 user group       10 Feb  2  2021 f" + std::to_string(i) + "\r\n";
    // One line in another format after 5000 Unix lines: it must be counted as skipped, not change
    // the detected format.
    if (mixed) text += "README   TXT       1234  12-31-98  10:30p\r\n";
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST", "150 Here it comes").SendsData(text).Then("226 Done");
    server.On("TYPE I", "200 OK");
    server.Start();
    ftp.Connect();
    ftp.ListFolder();
    std::string expected;
    TIdFTPListItems whole;
    TIdFTPListParseClass parser = nullptr;
    DetectAndParseDirListing(ftp.RawListing(), whole, expected, parser);
    EXPECT_EQ(expected, "Unix");
    EXPECT_EQ(whole.Count(), 5000);
    EXPECT_EQ(whole.SkippedLines(), mixed ? 1 : 0);
    TIdFTPListItems& items = ftp.ListingItems();
    EXPECT_EQ(ftp.ListingFormat(), expected);
    EXPECT_EQ(ftp.ListingParser(), parser);
    ASSERT_EQ(items.Count(), whole.Count());
    // Samples the entries 0, 997, 1994, 2991, 3988 and 4985, from the first to near the last.
    for (int i = 0; i < whole.Count(); i += 997) {
        EXPECT_EQ(items[i].EntryName(), whole[i].EntryName());
        EXPECT_EQ(items[i].RawLine, whole[i].RawLine);
    }
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(Transfer, LargeListing, ::testing::Bool());

TEST_F(Transfer, FailedListingStillSwitchesTheTypeBack) {
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST nothing", "450 No files");
    server.On("TYPE I", "200 OK");
    server.Start();
    ftp.Connect();
    EXPECT_THROW(ftp.ListFolder(nullptr, "nothing"), EIdReplyRFCError);
    EXPECT_EQ(ftp.Settings.TransferType, ftBinary);
    ExpectScriptFollowed();
}

TEST_F(Transfer, MachineListingUsesMlsdWithoutTypeSwitch) {
    server.Login({"MLSD", "EPSV"});
    server.OnPasv();
    server.On("MLSD", "150 MLSD")
        .SendsData("type=dir;modify=20200101000000; "
                   "sub\r\ntype=file;size=42;modify=20210202030405; f.txt\r\n")
        .Then("226 Done");
    server.Start();
    ftp.Settings.UseMLIS = true;
    ftp.Connect();
    ftp.ListFolder();
    EXPECT_TRUE(ftp.ListingIsMachineFormat());
    TIdFTPListItems& items = ftp.ListingItems();
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items[0].EntryKind, ekDirectory);
    EXPECT_EQ(items[1].EntryName(), "f.txt");
    EXPECT_EQ(items[1].ByteSize, 42);
    ExpectScriptFollowed();
}

TEST_F(Transfer, EmptyListingGivesEmptyItemsWithoutCallingTheRegistry) {
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST", "150 Nothing").SendsData("").Then("226 Done");
    server.On("TYPE I", "200 OK");
    server.Start();
    ftp.Connect();
    ftp.ListFolder();
    int starts = 0, ends = 0;
    // Attached after ListFolder, so the counts show that parsing happens when the result is first
    // asked for, and that asking again does not repeat it, even for an empty listing.
    ftp.OnDirParseStart = [&](TIdFTP&) { ++starts; };
    ftp.OnDirParseEnd = [&](TIdFTP&) { ++ends; };
    EXPECT_TRUE(ftp.ListingItems().Empty());
    EXPECT_TRUE(ftp.ListingFormat().empty());
    ftp.ListingItems();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    ExpectScriptFollowed();
}

TEST_F(Transfer, DataChannelEventsBracketTheTransfer) {
    server.Login();
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsData("x").Then("226 Done");
    server.Start();
    std::vector<std::string> events;
    ftp.OnDataChannelCreate = [&](TIdFTP& f, TIdTCPConnection&) {
        // The channel must already be reachable through the client when the create event fires;
        // once the transfer is over, DataChannel is null again.
        events.push_back(f.DataChannel() ? "create" : "create-without-channel");
    };
    ftp.OnDataChannelDestroy = [&](TIdFTP&, TIdTCPConnection&) { events.push_back("destroy"); };
    ftp.Connect();
    TMemoryStream dest;
    ftp.Retrieve("f", dest);
    EXPECT_EQ(events, (std::vector<std::string>{"create", "destroy"}));
    EXPECT_EQ(ftp.DataChannel(), nullptr);
    ExpectScriptFollowed();
}

// REST goes right before STOR, after the data port is agreed, and the data from there on.
TEST_F(Transfer, StoreFromRestartsJustBeforeStorInBothModes) {
    server.Login();
    server.OnPasv();
    server.On("REST 3", "350 Restarting at 3");
    server.On("STOR up.bin", "150 Go").ReceivesData().Then("226 Stored");
    server.OnPort("PORT 127,0,0,1,*");
    server.On("REST 5", "350 Restarting at 5");
    server.On("STOR up.bin", "150 Go").ReceivesData().Then("226 Stored");
    server.Start();
    ftp.Connect();
    TMemoryStream source("abcdefgh");
    // Offset 3 sends defgh and offset 5 sends fgh. The same stream serves both calls, as the start
    // is set by the argument and not by where the first call stopped.
    ftp.StoreFrom(source, "up.bin", 3);
    ftp.Settings.SetPassive(false);
    ftp.StoreFrom(source, "up.bin", 5);
    ExpectScriptFollowed();
    EXPECT_EQ(server.Uploaded(), "defghfgh");
}

// The refusal has to stop the upload: a STOR without the restart would store defgh as the whole
// file in place of what the server had.
TEST_F(Transfer, StoreFromWithARefusedRestSendsNoStor) {
    server.Login();
    server.OnPasv();
    server.On("REST 3", "502 REST not implemented");
    server.On("NOOP", "200 Still here");
    server.Start();
    ftp.Connect();
    TMemoryStream source("abcdefgh");
    EXPECT_THROW(ftp.StoreFrom(source, "up.bin", 3), EIdReplyRFCError);
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

} // namespace
