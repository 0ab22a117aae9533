// The remote list's cost for a large folder: fill, sort and first paint of N entries parsed from
// a Unix LIST text, and the heap the list adds per entry beyond the parsed listing.
//
//   listview_bench [--repeat R] [N ...]      (default: 100000 1000000, R = 3)

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListTypes.h"
#include "visualftp/FtpListView.h"

#include <QApplication>
#include <QPixmap>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace quillon;

namespace {

using Clock = std::chrono::steady_clock;

// Clock is steady_clock, so an adjustment of the system time during a run cannot distort a
// measured span.
double secondsSince(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// Covers the whole process, so only the difference of two readings says what a step allocated;
// blocks already freed are not in uordblks.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // large blocks are mapped apart from the heap
}

// A listing in random name order, with names, sizes and dates of many shapes; one in twenty
// entries is a folder.
TStrings makeListing(int N, unsigned Seed) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Seeded from the argument alone, so every run of one build gets the same listing for the same
    // N and Seed.
    std::mt19937_64 random(Seed);
    std::vector<int> ids(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i)
        ids[std::size_t(i)] = i;
    std::shuffle(ids.begin(), ids.end(), random);

    // One slot more than N for the "total" line, which must not become an entry: main checks that
    // exactly N entries come out.
    TStrings lines;
    lines.reserve(std::size_t(N) + 1);
    lines.push_back("total " + std::to_string(N));
    char name[96], line[256];
    for (const int id : ids) {
        // Every name below contains the id, and ids do not repeat, so no two entries share a name.
        const bool folder = random() % 20 == 0;
        if (folder) {
            std::snprintf(name, sizeof name, random() % 2 ? "src_%d" : "Project %d", id);
        } else {
            switch (random() % 8) {
            case 0:
                std::snprintf(name, sizeof name, "IMG_%05d.JPG", id);
                break;
            case 1:
                std::snprintf(name, sizeof name, "report-%d-final.pdf", id);
                break;
            case 2:
                // Month and day are derived from the id and stay valid for any month: id 100 gives
                // "backup-2024-05-17_100.tar.gz".
                std::snprintf(name, sizeof name, "backup-2024-%02d-%02d_%d.tar.gz", id % 12 + 1,
                              id % 28 + 1, id);
                break;
            case 3:
                std::snprintf(name, sizeof name, "%d.txt", id);
                break;
            case 4:
                std::snprintf(name, sizeof name, "Document %d (copy).docx", id);
                break;
            case 5:
                std::snprintf(name, sizeof name, "photo_%d.png", id);
                break;
            case 6:
                std::snprintf(name, sizeof name, "data_%d.csv", id);
                break;
            default:
                std::snprintf(name, sizeof name, "README_%d", id);
                break;
            }
        }
        // The bound is a random power of two from 1 to 2^33, so small files are as well
        // represented as large ones; a file can be empty, and the largest is one byte short of 8
        // GiB.
        const std::uint64_t size = folder ? 4096 : random() % (std::uint64_t(1) << (random() % 34));
        const int month = int(random() % 12), day = int(random() % 28) + 1;
        char stamp[32];
        // Two entries in three carry a year (2000 to 2023), the rest a time of day instead, the
        // two date forms of a Unix listing.
        if (random() % 3)
            std::snprintf(stamp, sizeof stamp, "%s %2d  %d", months[month], day,
                          2000 + int(random() % 24));
        else
            std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d", months[month], day,
                          int(random() % 24), int(random() % 60));
        std::snprintf(line, sizeof line, "%s    1 ftp      ftp      %10" PRIu64 " %s %s",
                      folder ? "drwxr-xr-x" : "-rw-r--r--", size, stamp, name);
        lines.emplace_back(line);
    }
    return lines;
}

// Times are in seconds. Total leaves out SortSize, which is measured after the first paint and
// printed in a column of its own.
struct Run {
    double Fill = 0, SortName = 0, Paint = 0, SortSize = 0;
    double Total() const { return Fill + SortName + Paint; }
    double BytesPerEntry = 0;
};

// Each call fills a new view from the same parsed Items, so parsing is in none of the figures. The
// columns are set up before the first heap reading and are not counted either.
Run measure(const TIdFTPListItems& Items) {
    Run run;
    TFtpListView view;
    view.resize(800, 600);
    TOptionsView options;
    view.SetupColumns(false, options);

    // Hands free heap pages back to the system, so that a run does not profit from those an
    // earlier run left behind.
    malloc_trim(0);
    const std::size_t before = heapInUse();
    auto start = Clock::now();
    view.AddListItems(Items);
    run.Fill = secondsSince(start);
    // Read after the clock is stopped and before sorting, so it holds what filling alone added.
    run.BytesPerEntry = double(heapInUse() - before) / Items.Count();

    start = Clock::now();
    view.SortByName();
    run.SortName = secondsSince(start);

    start = Clock::now();
    view.show();
    // Delivers the events that show() queued; grab() then renders the widget even if no paint
    // event has come, so Paint covers both.
    QCoreApplication::processEvents();
    const QPixmap shot = view.grab();
    run.Paint = secondsSince(start);
    if (shot.isNull()) std::fprintf(stderr, "paint gave no image\n");

    start = Clock::now();
    view.SortBySize();
    run.SortSize = secondsSince(start);
    return run;
}

// Takes a copy because it sorts. An even count gives the upper of the two middle values (index 2
// of 4), and Values must not be empty.
double median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    int repeat = 3;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        // At least one run, since median needs a value.
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {100000, 1000000};

    std::printf("%10s %9s %9s %9s %12s %9s %9s\n", "entries", "fill s", "sort s", "paint s",
                "fill+sort+paint", "size s", "B/entry");
    for (const int n : sizes) {
        TIdFTPListItems items;
        {
            // The lines live only in this block, so they are freed before measure reads the heap.
            const TStrings listing = makeListing(n, 20240601u + unsigned(n));
            std::string format;
            TIdFTPListParseClass parser = nullptr;
            if (!DetectAndParseDirListing(listing, items, format, parser) || items.Count() != n) {
                std::fprintf(stderr, "parsing the listing of %d lines failed (%d entries, %s)\n", n,
                             items.Count(), format.c_str());
                return 1;
            }
        }
        std::vector<double> fill, sortName, paint, sortSize, total;
        double bytes = 0;
        for (int r = 0; r < repeat; ++r) {
            const Run run = measure(items);
            fill.push_back(run.Fill);
            sortName.push_back(run.SortName);
            paint.push_back(run.Paint);
            sortSize.push_back(run.SortSize);
            total.push_back(run.Total());
            if (r == 0) bytes = run.BytesPerEntry;
        }
        // The total is the median of the per-run sums, so it need not equal the sum of the three
        // medians before it; the bytes come from the first run.
        std::printf("%10d %9.3f %9.3f %9.3f %15.3f %9.3f %9.0f\n", n, median(fill),
                    median(sortName), median(paint), median(total), median(sortSize), bytes);
        // Shows each row as its size is done, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    std::printf("medians of %d runs; goal at 100,000 entries: fill+sort+paint <= 0.3 s, "
                "<= 200 B/entry\n",
                repeat);
    return 0;
}
