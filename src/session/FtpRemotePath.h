#pragma once

#include "platform/Exceptions.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpLogger.h"

#include <memory>
#include <string>
#include <vector>

namespace quillon {

// A remote path that names no file or folder ("", "dir/..", ".").
class EFtpRemotePathError : public Exception {
  public:
    using Exception::Exception;
};

// A selection the session could not walk: a folder that cannot be entered or listed.
class EFtpSelectionFailed : public Exception {
  public:
    explicit EFtpSelectionFailed(const TFtpFailure& Failure)
        : Exception(Failure.Text), Failure(Failure) {}
    TFtpFailure Failure;
};

// A remote path split into the folder it is in and its name there.
struct TFtpRemotePath {
    std::string Folder; // empty: the current folder
    std::string Name;
};

// Splits Path at its last slash, trailing slashes aside ("/pub/sub/" is "sub" in "/pub"); false
// when it names no entry: an empty name, "." or "..".
bool SplitRemotePath(const std::string& Path, TFtpRemotePath& Out);

// A name that Unix tools hide unless asked: it starts with ".".
bool IsHiddenName(const std::string& Name);

// Whether Name in the current folder is a folder: a listing does not tell for a name alone, and
// a link to a folder is one. Probes by entering it and returns to the current folder; the
// server's refusal means a file, any other failure is raised (EFtpSelectionFailed).
bool IsRemoteFolder(IFtpConnection& Session, const std::string& Name);

// A remote path a user selected, with what it holds.
struct TFtpRemoteSelection {
    TFtpRemotePath Path;
    bool IsFolder = false;
    // Gathered from Path.Folder: its paths are below that folder, so a batch runs from there.
    std::unique_ptr<TFtpFileCollector> Collector;
};

// Finds out for each path whether it is a file or a folder and gathers it (a folder with all it
// holds); the session is back in the current folder afterwards. Raises EFtpRemotePathError for
// a path that names no entry and EFtpSelectionFailed, with the session's failure, when a folder
// cannot be entered or listed.
std::vector<TFtpRemoteSelection> SelectRemotePaths(IFtpConnection& Session, TLogger* Logger,
                                                   const TStrings& Paths, bool FollowLinks);

} // namespace quillon
