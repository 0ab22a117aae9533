// The component's idle connection (reconnect, keep-alive), permissions and hidden files, against
// the in-memory fake site; the dialogs are answered through their widgets.

#include "RealServers.h"
#include "session/FakeFtpSite.h"

#include "ftp/IdFTP.h"
#include "visualftp/FtpGuiParts.h"
#include "visualftp/FtpListView.h"
#include "visualftp/PermissionsDialog.h"
#include "visualftp/VisualFTP.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace quillon;
using quillon::test::FakeFtpSite;

namespace {

// Drives a TQvVisualFTP through its actions and checks both ends of the result: what the widget
// shows, logs or reports, and which commands or file modes reach the site. A test builds a
// SiteHost, puts the folders and files it needs into Site, connects, then triggers an action or
// calls KeepAliveTick. The component reads the time from Clock through KeepAliveClock, so the
// KeepAlive tests pass minutes without waiting. VsftpdIdle reuses the same host but points it at a
// real vsftpd and removes that clock, so there real time counts.
struct SiteHost {
    FakeFtpSite Site;
    QWidget Window;
    // Not deleted here: Window is its parent and deletes it. Site is declared before Window and
    // therefore outlives the component's connection.
    TQvVisualFTP* Ftp = nullptr;
    std::vector<std::string> Errors;
    // In milliseconds, and moved only by the tests; between two changes no time passes for the
    // component's keep-alive.
    std::uint64_t Clock = 1'000'000;

    SiteHost() {
        Window.resize(800, 600);
        auto* layout = new QVBoxLayout(&Window);
        Ftp = new TQvVisualFTP(&Window);
        layout->addWidget(Ftp);
        Ftp->FtpClientPrivileges = AllFtpPrivileges;
        Ftp->FtpOptionsBehaviour.ShowErrorDialog = true;
        // Messages are collected instead of shown, since a modal box would stop the test until
        // somebody closed it.
        Ftp->FtpOptionsBehaviour.ErrorBox = [this](const std::string& M) { Errors.push_back(M); };
        Ftp->FtpOptionsBehaviour.OnGetConfirmation = [](TOptionsBehaviour&, const std::string&,
                                                        bool& Confirm) { Confirm = true; };
        Ftp->KeepAliveClock = [this] { return Clock; };
        // As the tests below use them: 30 s of idleness before the first command, 30 to 60 s
        // between commands, and an end after 30 minutes without the user.
        Ftp->KeepAliveTiming = {
            std::chrono::milliseconds(30'000), std::chrono::milliseconds(30'000),
            std::chrono::milliseconds(60'000), std::chrono::milliseconds(30 * 60'000)};
        TIdFTP& ftp = *Ftp->Ftp();
        ftp.Settings.Host = "127.0.0.1";
        ftp.Settings.Port = Site.Port();
        ftp.Settings.Username = "anonymous";
        ftp.Settings.Password = "guest@";
        ftp.Settings.ReadTimeout = 5000;
        ftp.Settings.SetPassive(true);
        Window.show();
    }

