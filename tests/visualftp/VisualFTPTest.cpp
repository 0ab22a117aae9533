// The remote browser component in a small host window, offscreen: against real servers started
// by the tests (vsftpd, pyftpdlib) for the commands, and against the scripted fake server for
// silent, broken and hostile servers.

#include "FakeFtpServer.h"
#include "RealServers.h"
#include "session/FakeFtpSite.h"

#include "ftp/IdFTP.h"
#include "visualftp/FtpGuiParts.h"
#include "visualftp/FtpListView.h"
#include "visualftp/VisualFTP.h"
#include "widgets/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::testservers;
using quillon::test::FakeFtpServer;
namespace fs = std::filesystem;

namespace {

// Uses TQvVisualFTP as a person and a host program would, then compares the widget, its log and
// the files on disk. Host supplies the window and answers the component's questions from its
// fields. RealServerComponent runs its cases against two real servers, while the ScriptedComponent
// tests write down the expected commands first and only then call Server.Start. Many tests rely on
// the component handling events while a call waits: they queue a timer, make the blocking call,
// and the timer's code runs inside it. TempDir gives transfers an empty folder per name and
// process, which the tests remove at their end.
fs::path TempDir(const std::string& Name) {
    const fs::path dir = fs::temp_directory_path() /
                         ("quillon-visualftp-" + Name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A host window with the component, its dialogs answered by the test.
struct Host {
    QWidget Window;
    // Owned by Window as its Qt child, so it is never deleted through this pointer.
    TQvVisualFTP* Ftp = nullptr;
    std::vector<std::string> Questions;
    // Given to every confirmation until a test changes it; the question is recorded either way.
    bool Answer = true;
    std::vector<std::string> Errors;
    std::vector<std::string> Inputs; // answers of the input box, in order
    // What the user would have picked in a save dialog. It stays in force for later downloads
    // until a test changes it.
    std::string SavePath;
    // One counter per component event, so tests can tell "once" from "at least once".
    int Connects = 0, Disconnects = 0, Changes = 0, Downloads = 0, Uploads = 0;

    Host() {
        Window.resize(800, 600);
        auto* layout = new QVBoxLayout(&Window);
        Ftp = new TQvVisualFTP(&Window);
        layout->addWidget(Ftp);
        Ftp->FtpClientPrivileges = AllFtpPrivileges;
        Ftp->FtpOptionsBehaviour.ShowErrorDialog = true;
        Ftp->FtpOptionsBehaviour.OnGetConfirmation =
            [this](TOptionsBehaviour&, const std::string& Question, bool& Confirm) {
                Questions.push_back(Question);
                Confirm = Answer;
            };
        Ftp->FtpOptionsBehaviour.ErrorBox = [this](const std::string& M) { Errors.push_back(M); };
        // Each call uses up one entry of Inputs. With none left it returns false, which stands for
        // a cancelled box, so an unexpected prompt cannot block a test.
        Ftp->InputBox = [this](const std::string&, const std::string&, std::string& Value, bool) {
            if (Inputs.empty()) return false;
            Value = Inputs.front();
            Inputs.erase(Inputs.begin());
            return true;
        };
        Ftp->OnGetLocalFile = [this](TQvVisualFTP&, const std::string&, std::string& Local) {
            Local = SavePath;
        };
        Ftp->OnConnect = [this](TQvVisualFTP&) { ++Connects; };
        Ftp->OnDisconnect = [this](TQvVisualFTP&) { ++Disconnects; };
        Ftp->OnChange = [this](TQvVisualFTP&) { ++Changes; };
        Ftp->OnDownloadComplete = [this](TQvVisualFTP&) { ++Downloads; };
        Ftp->OnUploadComplete = [this](TQvVisualFTP&) { ++Uploads; };
        // Generous, since real servers may be slow to answer; the scripted tests shorten it.
        Ftp->Ftp()->Settings.ReadTimeout = 20000;
        Ftp->Ftp()->Settings.SetPassive(true);
    }

    // Only stores the settings; nothing is contacted before Connect.
    void Target(const std::string& HostName, int Port, const std::string& User,
                const std::string& Password) {
        Ftp->Ftp()->Settings.Host = HostName;
        Ftp->Ftp()->Settings.Port = Port;
        Ftp->Ftp()->Settings.Username = User;
        Ftp->Ftp()->Settings.Password = Password;
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (int i = 0; i < Ftp->ListView()->Count(); ++i)
            out.push_back(Ftp->ListView()->Caption(i));
        return out;
    }
    // Gives the first row with exactly this caption, or -1. Rows shift whenever the list is loaded
    // again, so a row number should not be kept across an operation.
    int Row(const std::string& Caption) const {
        for (int i = 0; i < Ftp->ListView()->Count(); ++i)
            if (Ftp->ListView()->Caption(i) == Caption) return i;
        return -1;
    }
    // Replaces the old selection, then adds row by row. It stops at the first name that is missing
    // and leaves the earlier ones selected, which is why callers assert the result.
    bool Select(const std::vector<std::string>& Names) {
        Ftp->ListView()->ClearSelection();
        for (const auto& n : Names) {
            const int row = Row(n);
            if (row < 0) return false;
            Ftp->ListView()->SelectRow(row, true);
        }
        return true;
    }
    std::string Log() const { return Ftp->LogPanel()->Lines().join("\n").toStdString(); }
    // Looks for a part of the log, which may even span lines, whereas Contains below compares
    // whole entries.
    bool Logged(const std::string& Text) const { return Log().find(Text) != std::string::npos; }
};

bool Contains(const std::vector<std::string>& Items, const std::string& Item) {
    return std::find(Items.begin(), Items.end(), Item) != Items.end();
}

// ---- Against real servers ----

class RealServerComponent : public testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        try {
            Server = RealServer::Start(GetParam());
        } catch (const RealServerError& e) {
            FAIL() << e.what();
        }
        Server->PutFile("readme.txt", "read me\n");
        // 204,803 bytes: the odd size means that the last block of a transfer is a partial one,
        // which a byte comparison then covers.
        Server->PutFile("pub/a.bin", RandomBytes(200 * 1024 + 3, 7));
        Server->PutFile("pub/sub/b.txt", "b\n");
        // An empty folder brings no file with it, so only explicit handling of folders makes it
        // count or arrive in a download.
        Server->PutFolder("pub/empty");
        Server->PutFile("old.txt", "old");
        H.Target(Server->Host(), Server->Port(), Server->User(), Server->Password());
        H.Window.show();
    }
    // Both sides of the conversation are printed, but only after a failure and only if a server
    // was started.
    void TearDown() override {
        if (HasFailure() && Server)
            std::cout << "Component log:\n"
                      << H.Log() << "\nServer log:\n"
                      << Server->Log() << "\n";
    }
    // ASSERT_ returns from this helper only; the test that called it goes on to its own checks.
    void ConnectOrFail() {
        ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
        ASSERT_TRUE(H.Ftp->Connected());
    }

    // Declared before H and so destroyed after it: the component goes while its server still runs.
    std::unique_ptr<RealServer> Server;
    Host H;
};

TEST_P(RealServerComponent, ConnectListsTheRootAndTheLogPaneShowsTheSession) {
    ConnectOrFail();
    EXPECT_EQ(H.Connects, 1);
    EXPECT_EQ(H.Ftp->CurrentDirectory(), "/");
    const auto captions = H.Captions();
    EXPECT_TRUE(Contains(captions, "readme.txt"));
    EXPECT_TRUE(Contains(captions, "pub"));
    EXPECT_FALSE(Contains(captions, "..")) << "no parent line in the root";
    EXPECT_FALSE(Contains(captions, "."));
    EXPECT_TRUE(H.Logged("Connecting to 127.0.0.1 as " + Server->User()));
    EXPECT_TRUE(H.Logged("User " + Server->User() + " connected to 127.0.0.1"));
    EXPECT_TRUE(H.Logged("Transfer type set to Binary"));
    EXPECT_TRUE(H.Logged("Transferring data for /"));
    // The text stops at the bracket because the size of a listing depends on the server that wrote
    // it.
    EXPECT_TRUE(H.Logged("Transfer completed ("));
    // Connect works synchronously, including the first listing, so both states must be back to
    // idle when it returns.
    EXPECT_FALSE(H.Ftp->Busy());
    EXPECT_FALSE(H.Ftp->InNetworkCall());
}

TEST_P(RealServerComponent, FoldersOpenAndTheParentLineLeadsBack) {
    ConnectOrFail();
    ASSERT_TRUE(H.Select({"pub"}));
    H.Ftp->OpenSelected();
    EXPECT_EQ(H.Ftp->CurrentDirectory(), "/pub");
    ASSERT_GT(H.Ftp->ListView()->Count(), 0);
    EXPECT_EQ(H.Ftp->ListView()->Caption(0), "..");
    EXPECT_TRUE(Contains(H.Captions(), "a.bin"));
    EXPECT_EQ(H.Ftp->DirectoryPanel()->GetDirectory(), "/pub");
    // Backspace in the list and Back both lead up; so does the ".." line.
    H.Ftp->ListView()->SelectRow(0);
    H.Ftp->OpenSelected();
    EXPECT_EQ(H.Ftp->CurrentDirectory(), "/");
    // A relative path of two levels is taken in one step from the current folder.
    H.Ftp->ChangeDir("pub/sub");
    EXPECT_EQ(H.Ftp->CurrentDirectory(), "/pub/sub");
    // Back means the parent and not the previous place: the list came from "/" straight to
    // /pub/sub, yet Back shows /pub.
    H.Ftp->ExecuteAction(H.Ftp->BackAction);
    EXPECT_EQ(H.Ftp->CurrentDirectory(), "/pub");
    // A refused change keeps the old folder as the current one, and the message carries the name
    // as it was given.
    H.Ftp->ChangeDir("no-such-folder");
    EXPECT_EQ(H.Ftp->CurrentDirectory(), "/pub");
    ASSERT_FALSE(H.Errors.empty());
    EXPECT_EQ(H.Errors.back(), "Could not change to directory no-such-folder");
    EXPECT_FALSE(H.Ftp->Busy());
}

TEST_P(RealServerComponent, NewFolderRenameAndDeleteChangeTheServerAndTheList) {
    ConnectOrFail();
    // Taken by the InputBox that NewFolder opens. The blank in the name checks that it reaches the
    // server in one piece.
    H.Inputs = {"made here"};
    H.Ftp->NewFolder();
    // Checked on the server's disk as well as in the list, because a list updated without the
    // server's consent would look right too.
    EXPECT_TRUE(fs::is_directory(Server->Root() / "made here"));
    EXPECT_TRUE(Contains(H.Captions(), "made here"));

    // In-place editing ends in the model's setData; the line changes once the server agreed.
    const int row = H.Row("old.txt");
    ASSERT_GE(row, 0);
    H.Ftp->ListView()->SelectRow(row);
    auto* model = H.Ftp->ListView()->Model();
    model->setData(model->index(row, 0), QStringLiteral("New.txt"));
    EXPECT_TRUE(fs::exists(Server->Root() / "New.txt"));
    EXPECT_FALSE(fs::exists(Server->Root() / "old.txt"));
    EXPECT_TRUE(Contains(H.Captions(), "New.txt"));

    // Deleting a folder with contents asks with the gathered counts.
    ASSERT_TRUE(H.Select({"pub"}));
    // First No, then Yes, on the same selection: the refusal must leave pub selected, since it is
    // not selected again.
    H.Answer = false;
    H.Ftp->DeleteSelected();
    ASSERT_EQ(H.Questions.size(), 1u);
    // The files are a.bin and sub/b.txt; the directories are pub itself, sub and empty.
    EXPECT_EQ(H.Questions[0], "Delete 2 files and 3 directories?");
    EXPECT_TRUE(fs::exists(Server->Root() / "pub/a.bin")) << "answered No";
    H.Answer = true;
    H.Ftp->DeleteSelected();
    EXPECT_FALSE(fs::exists(Server->Root() / "pub"));
    EXPECT_FALSE(Contains(H.Captions(), "pub"));
    EXPECT_FALSE(H.Ftp->Busy());
}

TEST_P(RealServerComponent, ASelectionDownloadsIntoAFolderByteForByte) {
    ConnectOrFail();
    const fs::path into = TempDir("download-" + Server->Name());
    // A folder and a file together, so the batch has to walk one and take the other directly.
    ASSERT_TRUE(H.Select({"pub", "readme.txt"}));
    H.Ftp->DownloadSelectedTo(into.string());
    ASSERT_EQ(H.Questions.size(), 1u);
    EXPECT_EQ(H.Questions[0].rfind("Download ", 0), 0u) << H.Questions[0];
    // The files are readme.txt, a.bin and b.txt, the directories pub, sub and empty. The text
    // between "Download " and this part is left open.
    EXPECT_NE(H.Questions[0].find("in 3 files and 3 directories?"), std::string::npos)
        << H.Questions[0];
    EXPECT_EQ(H.Downloads, 1);
    // The server's tree reduced to what was selected, so old.txt must not turn up locally.
    // Comparing whole maps finds missing, surplus and altered files alike.
    std::map<std::string, std::string> expected;
    for (const auto& [path, content] : TreeOf(Server->Root()))
        if (path == "readme.txt" || path.rfind("pub", 0) == 0) expected[path] = content;
    EXPECT_EQ(TreeOf(into), expected);
    fs::remove_all(into);
}

TEST_P(RealServerComponent, OpeningAFileDownloadsItWhereTheHostSays) {
    ConnectOrFail();
    const fs::path into = TempDir("single-" + Server->Name());
    H.Ftp->ChangeDir("pub");
    ASSERT_TRUE(H.Select({"a.bin"}));
    // The same action changes its caption with the selection: "Get File" for a file, "Open" for a
    // folder.
    EXPECT_EQ(H.Ftp->OpenAction->text().toStdString(), "Get File");
    // Named differently from the remote file, to show that the host's answer decides the name.
    H.SavePath = (into / "copy.bin").string();
    H.Ftp->OpenSelected();
    EXPECT_EQ(ReadFileBytes(into / "copy.bin"), ReadFileBytes(Server->Root() / "pub/a.bin"));
    EXPECT_TRUE(H.Logged("File download complete for \"a.bin\" (" + std::to_string(200 * 1024 + 3) +
                         " bytes)"));
    // An empty answer downloads nothing and reports nothing.
    H.SavePath.clear();
    // Compared with the earlier count because the download above may already have raised it.
    const int before = H.Downloads;
    H.Ftp->OpenSelected();
    EXPECT_EQ(H.Downloads, before);
    fs::remove_all(into);
}

TEST_P(RealServerComponent, FilesAndAFolderUploadAndSoDoDroppedFiles) {
    ConnectOrFail();
    const fs::path local = TempDir("upload-" + Server->Name());
    WriteFileBytes(local / "one.txt", "one\n");
    WriteFileBytes(local / "tree/two.bin", RandomBytes(70000, 3));
    WriteFileBytes(local / "tree/deep/three.txt", "three\n");
    // One call is one batch: the file and the whole tree raise OnUploadComplete once, after
    // folders have been created at both levels.
    H.Ftp->UploadFiles({(local / "one.txt").string(), (local / "tree").string()});
    EXPECT_EQ(H.Uploads, 1);
    EXPECT_EQ(ReadFileBytes(Server->Root() / "one.txt"), "one\n");
    EXPECT_EQ(ReadFileBytes(Server->Root() / "tree/two.bin"),
              ReadFileBytes(local / "tree/two.bin"));
    EXPECT_EQ(ReadFileBytes(Server->Root() / "tree/deep/three.txt"), "three\n");
    EXPECT_TRUE(Contains(H.Captions(), "one.txt"));
    EXPECT_TRUE(Contains(H.Captions(), "tree"));

    WriteFileBytes(local / "dropped.txt", "dropped\n");
    // Sends the signal of the list directly in place of a mouse drop. The upload has finished when
    // emit returns, so the result is checked without waiting.
    emit H.Ftp->ListView()->FilesDropped(
        {QString::fromStdString((local / "dropped.txt").string())});
    EXPECT_EQ(ReadFileBytes(Server->Root() / "dropped.txt"), "dropped\n");
    EXPECT_EQ(H.Uploads, 2);
    fs::remove_all(local);
}

TEST_P(RealServerComponent, DisconnectDuringABigDownloadCancelsItAndLeavesNoFile) {
    const fs::path big = Server->PutFile("big.bin", "");
    // Grows the empty file to 200 MiB of zeros without the test writing them, so the transfer
    // lasts long enough to be interrupted.
    fs::resize_file(big, 200ull * 1024 * 1024);
    ConnectOrFail();
    const fs::path into = TempDir("cancel-" + Server->Name());
    ASSERT_TRUE(H.Select({"big.bin"}));
    H.SavePath = (into / "big.bin").string();
    // The click arrives while the download processes events: a timer started by the first
    // progress event fires inside the transfer.
    bool armed = false;
    int timerFired = 0;
    H.Ftp->OnFileProgress = nullptr;
    H.Ftp->FileProgress()->SetOnProgress(
        [&](IProgressIndicator&, std::int64_t Position, std::int64_t) {
            // Progress is reported many times, so armed lets only one timer start. Position above
            // zero makes sure that data has already arrived.
            if (!armed && Position > 0) {
                armed = true;
                // Disconnect is not called from the progress callback itself but from the event
                // loop, as a click would be. The captured locals are still alive, because
                // OpenSelected below has not returned yet.
                QTimer::singleShot(0, H.Ftp, [&] {
                    ++timerFired;
                    H.Ftp->Disconnect();
                });
            }
        });
    H.Ftp->OpenSelected();
    EXPECT_EQ(timerFired, 1) << "the timer fired during the transfer";
    EXPECT_FALSE(H.Ftp->Connected());
    EXPECT_FALSE(H.Ftp->Busy());
    EXPECT_FALSE(H.Ftp->InNetworkCall());
    // Counted once, although the disconnect was requested in the middle of another call and
    // finished while that call unwound.
    EXPECT_EQ(H.Disconnects, 1);
    // The list of a closed connection is emptied, so no action can refer to its files.
    EXPECT_EQ(H.Ftp->ListView()->Count(), 0);
    EXPECT_TRUE(fs::is_empty(into)) << "no partial or temporary file";
    // The component is usable again.
    ConnectOrFail();
    EXPECT_TRUE(Contains(H.Captions(), "big.bin"));
    fs::remove_all(into);
}

TEST_P(RealServerComponent, CancelStopsADownloadAndKeepsTheConnection) {
    const fs::path big = Server->PutFile("big.bin", "");
    fs::resize_file(big, 100ull * 1024 * 1024);
    ConnectOrFail();
    const fs::path into = TempDir("esc-" + Server->Name());
    ASSERT_TRUE(H.Select({"big.bin"}));
    H.SavePath = (into / "big.bin").string();
    bool armed = false;
    H.Ftp->FileProgress()->SetOnProgress(
        [&](IProgressIndicator&, std::int64_t Position, std::int64_t) {
            if (!armed && Position > 0) {
                armed = true;
                QTimer::singleShot(0, H.Ftp, [&] {
                    // Checked here because the action has to be usable while the transfer runs,
                    // when the other commands are refused.
                    EXPECT_TRUE(H.Ftp->CancelAction->isEnabled());
                    H.Ftp->CancelAction->trigger();
                });
            }
        });
    H.Ftp->OpenSelected();
    // The difference from the test above: Cancel ends the transfer and leaves the session logged
    // in.
    EXPECT_TRUE(H.Ftp->Connected()) << H.Log();
    EXPECT_FALSE(H.Ftp->Busy());
    EXPECT_TRUE(fs::is_empty(into));
    // A listing right after the cancel shows that commands and replies still match; a reply left
    // over from the aborted transfer would be taken for the next one.
    H.Ftp->RefreshList();
    EXPECT_TRUE(Contains(H.Captions(), "readme.txt"));
    fs::remove_all(into);
}

TEST_P(RealServerComponent, KeysOpenGoUpRefreshRenameAndDelete) {
    ConnectOrFail();
    auto* view = H.Ftp->ListView()->DetailsView();
    // Focus is set before every key because an earlier step may have moved it, and events are
    // processed afterwards so that queued work is done before the checks.
    auto key = [&](Qt::Key Key) {
        view->setFocus();
        QTest::keyClick(view, Key);
        QApplication::processEvents();
    };
    ASSERT_TRUE(H.Select({"pub"}));
    key(Qt::Key_Return);
    EXPECT_EQ(H.Ftp->CurrentDirectory(), "/pub");
    key(Qt::Key_Backspace);
    EXPECT_EQ(H.Ftp->CurrentDirectory(), "/");
    // Created behind the component's back, so only a real listing caused by F5 can show it.
    Server->PutFile("late.txt", "late");
    key(Qt::Key_F5);
    EXPECT_TRUE(Contains(H.Captions(), "late.txt"));
    ASSERT_TRUE(H.Select({"late.txt"}));
    key(Qt::Key_Delete);
    ASSERT_FALSE(H.Questions.empty());
    // The wording does not adapt to the number, so "1 files" is the expected text.
    EXPECT_EQ(H.Questions.back(), "Delete 1 files and 0 directories?");
    EXPECT_FALSE(fs::exists(Server->Root() / "late.txt"));
    // F2 starts editing the name in place; the new name renames on the server.
    ASSERT_TRUE(H.Select({"old.txt"}));
    key(Qt::Key_F2);
    // The name editor takes the focus when it opens, which is how it is found. If editing did not
    // start, the focus stays on the view and the next check fails.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, view);
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    // Replaces the whole name; Return then commits the edit, and the rename on the server follows.
    line->setText(QStringLiteral("renamed.txt"));
    QTest::keyClick(line, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(fs::exists(Server->Root() / "renamed.txt"));
    EXPECT_TRUE(Contains(H.Captions(), "renamed.txt"));
}

TEST_P(RealServerComponent, ScreenshotsOfTheFourViews) {
    // Skipped unless pictures are asked for, as the test checks nothing and only writes images.
    if (!test::ScreenshotsWanted()) GTEST_SKIP() << test::kPicturesOnly;
    // Twelve files in three kinds, four of each, sized from 0 to 16,500 bytes, so the views have
    // different entries to show.
    for (int i = 0; i < 12; ++i)
        Server->PutFile("file" + std::to_string(i) +
                            (i % 3 == 0   ? ".txt"
                             : i % 3 == 1 ? ".png"
                                          : ".tar.gz"),
                        std::string(std::size_t(i) * 1500, 'x'));
    ConnectOrFail();
    auto* view = H.Ftp->ListView();
    const std::vector<std::pair<const char*, void (TFtpListView::*)()>> styles{
        {"large-icons", &TFtpListView::ViewLargeIcons},
        {"small-icons", &TFtpListView::ViewSmallIcons},
        {"list", &TFtpListView::ViewList},
        {"details", &TFtpListView::ViewDetails}};
    for (const auto& [name, apply] : styles) {
        (view->*apply)();
        // Lets the new view be laid out before the picture is taken.
        QApplication::processEvents();
        test::SaveScreenshot(H.Window, "remote-browser-" + QString::fromStdString(Server->Name()) +
                                           "-" + name + ".png");
    }
}

// Runs each TEST_P above once per server. The name function makes results readable, and its text
// may contain only letters, digits and underscores, as test names require.
INSTANTIATE_TEST_SUITE_P(Servers, RealServerComponent,
                         testing::Values(ServerKind::Vsftpd, ServerKind::Pyftpdlib),
                         [](const testing::TestParamInfo<ServerKind>& Info) {
                             return ServerName(Info.param);
                         });

// ---- Actions ----

// Which actions are enabled, in the order Open, Download, Delete, Rename, New folder, Refresh,
// Back, for a selection in /pub (".." is the first line there).
struct EnablingCase {
    const char* Name;
    std::vector<std::string> Selection;
    // Set after the selection is made, to imitate an operation that starts with this selection in
    // place.
    bool Busy;
    std::string Enabled; // one letter per action: O D X R N F B, '-' when disabled
    const char* OpenCaption;
};

// Found by the test framework by its name; otherwise it would print a failing case as raw bytes.
void PrintTo(const EnablingCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ActionEnabling : public testing::TestWithParam<EnablingCase> {};

// Each case starts its own server, opens /pub, makes the selection and then reads the state of the
// actions one by one into a string.
TEST_P(ActionEnabling, FollowsTheSelectionAndTheBusyState) {
    std::unique_ptr<RealServer> server;
    try {
        server = RealServer::Start(ServerKind::Pyftpdlib);
    } catch (const RealServerError& e) {
        FAIL() << e.what();
    }
    server->PutFile("pub/a.txt", "a");
    server->PutFile("pub/b.txt", "b");
    server->PutFolder("pub/dir");
    Host h;
    h.Target(server->Host(), server->Port(), server->User(), server->Password());
    ASSERT_TRUE(h.Ftp->Connect());
    h.Ftp->ChangeDir("pub");
    const EnablingCase& c = GetParam();
    ASSERT_TRUE(h.Select(c.Selection));
    // SetBusy is called directly, so the busy state can be examined without a transfer running.
    if (c.Busy) h.Ftp->SetBusy(true);
    std::string enabled;
    // The letters stand in the order of Actions() and are indexed with the same i. An action added
    // to that list or moved within it needs the same change here and in the table.
    const std::string letters = "ODXRNFB";
    const auto actions = h.Ftp->Actions();
    for (int i = 0; i < actions.size(); ++i) {
        // Updates each action just before reading it, so no state from an earlier selection is
        // compared.
        h.Ftp->ActionListUpdate(actions[i]);
        enabled += actions[i]->isEnabled() ? letters[std::size_t(i)] : '-';
    }
    EXPECT_EQ(enabled, c.Enabled);
    EXPECT_EQ(h.Ftp->OpenAction->text().toStdString(), c.OpenCaption);
    // The two submenus depend on the busy state alone, not on what is selected.
    EXPECT_EQ(h.Ftp->ViewMenu()->menuAction()->isEnabled(), !c.Busy);
    EXPECT_EQ(h.Ftp->OrderMenu()->menuAction()->isEnabled(), !c.Busy);
    // Undoes the state set by hand before the component is destroyed.
    h.Ftp->SetBusy(false);
}

// Read a row by position: "O-XRNFB" for one file means everything but Download, since Open already
// fetches it. Two files lose Open and Rename, which need a single line. The parent line disables
// the first four even with a file beside it. The busy case disables everything, yet its caption
// still follows the selected folder.
INSTANTIATE_TEST_SUITE_P(
    Table, ActionEnabling,
    testing::Values(EnablingCase{"Nothing", {}, false, "-DX-NFB", "Get File"},
                    EnablingCase{"OneFolder", {"dir"}, false, "ODXRNFB", "Open"},
                    EnablingCase{"OneFile", {"a.txt"}, false, "O-XRNFB", "Get File"},
                    EnablingCase{"TwoFiles", {"a.txt", "b.txt"}, false, "-DX-NFB", "Get File"},
                    EnablingCase{"ParentLine", {".."}, false, "----NFB", "Get File"},
                    EnablingCase{"ParentAndFile", {"..", "a.txt"}, false, "----NFB", "Get File"},
                    EnablingCase{"BusyWithAFolder", {"dir"}, true, "-------", "Open"}),
    [](const testing::TestParamInfo<EnablingCase>& Info) { return Info.param.Name; });

TEST(ComponentWithoutServer, MissingConnectionDataIsRefusedBeforeAnythingIsLogged) {
    Host h;
    h.Ftp->Ftp()->Settings.Host = "127.0.0.1";
    // The password is the one value left out, so it is the one the message must name.
    h.Ftp->Ftp()->Settings.Username = "me";
    try {
        h.Ftp->Connect();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "IdFTP.Password must be specified");
    }
    // The check comes before the first log line, so a refused connect leaves no trace of an
    // attempt.
    EXPECT_TRUE(h.Ftp->LogPanel()->Lines().isEmpty());
    // With the prompt, a cancelled password ends the connect quietly.
    h.Ftp->FtpOptionsBehaviour.ShowPasswordDialog = true;
    // Inputs is empty, so the host's InputBox reports a cancel; this time the result is false and
    // no exception.
    EXPECT_FALSE(h.Ftp->Connect());
    EXPECT_TRUE(h.Ftp->LogPanel()->Lines().isEmpty());
}

TEST(ComponentWithoutServer, TheContextMenuHoldsTheActionsAndSubmenusInOrder) {
    Host h;
    h.Ftp->Loaded();
    QStringList items;
    for (QAction* a : h.Ftp->ContextMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // With nothing selected the first entry reads "Get File". Bars join the entries and a lone "-"
    // is a separator, so the string fixes the grouping as well as the order.
    EXPECT_EQ(items.join("|").toStdString(),
              "Get File|-|Download|Delete|Rename|New folder|View|-|Order|-|Transfer type|"
              "Refresh|-|Back|-|Permissions...");
    EXPECT_TRUE(h.Ftp->TransferTypeMenu()->menuAction()->isVisible());
    // Menu and connection must agree: the call checks the menu's first entry and changes the
    // setting that the transfers use.
    h.Ftp->SetAsciiTransfer();
    EXPECT_TRUE(h.Ftp->TransferTypeMenu()->actions()[0]->isChecked());
    EXPECT_EQ(h.Ftp->Ftp()->Settings.TransferType, ftASCII);
}

TEST(ComponentWithoutServer, FewerThanSevenActionImagesAreRefused) {
    Host h;
    // The message begins with the object name, so the component is given one.
    h.Ftp->setObjectName("QvVisualFTP1");
    // Six is one short of the limit. Assigning the list is accepted; the check happens in Loaded.
    h.Ftp->FtpOptionsView.ActionImages = QList<QIcon>(6);
    try {
        h.Ftp->Loaded();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "QvVisualFTP1: FtpOptionsView.ActionImages needs at least 7 images.");
    }
    Host seven;
    // Seven is the smallest number accepted, the other side of the boundary.
    seven.Ftp->FtpOptionsView.ActionImages = QList<QIcon>(7);
    EXPECT_NO_THROW(seven.Ftp->Loaded());
}

// ---- Against the scripted server ----

class ScriptedComponent : public testing::Test {
  protected:
    // Declared before H, so the component is destroyed while the scripted server still exists.
    FakeFtpServer Server;
    Host H;

    ScriptedComponent() {
        H.Target("127.0.0.1", Server.Port(), "user", "secret");
        // Short enough that a wait which is not interrupted ends soon, and above the 2500 ms limit
        // that the timing checks use to tell the two apart.
        H.Ftp->Ftp()->Settings.ReadTimeout = 3000;
    }
    // The connect and the first listing, with LIST answered by Listing.
    // HiddenShown: the component shows names starting with "." and lists with LIST -a.
    void ScriptConnect(const std::string& Listing, const std::string& Pwd = "/",
                       bool HiddenShown = false) {
        // The commands are written in the order in which the component sends them: login, PWD,
        // TYPE A, PASV, the listing and TYPE I. Start is left to the caller, who can still add the
        // commands of the test itself.
        Server.Login();
        Server.On("PWD", "257 \"" + Pwd + "\" is the current directory");
        Server.On("TYPE A", "200 OK");
        Server.OnPasv();
        // Must agree with the LIST line scripted next: the setting decides whether the component
        // sends "LIST -a" or plain "LIST".
        H.Ftp->SetShowHiddenFiles(HiddenShown);
        Server.On(HiddenShown ? "LIST -a" : "LIST", "150 Here it comes")
            .SendsData(Listing)
            .Then("226 Done");
        Server.On("TYPE I", "200 OK");
    }
};

TEST_F(ScriptedComponent, ASilentServerKeepsTheWindowLiveAndDisconnectEndsTheWait) {
    Server.Login();
    // The login succeeds and the PWD after it is never answered, so Connect hangs in the middle of
    // its work.
    Server.OnSilent("PWD");
    Server.Start();
    H.Window.show();
    // A timer of the host keeps firing while the component waits for the server.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The 15th tick comes after about 300 ms (15 times 20). Reaching it at all requires that
        // events are handled during the wait.
        if (++ticks == 15) H.Ftp->Disconnect();
    });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    H.Ftp->Connect();
    timer.stop();
    EXPECT_GE(ticks, 15);
    // The read timeout is 3000 ms, so a return below 2500 ms can only come from the disconnect.
    EXPECT_LT(clock.elapsed(), 2500) << "ended by the disconnect, not by the read timeout";
    EXPECT_FALSE(H.Ftp->Connected());
    EXPECT_FALSE(H.Ftp->Busy());
    EXPECT_FALSE(H.Ftp->InNetworkCall());
}

