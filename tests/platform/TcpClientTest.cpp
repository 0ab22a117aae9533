/*
 * Checks blocking TCP connections, the listener that accepts them, and the memory and file streams
 * they carry. Connection tests start from a connected client and server on the loopback interface,
 * then write on one side and read on the other. Received bytes pass through a buffer that ReadLn
 * and ReadStream share, so neither may lose what the other left there. Transfers too large for the
 * socket buffers need a reader thread, and ReadStream ends when the peer disconnects.
 */
#include "platform/TcpClient.h"
#include "platform/LoopbackPair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace quillon;

namespace {

std::unique_ptr<test::LoopbackPair> connectPair(TIdIPVersion version) {
    return test::ConnectLoopbackPair(version, 1000);
}

class TcpFamilies : public testing::TestWithParam<TIdIPVersion> {};

TEST_P(TcpFamilies, LinesTravelBothWaysWithCrLfHandling) {
    auto p = connectPair(GetParam());
    p->client.WriteLn("USER anonymous");
    // The length 20 is 8 bytes for the first line with CR LF and 12 for the second, which ends in
    // a bare LF; both endings must be stripped.
    p->server->Write("220 ok\r\n331 bare lf\n", 20);
    EXPECT_EQ(p->server->ReadLn(), "USER anonymous");
    EXPECT_EQ(p->client.ReadLn(), "220 ok");
    EXPECT_EQ(p->client.ReadLn(), "331 bare lf");
    EXPECT_EQ(p->client.PeerPort(), p->listener.BoundPort());
    EXPECT_EQ(p->client.PeerAddress(), GetParam() == Id_IPv6 ? "::1" : "127.0.0.1");
    EXPECT_EQ(p->server->PeerPort(), p->client.LocalPort());
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpFamilies, testing::Values(Id_IPv4, Id_IPv6),
                         [](const auto& info) {
                             return std::string(info.param == Id_IPv6 ? "IPv6" : "IPv4");
                         });

TEST(TcpConnection, SilentPeerGivesEmptyLineAfterReadTimeoutAndKeepsPartialLine) {
    auto p = connectPair(Id_IPv4);
    p->client.ReadTimeout = 50;
    EXPECT_FALSE(p->client.Readable(0));
    p->server->Write("par", 3);
    // The timeout yields an empty line, not an exception, and "par" stays in the buffer.
    // Readable(0) is therefore true below with nothing new on the wire, and the next ReadLn joins
    // both parts.
    EXPECT_EQ(p->client.ReadLn(), "");
    EXPECT_TRUE(p->client.Readable(0));
    p->server->Write("tial\r\n", 6);
    EXPECT_EQ(p->client.ReadLn(), "partial");
}

TEST(TcpConnection, OverLongLineRaises) {
    auto p = connectPair(Id_IPv4);
    // Ten characters beyond the limit, so ReadLn has to raise instead of collecting the line
    // without bound.
    const std::string line(IdMaxLineLength + 10, 'x');
    p->server->WriteLn(line);
    EXPECT_THROW(p->client.ReadLn(), EIdReadLnMaxLineLengthExceeded);
}

TEST(TcpConnection, ClosedPeerRaisesClosedGracefully) {
    auto p = connectPair(Id_IPv4);
    p->server->Disconnect();
    try {
        p->client.ReadLn();
        FAIL();
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
}

TEST(TcpConnection, StreamsMoveInChunksWithWorkEvents) {
    auto p = connectPair(Id_IPv4);
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    // The bytes i * 7 run through all 256 values before repeating, because 7 and 256 share no
    // factor, so the data includes NULs, line breaks and high bytes.
    TMemoryStream source(data);
    std::int64_t announced = -1, lastWrite = 0, lastRead = 0;
    int writeEnds = 0;
    p->client.WorkEvents.OnWorkBegin = [&](TIdWorkMode, std::int64_t max) { announced = max; };
    p->client.WorkEvents.OnWork = [&](TIdWorkMode, std::int64_t n) { lastWrite = n; };
    p->client.WorkEvents.OnWorkEnd = [&](TIdWorkMode) { ++writeEnds; };
    // This handler runs on the reader thread; lastRead is read after the join, so no lock is
    // needed.
    p->server->WorkEvents.OnWork = [&](TIdWorkMode, std::int64_t n) { lastRead = n; };
    // The socket buffers cannot hold a mebibyte, so the reader runs on its own thread.
    TMemoryStream dest;
    std::thread reader([&] { p->server->ReadStream(dest); });
    p->client.WriteStream(source);
    // Closing the connection is what tells ReadStream that the data is complete; the join would
    // hang without it.
    p->client.Disconnect();
    reader.join();
    EXPECT_EQ(announced, std::int64_t(data.size()));
    EXPECT_EQ(lastWrite, std::int64_t(data.size()));
    EXPECT_EQ(lastRead, std::int64_t(data.size()));
    EXPECT_EQ(writeEnds, 1);
    // Compared with == inside EXPECT_TRUE, so a failure does not print a mebibyte of data.
    EXPECT_TRUE(dest.DataString() == data);
}

TEST(TcpConnection, ReadStreamStartsWithBufferedBytes) {
    auto p = connectPair(Id_IPv4);
    // The 18 bytes are 6 for the first line and 12 for the rest. ReadLn may already have buffered
    // that rest, so ReadStream has to hand it out before it looks at the socket.
    p->server->Write("line\r\nrest of data", 18);
    p->server->Disconnect();
    EXPECT_EQ(p->client.ReadLn(), "line");
    TMemoryStream dest;
    EXPECT_EQ(p->client.ReadStream(dest), 12);
    EXPECT_EQ(dest.DataString(), "rest of data");
}

TEST(TcpConnection, StalledStreamRaisesReadTimeout) {
    auto p = connectPair(Id_IPv4);
    p->client.ReadTimeout = 50;
    p->server->Write("abc", 3);
    TMemoryStream dest;
    // A silent peer is an error here, unlike in ReadLn: a stream cut short must not pass for a
    // finished one.
    EXPECT_THROW(p->client.ReadStream(dest), EIdReadTimeout);
}

TEST(TcpConnection, RefusedConnectRaisesSocketError) {
    TIdTCPListener probe;
    // Port 0 lets the system choose a free port; closing the listener leaves a port number where
    // nobody answers.
    probe.Bind("127.0.0.1", 0, 0, 0, Id_IPv4);
    const int port = probe.BoundPort();
    probe.Close();
    TIdTCPConnection c;
    c.Host = "127.0.0.1";
    c.Port = port;
    EXPECT_THROW(c.Connect(), EIdSocketError);
    EXPECT_FALSE(c.Connected());
    EXPECT_THROW(c.WriteLn("x"), EIdNotConnected);
}

TEST(TcpListener, BindsWithinThePortRangeSkippingTakenPortsAndFailsWhenAllAreTaken) {
    TIdTCPListener taken, ranged, refused;
    taken.Bind("127.0.0.1", 0, 0, 0, Id_IPv4);
    const int port = taken.BoundPort();
    // Keeps port + 20 within the valid port numbers for the range below.
    ASSERT_LT(port, 65535 - 20);
    // The range starts at the port that taken holds, so the listener has to move on to a higher
    // one. The last check offers that one port alone and must fail.
    ranged.Bind("127.0.0.1", 0, port, port + 20, Id_IPv4);
    EXPECT_GT(ranged.BoundPort(), port);
    EXPECT_LE(ranged.BoundPort(), port + 20);
    EXPECT_EQ(ranged.BoundAddress(), "127.0.0.1");
    EXPECT_THROW(refused.Bind("127.0.0.1", 0, port, port, Id_IPv4), EIdSocketError);
}

TEST(TcpListener, AcceptGivesUpAfterItsTimeoutOrWhenAborted) {
    TIdTCPListener l;
    l.Bind("127.0.0.1", 0, 0, 0, Id_IPv4);
    EXPECT_THROW(l.Accept(50), EIdAcceptTimeout);
    // Set before the call, so the flag and not a timeout ends the wait; both raise the same
    // exception.
    std::atomic<bool> abort{true};
    EXPECT_THROW(l.Accept(-1, &abort), EIdAcceptTimeout);
}

TEST(Streams, MemoryStreamSeeksReadsAndOverwrites) {
    TMemoryStream s("hello");
    s.Seek(0, TSeekOrigin::soEnd);
    s.Write(" world", 6);
    s.SetPosition(0);
    // Overwrites a single byte in the middle of existing data and does not cut off what follows:
    // the size stays 5 + 6 = 11.
    s.Write("J", 1);
    EXPECT_EQ(s.DataString(), "Jello world");
    char buf[5];
    s.SetPosition(6);
    EXPECT_EQ(s.Read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(s.Read(buf, 5), 0u);
    EXPECT_EQ(s.Size(), 11);
}

TEST(Streams, FileStreamCreatesAppendsAndReportsMissingFiles) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quillon_stream_" + std::to_string(::getpid())))
            .string();
    {
        TFileStream f(path, TFileStream::fmCreate);
        f.Write("abc", 3);
    }
    {
        TFileStream f(path, TFileStream::fmOpenAppend);
        // Append mode must start behind the 3 bytes already there, not at 0.
        EXPECT_EQ(f.Position(), 3);
        f.Write("def", 3);
    }
    TFileStream f(path, TFileStream::fmOpenRead);
    EXPECT_EQ(f.Size(), 6);
    char buf[6];
    EXPECT_EQ(f.Read(buf, 6), 6u);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_TRUE(FileExists(path));
    // The stream f is still open; on Linux a file can be removed while open, and its name is gone
    // at once.
    DeleteFileOrRaise(path);
    EXPECT_FALSE(FileExists(path));
    EXPECT_THROW(TFileStream(path, TFileStream::fmOpenRead), EOSError);
    EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
}

} // namespace
