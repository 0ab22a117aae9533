// Unix-style listings (ls -l and its imitations) and the Unitree variant.
#include "ftplist/IdFTPListParseUnix.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Convert.h"

#include <array>

namespace quillon {

namespace {

// Space-separated fields as views, at most N of them (the rest of the line is not needed).
template <std::size_t N> struct Fields {
    std::array<std::string_view, N> f{};
    // The number of fields, counted up to N + 1: enough to tell "more than N", without reading
    // the rest of the line (the name).
    std::size_t count = 0;
    explicit Fields(std::string_view line) {
        std::size_t i = 0;
        while (i < line.size() && count <= N) {
            while (i < line.size() && IsTrimChar(line[i]))
                ++i;
            if (i >= line.size()) break;
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ')
                ++j;
            std::string_view piece = TrimRightView(line.substr(i, j - i));
            if (!piece.empty()) {
                if (count < N) f[count] = piece;
                ++count;
            }
            i = j;
        }
    }
    // 1-based, empty past the end.
    std::string_view operator[](std::size_t n) const {
        return n >= 1 && n <= count && n <= N ? f[n - 1] : std::string_view();
    }
};

bool isInt(std::string_view s) {
    return TryStrToInt64(s).has_value();
}

bool isMonth(std::string_view s) {
    return MonthNumber(s) != 0;
}

bool lacksOwnerColumns(std::string_view line) {
    Fields<10> all(line);
    if (all.count < 3) return false;
    std::size_t first = 1;
    if (isInt(all[first])) ++first;
    if (isInt(all[first])) ++first;
    if (all.count - (first - 1) < 6) return false;
    auto field = [&](std::size_t n) { return all[first + n - 1]; };
    return isMonth(field(4)) && isInt(field(5)) &&
           (isInt(field(6)) || field(6).find(':') != std::string_view::npos);
}

// The column cursor over the working copy of a line.
struct Cursor {
    std::string_view rest;
    std::string owned; // backs rest after text was put back in front

    std::string_view take() { return CutField(rest, " "); }
    std::string_view peek() const {
        std::string_view r = rest;
        return CutField(r, " ");
    }
    void skipBlanks() { rest = TrimLeftView(rest); }
    void putBack(std::string_view text) {
        std::string joined;
        joined.reserve(text.size() + 1 + rest.size());
        joined.append(text).append(" ").append(rest);
        owned = std::move(joined);
        rest = owned;
    }
};

} // namespace

TIdFTPListItem& TIdFTPLPUnix::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdUnixFTPListItem>();
}

TIdFTPListItem& TIdFTPLPUnitree::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdUnitreeFTPListItem>();
}

bool TIdFTPLPUnix::LooksLikeUnixLine(const std::string& Line) const {
    if (!IsUnixModeText(Line, false)) {
        Fields<3> f(Line);
        if (f.count <= 3 || !isInt(f[1])) return false;
        return IsUnixModeText(f[2], false) || (isInt(f[2]) && IsUnixModeText(f[3], false));
    }
    const char kind = UpCase(Line[0]);
    if (kind == 'C' || kind == 'B') return true;
    Fields<10> f(Line);
    if (f.count > 9) {
        if (SameText(f[10], "AM") || SameText(f[10], "PM")) return false;
        if (f[9].find(':') == std::string_view::npos && isMonth(f[7].substr(0, 3))) return false;
    }
    return true;
}

bool TIdFTPLPUnix::IsUnitreeLine(const std::string& Line) const {
    Fields<5> f(Line);
    if (f.count >= 5 && (f[5] == "AR" || f[5] == "DK")) return true;
    return IsUnitreeHeader(Line);
}

bool TIdFTPLPUnix::IsUnitreeHeader(const std::string& Line) const {
    return Line.starts_with('/') && Line.ends_with(").") && Line.find('(') != std::string::npos;
}

bool TIdFTPLPUnix::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    const bool unitree = FormatId() == "Unitree";
    for (const auto& line : Listing) {
        if (line.empty()) continue;
        if (LooksLikeUnixLine(line)) return IsUnitreeLine(line) == unitree;
        if (IsTotalLine(line) || IsSubDirHeader(line)) continue;
        return false;
    }
    return false;
}