TEST_F(ScriptedComponent, ClosingTheWindowDuringAWaitCancelsFirstThenCloses) {
    Server.Login();
    Server.OnSilent("PWD");
    Server.Start();
    H.Window.show();
    // Fires while Connect waits for the PWD reply.
    QTimer::singleShot(100, &H.Window, [&] { H.Window.close(); });
    QElapsedTimer clock;
    clock.start();
    H.Ftp->Connect();
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_TRUE(H.Window.isVisible()) << "the close waits until the call has unwound";
    EXPECT_FALSE(H.Ftp->Connected());
    // The postponed close is carried out from the event loop, so it is polled for instead of
    // checked at once.
    QTRY_VERIFY_WITH_TIMEOUT(!H.Window.isVisible(), 2000);
}

TEST_F(ScriptedComponent, DeletingTheComponentLaterDuringAWaitFinishesTheCallFirst) {
    Server.Login();
    Server.OnSilent("PWD");
    Server.Start();
    // A QPointer turns null when its object is destroyed, so the test can ask whether the
    // component exists without touching it.
    QPointer<TQvVisualFTP> component = H.Ftp;
    // deleteLater is handled by an event loop, and the component runs one while it waits; the
    // deletion must not happen in there, under its own running call.
    QTimer::singleShot(100, H.Ftp, [&] { H.Ftp->deleteLater(); });
    H.Ftp->Connect();
    ASSERT_FALSE(component.isNull()) << "still alive while its call unwinds";
    EXPECT_FALSE(H.Ftp->Connected());
    QTRY_VERIFY_WITH_TIMEOUT(component.isNull(), 2000);
    // The component is gone, and Window no longer lists it as a child; the host must not keep the
    // stale pointer.
    H.Ftp = nullptr;
}

