// The main window's transfer queue pane with 100,000 queued downloads, on the offscreen platform:
// how long the GUI thread stops answering while they are added (the call and the pane taking
// them in), while the pane is painted, while the queued list is scrolled from top to bottom and
// while the window sits idle with them. A 5 ms timer on the GUI thread reports the longest gap
// between its ticks in each phase. No server: the queue has no connection, so its items stay
// queued. A measurement, not a test; prints one line of JSON.
//
// queue_view_bench [ITEMS]

#include "PrivateHome.h"
#include "app/FmLumbra2.h"
#include "config/SiteStore.h"
#include "platform/RegistryIniFile.h"
#include "session/TransferQueue.h"
#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTP.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// The longest gap between the ticks of a 5 ms timer on the GUI thread while Phase runs.
class TGapMeter {
  public:
    TGapMeter() {
        FTicker.setInterval(5);
        QObject::connect(&FTicker, &QTimer::timeout,
                         [this] { FLongest = std::max(FLongest, FSinceTick.restart()); });
    }
    qint64 Measure(const std::function<void()>& Phase) {
        FLongest = 0;
        FSinceTick.start();
        FTicker.start();
        Phase();
        FLongest = std::max(FLongest, FSinceTick.elapsed());
        FTicker.stop();
        return FLongest;
    }

  private:
    QTimer FTicker;
    QElapsedTimer FSinceTick;
    qint64 FLongest = 0;
};

// Runs the event loop (sleeping between events, as the program's own) until Done holds.
bool pumpUntil(const std::function<bool()>& Done, int Milliseconds) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (Done()) loop.quit();
    });
    QTimer::singleShot(Milliseconds, &loop, [&] { loop.exit(1); });
    check.start();
    return Done() || loop.exec() == 0;
}

void pumpFor(int Milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(Milliseconds, &loop, [&] { loop.quit(); });
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const fs::path home = privateHome();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        ini.WriteInteger("GENERAL", "Year", 9999); // no update reminder
    }
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::int64_t> sizes;
    items.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_2024%04d_%06d.jpg", i / 1000, i);
        const std::string folder = "/2024/album-" + std::to_string(i / 1000) + "/";
        items.emplace_back("/pub/photos" + folder + name, "/home/user/Pictures" + folder + name);
        sizes.push_back(3'000'000 + i);
    }

    qint64 addGap = 0, paintGap = 0, scrollGap = 0, idleGap = 0;
    double addSeconds = 0, callSeconds = 0;
    int shown = 0;
    {
        TLumbraForm2 w;
        w.resize(1200, 800);
        w.show();
        pumpFor(200);
        w.QvVisualFTP1->OpenQueue(false);
        TTransferQueue* queue = w.QvVisualFTP1->Queue();
        if (!queue) {
            std::cerr << "queue_view_bench: no queue\n";
            return 1;
        }
        QTreeView* view = w.QueuePane->View(TQueueTab::qtQueued);
        QAbstractItemModel* model = view->model();
        TGapMeter meter;
        QElapsedTimer took;
        addGap = meter.Measure([&] {
            took.start();
            queue->AddDownloads(items, sizes, {});
            callSeconds = double(took.nsecsElapsed()) / 1e9;
            pumpUntil([&] { return model->rowCount() >= count; }, 60000);
            addSeconds = double(took.nsecsElapsed()) / 1e9;
        });
        shown = model->rowCount();
        paintGap = meter.Measure([&] {
            for (int i = 0; i < 5; ++i) {
                (void)w.grab();
                pumpFor(20);
            }
        });
        scrollGap = meter.Measure([&] {
            QScrollBar* bar = view->verticalScrollBar();
            const int steps = 100;
            for (int i = 0; i <= steps; ++i) {
                bar->setValue(int(qint64(bar->maximum()) * i / steps));
                view->viewport()->repaint();
                pumpFor(5);
            }
        });
        idleGap = meter.Measure([&] { pumpFor(2000); });
        w.close();
    }
    std::printf("{\"items\": %d, \"shown\": %d, \"add_seconds\": %.4f, \"add_call_seconds\": %.4f, "
                "\"add_gap_ms\": %lld, "
                "\"paint_gap_ms\": %lld, \"scroll_gap_ms\": %lld, \"idle_gap_ms\": %lld}\n",
                count, shown, addSeconds, callSeconds, static_cast<long long>(addGap),
                static_cast<long long>(paintGap), static_cast<long long>(scrollGap),
                static_cast<long long>(idleGap));
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return shown == count ? 0 : 1;
}
