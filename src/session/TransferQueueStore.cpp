// The queue's store: one line per item, fields separated by tabs, backslash escapes in texts.
//
//   quillon-queue<TAB>1
//   site<TAB>Name
//   d|u<TAB>f|-<TAB>s|-<TAB>size<TAB>local path<TAB>remote path
//
// (download or upload; a folder still to expand or a file; an upload that had started sending,
// which resumes; the size, -1 when unknown.) A store that cannot be read in full is never
// written over: its bytes are moved aside first.

#include "session/TransferQueueStore.h"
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
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

// Saves the queue as text and restores it. FormatQueueStore writes what ParseQueueStore reads
// back, and the parser collects in Dropped what it could not use. That list protects the old file:
// when it is not empty, Save and Load have keepAside rename the file. Save copies the items under
// FMutex and does its file work after the lock is released; Load reads and parses before it locks,
// then appends the entries as paused items and notifies.
constexpr const char* StoreMagic = "quillon-queue";
// ParseQueueStore refuses any other number, so a change of the line format needs a new one here.
constexpr int StoreVersion = 1;

// Tab and newline separate fields and lines, and the parser strips a carriage return at a line's
// end, so none may stand raw in a text. The backslash is doubled so that it is not taken for the
// start of an escape.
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
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Accepts only the four escapes that escaped writes; another letter or a lone backslash at the end
// gives false, with Out holding the part read so far.
bool unescaped(std::string_view Text, std::string& Out) {
    Out.clear();
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\\') {
            Out += Text[i];
            continue;
        }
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