TEST_F(ScriptedComponent, ANewConnectDuringAWaitCancelsItAndThenConnects) {
    Server.Login();
    Server.OnSilent("PWD");
    Server.Start();
    // A complete second server, because the first one is still stuck at its silent PWD.
    FakeFtpServer second;
    second.Login();
    second.On("PWD", "257 \"/\"");
    second.On("TYPE A", "200 OK");
    second.OnPasv();
    second.On("LIST", "150 Here")
        .SendsData("-rw-r--r-- 1 u g 5 Jan 01 2020 b.txt\r\n")
        .Then("226 Done");
    second.On("TYPE I", "200 OK");
    second.Start();
    QTimer::singleShot(100, H.Ftp, [&] {
        // Changed before the inner Connect, which is to go to the new port; the running call is
        // already connected to the old one.
        H.Ftp->Ftp()->Settings.Port = second.Port();
        EXPECT_FALSE(H.Ftp->Connect()) << "carried out once the running call has returned";
    });
    H.Ftp->Connect();
    // Connects of exactly 1 shows that the cancelled first attempt never counted as connected.
    QTRY_VERIFY_WITH_TIMEOUT(H.Ftp->Connected() && H.Connects == 1, 3000);
    EXPECT_EQ(H.Captions(), std::vector<std::string>{"b.txt"});
    H.Ftp->Disconnect();
}