    // The rows come in the order shown and include the ".." line, so comparing with a list checks
    // sorting as well as content.
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (int i = 0; i < Ftp->ListView()->Count(); ++i)
            out.push_back(Ftp->ListView()->Caption(i));
        return out;
    }
    // A caption that is not listed selects nothing and reports nothing; the test then fails only
    // at a later check.
    void Select(const std::string& Caption) {
        for (int i = 0; i < Ftp->ListView()->Count(); ++i)
            if (Ftp->ListView()->Caption(i) == Caption) Ftp->ListView()->SelectRow(i);
    }
    std::string Log() const { return Ftp->LogPanel()->Lines().join("\n").toStdString(); }
    // The log is copied once so that both iterators belong to the same vector. From is clamped to
    // its size, so a count past the end gives an empty list.
    std::vector<std::string> CommandsSince(std::size_t From) const {
        const auto all = Site.Commands();
        return {all.begin() + std::ptrdiff_t(std::min(From, all.size())), all.end()};
    }
    // Answers the next modal dialog with Answer once it shows.
    void OnDialog(std::function<void(TPermissionsDialog&)> Answer) {
        // Call this before triggering the action. The modal dialog runs its own event loop inside
        // trigger(), and this zero timer, which holds its own copy of Answer, fires in that loop.
        // Started afterwards it would come too late, because trigger() returns only once the
        // dialog is closed.
        QTimer::singleShot(0, [Answer] {
            QWidget* modal = nullptr;
            // Waiting processes events, so the timer may fire before the dialog is up and still
            // find it, within 5 seconds.
            const bool shown = QTest::qWaitFor(
                [&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5000);
            ASSERT_TRUE(shown);
            auto* dialog = qobject_cast<TPermissionsDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            Answer(*dialog);
        });
    }
};

TEST(IdleConnection, TheNextCommandReconnectsToTheFolderShownAfterTheServerClosedIt) {
    SiteHost h;
    h.Site.AddFolder("/pub");
    h.Site.AddFile("/pub/a.txt", "alpha");
    h.Ftp->FtpRemoteDir = "/pub";
    ASSERT_TRUE(h.Ftp->Connect());
    h.Site.DropReply = "421 Timeout.";
    h.Site.DropControl();
    // Without this wait the refresh could go out before the close took effect, and the test would
    // not exercise an idle connection that is already gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Site.Dropped(); }, 5000));
    // The refresh is an ordinary command: it meets the closed connection, logs in again, returns
    // to /pub and then lists, with nothing reported to the user.
    h.Ftp->ExecuteAction(h.Ftp->RefreshAction);
    EXPECT_TRUE(h.Ftp->Connected());
    EXPECT_EQ(h.Ftp->CurrentDirectory(), "/pub");
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{"..", "a.txt"}));
    EXPECT_NE(h.Log().find("Reconnected to 127.0.0.1 after the server closed the idle connection"),
              std::string::npos)
        << h.Log();
    EXPECT_TRUE(h.Errors.empty());
}

// Once: a reconnect that fails is reported as a lost connection always was.
TEST(IdleConnection, AFailedReconnectIsReportedAndLeavesTheWindowDisconnected) {
    SiteHost h;
    h.Site.AddFolder("/pub");
    ASSERT_TRUE(h.Ftp->Connect());
    // Set after the first login, so that one succeeds and only the login of the reconnect gets the
    // 530.
    h.Site.On("PASS guest@", "530 Login incorrect.");
    h.Site.DropControl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Site.Dropped(); }, 5000));
    h.Ftp->ExecuteAction(h.Ftp->RefreshAction);
    EXPECT_FALSE(h.Ftp->Connected());
    // Exactly one message: the lost connection and the failed login are not reported separately.
    ASSERT_EQ(h.Errors.size(), 1u);
    EXPECT_NE(h.Errors[0].find("Login incorrect"), std::string::npos) << h.Errors[0];
    EXPECT_EQ(h.Log().find("Reconnected"), std::string::npos);
    // The host learns why from the session, as after any other operation.
    const TFtpFailure& failure = h.Ftp->FtpConnection()->LastFailure();
    EXPECT_EQ(failure.ReplyCode, 530);
    EXPECT_NE(failure.Text.find("Login incorrect"), std::string::npos) << failure.Text;
}

