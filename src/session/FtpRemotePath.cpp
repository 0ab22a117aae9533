#include "session/FtpRemotePath.h"

#include "ftplist/IdFTPListTypes.h"
#include "session/FtpConnection.h"

namespace quillon {

bool IsHiddenName(const std::string& Name) {
    return !Name.empty() && Name.front() == '.';
}

bool SplitRemotePath(const std::string& Path, TFtpRemotePath& Out) {
    std::string path = Path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    Out = {};
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) {
        Out.Folder = slash == 0 ? "/" : path.substr(0, slash);
        Out.Name = path.substr(slash + 1);
    } else {
        Out.Name = path;
    }
    return !Out.Name.empty() && Out.Name != "." && Out.Name != "..";
}

namespace {

[[noreturn]] void raise(const IFtpConnection& Session) {
    throw EFtpSelectionFailed(Session.LastFailure());
}

// The session lets only the working folder's errors through.
std::string workingDirectory(IFtpConnection& Session) {
    try {
        return Session.GetWorkingDirectory();
    } catch (const std::exception& e) {
        throw EFtpSelectionFailed(DescribeFailure(e));
    }
}

void enter(IFtpConnection& Session, const std::string& Dir) {
    if (!Session.EnterDirectory(Dir)) raise(Session);
}

// Whether the current folder's listing shows Name as a link. A folder the server refuses to
// list leaves the answer to the probe.
bool IsListedAsLink(IFtpConnection& Session, const std::string& Name) {
    TFtpListing listing;
    if (!Session.List({}, listing)) {
        if (Session.LastFailure().Kind == TFtpFailure::fkReply) return false;
        raise(Session);
    }
    for (const auto& item : *listing.Entries)
        if (item->EntryName() == Name)
            return item->EntryKind == ekSymbolicLink || item->EntryKind == ekSymbolicLinkDir;
    return false;
}

} // namespace

bool IsRemoteFolder(IFtpConnection& Session, const std::string& Name) {
    const std::string here = workingDirectory(Session);
    if (!Session.EnterDirectory(Name)) {
        if (Session.LastFailure().Kind == TFtpFailure::fkReply) return false;
        raise(Session);
    }
    enter(Session, here);
    return true;
}

std::vector<TFtpRemoteSelection> SelectRemotePaths(IFtpConnection& Session, TLogger* Logger,
                                                   const TStrings& Paths, bool FollowLinks) {
    std::vector<TFtpRemoteSelection> out(Paths.size());
    // All of them before any command: a mistyped last path costs no walk of the first.
    for (std::size_t i = 0; i < Paths.size(); ++i)
        if (!SplitRemotePath(Paths[i], out[i].Path))
            throw EFtpRemotePathError("cannot select \"" + Paths[i] + "\": name a file or folder");
    const std::string start = workingDirectory(Session);
    for (auto& s : out) {
        const std::string& folder = s.Path.Folder;
        if (!folder.empty()) enter(Session, folder);
        s.IsFolder = IsRemoteFolder(Session, s.Path.Name);
        // Without following links (a deletion), a selected link to a folder is the link itself:
        // walking it would remove the files of the folder it points to.
        if (s.IsFolder && !FollowLinks && IsListedAsLink(Session, s.Path.Name)) s.IsFolder = false;
        s.Collector = std::make_unique<TFtpFileCollector>(&Session, Logger);
        s.Collector->SetFollowLinks(FollowLinks);
        if (!s.Collector->Collect(s.IsFolder ? TStrings{s.Path.Name} : TStrings{},
                                  s.IsFolder ? TStrings{} : TStrings{s.Path.Name}))
            raise(Session);
        if (!folder.empty()) enter(Session, start);
    }
    return out;
}

} // namespace quillon