TEST_F(ScriptedComponent, CommandsArrivingDuringAWaitAreRefusedAndDoNotTouchTheConnection) {
    Server.Login();
    // The reply takes 400 ms, so the timer at 100 ms falls into the wait.
    Server.On("PWD", "257 \"/\"").After(400);
    Server.On("TYPE A", "200 OK");
    Server.OnPasv();
    Server.On("LIST", "150 Here")
        .SendsData("-rw-r--r-- 1 u g 5 Jan 01 2020 a.txt\r\n")
        .Then("226 Done");
    Server.On("TYPE I", "200 OK");
    Server.Start();
    int attempts = 0;
    QTimer::singleShot(100, H.Ftp, [&] {
        // Four different ways in: three direct calls and one action. None of them may send
        // anything while the connect is waiting for its reply.
        ++attempts;
        H.Ftp->RefreshList();
        H.Ftp->CreateFolder("x");
        H.Ftp->ChangeDir("y");
        H.Ftp->ExecuteAction(H.Ftp->RefreshAction);
    });
    ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
    // Makes sure that the timer did fire; otherwise the comparison below would prove nothing.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(H.Captions(), std::vector<std::string>{"a.txt"});
    H.Ftp->Disconnect();
    Server.Finish();
    // Nothing but the script (and the QUIT) reached the server.
    std::vector<std::string> expected = Server.Expected();
    expected.push_back("QUIT");
    EXPECT_EQ(Server.Received(), expected);
}

