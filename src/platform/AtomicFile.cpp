/*
 * Replaces a file in one step: the text goes to a temporary file beside the target, is forced to
 * disk and is then renamed over it. A reader sees the old content or the new, and a failure up to
 * the rename leaves the old file untouched.
 */
#include "platform/AtomicFile.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

void WriteFileAtomically(const std::filesystem::path& Path, const std::string& Text) {
    const auto fail = [](const std::string& what, int err) {
        return EOSError(what + ": " + std::strerror(err));
    };
    const std::filesystem::path dir =
        Path.has_parent_path() ? Path.parent_path() : std::filesystem::path(".");
    // Appending rather than `"." + name` sidesteps a GCC 12 -O3 -Wrestrict false positive.
    std::string leaf = ".";
    leaf += Path.filename().string();
    // mkstemp needs these six letters at the end and overwrites them in tmp with the name it
    // chose.
    leaf += ".XXXXXX";
    std::string tmp = (dir / leaf).string();
    const int fd = mkstemp(tmp.data());
    if (fd < 0) throw fail("temporary file", errno);
    const auto abandon = [&](const std::string& what) {
        // errno is saved first, since close and unlink may change it.
        const int err = errno;
        close(fd);
        unlink(tmp.c_str());
        return fail(what, err);
    };
    // Sites, passwords and the paths of the user's files: the user's alone.
    if (fchmod(fd, 0600) != 0) throw abandon("chmod");
    for (std::size_t done = 0; done < Text.size();) {
        const ssize_t n = ::write(fd, Text.data() + done, Text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw abandon("write");
        // write may take only part of the text, so the loop goes on from there.
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) throw abandon("fsync");
    if (close(fd) != 0) {
        const int err = errno;
        // The descriptor is not closed again after a failed close, so abandon is not used here.
        unlink(tmp.c_str());
        throw fail("close", err);
    }
    if (std::rename(tmp.c_str(), Path.c_str()) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        throw fail("rename", err);
    }
    // Make the rename itself durable.
    if (const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

} // namespace quillon
