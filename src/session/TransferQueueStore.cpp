// The queue's store: one line per item, fields separated by tabs, backslash escapes in texts.
//
//   quillon-queue<TAB>1
//   site<TAB>Name
//   d|u<TAB>f|-<TAB>s|-<TAB>size<TAB>local path<TAB>remote path
//
// (download or upload; a folder still to expand or a file; an upload that had started sending,
// which resumes; the size, -1 when unknown.)

#include "session/TransferQueue.h"
#include "session/TransferQueueInternal.h"

#include "platform/AtomicFile.h"
#include "platform/Convert.h"
#include "platform/Exceptions.h"
#include "session/FtpConnection.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

// Load compares both values with the first line that is not empty, so a change to either makes it
// refuse the queues saved before.
constexpr const char* StoreMagic = "quillon-queue";
constexpr int StoreVersion = 1;

// Keeps a text inside its field and its line. A tab would start a new field and a newline a new
// entry, so both are spelled with a backslash, and the backslash itself is doubled so that
// unescaped can tell them apart: a, tab, b becomes the four characters a\tb.
std::string escaped(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (const char c : Text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        // Load strips one carriage return from a line's end, so a raw one closing the last field
        // would be lost.
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The inverse of escaped. An unknown letter after a backslash or a backslash with nothing behind
// it gives false, and Out then keeps the part decoded so far.
bool unescaped(std::string_view Text, std::string& Out) {
    Out.clear();
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\\') {
            Out += Text[i];
            continue;
        }
        // Steps onto the character after the backslash; a text that ends in a lone backslash has
        // none.
        if (++i == Text.size()) return false;
        switch (Text[i]) {
        case '\\':
            Out += '\\';
            break;
        case 't':
            Out += '\t';
            break;
        case 'n':
            Out += '\n';
            break;
        case 'r':
            Out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Cuts at each tab and keeps empty fields, so two tabs make three fields even with nothing between
// them; Load's field counts rely on this. The views point into the caller's buffer, which must
// outlive them.
std::vector<std::string_view> fields(std::string_view Line) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto tab = Line.find('\t', start);
        out.push_back(Line.substr(start, tab == std::string_view::npos ? Line.npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

// The error code keeps create_directories from throwing, and its value is not looked at. An
// EOSError from the write becomes false with a text in Problem; other exceptions pass through to
// the caller.
bool writeAtomically(const std::string& Path, const std::string& Text, std::string& Problem) {
    const std::filesystem::path target(Path);
    std::error_code error;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    try {
        WriteFileAtomically(target, Text);
        return true;
    } catch (const EOSError& e) {
        Problem = "Cannot write \"" + Path + "\": " + e.what();
        return false;
    }
}

} // namespace

// Builds the whole text under the lock and writes it after the lock is released, so a slow disk
// does not hold up the threads that need the queue. Problem is set only when the write fails.
bool TTransferQueue::Save(const std::string& Path, const std::string& SiteName,
                          std::string& Problem) const {
    std::string text = std::string(StoreMagic) + "\t" + std::to_string(StoreVersion) + "\n";
    text += "site\t" + escaped(SiteName) + "\n";
    {
        std::lock_guard lock(FMutex);
        // In the order the queue takes them, so that a restored queue goes on the same way.
        const auto write = [&](const TItem& Item) {
            // What is finished is not stored. The other states are not written down either, which
            // is why Load brings the items back as paused.
            if (Item.State == TQueueState::qsDone || Item.State == TQueueState::qsSkipped) return;
            text += Item.Direction == TQueueDirection::qdDownload ? "d\t" : "u\t";
            text += Item.Folder ? "f\t" : "-\t";
            text += Item.Started ? "s\t" : "-\t";
            text += std::to_string(Item.Size) + "\t";
            text += escaped(LocalPath(Item)) + "\t" + escaped(RemotePath(Item)) + "\n";
        };
        // An id in FTop counts only while Find knows it and its item is still marked InTop. The
        // second loop takes the unmarked items, so none is written by both loops.
        for (const std::uint64_t id : FTop)
            if (const TItem* item = Find(id); item && item->InTop) write(*item);
        for (const TItem& item : FItems)
            if (!item.Removed && !item.InTop) write(item);
    }
    return writeAtomically(Path, text, Problem);
}

// Parses the whole file first and touches the queue only afterwards. A wrong header ends the load
// with nothing added, while a broken entry costs only itself and leaves a message with its line
// number in Dropped.
TTransferQueue::TLoaded TTransferQueue::Load(const std::string& Path) {
    TLoaded loaded;
    std::string text;
    {
        std::ifstream in(Path, std::ios::binary);
        // A file that cannot be opened, as before the first Save, reads as an empty queue: nothing
        // restored and nothing reported.
        if (!in) return loaded;
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    struct TEntry {
        TQueueDirection Direction;
        bool Folder, Started;
        std::int64_t Size;
        std::string Local, Remote;
    };
    std::vector<TEntry> entries;
    std::size_t number = 0;
    bool headerSeen = false;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // For a last line without a newline this is one past the text's size, which ends the loop.
        start = end + 1;
        // Counted before empty lines are skipped, so that the number in a message matches what a
        // text editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const auto f = fields(line);
        const auto drop = [&](const std::string& Why) {
            loaded.Dropped.push_back("Line " + std::to_string(number) + ": " + Why);
        };
        if (!headerSeen) {
            int version = 0;
            if (f.size() != 2 || f[0] != StoreMagic ||
                std::from_chars(f[1].data(), f[1].data() + f[1].size(), version).ec !=
                    std::errc()) {
                loaded.Dropped.push_back("\"" + Path + "\" is no transfer queue");
                return loaded;
            }
            if (version != StoreVersion) {
                loaded.Dropped.push_back("\"" + Path + "\" was written by another version (" +
                                         std::to_string(version) + "): its queue is left out");
                return loaded;
            }
            headerSeen = true;
            continue;
        }
        // The field count and the first word tell this line from an item, so it may stand anywhere
        // after the header; a later one replaces an earlier one.
        if (f.size() == 2 && f[0] == "site") {
            if (!unescaped(f[1], loaded.SiteName)) drop("a broken site name");
            continue;
        }
        if (f.size() != 6) {
            drop("a broken entry");
            continue;
        }
        TEntry entry{};
        if ((f[0] != "d" && f[0] != "u") || (f[1] != "f" && f[1] != "-") ||
            (f[2] != "s" && f[2] != "-")) {
            drop("a broken entry");
            continue;
        }
        entry.Direction = f[0] == "d" ? TQueueDirection::qdDownload : TQueueDirection::qdUpload;
        entry.Folder = f[1] == "f";
        entry.Started = f[2] == "s";
        // The number must use up its field: "12x" parses as 12 but stops before the x, so the end
        // pointer gives it away. The least value let through is -1, the unknown size.
        const auto [end3, error3] =
            std::from_chars(f[3].data(), f[3].data() + f[3].size(), entry.Size);
        if (error3 != std::errc() || end3 != f[3].data() + f[3].size() || entry.Size < -1) {
            drop("a broken size");
            continue;
        }
        if (!unescaped(f[4], entry.Local) || !unescaped(f[5], entry.Remote)) {
            drop("a broken path");
            continue;
        }
        if (entry.Local.empty() || entry.Local[0] != '/' || entry.Remote.empty()) {
            drop("\"" + entry.Local + "\" and \"" + entry.Remote +
                 "\" make no transfer (a local path must be absolute, a remote one given)");
            continue;
        }
        // Escapes such as \n can bring these characters back after the line was split. A line
        // break would end an FTP command early, and a zero byte would cut a C path short. The
        // length 3 is needed because the string would otherwise stop at its zero byte.
        if (entry.Local.find('\0') != std::string::npos ||
            entry.Remote.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            drop("a path that cannot be used");
            continue;
        }
        entries.push_back(std::move(entry));
    }
    if (!headerSeen) return loaded;

    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        for (const auto& entry : entries) {
            TItem& item =
                Append(entry.Direction, entry.Local, entry.Remote, entry.Folder, entry.Size);
            // Paused whatever the state was at the time of Save.
            SetState(item, TQueueState::qsPaused);
            item.Started = entry.Started;
            // The progress of a download is read from its partial file on disk, not from the
            // store: 4096 bytes there give a Done of 4096. A negative answer counts as 0.
            if (entry.Direction == TQueueDirection::qdDownload && !entry.Folder)
                item.Done = std::max<std::int64_t>(0, PartFileSize(entry.Local));
            notes.Added.push_back(item.Id);
        }
        loaded.Restored = entries.size();
    }
    // Called after the lock is released, with the ids collected while it was held.
    Notify(notes);
    return loaded;
}

} // namespace quillon
