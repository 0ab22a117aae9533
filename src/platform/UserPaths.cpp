/*
 * Finds the user's folders from the environment and creates private ones. The config and data
 * folders share xdgDir, which asks UserHomeDir only when the variable is unusable, so a valid
 * variable works even without a home folder.
 */
#include "platform/UserPaths.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

std::filesystem::path xdgDir(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // XDG base directories: a relative value is invalid and must be ignored.
    if (value && value[0] == '/') return value;
    return UserHomeDir() / fallback;
}

} // namespace

std::filesystem::path UserHomeDir() {
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    throw EOSError("Cannot find the home folder of the current user");
}

std::filesystem::path UserConfigDir() {
    return xdgDir("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path UserDataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

void CreatePrivateDirectories(const std::filesystem::path& dir) {
    if (dir.empty() || std::filesystem::is_directory(dir)) return;
    // Parents first, since mkdir makes one level; an existing folder or an empty path ends the
    // recursion.
    CreatePrivateDirectories(dir.parent_path());
    // EEXIST is accepted because another process may create the folder between the test and mkdir.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw EOSError("Cannot create folder " + dir.string() + ": " + std::strerror(errno));
}

} // namespace quillon
