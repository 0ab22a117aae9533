#include "session/LocalTargetPath.h"

#include "session/FtpConnection.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillon {

namespace {

class TDirectory {
  public:
    explicit TDirectory(int Fd = -1) : FFd(Fd) {}
    ~TDirectory() {
        if (FFd >= 0) ::close(FFd);
    }
    TDirectory(const TDirectory&) = delete;
    TDirectory& operator=(const TDirectory&) = delete;
    TDirectory& operator=(TDirectory&& Other) noexcept {
        std::swap(FFd, Other.FFd);
        return *this;
    }
    int Fd() const { return FFd; }
    bool Open() const { return FFd >= 0; }

  private:
    int FFd;
};

std::string quoted(const std::string& Path) {
    return "\"" + Path + "\"";
}

std::string linkProblem(const std::string& Path) {
    return quoted(Path) + " is a symbolic link (not followed)";
}

std::string tooLong(const std::string& Path, std::size_t Length, long Max) {
    return quoted(Path) + " is too long a name here (" + std::to_string(Length) +
           " bytes, at most " + std::to_string(Max) + ")";
}

std::string withoutTrailingSlashes(std::string Path) {
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

// The names of Path's components below Root; false when Path is not Root or below it.
bool componentsBelow(const std::string& Root, const std::string& Path,
                     std::vector<std::string>& Parts) {
    const std::string root = withoutTrailingSlashes(Root.empty() ? "." : Root);
    const std::string path = withoutTrailingSlashes(Path);
    Parts.clear();
    if (path == root) return true;
    std::string_view rest;
    const std::string prefix = root == "/" ? "/" : root + "/";
    if (path.compare(0, prefix.size(), prefix) == 0)
        rest = std::string_view(path).substr(prefix.size());
    else if (root == "." && !path.empty() && path.front() != '/')
        rest = path;
    else
        return false;
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t slash = rest.find('/', start);
        if (slash == std::string_view::npos) slash = rest.size();
        const std::string_view part = rest.substr(start, slash - start);
        if (part == "." || part == "..") return false;
        if (!part.empty()) Parts.emplace_back(part);
        start = slash + 1;
    }
    return true;
}

long nameMax(int Dir) {
    const long max = ::fpathconf(Dir, _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
}

// Enters the folder Name of Dir, made first when missing; never through a link. Path names it
// in what is told.
std::string enter(TDirectory& Dir, const std::string& Name, const std::string& Path) {
    if (Name.size() > std::size_t(nameMax(Dir.Fd())))
        return tooLong(Path, Name.size(), nameMax(Dir.Fd()));
    if (::mkdirat(Dir.Fd(), Name.c_str(), 0777) != 0 && errno != EEXIST)
        return "Cannot create folder " + quoted(Path) + ". " + std::strerror(errno);
    // A folder made just now may have been replaced in the meantime: it is entered as whatever
    // stands there, and that must be a folder, not a link to one.
    TDirectory next(
        ::openat(Dir.Fd(), Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Open()) {
        const int error = errno;
        struct stat st {};
        if (::fstatat(Dir.Fd(), Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) return linkProblem(Path);
            if (!S_ISDIR(st.st_mode)) return quoted(Path) + " is a file, not a folder";
        }
        return "Cannot open folder " + quoted(Path) + ". " + std::strerror(error);
    }
    Dir = std::move(next);
    return {};
}

// Opens Root and enters Folders below it in turn; Dir is the last one entered.
std::string walk(const std::string& Root, const std::vector<std::string>& Folders,
                 TDirectory& Dir) {
    std::string path = withoutTrailingSlashes(Root.empty() ? "." : Root);
    Dir = TDirectory(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!Dir.Open()) return "Cannot open folder " + quoted(path) + ". " + std::strerror(errno);
    for (const auto& name : Folders) {
        path = path == "/" ? "/" + name : path + "/" + name;
        if (std::string problem = enter(Dir, name, path); !problem.empty()) return problem;
    }
    return {};
}

// What stands at Name in Dir keeps a download from writing Path there.
std::string placeProblem(const TDirectory& Dir, const std::string& Name, const std::string& Path,
                         bool PartFile) {
    struct stat st {};
    if (::fstatat(Dir.Fd(), Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        if (errno == ENAMETOOLONG) return tooLong(Path, Name.size(), nameMax(Dir.Fd()));
        return "Cannot check " + quoted(Path) + ". " + std::strerror(errno);
    }
    // A part file that is a link is removed, never written through (see DownloadFile).
    if (S_ISLNK(st.st_mode) && !PartFile) return linkProblem(Path);
    if (S_ISDIR(st.st_mode)) return quoted(Path) + " is a folder, not a file";
    return {};
}

} // namespace

std::string MakeLocalFolder(const std::string& Root, const std::string& Folder) {
    std::vector<std::string> parts;
    if (!componentsBelow(Root, Folder, parts))
        return quoted(Folder) + " is not inside " + quoted(Root);
    TDirectory dir;
    return walk(Root, parts, dir);
}

std::string PrepareLocalTarget(const std::string& Root, const std::string& File) {
    std::vector<std::string> parts;
    if (!componentsBelow(Root, File, parts) || parts.empty())
        return quoted(File) + " is not inside " + quoted(Root);
    const std::string name = parts.back();
    parts.pop_back();
    TDirectory dir;
    if (std::string problem = walk(Root, parts, dir); !problem.empty()) return problem;
    if (name.size() > std::size_t(nameMax(dir.Fd())))
        return tooLong(File, name.size(), nameMax(dir.Fd()));
    if (std::string problem = placeProblem(dir, name, File, false); !problem.empty())
        return problem;
    const std::string part = PartFileName(File);
    return placeProblem(dir, part.substr(part.rfind('/') + 1), part, true);
}

} // namespace quillon