TEST(KeepAlive, SendsHarmlessCommandsByTurnsWhileIdleAndStopsAfterLongInactivity) {
    SiteHost h;
    ASSERT_TRUE(h.Ftp->Connect());
    // Counted after the connect, so the login and the first listing are left out of the
    // comparisons.
    const std::size_t start = h.Site.Commands().size();
    // 29 s is just below the 30 s idle limit, so the tick must send nothing.
    h.Clock += 29'000;
    h.Ftp->KeepAliveTick();
    EXPECT_EQ(h.CommandsSince(start), std::vector<std::string>{}) << "not idle for 30 s yet";
    for (int i = 0; i < 4; ++i) {
        h.Clock += 61'000; // past the longest interval
        h.Ftp->KeepAliveTick();
    }
    // One command per tick, and not the same one each time: four ticks of 61 s give these four in
    // this order.
    EXPECT_EQ(h.CommandsSince(start), (std::vector<std::string>{"NOOP", "PWD", "NOOP", "TYPE I"}));
    // A command of the user counts as activity and waits the idle time again.
    h.Ftp->ExecuteAction(h.Ftp->RefreshAction);
    // The refresh sent commands of its own, so the count is taken anew. The tick 10 s later is
    // again below the idle limit and must leave it unchanged.
    const std::size_t afterRefresh = h.Site.Commands().size();
    h.Clock += 10'000;
    h.Ftp->KeepAliveTick();
    EXPECT_EQ(h.Site.Commands().size(), afterRefresh);
    // Thirty minutes without the user: no more, so the server may end the session.
    for (int i = 0; i < 40; ++i) {
        // 40 steps of 60 s make 40 minutes, which runs past the 30 minute limit inside the loop.
        h.Clock += 60'000;
        h.Ftp->KeepAliveTick();
    }
    const std::size_t sent = h.Ftp->KeepAlivesSent();
    // Four were sent before the refresh. After it the ticks come at 70 s, 130 s and so on, so the
    // 29th, at 1750 s, is the last within 30 minutes; 31 leaves a little room without letting all
    // 40 through.
    EXPECT_LE(sent, 4u + 31u);
    h.Clock += 600'000;
    h.Ftp->KeepAliveTick();
    EXPECT_EQ(std::size_t(h.Ftp->KeepAlivesSent()), sent);
    EXPECT_NE(h.Log().find("No keep-alive after 30 minutes"), std::string::npos);
}

TEST(KeepAlive, IsNotSentWhenTheSiteTurnedItOff) {
    SiteHost h;
    h.Ftp->KeepAlive = false;
    ASSERT_TRUE(h.Ftp->Connect());
    const std::size_t start = h.Site.Commands().size();
    // Two minutes is beyond both the idle time and the longest interval, so only the switch can
    // explain the silence.
    h.Clock += 120'000;
    h.Ftp->KeepAliveTick();
    EXPECT_EQ(h.CommandsSince(start), std::vector<std::string>{});
}

TEST(Permissions, TheDialogShowsTheListedModeAndSetsWhatTheBoxesSay) {
    SiteHost h;
    h.Site.AddFolder("/pub");
    h.Site.AddFile("/pub/run.sh", "#!/bin/sh");
    h.Ftp->FtpRemoteDir = "/pub";
    ASSERT_TRUE(h.Ftp->Connect());
    h.Select("run.sh");
    // The action's state is recomputed explicitly, so the check does not depend on when the
    // component would do it by itself.
    h.Ftp->UpdateActions();
    ASSERT_TRUE(h.Ftp->PermissionsAction->isEnabled());
    // Filled inside the dialog callback and compared after trigger() has returned, when the dialog
    // is closed.
    std::string shown;
    bool insideVisible = true;
    h.OnDialog([&](TPermissionsDialog& D) {
        shown = D.OctalEdit()->text().toStdString();
        insideVisible = !D.RecursiveBox()->isHidden();
        // The boxes run owner, group, others, each read, write, execute. From 644, box 2 adds 100
        // and gives 744, then box 5 adds 010 and gives 754, which the octal field must follow at
        // once.
        D.Box(2)->click(); // owner may execute
        D.Box(5)->click(); // group too
        EXPECT_EQ(D.OctalEdit()->text(), QStringLiteral("754"));
        D.accept();
    });
    h.Ftp->PermissionsAction->trigger();
    EXPECT_EQ(shown, "644") << "as listed: -rw-r--r--";
    EXPECT_FALSE(insideVisible) << "a file has nothing inside";
    // The leading zero makes this an octal literal, matching the digits shown in the dialog.
    EXPECT_EQ(h.Site.Nodes["/pub/run.sh"].Mode, 0754);
    EXPECT_TRUE(h.Errors.empty());
}