TEST_F(ScriptedComponent, CommandsArrivingDuringAQuestionOfARunningCallAreRefused) {
    ScriptConnect("-rw-r--r-- 1 u g 5 Jan 01 2020 a.txt\r\n");
    Server.On("PWD", "257 \"/\""); // the delete's walk starts where the list is
    Server.Start();
    ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
    ASSERT_TRUE(H.Select({"a.txt"}));
    // The question of a delete is asked inside its call, with the list no longer busy: a key or
    // a host's timer that lands there must not run a listing in the middle of the delete.
    int asked = 0;
    H.Ftp->FtpOptionsBehaviour.OnGetConfirmation = [&](TOptionsBehaviour&, const std::string&,
                                                       bool& Confirm) {
        ++asked;
        // Three sources of a second command are tried from inside the question: a key, a listing
        // and two folder operations, the last of which also tells its refusal by returning false.
        QTest::keyClick(H.Ftp->ListView(), Qt::Key_F5);
        H.Ftp->RefreshList();
        H.Ftp->ChangeDir("elsewhere");
        EXPECT_FALSE(H.Ftp->CreateFolder("x"));
        // Answering No means that the delete sends nothing further, so the script needs no DELE.
        Confirm = false;
    };
    H.Ftp->ExecuteAction(H.Ftp->DeleteAction);
    // Still one: no attempt made inside the question led to a second question.
    EXPECT_EQ(asked, 1);
    H.Ftp->Disconnect();
    Server.Finish();
    std::vector<std::string> expected = Server.Expected();
    expected.push_back("QUIT");
    EXPECT_EQ(Server.Received(), expected);
}

