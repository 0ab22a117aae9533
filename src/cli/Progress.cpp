#include "cli/Progress.h"

#include "platform/Text.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quillon::cli {

namespace {

constexpr std::uint64_t RedrawMs = 100;

// Falls back to 80 columns when the size cannot be read or is below 40.
int terminalWidth(std::FILE* Out) {
    winsize size{};
    if (::ioctl(::fileno(Out), TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    return 80;
}

std::string formatRate(double BytesPerSecond) {
    return FormatBytes(std::int64_t(BytesPerSecond)) + "/s";
}

} // namespace

std::string FormatBytes(std::int64_t Bytes) {
    static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = double(Bytes);
    int unit = 0;
    // 1536 is divided once and reads "1.5 KiB". The unit stops at TiB, so larger counts only get a
    // larger number.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(Bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

void ProgressBar::Arm(const std::string& Name, std::int64_t MaximumHint) {
    FArmed = FEnabled;
    FName = EscapeControls(Name);
    FHint = MaximumHint;
}

void ProgressBar::Disarm() {
    Clear();
    FArmed = false;
    FRunning = false;
}

void ProgressBar::Begin(std::int64_t Maximum) {
    if (!FArmed) return;
    FRunning = true;
    // The size given by the transfer wins; the hint from Arm counts only when that size is not
    // positive.
    FIndicator.SetMaximum(Maximum > 0 ? Maximum : FHint);
    FIndicator.Start();
    FPosition = 0;
    FStart = FIndicator.TickCount();
    FLastDraw = 0;
    Draw();
}

void ProgressBar::Update(std::int64_t Position) {
    if (!FRunning) return;
    // Stored before the interval check, so End draws the last position even when its own redraw
    // was skipped.
    FPosition = Position;
    const std::uint64_t now = FIndicator.TickCount();
    if (now - FLastDraw < RedrawMs) return;
    FLastDraw = now;
    Draw();
}

// Leaves the finished bar on the screen, without a newline, until Clear erases it.
void ProgressBar::End() {
    if (!FRunning) return;
    Draw();
    FRunning = false;
}

void ProgressBar::Clear() {
    if (FShown) {
        std::fputs("\r\033[K", FOut);
        std::fflush(FOut);
        FShown = false;
    }
}

std::string ProgressBar::Text(std::int64_t Position, std::uint64_t ElapsedMs, int Width) {
    const std::int64_t maximum = FIndicator.GetMaximum();
    std::string tail;
    std::string bar;
    if (maximum > 0) {
        TTransferStatistics stats;
        FIndicator.GetTransferStatistics(Position, stats);
        // Capped because Position can pass an expected maximum. At 50 percent, 50 * 20 / 100 fills
        // 10 of the 20 cells.
        const int percent = int(std::min<std::int64_t>(100, Position * 100 / maximum));
        constexpr int cells = 20;
        const int filled = percent * cells / 100;
        bar = " [" + std::string(std::size_t(filled), '#') +
              std::string(std::size_t(cells - filled), '.') + "]";
        char head[8];
        std::snprintf(head, sizeof head, "%3d%%", percent);
        tail = std::string(head) + bar + " " + FormatBytes(Position) + "/" + FormatBytes(maximum);
        if (ElapsedMs > 0 && Position > 0)
            tail += "  " + formatRate(double(Position) * 1000.0 / double(ElapsedMs)) + "  " +
                    FormatRemainingTime(stats.RemainingTime) + " left";
    } else {
        tail = FormatBytes(Position);
        if (ElapsedMs > 0 && Position > 0)
            tail += "  " + formatRate(double(Position) * 1000.0 / double(ElapsedMs));
    }
    // Keeps the last column free so that the line does not wrap, and two more for the gap after
    // the name. With a width of 80 and a tail of 40 this leaves 37, so a longer name shows as
    // "..." and its last 34 bytes; below 4 the name is dropped.
    const int room = Width - 1 - int(tail.size()) - 2;
    std::string name = FName;
    if (room < 4)
        name.clear();
    else if (int(name.size()) > room)
        name = "..." + name.substr(name.size() - std::size_t(room - 3));
    return name.empty() ? tail : name + "  " + tail;
}

void ProgressBar::Draw() {
    const std::uint64_t elapsed = FIndicator.TickCount() - FStart;
    const std::string text = Text(FPosition, elapsed, terminalWidth(FOut));
    std::fprintf(FOut, "\r\033[K%s", text.c_str());
    std::fflush(FOut);
    FShown = true;
}

} // namespace quillon::cli