TEST(Permissions, AFolderGetsTheModeTypedWithEverythingInsideIt) {
    SiteHost h;
    h.Site.AddFolder("/site");
    h.Site.AddFolder("/site/css");
    h.Site.AddFile("/site/index.html", "x");
    h.Site.AddFile("/site/css/a.css", "y");
    ASSERT_TRUE(h.Ftp->Connect());
    h.Select("site");
    h.OnDialog([&](TPermissionsDialog& D) {
        // Selecting first makes the typed digits replace the old mode instead of being added to
        // it.
        D.OctalEdit()->selectAll();
        QTest::keyClicks(D.OctalEdit(), QStringLiteral("750"));
        // The other direction of the coupling: typing sets the boxes. In 750 the owner's read (0)
        // and the group's read (3) are set and the read of others (6) is not.
        EXPECT_TRUE(D.Box(0)->isChecked() && D.Box(3)->isChecked() && !D.Box(6)->isChecked());
        D.RecursiveBox()->click();
        D.accept();
    });
    h.Ftp->PermissionsAction->trigger();
    // Checks the folder itself, its subfolder and a file at each level, so both the start and the
    // descent of the recursion are covered.
    for (const char* path : {"/site", "/site/css", "/site/index.html", "/site/css/a.css"})
        EXPECT_EQ(h.Site.Nodes[path].Mode, 0750) << path << testing::PrintToString(h.Errors)
                                                 << testing::PrintToString(h.Site.Commands());
}

TEST(Permissions, ARefusalShowsTheServersReply) {
    SiteHost h;
    h.Site.AddFile("/locked.txt", "z");
    // The refusal is tied to this command text, so the test also fixes that the file is named
    // relative to the current folder and the mode is sent as three digits.
    h.Site.On("SITE CHMOD 600 locked.txt", "550 locked.txt: Operation not permitted");
    ASSERT_TRUE(h.Ftp->Connect());
    h.Select("locked.txt");
    h.OnDialog([&](TPermissionsDialog& D) {
        D.OctalEdit()->selectAll();
        QTest::keyClicks(D.OctalEdit(), QStringLiteral("600"));
        D.accept();
    });
    h.Ftp->PermissionsAction->trigger();
    ASSERT_EQ(h.Errors.size(), 1u);
    EXPECT_NE(h.Errors[0].find("550 locked.txt: Operation not permitted"), std::string::npos)
        << h.Errors[0];
    // A 550 refuses one command only; it must not be treated like a lost connection.
    EXPECT_TRUE(h.Ftp->Connected());
}

TEST(HiddenFiles, AreListedWithListAOnlyWhenShown) {
    SiteHost h;
    h.Site.ListOptions = true;
    h.Site.AddFile("/.profile", "p");
    h.Site.AddFile("/visible.txt", "v");
    ASSERT_TRUE(h.Ftp->Connect());
    // No ".." is expected here or below, because the listing is of the root.
    EXPECT_EQ(h.Captions(), std::vector<std::string>{"visible.txt"});
    EXPECT_FALSE(h.Ftp->ShowHiddenFilesAction->isChecked());
    int changed = 0;
    // Counts the notifications to the host: one toggle by the user must give exactly one.
    h.Ftp->OnShowHiddenFilesChanged = [&](TQvVisualFTP&) { ++changed; };
    h.Ftp->ShowHiddenFilesAction->trigger();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{".profile", "visible.txt"}));
    const auto commands = h.Site.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "LIST -a"), commands.end());
    // The same action toggles back, and the list must lose the hidden name without a separate
    // refresh by the test.
    h.Ftp->ShowHiddenFilesAction->trigger();
    EXPECT_EQ(h.Captions(), std::vector<std::string>{"visible.txt"});
}