TEST_F(ScriptedComponent, HostileNamesAreShownSafelyAndNeverLeaveTheDownloadFolder) {
    // In turn: an ordinary name, bytes that are not valid UTF-8, BEL and an ESC colour sequence, a
    // name with backslashes that climbs up, and the server's own "." and ".." entries.
    const std::string listing = "-rw-r--r-- 1 u g 3 Jan 01 2020 ok.txt\r\n"
                                "-rw-r--r-- 1 u g 3 Jan 01 2020 bad\xff\xfename\r\n"
                                "-rw-r--r-- 1 u g 3 Jan 01 2020 bell\x07\x1b[31mred\r\n"
                                "-rw-r--r-- 1 u g 3 Jan 01 2020 ..\\..\\evil.txt\r\n"
                                "drwxr-xr-x 1 u g 0 Jan 01 2020 .\r\n"
                                "drwxr-xr-x 1 u g 0 Jan 01 2020 ..\r\n";
    // Shown: a name starting with "." is hidden otherwise, and this one is to be selected.
    ScriptConnect(listing, "/home", true);
    Server.Start();
    ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
    const auto captions = H.Captions();
    // With /home as the current folder the component adds a parent line itself, so the server's
    // ".." would make a second one.
    EXPECT_EQ(std::count(captions.begin(), captions.end(), ".."), 1) << "only our own parent line";
    EXPECT_EQ(std::count(captions.begin(), captions.end(), "."), 0);
    auto* model = H.Ftp->ListView()->Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        // Reads the text that the view displays, which is where control characters have to be
        // gone.
        const QString shown = model->data(model->index(row, 0)).toString();
        for (QChar c : shown)
            EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x1b) << shown.toStdString();
    }
    // The batch leaves out the name that would climb out of the folder.
    const fs::path into = TempDir("hostile");
    ASSERT_TRUE(H.Select({"..\\..\\evil.txt"}));
    H.Answer = true;
    // On Linux a backslash is an ordinary character and the name would be a single file here; it
    // is left out nevertheless, so the folder stays empty.
    H.Ftp->DownloadSelectedTo(into.string());
    EXPECT_TRUE(fs::is_empty(into));
    EXPECT_FALSE(fs::exists(into.parent_path() / "evil.txt"));
    fs::remove_all(into);
}