// The views point into Line, so its text must outlive them. Empty fields are kept: n tabs give n +
// 1 fields, and an empty line gives one.
std::vector<std::string_view> fields(std::string_view Line) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto tab = Line.find('\t', start);
        out.push_back(Line.substr(start, tab == std::string_view::npos ? Line.npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

// Bytes of a store that could not be read may be a newer version's queue or a damaged one worth
// mending by hand: they move, unchanged, to a name of their own beside the store (the UTC time
// of the move, and a number after it when that name is taken), so that Save writes over nothing.
bool keepAside(const std::string& Path, std::string& KeptAs, std::string& Problem) {
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = Path + ".unreadable-" + stamp;
    std::string name = base;
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as taken too. This matters
    // because rename replaces an existing file without asking.
    for (int n = 2; std::filesystem::symlink_status(name, error).type() !=
                    std::filesystem::file_type::not_found;
         ++n)
        name = base + "-" + std::to_string(n);
    if (::rename(Path.c_str(), name.c_str()) != 0) {
        Problem = "\"" + Path + "\" could not be moved aside (" + std::strerror(errno) +
                  "): it is left as it is";
        return false;
    }
    KeptAs = name;
    return true;
}

// Missing and Failed are kept apart because a missing store may be written at once, while one that
// exists but cannot be read must be moved aside first.
enum class TRead { Missing, Read, Failed };

TRead readStore(const std::string& Path, std::string& Text, std::string& Problem) {
    std::error_code error;
    if (std::filesystem::symlink_status(Path, error).type() ==
        std::filesystem::file_type::not_found)
        return TRead::Missing;
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream all;
    if (in) all << in.rdbuf();
    // The test is on in and not on all: inserting an empty file sets the fail state of all, yet an
    // empty store counts as read, with empty Text.
    if (!in || in.bad()) {
        Problem = "\"" + Path + "\" cannot be read";
        return TRead::Failed;
    }
    Text = all.str();
    return TRead::Read;
}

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

std::string FormatQueueStore(const std::string& SiteName,
                             const std::vector<TStoredQueueItem>& Items) {
    // Each line ends with a newline, the last too, which is how ParseQueueStore tells a whole line
    // from a cut one. An upload of 120 bytes that had started gives the fields u, -, s, 120 and
    // the two paths.
    std::string text = std::string(StoreMagic) + "\t" + std::to_string(StoreVersion) + "\n";
    text += "site\t" + escaped(SiteName) + "\n";
    for (const TStoredQueueItem& item : Items) {
        text += item.Direction == TQueueDirection::qdDownload ? "d\t" : "u\t";
        text += item.Folder ? "f\t" : "-\t";
        text += item.Started ? "s\t" : "-\t";
        text += std::to_string(item.Size) + "\t";
        text += escaped(item.Local) + "\t" + escaped(item.Remote) + "\n";
    }
    return text;
}

// A wrong header ends the parse with no items; after it a bad line costs only itself and leaves a
// text in Dropped.
TStoredQueue ParseQueueStore(std::string_view Text, const std::string& Name) {
    TStoredQueue stored;
    std::size_t number = 0;
    bool headerSeen = false;
    for (std::size_t start = 0; start < Text.size();) {
        auto end = Text.find('\n', start);
        // Save ends every line: one without its end was cut short, and its last field with it.
        const bool cut = end == std::string_view::npos;
        if (cut) end = Text.size();
        std::string_view line = Text.substr(start, end - start);
        start = end + 1;
        // Blank lines count too, so that the numbers in Dropped match those an editor shows.
        ++number;
        // Allows for a file with CRLF line ends. A carriage return belonging to a path is not
        // lost, as escaped writes it as two characters.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const auto f = fields(line);
        const auto drop = [&](const std::string& Why) {
            stored.Dropped.push_back("Line " + std::to_string(number) + ": " + Why);
        };
        if (!headerSeen) {
            int version = 0;
            if (f.size() != 2 || f[0] != StoreMagic ||
                std::from_chars(f[1].data(), f[1].data() + f[1].size(), version).ec !=
                    std::errc()) {
                stored.Dropped.push_back("\"" + Name + "\" is no transfer queue");
                return stored;
            }
            if (version != StoreVersion) {
                stored.Dropped.push_back("\"" + Name + "\" was written by another version (" +
                                         std::to_string(version) + "): its queue is left out");
                return stored;
            }
            headerSeen = true;
            continue;
        }
        if (f.size() == 2 && f[0] == "site") {
            if (!unescaped(f[1], stored.SiteName)) drop("a broken site name");
            continue;
        }
        if (f.size() != 6) {
            drop("a broken entry");
            continue;
        }
        TStoredQueueItem entry;
        if ((f[0] != "d" && f[0] != "u") || (f[1] != "f" && f[1] != "-") ||
            (f[2] != "s" && f[2] != "-")) {
            drop("a broken entry");
            continue;
        }
        entry.Direction = f[0] == "d" ? TQueueDirection::qdDownload : TQueueDirection::qdUpload;
        entry.Folder = f[1] == "f";
        entry.Started = f[2] == "s";
        const auto [end3, error3] =
            std::from_chars(f[3].data(), f[3].data() + f[3].size(), entry.Size);
        // The whole field must be a number: "12x" stops before the x and is refused. -1 passes as
        // unknown, anything lower does not.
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
        // The length 3 is given because the text would otherwise end before its NUL. A line break
        // in a remote path would end the FTP command it is sent in, while a local name may hold
        // one.
        if (entry.Local.find('\0') != std::string::npos ||
            entry.Remote.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            drop("a path that cannot be used");
            continue;
        }
        // Tested last, when Remote is known for the message. "/pub/ab" may be all that is left of
        // "/pub/abc", so even a well-formed cut entry is dropped.
        if (cut) {
            drop("an entry cut short (\"" + entry.Remote + "\" may be only the start of its path)");
            continue;
        }
        stored.Items.push_back(std::move(entry));
    }
    return stored;
}

bool TTransferQueue::Save(const std::string& Path, const std::string& SiteName,
                          std::string& Problem, std::string* KeptAs) const {
    std::vector<TStoredQueueItem> items;
    {
        std::lock_guard lock(FMutex);
        // In the order the queue takes them, so that a restored queue goes on the same way.
        const auto add = [&](const TItem& Item) {
            if (Item.State == TQueueState::qsDone || Item.State == TQueueState::qsSkipped) return;
            items.push_back({Item.Direction, Item.Folder, Item.Started, Item.Size, LocalPath(Item),
                             RemotePath(Item)});
        };
        // InTop decides which of the two passes writes an item, so none is written by both; an Id
        // whose item is gone is passed over.
        for (const std::uint64_t id : FTop)
            if (const TItem* item = Find(id); item && item->InTop) add(*item);
        for (const TItem& item : FItems)
            if (!item.Removed && !item.InTop) add(item);
    }
    // What stands at Path and would not be read in full (another version's queue, a damaged
    // one, no queue at all) is not written over.
    std::string old, kept;
    const TRead read = readStore(Path, old, Problem);
    if (read == TRead::Failed ||
        (read == TRead::Read && !ParseQueueStore(old, Path).Dropped.empty())) {
        // When the move fails nothing is written: the old file stays and Save returns false.
        if (!keepAside(Path, kept, Problem)) return false;
        if (KeptAs) *KeptAs = kept;
    }
    Problem.clear();
    return writeAtomically(Path, FormatQueueStore(SiteName, items), Problem);
}

TTransferQueue::TLoaded TTransferQueue::Load(const std::string& Path) {
    TLoaded loaded;
    std::string text, problem;
    TStoredQueue stored;
    switch (readStore(Path, text, problem)) {
    case TRead::Missing:
        return loaded;
    case TRead::Failed:
        // Put into Dropped so that the move below happens for an unreadable file too.
        stored.Dropped.push_back(problem);
        break;
    case TRead::Read:
        stored = ParseQueueStore(text, Path);
        break;
    }
    loaded.SiteName = stored.SiteName;
    loaded.Dropped = stored.Dropped;
    // One dropped line is enough to move the file, yet the good entries are still restored below.
    // A failed move shows only in Problem.
    if (!loaded.Dropped.empty()) keepAside(Path, loaded.KeptAs, loaded.Problem);

    TNotes notes;
    {
        std::lock_guard lock(FMutex);
        for (const auto& entry : stored.Items) {
            TItem& item =
                Append(entry.Direction, entry.Local, entry.Remote, entry.Folder, entry.Size);
            // Append counts the item as queued, and SetState corrects FCount along with the state.
            // Take passes over paused items, so a restored queue does not start by itself.
            SetState(item, TQueueState::qsPaused);
            item.Started = entry.Started;
            // A download's progress is not in the store: it comes from PartFileSize, with a
            // negative result counted as 0.
            if (entry.Direction == TQueueDirection::qdDownload && !entry.Folder)
                item.Done = std::max<std::int64_t>(0, PartFileSize(entry.Local));
            notes.Added.push_back(item.Id);
        }
        loaded.Restored = stored.Items.size();
    }
    Notify(notes);
    return loaded;
}

} // namespace quillon
