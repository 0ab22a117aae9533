#pragma once

#include "session/FtpTransferProgress.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace quillon::cli {

// The one-line progress bar of the file being transferred: percentage, bytes, rate and remaining
// time, redrawn at most ten times a second so that a fast transfer pays only a clock read per
// chunk.
class ProgressBar {
  public:
    // Draws only when Enabled (a terminal); Out is where it draws.
    ProgressBar(bool Enabled, std::FILE* Out = stderr) : FEnabled(Enabled), FOut(Out) {}

    bool Enabled() const { return FEnabled; }
    // The next data transfer is the file Name with MaximumHint bytes (0: not known).
    void Arm(const std::string& Name, std::int64_t MaximumHint);
    void Disarm();

    // From the client's work events; ignored while not armed (listings).
    void Begin(std::int64_t Maximum);
    void Update(std::int64_t Position);
    void End();
    // Erases the bar before some other line goes to the terminal; the next update redraws it.
    void Clear();

    // The text of the bar at Position without terminal controls; for tests.
    std::string Text(std::int64_t Position, std::uint64_t ElapsedMs, int Width = 80);

  private:
    void Draw();

    bool FEnabled;
    std::FILE* FOut;
    bool FArmed = false;
    bool FRunning = false;
    bool FShown = false;
    std::string FName;
    std::int64_t FHint = 0;
    std::int64_t FPosition = 0;
    std::uint64_t FStart = 0;
    std::uint64_t FLastDraw = 0;
    TProgressIndicator FIndicator;
};

// "1.5 MiB", "512 B".
std::string FormatBytes(std::int64_t Bytes);

} // namespace quillon::cli
