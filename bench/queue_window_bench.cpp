// Downloads one remote folder or file through the transfer queue of an offscreen main window, as a
// user does: pick the site, connect, select the entry, press the download arrow, wait for the
// queue to end. "seconds" runs from the press to the end (the queue's own login included);
// "connect_seconds" is the browsing connection's login and first listing before it. A 10 ms timer
// on the GUI thread reports the longest gap between its ticks, which is how long the window stopped
// answering. Driven by bench/run; prints one line of JSON.
//
// queue_window_bench HOST PORT USER REMOTE_FOLDER NAME LOCAL_FOLDER CONNECTIONS
// (the password comes from QUILLON_PASSWORD)

#include "PrivateHome.h"
#include "app/FmLumbra2.h"
#include "config/SiteStore.h"
#include "explorer/ExplorerFrame.h"
#include "platform/RegistryIniFile.h"
#include "session/TransferQueue.h"
#include "visualftp/FtpListView.h"
#include "visualftp/VisualFTP.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// Runs the event loop until Done holds or the time is up; sleeps between events as the program's
// own loop does (a loop of processEvents would spin and steal the workers' CPU).
bool pumpUntil(const std::function<bool()>& Done, int Milliseconds) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (Done()) loop.quit();
    });
    QTimer::singleShot(Milliseconds, &loop, [&] { loop.exit(1); });
    check.start();
    return Done() || loop.exec() == 0;
}

int fail(const std::string& Why, const TLumbraForm2* W = nullptr) {
    std::cerr << "queue_window_bench: " << Why << "\n";
    if (W) std::cerr << W->Memo2->toPlainText().toStdString() << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::cerr << "usage: queue_window_bench HOST PORT USER REMOTE_FOLDER NAME LOCAL_FOLDER "
                     "CONNECTIONS\n";
        return 2;
    }
    const fs::path home = privateHome();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* password = std::getenv("QUILLON_PASSWORD");
    const std::string name = argv[5];
    {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        ini.WriteInteger("GENERAL", "Year", 9999); // no update reminder
        TApplicationConfig config;
        config.Binary = true;
        config.UseQueue = true;
        config.SimultaneousTransfers = std::atoi(argv[7]);
        TFTPSiteList sites;
        TFTPSiteInfo& site = sites.NewEntry();
        site.Name = "Bench";
        site.Address = std::string(argv[1]) + ":" + argv[2];
        site.UserName = argv[3];
        site.Password = password ? password : "";
        site.RootDir = argv[4];
        site.Passive = true;
        site.Encryption = seNone;
        SaveSettings(ini, config, sites);
    }

    int status = 0;
    qint64 longestGap = 0;
    double seconds = 0, connectSeconds = 0;
    {
        TLumbraForm2 w;
        w.ShowError = [](const QString& Message) {
            std::cerr << "error box: " << Message.toStdString() << "\n";
        };
        w.QvVisualFTP1->FtpOptionsBehaviour.ConfirmationBox = [](const std::string&) {
            return true;
        };
        w.show();
        w.conExplorerFrame1->SetCurrentFolder(QString::fromLocal8Bit(argv[6]));

        QElapsedTimer total;
        total.start();
        w.SpeedButton3->click();
        if (!w.Connected()) return fail("not connected", &w);
        connectSeconds = double(total.nsecsElapsed()) / 1e9;
        TFtpListView* list = w.QvVisualFTP1->ListView();
        list->ClearSelection();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Caption(i) == name) list->SelectRow(i, true);
        if (list->SelectedRows().size() != 1) return fail("\"" + name + "\" is not listed", &w);

        // The gaps are measured from the press of the arrow to the queue's end.
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        QElapsedTimer queued;
        queued.start();
        w.SpeedButton2->click();
        const bool ended = pumpUntil(
            [&] {
                const TTransferQueue* q = w.QvVisualFTP1->Queue();
                return q && !q->Busy();
            },
            30 * 60 * 1000);
        ticker.stop();
        seconds = double(queued.nsecsElapsed()) / 1e9;
        if (!ended) return fail("the queue did not end", &w);
        const TQueueTotals totals = w.QvVisualFTP1->Queue()->Totals();
        if (totals.Failed > 0) {
            status = fail(std::to_string(totals.Failed) + " items failed", &w);
        }
        w.ConfirmStopQueue = [] { return true; };
        w.close();
    }
    std::printf("{\"seconds\": %.4f, \"connect_seconds\": %.4f, \"max_gui_gap_ms\": %lld}\n",
                seconds, connectSeconds, static_cast<long long>(longestGap));
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
