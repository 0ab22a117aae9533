// MODE Z with the zlib compressor against the scripted server: real deflate streams both ways.

#include "FtpTestSupport.h"

#include "ftp/IdZLibCompressor.h"

#include <zlib.h>

#include <random>
#include <stdexcept>

namespace quillon::test {
namespace {

// Field order matters, because the cases fill this struct by position: {9, 9, 1,
// Z_DEFAULT_STRATEGY} means level 9, window bits 9, memory level 1. An empty {} keeps the values
// given here.
struct DeflateParams {
    int Level = 7;
    int WindowBits = 15;
    int MemLevel = 8;
    int Strategy = Z_DEFAULT_STRATEGY;
};

// Compresses the whole input with one deflate call, giving the tests a stream made by zlib
// directly rather than through the client. Any result other than a finished stream throws.
std::string Deflate(const std::string& Data, const DeflateParams& P) {
    z_stream z{};
    if (deflateInit2(&z, P.Level, Z_DEFLATED, P.WindowBits, P.MemLevel, P.Strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The bound is asked for after deflateInit2 so that it reflects these settings. The buffer
    // must hold all the output, since Z_FINISH is called once and nothing drains it in between.
    std::string out(deflateBound(&z, uLong(Data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    z.avail_in = uInt(Data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    // Checked only after deflateEnd, so the zlib state is released on the failing path too.
    if (r != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// Inflates one complete stream; throws when the bytes are not exactly that.
std::string Inflate(const std::string& Data, int WindowBits) {
    z_stream z{};
    if (inflateInit2(&z, WindowBits) != Z_OK) throw std::runtime_error("inflateInit2");
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    z.avail_in = uInt(Data.size());
    int r = Z_OK;
    // Runs while inflate makes progress, emptying the buffer each round. Truncated input ends in
    // Z_BUF_ERROR and damaged input in Z_DATA_ERROR, and both leave the loop without Z_STREAM_END.
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (r == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    // Input left over after the end marker also counts as failure, so two streams run together are
    // rejected.
    const bool complete = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!complete) throw std::runtime_error("not one complete deflate stream");
    return out;
}

// Alternates 8192-byte blocks of repeating text and pseudo-random bytes, so one payload has parts
// that compress well and parts that hardly shrink. The fixed seed makes each call with the same
// size return the same bytes. With 3 * 1024 * 1024 + 3 bytes, the last three fall in block 384,
// which is even, and are "lin".
std::string MixedPayload(std::size_t Size) {
    std::mt19937 random(7);
    std::string bytes(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i) {
        const std::size_t block = i / 8192;
        bytes[i] = block % 2 ? char(random()) : char("line\r\n"[i % 6]);
    }
    return bytes;
}

// Name is both the trace label and, in the download test, the remote file name sent with RETR.
struct Case {
    const char* Name;
    std::string Payload;
    DeflateParams Params;
};

// Even the empty payload gives a non-empty stream, because zlib still writes its header, an end
// block and a checksum. Window bits 9 means a 512-byte window, far smaller than one payload block.
std::vector<Case> Cases() {
    return {
        {"empty file", "", {}},
        {"short text", "hello, compressed world\r\n", {}},
        {"mixed megabytes at the default settings", MixedPayload(3 * 1024 * 1024 + 3), {}},
        {"best compression, small window and memory",
         MixedPayload(200000),
         {9, 9, 1, Z_DEFAULT_STRATEGY}},
        {"no compression (stored blocks)", MixedPayload(100000), {0, 15, 8, Z_DEFAULT_STRATEGY}},
        {"fastest with filtered strategy", MixedPayload(150000), {1, 12, 9, Z_FILTERED}},
        {"Huffman only", MixedPayload(150000), {6, 15, 8, Z_HUFFMAN_ONLY}},
        {"run-length strategy", std::string(500000, '\0'), {6, 15, 8, Z_RLE}},
    };
}

class ModeZ : public FtpFixture {
  protected:
    // The tests call this once before switching to dmDeflate; later changes to single settings are
    // made directly on ftp.Settings between transfers.
    void Configure(const DeflateParams& P) {
        ftp.Settings.CompressionLevel = P.Level;
        ftp.Settings.CompressionWindowBits = P.WindowBits;
        ftp.Settings.CompressionMemLevel = P.MemLevel;
        ftp.Settings.CompressionStrategy = P.Strategy;
        AttachCompressor(ftp);
    }
};

// The script answers MODE Z once, so the mode has to stay in force over all the downloads and the
// final upload. Replies are queued in the same order as the transfers below.
TEST_F(ModeZ, DownloadsAndUploadsRoundTripByteIdenticalWithEachDeflateSetting) {
    const auto cases = Cases();
    server.Login({"MODE Z", "EPSV"});
    server.On("MODE Z", "200 MODE Z ok");
    for (const auto& c : cases) {
        server.OnPasv();
        server.On("RETR " + std::string(c.Name), "150 Go")
            .SendsData(Deflate(c.Payload, c.Params))
            .Then("226 Done");
    }
    server.OnPasv();
    server.On("STOR up", "150 Go").ReceivesData().Then("226 Done");
    server.Start();
    ftp.Connect();
    Configure({});
    ftp.SetTransferMode(dmDeflate);
    ASSERT_TRUE(ftp.CompressionActive());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Inflating needs a window at least as large as the one the stream was made with, so this
        // follows the case: 9 for the small window, 12 for the filtered one.
        ftp.Settings.CompressionWindowBits = c.Params.WindowBits;
        TMemoryStream dest;
        ftp.Retrieve(c.Name, dest);
        // Compared inside EXPECT_TRUE so that a mismatch prints the received size instead of
        // megabytes of data.
        EXPECT_TRUE(dest.DataString() == c.Payload) << dest.DataString().size();
    }
    const std::string payload = MixedPayload(2 * 1024 * 1024 + 11);
    ftp.Settings.CompressionWindowBits = 15;
    TMemoryStream source(payload);
    ftp.Store(source, "up");
    ExpectScriptFollowed();
    // Only one STOR ran in this session, so the server's upload buffer is exactly one stream.
    EXPECT_TRUE(Inflate(server.Uploaded(), 15) == payload);
}

// Feature names carry no letter case: a server announcing "mode z" gets MODE Z too.
TEST_F(ModeZ, LowerCaseAnnouncementIsHonoured) {
    server.Login({"mode z"});
    server.On("MODE Z", "200 MODE Z ok");
    server.Start();
    ftp.Connect();
    Configure({});
    ftp.SetTransferMode(dmDeflate);
    EXPECT_TRUE(ftp.CompressionActive());
    ExpectScriptFollowed();
}

// Each upload is its own complete stream made with the client's four settings.
TEST_F(ModeZ, UploadsUseTheFourDeflateSettings) {
    const auto cases = Cases();
    server.Login({"MODE Z"});
    server.On("MODE Z", "200 MODE Z ok");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        server.OnPasv();
        server.On("STOR f", "150 Go").ReceivesData().Then("226 Done");
    }
    server.Start();
    ftp.Connect();
    Configure({});
    ftp.SetTransferMode(dmDeflate);
    std::string uploadedSoFar;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ftp.Settings.CompressionLevel = c.Params.Level;
        ftp.Settings.CompressionWindowBits = c.Params.WindowBits;
        ftp.Settings.CompressionMemLevel = c.Params.MemLevel;
        ftp.Settings.CompressionStrategy = c.Params.Strategy;
        TMemoryStream source(c.Payload);
        ftp.Store(source, "f");
        // The fake server keeps appending what it receives.
        const std::string all = server.Uploaded();
        // Cutting off the earlier uploads leaves this case's stream alone: if the first upload
        // took 8 bytes, the second starts at offset 8.
        const std::string mine = all.substr(uploadedSoFar.size());
        uploadedSoFar = all;
        // The zlib header names the window size and the level class.
        ASSERT_GE(mine.size(), 2u);
        // The strategy affects the level class as well: Huffman only at level 6 gives 78 01, where
        // the default strategy would give 78 9C. Taking the expected bytes from zlib itself avoids
        // repeating that rule here.
        const std::string reference = Deflate(c.Payload, c.Params);
        EXPECT_EQ(mine.substr(0, 2), reference.substr(0, 2));
        EXPECT_TRUE(Inflate(mine, c.Params.WindowBits) == c.Payload);
    }
    ExpectScriptFollowed();
}

// Each bad download must raise an error even though the server reports 226. The script then
// expects an ABOR, answered with 225, and the same session has to serve the next download.
TEST_F(ModeZ, DamagedOrTruncatedCompressedDataIsAnErrorNotASilentlyShortFile) {
    const std::string whole = Deflate(MixedPayload(100000), {});
    // Message is a fragment looked for in the exception text, which tells damaged data from data
    // that stops early.
    struct Bad {
        const char* Name;
        std::string Bytes;
        const char* Message;
    };
    // The plain text already fails as a zlib header in its first two bytes. The halved stream is
    // valid as far as it goes, so its fault shows only when the data connection ends.
    const std::vector<Bad> bad = {
        {"not deflate at all", "this is plain text, not a zlib stream", "damaged"},
        {"cut off in the middle", whole.substr(0, whole.size() / 2), "ended before"},
    };
    server.Login({"MODE Z"});
    server.On("MODE Z", "200 MODE Z ok");
    for (const auto& b : bad) {
        server.OnPasv();
        server.On("RETR " + std::string(b.Name), "150 Go").SendsData(b.Bytes).Then("226 Done");
        server.On("ABOR", "225 Nothing to abort");
    }
    server.Start();
    ftp.Connect();
    Configure({});
    ftp.SetTransferMode(dmDeflate);
    for (const auto& b : bad) {
        SCOPED_TRACE(b.Name);
        TMemoryStream dest;
        try {
            ftp.Retrieve(b.Name, dest);
            ADD_FAILURE() << "no error";
        } catch (const EIdException& e) {
            EXPECT_NE(std::string(e.what()).find(b.Message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(ftp.Connected());
    }
    ExpectScriptFollowed();
}

// Each call has exactly one value outside zlib's range: level 12 (highest is 9), window bits 3
// (lowest is 8), memory level 0 (lowest is 1) and strategy 17 (highest is 4).
TEST(ModeZSettings, InvalidDeflateSettingsAreRefusedBeforeAnyByteIsSent) {
    TIdZLibCompressor compressor;
    TIdTCPConnection unconnected;
    TMemoryStream source(std::string("data"));
    EXPECT_THROW(compressor.CompressFTPToIO(source, unconnected, 12, 15, 8, 0), EIdException);
    EXPECT_THROW(compressor.CompressFTPToIO(source, unconnected, 6, 3, 8, 0), EIdException);
    EXPECT_THROW(compressor.CompressFTPToIO(source, unconnected, 6, 15, 0, 0), EIdException);
    EXPECT_THROW(compressor.CompressFTPToIO(source, unconnected, 6, 15, 8, 17), EIdException);
}

} // namespace
} // namespace quillon::test
