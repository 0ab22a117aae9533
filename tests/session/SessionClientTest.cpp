// The FTP session describes its client without the protocol: a window takes settings, events
// and cancel from it.

#include "SessionTestSupport.h"

#include <filesystem>

using namespace quillon;
using namespace quillon::test;
using Strings = std::vector<std::string>;

namespace {

// Checks the ISessionClient that a connection hands out by comparing it with what lies beneath.
// Settings made through it are read back from the fixture's Ftp object or from the commands the
// fake site received, and its events are recorded by lambdas in the test. Settings can be changed
// before the login, while transfers and type changes follow ConnectQuietly.
class SessionClient : public SessionFixture {};

TEST_F(SessionClient, TellsTheConversationAndEachTransferWithTheSizeTheServerNamed) {
    Site.AddFile("/big.bin", std::string(3000, 'b'));
    Site.OnData("RETR /big.bin", "150 Opening BINARY mode data connection (3000 bytes).",
                std::string(3000, 'b'), "226 Transfer complete.");
    ConnectQuietly();
    Strings lines, work;
    TSessionEvents events;
    events.ProtocolLine = [&](bool Sent, const std::string& Line) {
        lines.push_back((Sent ? "> " : "< ") + Line);
    };
    events.TransferBegin = [&](bool Upload, std::int64_t Size) {
        work.push_back((Upload ? "up " : "down ") + std::to_string(Size));
    };
    // Keeps the latest progress value for TransferEnd to record, so "end 3000" shows that the last
    // report came before the end and named the full size.
    std::int64_t last = 0;
    events.TransferProgress = [&](std::int64_t Bytes) { last = Bytes; };
    events.TransferEnd = [&] { work.push_back("end " + std::to_string(last)); };
    ISessionClient& client = Connection->Client();
    client.SetEvents(std::move(events));

    ASSERT_TRUE(Connection->GetFile("/big.bin", Local / "big.bin", 3000));
    // The file first (a listing for its time may follow).
    ASSERT_GE(work.size(), 2u);
    EXPECT_EQ(Strings(work.begin(), work.begin() + 2), (Strings{"down 3000", "end 3000"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> RETR /big.bin"), lines.end())
        << ::testing::PrintToString(lines);

    // Without events the client tells nothing more.
    client.SetEvents({});
    // Only what follows counts. The events are detached while the captured locals still exist; the
    // fixture disconnects after they are gone.
    lines.clear();
    work.clear();
    ASSERT_TRUE(Connection->ChangeDirectory("/"));
    EXPECT_EQ(lines, Strings{});
}

TEST_F(SessionClient, ReadsAndSetsTheConnectionsSettings) {
    ISessionClient& client = Connection->Client();
    EXPECT_EQ(client.Host(), "127.0.0.1");
    EXPECT_EQ(client.UserName(), "anonymous");
    client.SetPassword("other");
    EXPECT_EQ(Ftp.Settings.Password, "other");
    client.NameClientIfUnnamed("Name", "1.0", "Linux");
    // The second call must change nothing, because a name is already set.
    client.NameClientIfUnnamed("Later", "2.0", "Linux");
    EXPECT_EQ(Ftp.Settings.ClientInfo.ClientName(), "Name");
    client.SetListHiddenFiles(true);
    EXPECT_TRUE(Ftp.Settings.ListHiddenFiles);

    ConnectQuietly();
    client.SetBinary(false);
    EXPECT_FALSE(client.Binary());
    client.SetBinary(true);
    EXPECT_TRUE(client.Binary());
    // This closes the connection, so it comes after the last use of the client. QUIT is dropped
    // from the list, which leaves the two TYPE commands at its end.
    const Strings sent = CommandsSent();
    EXPECT_EQ(Strings(sent.end() - 2, sent.end()), (Strings{"TYPE A", "TYPE I"}));
}

TEST_F(SessionClient, ACancelFromTheTransfersOwnEventEndsItAsCancelled) {
    Site.AddFile("/big.bin", std::string(1 << 20, 'b'));
    Site.HeldFile = "/big.bin";
    ConnectQuietly();
    ISessionClient& client = Connection->Client();
    TSessionEvents events;
    bool running = false;
    events.TransferProgress = [&](std::int64_t) {
        // Noted before the cancel, which may change the answer. It starts out false, so a true
        // value also proves that the event came.
        running = client.TransferInProgress();
        client.CancelTransfer();
    };
    client.SetEvents(std::move(events));
    EXPECT_FALSE(Connection->GetFile("/big.bin", Local / "big.bin"));
    EXPECT_TRUE(running);
    // The failure must read as a cancel, not as a dropped connection, and the session must stay
    // usable.
    EXPECT_EQ(Connection->LastFailure().Kind, TFtpFailure::fkCancelled);
    EXPECT_FALSE(client.TransferInProgress());
    EXPECT_TRUE(Connection->Connected());
}

} // namespace
