#pragma once

#include "session/FtpBatchProcessing.h"

#include <optional>
#include <string>

namespace quillon {

// Unix permission modes as SITE CHMOD takes them.

// "755", "0644", "4755": three or four octal digits; nullopt for anything else.
std::optional<int> ParsePermissionMode(const std::string& Text);
// Three octal digits, four when a set-id or sticky bit is set.
std::string FormatPermissionMode(int Mode);
// The mode a listing's permission column shows ("drwxr-x---", "-rw-r--r--", "rwsr-xr-t"), or
// nullopt when it is not in that form (a Windows or mainframe listing).
std::optional<int> PermissionModeOfText(const std::string& Text);

// Changes the permissions of what a collector gathered: the files, then the folders, deepest
// first, so that a folder made unreadable is left after what it holds.
class TFtpPermissionChanger : public TFtpFileTransporter {
  public:
    // False when the server refused some; the rest are still tried. The files and folders that
    // failed are logged and kept in Refused.
    bool ChangePermissions(const IFtpFileCollector& Collector, int Mode);
    const TStrings& Refused() const { return FRefused; }

  private:
    TStrings FRefused;
};

} // namespace quillon