// A link already in the chosen folder, where the server has a folder: the classic download
// (without the queue) fails the file below it, names it, and brings the others.
TEST(ClassicDownload, NeverWritesThroughALinkInTheChosenFolder) {
    quillon::test::FakeFtpSite site;
    site.AddFolder("/pub");
    site.AddFile("/pub/a.txt", "alpha");
    site.AddFolder("/pub/linkdir");
    site.AddFile("/pub/linkdir/inner.txt", "inner");
    const fs::path dir = TempDir("classic-link");
    // The link's target is a separate folder beside the download folder, so a file written through
    // the link would show up in it.
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "into/pub");
    // Lies exactly where the download would create the folder linkdir, so the download finds
    // something there already.
    fs::create_symlink(dir / "outside", dir / "into/pub/linkdir");
    Host H;
    H.Target("127.0.0.1", site.Port(), "anonymous", "guest@");
    // Stands in for the folder dialog that the Download action opens.
    H.Ftp->BrowseForFolder = [&](const std::string&) { return (dir / "into").string(); };
    ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
    ASSERT_TRUE(H.Select({"pub"}));
    H.Ftp->ExecuteAction(H.Ftp->DownloadAction);
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    std::ifstream in(dir / "into/pub/a.txt");
    // The file next to the link still arrives: one failure does not stop the batch.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "alpha");
    // The line names the remote file and the local link that stopped it.
    EXPECT_TRUE(H.Logged("Failed to get /pub/linkdir/inner.txt: \"" +
                         (dir / "into/pub/linkdir").string() +
                         "\" is a symbolic link (not followed)"))
        << H.Log();
    // a.txt is the one downloaded and inner.txt the one failed, and the summary repeats the failed
    // path.
    EXPECT_TRUE(H.Logged("Downloaded 1 file, 1 failed. Failed: /pub/linkdir/inner.txt."))
        << H.Log();
    H.Ftp->Disconnect();
    fs::remove_all(dir);
}

