/*
 * Asks questions on the controlling terminal through /dev/tty, which works even when the standard
 * streams are redirected. Each question opens its own Tty for one exchange, and PromptPassword
 * also holds an EchoOff while the user types. EchoOff keeps the saved terminal mode and the
 * earlier signal actions in globals, because the signal handler can reach nothing else.
 */
#include "cli/Terminal.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quillon::cli {

namespace {

// The controlling terminal, closed with the object.
class Tty {
  public:
    Tty() : FFd(::open("/dev/tty", O_RDWR | O_CLOEXEC)) {}
    ~Tty() {
        if (FFd >= 0) ::close(FFd);
    }
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;
    int Fd() const { return FFd; }

    // One write may take only part of the text, so it continues from where the last one stopped;
    // on an error the rest is dropped without notice.
    void Write(const std::string& Text) const {
        for (std::size_t done = 0; done < Text.size();) {
            const auto n = ::write(FFd, Text.data() + done, Text.size() - done);
            if (n <= 0) return;
            done += std::size_t(n);
        }
    }
    // Reads single bytes so that nothing after the newline is consumed. End of input gives the
    // partial line, or nullopt when nothing was typed.
    std::optional<std::string> ReadLine() const {
        std::string line;
        char c;
        for (;;) {
            const auto n = ::read(FFd, &c, 1);
            if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
            if (c == '\n') return line;
            if (c != '\r') line += c;
        }
    }

  private:
    int FFd;
};

constexpr std::array<int, 4> restoringSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handler needs: plain data, set before the handlers are installed.
int gEchoFd = -1;
termios gEchoSaved{};
std::array<struct sigaction, restoringSignals.size()> gPreviousActions{};

// Runs as a signal handler, so it keeps to calls that POSIX permits there. The default action
// replaces this handler before the raise, otherwise the signal would come straight back here.
extern "C" void restoreTerminalAndResignal(int Signal) {
    if (gEchoFd >= 0) ::tcsetattr(gEchoFd, TCSANOW, &gEchoSaved);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(Signal, &byDefault, nullptr);
    // Pending until the handler returns and the signal is unblocked; then it ends the program.
    ::raise(Signal);
}

} // namespace

EchoOff::EchoOff(int Fd) {
    // The check for an active object comes first, before tcgetattr could overwrite the mode that
    // object saved.
    if (gEchoFd >= 0 || Fd < 0 || !::isatty(Fd) || ::tcgetattr(Fd, &gEchoSaved) != 0) return;
    gEchoFd = Fd;
    struct sigaction restore {};
    restore.sa_handler = restoreTerminalAndResignal;
    sigemptyset(&restore.sa_mask);
    for (const int s : restoringSignals)
        sigaddset(&restore.sa_mask, s); // one restore at a time
    for (std::size_t i = 0; i < restoringSignals.size(); ++i) {
        ::sigaction(restoringSignals[i], nullptr, &gPreviousActions[i]);
        // An ignored signal (SIGHUP under nohup) stays ignored: it ends nothing to restore for.
        if (gPreviousActions[i].sa_handler != SIG_IGN)
            ::sigaction(restoringSignals[i], &restore, nullptr);
    }
    termios quiet = gEchoSaved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // Still echoes the newline, so the cursor leaves the prompt line when Enter is pressed.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input typed before the change, so earlier keystrokes do not end up
    // in the answer.
    FActive = ::tcsetattr(Fd, TCSAFLUSH, &quiet) == 0;
}

// Restores the mode while the handlers are still installed: a signal arriving in between then
// still finds the saved mode.
EchoOff::~EchoOff() {
    if (gEchoFd < 0) return;
    ::tcsetattr(gEchoFd, TCSAFLUSH, &gEchoSaved);
    for (std::size_t i = 0; i < restoringSignals.size(); ++i)
        ::sigaction(restoringSignals[i], &gPreviousActions[i], nullptr);
    gEchoFd = -1;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<std::string> PromptPassword(const std::string& Prompt) {
    Tty tty;
    if (tty.Fd() < 0 || !::isatty(tty.Fd())) return std::nullopt;
    std::optional<std::string> line;
    {
        // Echo is off before the prompt shows: whatever is typed after it stays unseen.
        const EchoOff quiet(tty.Fd());
        if (!quiet.Active()) return std::nullopt;
        tty.Write(Prompt);
        line = tty.ReadLine();
    }
    // End of input becomes an empty answer, so nullopt is left to mean that no question could be
    // asked without echo.
    return line ? line : std::optional<std::string>(std::string());
}

std::optional<bool> AskYesNo(const std::string& Question) {
    Tty tty;
    if (tty.Fd() < 0 || !::isatty(tty.Fd())) return std::nullopt;
    tty.Write(Question + " [y/N] ");
    const auto line = tty.ReadLine();
    // End of input counts as no, as does any answer other than these four.
    return line && (*line == "y" || *line == "Y" || *line == "yes" || *line == "Yes");
}

bool HasTerminal() {
    Tty tty;
    return tty.Fd() >= 0 && ::isatty(tty.Fd());
}

std::optional<std::string> AskLine(const std::string& Question) {
    Tty tty;
    if (tty.Fd() < 0 || !::isatty(tty.Fd())) return std::nullopt;
    tty.Write(Question);
    return tty.ReadLine();
}

} // namespace quillon::cli
