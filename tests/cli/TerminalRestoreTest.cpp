// The password prompt on a pseudo-terminal: however the prompt ends, echo comes back on.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

struct EndCase {
    const char* Name;
    const char* Typed; // written to the terminal at the prompt; null: Signal is sent instead
    int Signal;        // the signal that ends quillon-cli, or 0 when it exits
};

void PrintTo(const EndCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class PasswordPromptTest : public ::testing::TestWithParam<EndCase> {
  protected:
    void TearDown() override {
        if (Master >= 0) ::close(Master);
        if (Slave >= 0) ::close(Slave);
    }

    // Reads what quillon-cli writes to the terminal for up to Ms milliseconds; false when the
    // terminal has nothing more to say.
    bool Drain(int Ms) {
        pollfd p{Master, POLLIN, 0};
        if (::poll(&p, 1, Ms) <= 0) return true;
        char buf[256];
        const auto n = ::read(Master, buf, sizeof buf);
        if (n <= 0) return false;
        Seen.append(buf, std::size_t(n));
        return true;
    }
    // Waits, within a generous bound that only guards against a hang, for the prompt and for
    // echo to be off.
    bool AwaitPromptWithoutEcho(const std::string& Prompt) {
        for (int i = 0; i < 2000; ++i) {
            if (!Drain(10)) return false;
            termios now{};
            if (Seen.find(Prompt) != std::string::npos && ::tcgetattr(Slave, &now) == 0 &&
                !(now.c_lflag & ECHO))
                return true;
        }
        return false;
    }
    // Waits for Pid to end, reading its output meanwhile; kills it after the bound.
    int AwaitEnd(pid_t Pid) {
        int status = 0;
        for (int i = 0; i < 2000; ++i) {
            if (::waitpid(Pid, &status, WNOHANG) == Pid) return status;
            Drain(10);
        }
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &status, 0);
        ADD_FAILURE() << "quillon-cli did not end; it wrote: " << Seen;
        return status;
    }

    std::string Seen;

    int Master = -1, Slave = -1;
};

TEST_P(PasswordPromptTest, LeavesEchoOnHoweverThePromptEnds) {
    const EndCase& c = GetParam();
    ASSERT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    termios before{};
    ASSERT_EQ(::tcgetattr(Slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);

    // Port 1 on loopback refuses at once: a typed password ends in a failed connection.
    std::vector<std::string> args{QUILLON_CLI_PATH, "--user", "bob", "ftp://127.0.0.1:1", "pwd"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {path.data(), nullptr};

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The pseudo-terminal becomes the controlling terminal of a session of its own.
        ::setsid();
        ::ioctl(Slave, TIOCSCTTY, 0);
        ::dup2(Slave, 0);
        ::dup2(Slave, 1);
        ::dup2(Slave, 2);
        ::close(Master);
        ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    const bool prompted = AwaitPromptWithoutEcho("Password for bob@127.0.0.1: ");
    if (!prompted)
        ::kill(pid, SIGKILL);
    else if (c.Typed)
        EXPECT_GT(::write(Master, c.Typed, std::strlen(c.Typed)), 0);
    else
        ::kill(pid, c.Signal);
    const int status = AwaitEnd(pid);
    ASSERT_TRUE(prompted) << Seen;
    if (c.Signal) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.Signal);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(Slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_EQ(after.c_lflag & ECHONL, before.c_lflag & ECHONL);
}

INSTANTIATE_TEST_SUITE_P(Ends, PasswordPromptTest,
                         ::testing::Values(EndCase{"Answered", "secret\n", 0},
                                           EndCase{"CtrlC", "\x03", SIGINT},
                                           EndCase{"Terminated", nullptr, SIGTERM},
                                           EndCase{"HungUp", nullptr, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
