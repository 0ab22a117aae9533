#pragma once

#include <string>

namespace quillon {

// A download writes below the folder the user chose (Root) and nowhere else. The folders between
// Root and a target are made and entered one at a time relative to the one above (mkdirat,
// openat with O_NOFOLLOW), so a symbolic link already in the target folder, to a folder or
// dangling, never leads a download elsewhere: it refuses what lies below it. Root itself may be
// reached through links: the user chose it.
//
// Both return empty when the download may go ahead, else why not, naming the local path in the
// way: "\"/dl/pub/docs\" is a symbolic link (not followed)", "\"/dl/pub/docs\" is a file, not a
// folder", a name too long for the file system, or the system's error.

// Makes Folder (below Root, or Root itself) and the folders on the way to it.
std::string MakeLocalFolder(const std::string& Root, const std::string& Folder);

// Makes the folders on the way from Root to File and checks File's own place: it may be missing
// or a file, but no link or folder, and its part file no folder.
std::string PrepareLocalTarget(const std::string& Root, const std::string& File);

} // namespace quillon