bool TIdFTPLPUnix::ParseBlock(const TStrings& Block, TIdFTPListItems& Dir,
                              TIdFTPListBlockState& State) const {
    std::string& path = State.Path;
    for (const auto& line : Block) {
        if (line.empty() || IsTotalLine(line) || IsLsErrorLine(line) || IsUnitreeHeader(line))
            continue;
        if (IsSubDirHeader(line) && !LooksLikeUnixLine(line)) {
            path = line.substr(0, line.size() - 1);
            continue;
        }
        ParseLine(line, Dir, path);
    }
    return true;
}

bool TIdFTPLPUnix::ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const {
    auto& item = static_cast<TIdUnixFTPListItem&>(Item);
    const DateParts today = TodayParts();
    Cursor c{item.RawLine, {}};

    // Inode and block count may precede the mode.
    std::string_view firstNumber, secondNumber;
    c.skipBlanks();
    if (!IsUnixModeText(c.peek(), false)) {
        firstNumber = c.take();
        c.skipBlanks();
        if (!IsUnixModeText(c.peek(), false)) {
            secondNumber = c.take();
            c.skipBlanks();
        }
    }

    const std::string_view mode = c.take();
    c.skipBlanks();
    item.PermissionText = std::string(mode.substr(0, 10));
    const char kindLetter = mode.empty() ? '\0' : UpCase(mode[0]);
    item.UserPerms = Copy(mode, 2, 3);
    item.GroupPerms = Copy(mode, 5, 3);
    item.OtherPerms = Copy(mode, 8, 3);

    std::string linkCountText, owner, group;
    c.skipBlanks();
    std::string_view links = c.take();
    c.skipBlanks();
    bool ownerColumns = true;
    if (SameText(links, "folder")) {
        ownerColumns = false;
    } else {
        if (links.size() >= 4 && links[0] == '0') {
            // A link count of 0 glued to the owner name.
            linkCountText = "0";
            c.putBack(std::string(links.substr(1)));
        } else {
            linkCountText = std::string(links);
        }
        ownerColumns = !lacksOwnerColumns(item.RawLine);
        c.skipBlanks();
    }
    if (ownerColumns) {
        owner = std::string(c.take());
        c.skipBlanks();
        group = std::string(c.take());
        c.skipBlanks();
    }

    // Size, possibly after shifted or multi-word owner and group columns.
    const bool unitree = FormatId() == "Unitree";
    std::string sizeText;
    const auto startsWithLetter = [](std::string_view s) {
        return !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    };
    if (startsWithLetter(c.rest) && !unitree) {
        sizeText = group;
        group = owner;
        owner.clear();
        if (!IsIntegerText(sizeText)) {
            owner = group;
            std::string words = sizeText;
            sizeText.clear();
            while (!c.rest.empty()) {
                c.skipBlanks();
                std::string_view col = c.take();
                if (IsIntegerText(col)) {
                    sizeText = std::string(col);
                    break;
                }
                words.append(" ").append(col);
            }
            group = words;
            c.skipBlanks();
        }
    } else {
        std::string_view col = c.take();
        if (col.find(',') != std::string_view::npos) {
            c.skipBlanks();
            c.take(); // minor device number
            c.skipBlanks();
        } else {
            sizeText = std::string(col);
        }
        c.skipBlanks();
        if (sizeText == "AR" || sizeText == "DK") {
            if (auto* u = dynamic_cast<TIdUnitreeFTPListItem*>(&item)) {
                u->Migrated = sizeText == "AR";
                u->FileFamily = std::string(c.take());
            }
            c.skipBlanks();
            sizeText = std::string(c.take());
            c.skipBlanks();
        }
    }

    // Date: "Mon dd", "yyyy-mm-dd", "mm-dd-yy" and the like; a dash or slash parts columns.
    if (std::string_view r = c.rest, token = CutField(r, " ");
        token.find_first_of("-/") != std::string_view::npos) {
        std::string dateBuf;
        dateBuf.reserve(c.rest.size());
        for (char ch : token)
            dateBuf += (ch == '-' || ch == '/') ? ' ' : ch;
        if (!r.empty() || c.rest.size() > token.size()) dateBuf.append(" ").append(r);
        c.owned = std::move(dateBuf);
        c.rest = c.owned;
    }
    int year = today.year, month = today.month, day = today.day;
    bool yearRead = false;
    std::string_view col = c.take();
    if (col.size() > 3) {
        year = IntegerOf(col, today.year);
        yearRead = true;
        col = c.take();
    }
    c.skipBlanks();
    bool dayRead = false;
    if (IsIntegerText(col)) {
        month = IntegerOf(col, today.month);
        if (month > 12) {
            day = month;
            c.skipBlanks();
            std::string_view m = c.take();
            month = IsIntegerText(m) ? IntegerOf(m, today.month) : MonthNumber(m);
            dayRead = true;
        }
    } else {
        month = MonthNumber(col);
    }
    if (!dayRead) {
        // Servers pad a one-digit day ("Jan  5"); the blanks are not a column of their own.
        c.skipBlanks();
        day = IntegerOf(c.take(), today.day);
    }

    // Year or time of day; servers pad a year to the width of a time ("Jan 05  2001").
    c.skipBlanks();
    int hour = 0, minute = 0, second = 0, msec = 999;
    std::string_view yt = c.take();
    if (yt.find(':') == std::string_view::npos) {
        year = IntegerOf(yt, year);
    } else {
        if (!yearRead) year = InferYear(day, month, today);
        std::string_view timeRest = yt;
        hour = IntegerOf(CutField(timeRest, ":"), 0);
        minute = IntegerOf(CutField(timeRest, ":"), 0);
        std::string_view secondText = CutField(timeRest, ":");
        second = IntegerOf(secondText, 0);
        msec = IntegerOf(CutField(timeRest, ":"), 999);
        if (yt.find(':') != yt.rfind(':') && IsIntegerText(c.peek())) {
            year = IntegerOf(c.take(), year);
        }
    }

    std::string name(c.rest);

    switch (kindLetter) {
    case 'D':
        item.EntryKind = ekDirectory;
        break;
    case 'L':
        item.EntryKind = ekSymbolicLink;
        break;
    case 'B':
        item.EntryKind = ekBlockDevice;
        break;
    case 'C':
        item.EntryKind = ekCharDevice;
        break;
    case 'P':
        item.EntryKind = ekFifo;
        break;
    case 'S':
        item.EntryKind = ekSocket;
        break;
    default:
        item.EntryKind = ekFile;
        break;
    }
    item.LinkCount = IntegerOf(linkCountText, 0);
    item.OwnerName = owner;
    item.GroupName = group;
    item.ByteSize = Integer64Of(sizeText, 0);
    item.ModifiedTime = EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);

    if (item.EntryKind == ekSymbolicLink) {
        auto arrow = name.find(" -> ");
        if (arrow != std::string::npos) {
            std::string target = name.substr(arrow + 4);
            name.erase(arrow);
            if (!target.empty() && target.back() == '/') {
                target.pop_back();
                item.EntryKind = ekSymbolicLinkDir;
            }
            item.LinkTarget = target;
        } else {
            item.LinkTarget.clear();
        }
    }
    item.BlockCount = IntegerOf(secondNumber, 0);
    item.InodeNumber = IntegerOf(firstNumber, 0);

    if (!name.empty() && (name.back() == '/' || name.back() == '*')) name.pop_back();
    if (!Path.empty()) {
        item.LocalName = name;
        name = Path + "/" + name;
        if (name.starts_with("./")) {
            name.erase(0, 1);
            if (name.starts_with('/')) name.erase(0, 1);
        }
    }
    item.SetEntryName(std::move(name));
    return true;
}

void AddUnixListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPUnix>());
    Parsers.push_back(ParserClass<TIdFTPLPUnitree>());
}

} // namespace quillon
