#pragma once

// Temporary folders of the tests, all in one parent, /tmp/quillon-tests, each named after the
// test process that made it ("PREFIX-PID-XXXXXX"). Their owners remove them; a test process
// that dies first (a crash, a sanitizer's abort, ctest's timeout) cannot, so every new folder
// sweeps away those of processes that are gone. QUILLON_KEEP_SERVER_DIRS (which keeps the
// servers' folders for a look after the run) stops the sweep.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::testdirs {

// Under /tmp rather than $TMPDIR: the servers of the tests switch to other users, who must be
// able to walk down to their root folders, and a private temporary folder would stop them.
inline std::filesystem::path ScratchParent() {
    return "/tmp/quillon-tests";
}

// The pid in "PREFIX-PID-XXXXXX", or 0.
inline pid_t ScratchOwner(const std::string& Name) {
    const auto Suffix = Name.rfind('-');
    if (Suffix == std::string::npos || Suffix == 0) return 0;
    const auto Start = Name.rfind('-', Suffix - 1);
    if (Start == std::string::npos) return 0;
    const std::string Digits = Name.substr(Start + 1, Suffix - Start - 1);
    if (Digits.empty() || Digits.size() > 9 ||
        Digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return pid_t(std::stol(Digits));
}

// Removes the folders whose test process is gone.
inline void SweepScratchDirs() {
    if (std::getenv("QUILLON_KEEP_SERVER_DIRS")) return;
    std::error_code Error;
    for (std::filesystem::directory_iterator It(ScratchParent(), Error), End; !Error && It != End;
         It.increment(Error)) {
        const pid_t Owner = ScratchOwner(It->path().filename().string());
        if (Owner <= 0 || Owner == ::getpid()) continue;
        if (::kill(Owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code Ignored;
        std::filesystem::remove_all(It->path(), Ignored);
    }
}

// A new empty folder PREFIX-PID-XXXXXX in ScratchParent() with the permissions Mode.
inline std::filesystem::path MakeScratchDir(const std::string& Prefix, mode_t Mode = 0700) {
    const std::filesystem::path Parent = ScratchParent();
    // Shared by every user and run, as /tmp is.
    if (::mkdir(Parent.c_str(), 01777) == 0) ::chmod(Parent.c_str(), 01777);
    SweepScratchDirs();
    std::string Template =
        (Parent / (Prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(Template.data()))
        throw std::runtime_error("mkdtemp " + Template + ": " + std::strerror(errno));
    ::chmod(Template.c_str(), Mode);
    return Template;
}

} // namespace quillon::testdirs
