// A download is written while the next data is received (TWriteBehind): a write that fails
// mid-way (a full disk) fails the transfer with its own error, and the session goes on.

#include "FtpTestSupport.h"

#include "platform/Exceptions.h"

using namespace quillon;
using namespace quillon::test;

namespace {

// Takes Room bytes, then fails as a full disk does.
class TFullDiskStream : public TStream {
  public:
    explicit TFullDiskStream(std::size_t Room) : FRoom(Room) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    void Write(const void* Buffer, std::size_t Count) override {
        if (Data.size() + Count > FRoom)
            throw EOSError("Cannot write file \"f.quillon-part\". No space left on device");
        Data.append(static_cast<const char*>(Buffer), Count);
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return std::int64_t(Data.size()); }
    std::string Data;

  private:
    std::size_t FRoom;
};

struct DiskCase {
    const char* Name;
    std::size_t Room;
};

void PrintTo(const DiskCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class FullDisk : public FtpFixture, public testing::WithParamInterface<DiskCase> {};

// The server never ends the data: only the failed write can end the transfer.
TEST_P(FullDisk, FailsTheDownloadWithTheWritesErrorAndAbortsIt) {
    server.Login();
    server.OnPasv();
    server.On("RETR f", "150 Opening BINARY mode data connection.")
        .SendsEndless("0123456789")
        .Then("426 Aborted");
    server.On("ABOR", "226 Abort successful");
    server.On("NOOP", "200 Still here");
    server.Start();
    ftp.Connect();
    TFullDiskStream dest(GetParam().Room);
    try {
        ftp.Retrieve("f", dest, false, -1);
        ADD_FAILURE() << "the download went on past the full disk";
    } catch (const EOSError& e) {
        EXPECT_STREQ(e.what(), "Cannot write file \"f.quillon-part\". No space left on device");
    }
    EXPECT_LE(dest.Data.size(), GetParam().Room);
    std::string expected;
    while (expected.size() < dest.Data.size())
        expected += "0123456789";
    expected.resize(dest.Data.size());
    EXPECT_TRUE(dest.Data == expected) << "what was written is not what came first";
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200) << "the session stays in step";
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(Download, FullDisk,
                         testing::Values(DiskCase{"AtOnce", 0}, DiskCase{"InTheFirstSlot", 1000},
                                         DiskCase{"BehindTheReader", 3'000'000}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
