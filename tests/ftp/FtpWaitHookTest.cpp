// The network wait hook: every wait of the engine calls it in short slices, a hook that throws
// abandons the wait, and a cancel made from the hook ends a transfer cleanly.

#include "FtpTestSupport.h"

#include <chrono>

using namespace quillon;
using namespace quillon::test;

namespace {

using Clock = std::chrono::steady_clock;

class WaitHook : public FtpFixture {
  protected:
    // Longest gap between two hook calls, and how many there were.
    int calls = 0;
    Clock::duration longestGap{};
    Clock::time_point last = Clock::now();

    void Tick() {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++calls;
    }
};

TEST_F(WaitHook, ASilentServerStillLetsTheHookRunEverySlice) {
    server.Login();
    server.OnSilent("NOOP");
    server.Start();
    ftp.Connect();
    ftp.Settings.ReadTimeout = 600;
    TIdWaitHookScope hook([this] { Tick(); });
    last = Clock::now();
    EXPECT_THROW(ftp.SendCommand("NOOP", 200), EIdException);
    // The slice is 50 ms; a loaded machine may stretch one, never to the whole timeout.
    EXPECT_GE(calls, 4);
    EXPECT_LT(longestGap, std::chrono::milliseconds(400));
    ftp.Disconnect(false);
}

TEST_F(WaitHook, AHookThatThrowsAbandonsTheConnectAndLeavesNoConnection) {
    server.OnSilent("");
    server.Start();
    TIdWaitHookScope hook([this] {
        if (++calls == 3) throw EIdOperationCancelled();
    });
    EXPECT_THROW(ftp.Connect(), EIdOperationCancelled);
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(calls, 3);
}

TEST_F(WaitHook, ACancelFromTheHookEndsTheDownloadAndKeepsTheSessionUsable) {
    server.Login();
    server.OnPasv();
    server.On("RETR f", "150 Go").SendsDataAndHolds(std::string(1000, 'x'));
    server.On("ABOR", "426 Transfer aborted\n226 ABOR command successful");
    server.On("NOOP", "200 OK");
    server.Start();
    ftp.Connect();
    bool cancelled = false;
    TIdWaitHookScope hook([&] {
        if (ftp.TransferInProgress() && !cancelled) {
            cancelled = true;
            ftp.CancelTransfer();
        }
    });
    TMemoryStream dest;
    EXPECT_THROW(ftp.Retrieve("f", dest), EIdOperationCancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ftp.TransferInProgress());
    EXPECT_EQ(ftp.SendCommand("NOOP", 200), 200);
    ExpectScriptFollowed();
}

TEST_F(WaitHook, ACancelWhileWaitingForTheActiveDataConnectionEndsTheListing) {
    server.Login();
    server.On("TYPE A", "200 OK");
    server.OnPort("PORT*");
    server.On("LIST", "150 Here it comes").After(300);
    server.On("ABOR", "426 Aborted\n226 Aborted");
    server.On("TYPE I", "200 OK");
    server.Start();
    ftp.Settings.SetPassive(false);
    ftp.Connect();
    TIdWaitHookScope hook([&] {
        if (ftp.TransferInProgress()) ftp.CancelTransfer();
    });
    EXPECT_THROW(ftp.ListFolder(), EIdOperationCancelled);
    ftp.Disconnect(false);
}

TEST_F(WaitHook, NamesAreLookedUpWhileTheHookRuns) {
    server.Login();
    server.Start();
    ftp.Settings.Host = "localhost";
    TIdWaitHookScope hook([this] { Tick(); });
    ftp.Connect();
    EXPECT_TRUE(ftp.Connected());
    ExpectScriptFollowed();
}

TEST_F(WaitHook, TheHookIsNotReenteredByAWaitInsideIt) {
    server.Login();
    server.OnSilent("NOOP");
    server.Start();
    ftp.Connect();
    ftp.Settings.ReadTimeout = 300;
    int depth = 0, deepest = 0;
    TIdWaitHookScope hook([&] {
        ++depth;
        deepest = std::max(deepest, depth);
        // A wait made from inside the hook blocks without calling it again.
        IdWaitForSocket(-1, 0, 60);
        --depth;
    });
    EXPECT_THROW(ftp.SendCommand("NOOP", 200), EIdException);
    EXPECT_EQ(deepest, 1);
    ftp.Disconnect(false);
}

} // namespace
