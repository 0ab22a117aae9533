#include "session/FtpRemotePath.h"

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

bool IsRemoteFolder(TIdFTP& Ftp, const std::string& Name) {
    const std::string here = Ftp.QueryPwd();
    try {
        Ftp.SendCwd(Name);
    } catch (const EIdReplyRFCError&) {
        return false;
    }
    Ftp.SendCwd(here);
    return true;
}

namespace {

// Whether the current folder's listing shows Name as a link. A folder that cannot be listed
// leaves the answer to the probe.
bool IsListedAsLink(TIdFTP& Ftp, const std::string& Name) {
    try {
        Ftp.ListFolder(nullptr, {}, true);
        for (const auto& item : Ftp.ListingItems())
            if (item->EntryName() == Name)
                return item->EntryKind == ekSymbolicLink || item->EntryKind == ekSymbolicLinkDir;
    } catch (const EIdReplyRFCError&) {}
    return false;
}

} // namespace

std::vector<TFtpRemoteSelection> SelectRemotePaths(TIdFTP& Ftp, TLogger* Logger,
                                                   const TStrings& Paths, bool FollowLinks) {
    std::vector<TFtpRemoteSelection> out(Paths.size());
    // All of them before any command: a mistyped last path costs no walk of the first.
    for (std::size_t i = 0; i < Paths.size(); ++i)
        if (!SplitRemotePath(Paths[i], out[i].Path))
            throw EFtpRemotePathError("cannot select \"" + Paths[i] + "\": name a file or folder");
    const std::string start = Ftp.QueryPwd();
    for (auto& s : out) {
        const std::string& folder = s.Path.Folder;
        if (!folder.empty()) Ftp.SendCwd(folder);
        s.IsFolder = IsRemoteFolder(Ftp, s.Path.Name);
        // Without following links (a deletion), a selected link to a folder is the link itself:
        // walking it would remove the files of the folder it points to.
        if (s.IsFolder && !FollowLinks && IsListedAsLink(Ftp, s.Path.Name)) s.IsFolder = false;
        s.Collector = std::make_unique<TFtpFileCollector>(&Ftp, Logger);
        s.Collector->SetFollowLinks(FollowLinks);
        s.Collector->Collect(s.IsFolder ? TStrings{s.Path.Name} : TStrings{},
                             s.IsFolder ? TStrings{} : TStrings{s.Path.Name});
        if (!folder.empty()) Ftp.SendCwd(start);
    }
    return out;
}

} // namespace quillon