// vsftpd ends a session idle for two seconds with 421.
class VsftpdIdle : public testing::Test {
  protected:
    // The server has ended the session: its close, which follows its 421, has reached this side,
    // whose end of the control connection now waits in CLOSE_WAIT (state 08 of /proc/net/tcp).
    bool ServerEndedTheSession() const {
        // The kernel prints ports as four upper-case hex digits after a colon: 43981 becomes
        // ":ABCD", and a small port is padded with zeros. The colon keeps the match to the whole
        // port field.
        const std::string port = QStringLiteral(":%1")
                                     .arg(Server->Port(), 4, 16, QLatin1Char('0'))
                                     .toUpper()
                                     .toStdString();
        // A connection appears in one table or the other depending on the address family of its
        // socket, so both are read.
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line); // the header
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                // Columns are split at white space and must be read in this order to reach the
                // inode; the two queue sizes are joined by a colon and so form one field. Only
                // remote, state and inode are used.
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout,
                    inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                    uid >> timeout >> inode;
                // This side is the client, so the server's port stands in the remote column.
                if (remote.ends_with(port) && state == "08" && OwnSocket(inode)) return true;
            }
        }
        return false;
    }
    // Another process's connection to a port this server took over is none of the test's.
    static bool OwnSocket(const std::string& Inode) {
        // The links in /proc/self/fd for sockets read like "socket:[12345]", where the number is
        // the inode from the table.
        const std::string link = "socket:[" + Inode + "]";
        std::error_code error;
        // A descriptor may be gone by the time its link is read, the iterator's own among them.
        // With the error code read_symlink then returns an empty path, which matches nothing,
        // instead of throwing.
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
            if (std::filesystem::read_symlink(fd.path(), error).string() == link) return true;
        return false;
    }

    void SetUp() override {
        testservers::ServerOptions options;
        options.IdleSessionTimeout = 2;
        try {
            Server = testservers::RealServer::Start(testservers::ServerKind::Vsftpd, options);
        } catch (const testservers::RealServerError& E) {
            // A fatal failure in SetUp makes the framework skip the test body, so the tests can
            // use Server without checking it.
            FAIL() << E.what();
        }
        Server->PutFile("pub/a.txt", "alpha");
        TIdFTP& ftp = *H.Ftp->Ftp();
        // Replaces the port and login that SiteHost set for its fake site; the loopback address
        // stays.
        ftp.Settings.Port = Server->Port();
        ftp.Settings.Username = Server->User();
        ftp.Settings.Password = Server->Password();
        H.Ftp->FtpRemoteDir = "pub";
        // Without the test's clock the keep-alive goes by real time, as the server's timeout does.
        H.Ftp->KeepAliveClock = nullptr;
    }
    void TearDown() override {
        // Server is null when it could not be started, so it is checked before its log is read.
        if (HasFailure() && Server) std::cout << H.Log() << "\n" << Server->Log() << std::endl;
    }
    SiteHost H;
    std::unique_ptr<testservers::RealServer> Server;
};

TEST_F(VsftpdIdle, TheNextCommandReconnectsAfterTheServerEndedTheIdleSession) {
    // With the keep-alive off nothing from this side can prolong the session.
    H.Ftp->KeepAlive = false;
    ASSERT_TRUE(H.Ftp->Connect());
    const std::string folder = H.Ftp->CurrentDirectory();
    // Looks at the socket's state from outside. Any command sent to find out would itself count as
    // activity or set off the reconnect that the next step is to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerEndedTheSession(); }, 15000));
    H.Ftp->ExecuteAction(H.Ftp->RefreshAction);
    EXPECT_TRUE(H.Ftp->Connected());
    EXPECT_EQ(H.Ftp->CurrentDirectory(), folder);
    EXPECT_EQ(H.Captions(), (std::vector<std::string>{"..", "a.txt"}));
    EXPECT_NE(H.Log().find("Reconnected to 127.0.0.1 after the server closed the idle connection"),
              std::string::npos);
    EXPECT_TRUE(H.Errors.empty());
}

TEST_F(VsftpdIdle, AKeepAliveHoldsTheSessionPastTheServersTimeout) {
    // The longest interval, 900 ms, is less than half of the server's two seconds, so even a late
    // tick arrives in time.
    H.Ftp->KeepAliveTiming = {std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                              std::chrono::milliseconds(900), std::chrono::minutes(30)};
    ASSERT_TRUE(H.Ftp->Connect());
    // Time passing, more than twice the server's timeout: nothing may end the session.
    QTest::qWait(4500);
    // 4500 ms hold five intervals of 900 ms; asking for three allows for timers that fire late.
    EXPECT_GE(H.Ftp->KeepAlivesSent(), 3);
    H.Ftp->ExecuteAction(H.Ftp->RefreshAction);
    EXPECT_TRUE(H.Ftp->Connected());
    // Being connected is not enough, since a silent reconnect would look the same; the missing log
    // line shows that the session itself survived.
    EXPECT_EQ(H.Log().find("Reconnected"), std::string::npos);
    EXPECT_EQ(H.Captions(), (std::vector<std::string>{"..", "a.txt"}));
}

} // namespace
