// A cancel from another thread (a GUI's, while a worker transfers): it only marks the transfer and
// cuts its data connection; the transfer's thread talks to the server. The ThreadSanitizer build
// runs these (ctest label "cancel").

#include "FtpTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace quillon;
using namespace quillon::test;

namespace {

// An upload source that never ends.
class EndlessSource : public TStream {
  public:
    std::size_t Read(void* Buffer, std::size_t Count) override {
        std::memset(Buffer, 'u', Count);
        FPosition += std::int64_t(Count);
        return Count;
    }
    void Write(const void*, std::size_t) override {}
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        if (Origin == TSeekOrigin::soBeginning) FPosition = Offset;
        if (Origin == TSeekOrigin::soCurrent) FPosition += Offset;
        return FPosition;
    }
    std::int64_t Size() override { return std::int64_t(1) << 50; }

  private:
    std::int64_t FPosition = 0;
};

struct CancelCase {
    const char* name;
    bool passive;
    bool upload;
    bool serverConnects; // active mode: else the cancel comes while the client waits for it
};
void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelFromAnotherThread : public FtpFixture, public testing::WithParamInterface<CancelCase> {
  protected:
    CancelFromAnotherThread() {
        // Generous: the sanitizer slows everything down, and the cancel is what ends each wait.
        ftp.Settings.ReadTimeout = 10000;
        ftp.Settings.AcceptTimeout = 10000;
    }
};