// The listing said 1000000 bytes, the server ended the transfer after 300000 with its 226.
TEST_F(ScriptedComponent, AFileThatComesShortOfItsListedSizeStaysAPartFile) {
    ScriptConnect("-rw-r--r-- 1 u g 1000000 Jan 01 2020 big.bin\r\n");
    // Follows the commands of the connect in the script: the download opens its own data
    // connection and then asks for the file.
    Server.OnPasv();
    Server.On("RETR big.bin", "150 Opening BINARY mode data connection.")
        .SendsData(std::string(300000, 'x'))
        .Then("226 Transfer complete.");
    Server.Start();
    ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
    const fs::path into = TempDir("short");
    ASSERT_TRUE(H.Select({"big.bin"}));
    H.SavePath = (into / "big.bin").string();
    H.Ftp->OpenAction->trigger();
    EXPECT_FALSE(fs::exists(into / "big.bin")) << "taken as complete";
    // The bytes received are kept under the final name plus ".quillon-part", so the incomplete
    // file cannot be mistaken for big.bin.
    EXPECT_EQ(fs::file_size(into / "big.bin.quillon-part"), 300000u);
    // The 226 alone is not taken as success; the 300000 bytes received are compared with the
    // 1000000 from the listing.
    EXPECT_TRUE(H.Logged("The server ended the transfer after 300000 of 1000000 bytes")) << H.Log();
    EXPECT_FALSE(H.Logged("File download complete")) << H.Log();
    EXPECT_FALSE(H.Ftp->Busy());
    fs::remove_all(into);
}

TEST_F(ScriptedComponent, ANameWithControlCharactersIsLoggedEscaped) {
    // The sequence from ESC to BEL would set the window title of a terminal that printed it raw.
    // In the literal the "t" ends the \x07 escape; a hex digit in that place would be read as part
    // of it.
    const std::string name = "esc\x1b]0;PWNED\x07title";
    ScriptConnect("drwxr-xr-x 1 u g 0 Jan 01 2020 " + name + "\r\n");
    // The reply repeats the name, so the log receives the control characters twice: from the
    // component's own message and from the server.
    Server.On("CWD " + name, "550 " + name + ": no such folder");
    Server.Start();
    ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
    ASSERT_EQ(H.Captions().size(), 1u);
    H.Ftp->ListView()->SelectRow(0);
    H.Ftp->OpenSelected();
    // Each control byte becomes four visible characters, a backslash, an x and two hex digits; the
    // rest of the name is unchanged.
    const std::string shown = "esc\\x1b]0;PWNED\\x07title";
    EXPECT_TRUE(H.Logged("Setting working directory to " + shown)) << H.Log();
    EXPECT_TRUE(H.Logged(shown + ": no such folder")) << H.Log();
    EXPECT_EQ(H.Log().find_first_of("\x1b\x07"), std::string::npos) << H.Log();
    // The status line is a second place where the name is shown and needs the same escaping.
    EXPECT_NE(H.Ftp->StatusText().toStdString().find(shown), std::string::npos)
        << H.Ftp->StatusText().toStdString();
    EXPECT_TRUE(Contains(Server.Received(), "CWD " + name))
        << "the server gets the name's own bytes";
}

TEST_F(ScriptedComponent, AListingNobodyUnderstandsSaysSoAndShowsNothing) {
    ScriptConnect("@@@ this is not a listing @@@\r\n### nor is this ###\r\n");
    Server.Start();
    ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
    // The connect itself succeeds: an unreadable listing gives an empty list and a log line, not
    // an error that ends the session.
    EXPECT_TRUE(H.Captions().empty());
    EXPECT_TRUE(H.Logged("was not understood")) << H.Log();
    EXPECT_FALSE(H.Ftp->Busy());
}

TEST_F(ScriptedComponent, AServerThatDropsTheConnectionMidListingLeavesTheComponentDisconnected) {
    Server.Login();
    Server.On("PWD", "257 \"/\"");
    Server.On("TYPE A", "200 OK");
    Server.OnPasv();
    // The server closes when LIST arrives, after the data connection has been arranged, so the
    // loss falls between a command and its reply.
    Server.OnHangup("LIST");
    Server.Start();
    H.Ftp->Connect();
    EXPECT_FALSE(H.Ftp->Connected());
    EXPECT_FALSE(H.Ftp->Busy());
    EXPECT_TRUE(H.Captions().empty());
    // Either wording is accepted, as long as the log tells the user about the loss.
    EXPECT_TRUE(H.Logged("was closed") || H.Logged("Could not connect")) << H.Log();
}

TEST_F(ScriptedComponent, AHundredThousandEntriesAreListedWithASummary) {
    std::string listing;
    // File i is i bytes long, so the sizes add up to 99999 * 100000 / 2 = 4,999,950,000. That is
    // more than 32 bits can hold, so the summary below also checks the width of the total.
    for (int i = 0; i < 100000; ++i)
        listing += "-rw-r--r-- 1 u g " + std::to_string(i) + " Jan 01 2020 f" + std::to_string(i) +
                   ".dat\r\n";
    ScriptConnect(listing);
    Server.Start();
    ASSERT_TRUE(H.Ftp->Connect()) << H.Log();
    EXPECT_EQ(H.Ftp->ListView()->Count(), 100000);
    EXPECT_TRUE(
        H.Logged("Transfer completed (4,999,950,000 bytes in 100000 files and 0 directories)"))
        << H.Log();
}

} // namespace
