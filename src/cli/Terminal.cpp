#include "cli/Terminal.h"

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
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

    void Write(const std::string& Text) const {
        for (std::size_t done = 0; done < Text.size();) {
            const auto n = ::write(FFd, Text.data() + done, Text.size() - done);
            if (n <= 0) return;
            done += std::size_t(n);
        }
    }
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

} // namespace

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<std::string> PromptPassword(const std::string& Prompt) {
    Tty tty;
    if (tty.Fd() < 0 || !::isatty(tty.Fd())) return std::nullopt;
    termios old{};
    if (::tcgetattr(tty.Fd(), &old) != 0) return std::nullopt;
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tty.Write(Prompt);
    ::tcsetattr(tty.Fd(), TCSAFLUSH, &quiet);
    auto line = tty.ReadLine();
    ::tcsetattr(tty.Fd(), TCSAFLUSH, &old);
    return line ? line : std::optional<std::string>(std::string());
}

std::optional<bool> AskYesNo(const std::string& Question) {
    Tty tty;
    if (tty.Fd() < 0 || !::isatty(tty.Fd())) return std::nullopt;
    tty.Write(Question + " [y/N] ");
    const auto line = tty.ReadLine();
    return line && (*line == "y" || *line == "Y" || *line == "yes" || *line == "Yes");
}

} // namespace quillon::cli