TEST_P(CancelFromAnotherThread, EndsTheTransferAndKeepsTheSessionUsable) {
    const CancelCase& c = GetParam();
    server.Login();
    if (c.passive) {
        server.OnPasv();
    } else {
        server.OnPort("PORT 127,0,0,1,*");
    }
    if (!c.serverConnects) {
        server.On("RETR f", "150 Go");
        server.On("ABOR", "426 Aborted\n226 ABOR done");
    } else if (c.upload) {
        server.On("STOR f", "150 Go").ReceivesData().Then("426 Connection closed");
        server.On("ABOR", "226 ABOR done");
    } else {
        server.On("RETR f", "150 Go").SendsDataAndHolds(std::string(100000, 'd'));
        server.On("ABOR", "426 Aborted\n226 ABOR done");
    }
    server.On("NOOP", "200 Fine");
    server.Start();
    ftp.Settings.SetPassive(c.passive);
    ftp.Connect();

    // The canceller waits until the transfer is under way: data flows, or the client waits for
    // the server's data connection after the RETR.
    std::atomic<bool> underWay{false}, finished{false}, cancelled{false};
    ftp.OnWork = [&](TIdFTP&, TIdWorkMode, std::int64_t) { underWay = true; };
    ftp.OnLogLine = [&](TIdFTP&, TIdFTPLogDirection d, const std::string& line) {
        if (!c.serverConnects && d == ldReceived && line.rfind("150", 0) == 0) underWay = true;
    };
    std::thread canceller([&] {
        while (!underWay && !finished)
            std::this_thread::yield();
        if (finished) return;
        ftp.CancelTransfer();
        cancelled = true;
    });
    TMemoryStream dest;
    EndlessSource source;
    try {
        if (c.upload) {
            ftp.Store(source, "f");
        } else {
            ftp.Retrieve("f", dest);
        }
        ADD_FAILURE() << "the transfer ended by itself";
    } catch (const EIdOperationCancelled&) {}
    finished = true;
    canceller.join();
    // They capture this test's locals; the client outlives them.
    ftp.OnWork = nullptr;
    ftp.OnLogLine = nullptr;
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ftp.TransferInProgress());
    EXPECT_EQ(ftp.DataChannel(), nullptr);
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, CancelFromAnotherThread,
    testing::Values(CancelCase{"PassiveDownload", true, false, true},
                    CancelCase{"PassiveUpload", true, true, true},
                    CancelCase{"ActiveDownload", false, false, true},
                    CancelCase{"ActiveUpload", false, true, true},
                    CancelCase{"ActiveWaitingForTheServer", false, false, false}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// A cancel that comes while the passive data connection is being opened finds nothing to cut yet;
// it still ends the transfer as soon as the connection stands, before any data moves.
struct EarlyCancelCase {
    const char* name;
    bool upload;
};
void PrintTo(const EarlyCancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelWhileTheDataConnectionOpens : public FtpFixture,
                                          public testing::WithParamInterface<EarlyCancelCase> {};

TEST_P(CancelWhileTheDataConnectionOpens, EndsTheTransferBeforeAnyDataMoves) {
    const bool upload = GetParam().upload;
    server.Login();
    server.OnPasv();
    if (upload) {
        // The upload's command goes out before its data connection opens.
        server.On("STOR f", "150 Go").ReceivesData().Then("426 Connection closed");
        server.On("ABOR", "226 ABOR done");
    }
    server.On("NOOP", "200 Fine");
    server.Start();
    ftp.Connect();
    ftp.OnDataChannelCreate = [](TIdFTP& f, TIdTCPConnection&) {
        std::thread([&f] { f.CancelTransfer(); }).join();
    };
    TMemoryStream data("payload");
    if (upload) {
        EXPECT_THROW(ftp.Store(data, "f"), EIdOperationCancelled);
    } else {
        EXPECT_THROW(ftp.Retrieve("f", data), EIdOperationCancelled);
    }
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
    EXPECT_EQ(server.Uploaded(), "");
}

INSTANTIATE_TEST_SUITE_P(Transfer, CancelWhileTheDataConnectionOpens,
                         testing::Values(EarlyCancelCase{"Download", false},
                                         EarlyCancelCase{"Upload", true}),
                         [](const testing::TestParamInfo<EarlyCancelCase>& info) {
                             return std::string(info.param.name);
                         });

// What servers say after a cancelled download's ABOR: the cancel is reported whatever the
// sequence, without waiting for a reply that is not coming, and the session goes on (or says it
// ended).
struct AbortReplyCase {
    const char* name;
    const char* replies; // to ABOR; null: the server hangs up
};
void PrintTo(const AbortReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class AbortReplies : public FtpFixture, public testing::WithParamInterface<AbortReplyCase> {};

TEST_P(AbortReplies, EndTheCancelledDownloadAtOnce) {
    const AbortReplyCase& c = GetParam();
    server.Login();
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsDataAndHolds(std::string(100000, 'd'));
    if (c.replies) {
        server.On("ABOR", c.replies);
        server.On("NOOP", "200 Fine");
    } else {
        server.OnHangup("ABOR");
    }
    server.Start();
    ftp.Settings.ReadTimeout = 3000;
    ftp.Connect();
    ftp.OnWork = [&](TIdFTP& f, TIdWorkMode, std::int64_t) { f.CancelTransfer(); };
    TMemoryStream dest;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(ftp.Retrieve("f", dest), EIdOperationCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    ftp.OnWork = nullptr;
    if (c.replies) {
        EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    }
    EXPECT_EQ(ftp.Connected(), c.replies != nullptr);
    ExpectScriptFollowed(c.replies != nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Server, AbortReplies,
    testing::Values(
        AbortReplyCase{"TransferFailedThenAborted", "426 Aborted\n226 ABOR done"},
        AbortReplyCase{"TransferDoneThenNothingToAbort", "226 Transfer complete\n225 No transfer"},
        // pure-ftpd: the cut transfer's statistics under its 150, then ABOR's answer alone.
        AbortReplyCase{"StatisticsUnderThePreliminaryCode",
                       "150 0.207 seconds (measured here), 95.99 Mbytes per second\n"
                       "226 Since you see this ABOR must've succeeded"},
        // proftpd over TLS ends the session when the protected data connection is cut.
        AbortReplyCase{"ServerHangsUp", nullptr}),
    [](const testing::TestParamInfo<AbortReplyCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
