#include "session/FtpPermissions.h"

#include "session/FtpLogger.h"

#include <cstdio>

namespace quillon {

std::optional<int> ParsePermissionMode(const std::string& Text) {
    if (Text.size() < 3 || Text.size() > 4) return std::nullopt;
    int mode = 0;
    for (char c : Text) {
        if (c < '0' || c > '7') return std::nullopt;
        mode = mode * 8 + (c - '0');
    }
    return mode;
}

std::string FormatPermissionMode(int Mode) {
    char text[8];
    std::snprintf(text, sizeof text, Mode > 0777 ? "%04o" : "%03o", unsigned(Mode & 07777));
    return text;
}

std::optional<int> PermissionModeOfText(const std::string& Text) {
    // The nine letters of owner, group and others, after a type letter when there is one.
    std::string bits = Text;
    if (bits.size() == 10) bits.erase(0, 1);
    if (bits.size() != 9) return std::nullopt;
    int mode = 0;
    static const char letters[] = "rwx";
    for (int i = 0; i < 9; ++i) {
        const char c = bits[std::size_t(i)];
        const int who = 2 - i / 3; // 2 owner, 1 group, 0 others
        const char letter = letters[i % 3];
        bool set = false;
        if (c == letter) {
            set = true;
        } else if (i % 3 == 2 && (c == 's' || c == 'S' || c == 't' || c == 'T')) {
            // s/t: executable and set-id (sticky for others); S/T: the special bit alone.
            set = c == 's' || c == 't';
            const bool matches = who == 0 ? (c == 't' || c == 'T') : (c == 's' || c == 'S');
            if (!matches) return std::nullopt;
            mode |= who == 2 ? 04000 : who == 1 ? 02000 : 01000;
        } else if (c != '-') {
            return std::nullopt;
        }
        if (set) mode |= 1 << (who * 3 + (2 - i % 3));
    }
    return mode;
}

bool TFtpPermissionChanger::ChangePermissions(const IFtpFileCollector& Collector, int Mode) {
    FRefused.clear();
    const TStrings& files = Collector.GetFiles();
    const TStrings& dirs = Collector.GetDirectories();
    FilesMaximum(std::int64_t(files.size() + dirs.size()));
    std::int64_t done = 0;
    auto change = [&](const std::string& Path) {
        LogDebug("SITE CHMOD " + FormatPermissionMode(Mode) + " " + Path);
        if (!FConnection->ChangePermissions(Path, Mode)) {
            LogFormat("Permissions of \"" + Path + "\" not changed");
            FRefused.push_back(Path);
        }
        FilesPosition(++done);
    };
    for (const auto& file : files)
        change(file);
    // Sorted by path: a folder comes before what it holds, so backwards is deepest first.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
        change(*it);
    return FRefused.empty();
}

} // namespace quillon
