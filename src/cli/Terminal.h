#pragma once

#include <optional>
#include <string>

#include <termios.h>

namespace quillon::cli {

// True when standard error is a terminal (progress bars and prompts make sense there).
bool StderrIsTerminal();
// Asks on the controlling terminal without echo; nullopt without a terminal.
std::optional<std::string> PromptPassword(const std::string& Prompt);
// Asks a yes/no question on the controlling terminal; nullopt without a terminal.
std::optional<bool> AskYesNo(const std::string& Question);
// True when there is a controlling terminal to ask on.
bool HasTerminal();
// Asks Question on the controlling terminal and reads one line; nullopt without a terminal.
std::optional<std::string> AskLine(const std::string& Question);

// Turns echo off on the terminal Fd for its lifetime and puts the terminal back as it was on
// every way out: the destructor, and SIGINT, SIGTERM, SIGHUP or SIGQUIT (unless ignored), which
// restore it and then take their default course. One at a time.
class EchoOff {
  public:
    explicit EchoOff(int Fd);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    // False when Fd is not a terminal whose mode could be changed.
    bool Active() const { return FActive; }

  private:
    bool FActive = false;
};

} // namespace quillon::cli
