// Machine-readable (MLSD/MLST), EPLF and name-only listings.
#include "ftplist/IdFTPListParseMLST.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Convert.h"

#include <optional>

namespace quillon {

// Cuts Line at the first NameDelim: the part before it is split into Facts, and the rest is Name,
// later delimiters included. With a comma and a tab, "r,s280,", a tab and "README" give "r",
// "s280" and the name "README"; the closing comma adds no empty fact.
void SplitFacts(std::string_view Line, TStrings& Facts, std::string_view FactDelim,
                std::string& Name, std::string_view NameDelim) {
    Facts.clear();
    std::string_view facts = CutField(Line, NameDelim);
    Name = std::string(Line);
    if (facts.empty()) {
        // An empty fact part still gives one empty fact, so callers must be ready for an empty
        // string.
        Facts.emplace_back();
        return;
    }
    while (!facts.empty())
        Facts.emplace_back(CutField(facts, FactDelim));
}

namespace {

// The facts a line parser reads, each the first of its name (any case); found but empty differs
// from missing for perm, UNIX.mode and win32.ea.
struct KnownFacts {
    // These are views into the text given to the constructor, which must outlive this object and
    // stay unchanged.
    std::optional<std::string_view> type, modify, create, access, size, sizd, perm, mode, unique,
        ea;

    // One pass over "name=value;name=value" (the part before the entry name).
    explicit KnownFacts(std::string_view Facts) {
        while (!Facts.empty()) {
            const std::string_view fact = CutField(Facts, ";");
            // Cuts at the first '=', so "type=OS.unix=slink:/a" has the value "OS.unix=slink:/a".
            // A fact without '=' is found but empty.
            const auto eq = fact.find('=');
            const std::string_view name = fact.substr(0, eq);
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view() : fact.substr(eq + 1);
            // A slot that is filled stays as it is: "size=5;size=9" keeps 5, and an empty "size="
            // also blocks a later one.
            if (auto* slot = slotFor(name); slot && !*slot) *slot = value;
        }
    }

  private:
    std::optional<std::string_view>* slotFor(std::string_view Name) {
        // Sorting by length first saves most of the comparisons. A new name must go under its
        // exact length, or it is not found.
        switch (Name.size()) {
        case 4:
            if (SameText(Name, "type")) return &type;
            if (SameText(Name, "size")) return &size;
            if (SameText(Name, "sizd")) return &sizd;
            if (SameText(Name, "perm")) return &perm;
            return nullptr;
        case 6:
            if (SameText(Name, "modify")) return &modify;
            if (SameText(Name, "create")) return &create;
            if (SameText(Name, "unique")) return &unique;
            return nullptr;
        case 8:
            return SameText(Name, "win32.ea") ? &ea : nullptr;
        case 9:
            return SameText(Name, "UNIX.mode") ? &mode : nullptr;
        case 22:
            return SameText(Name, "windows.lastaccesstime") ? &access : nullptr;
        default:
            return nullptr;
        }
    }
};

// For facts where missing and empty mean the same.
std::string_view valueOf(const std::optional<std::string_view>& Fact) {
    return Fact.value_or(std::string_view());
}

// A machine time as local and UTC times, read once; false, both 0, for a time that cannot
// exist, which costs only that fact.
bool SetMachineTime(std::string_view Text, TDateTime& Local, TDateTime& Utc) {
    TIdDateFaultTrap fault;
    Utc = MachineTimeToUtc(Text);
    Local = Utc + LocalGmtOffsetDays();
    if (!fault.Caught()) return true;
    Utc = Local = 0;
    return false;
}

// Whether the text before the first space or tab holds a fact.
bool hasFacts(std::string_view Line) {
    // The '=' must come before the first blank: "type=file; a" has facts, while " a=b" and "my
    // file=1" have none.
    for (char c : Line) {
        if (c == '=') return true;
        if (c == ' ' || c == '\t') return false;
    }
    return false;
}

// The facts and the name: one space parts them, or a tab, as some servers send.
std::string_view cutFacts(std::string_view& Line) {
    const auto end = Line.find_first_of(" \t");
    const std::string_view facts = Line.substr(0, end);
    // Skips a single separator, so further blanks belong to the name: two spaces after the facts
    // give a name that starts with one. Without a separator the name is empty, and KeepEntry drops
    // the line.
    Line = end == std::string_view::npos ? std::string_view() : Line.substr(end + 1);
    return facts;
}

// "OS.unix=slink:/target", "OS.unix=symlink" and a bare "slink:/target": a symbolic link, with
// its target if named.
bool isLinkType(std::string_view Type, std::string& Target) {
    std::string_view kind = Type;
    // The prefix is eight characters long and optional, so both spellings go through the same
    // tests below.
    if (Type.size() >= 8 && SameText(Type.substr(0, 8), "OS.unix=")) kind = Type.substr(8);
    if (SameText(kind, "symlink") || SameText(kind, "slink")) {
        Target.clear();
        return true;
    }
    if (kind.size() < 6 || !SameText(kind.substr(0, 6), "slink:")) return false;
    // "slink:/target" gives "/target", and "slink:" alone gives an empty target. When the type is
    // no link, Target is left untouched.
    Target = std::string(kind.substr(6));
    return true;
}

} // namespace

TIdFTPListItem& TIdFTPLPMList::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdMLSTFTPListItem>();
}

bool TIdFTPLPMList::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdMLSTFTPListItem&>(Item);
    std::string_view line = item.RawLine;
    // cutFacts moves line past the facts, so the name has to be taken after this. The views in
    // facts point into the entry's raw line.
    const KnownFacts facts(cutFacts(line));
    const std::string name(line);

    item.SetEntryName(name);
    item.SetLocalName(name);

    const std::string_view type = valueOf(facts.type);
    item.EntryKind = (type == "cdir" || type == "pdir" || type == "dir") ? ekDirectory : ekFile;
    item.LinkTarget.clear();
    // Comes after the directory test because it overrides it; a missing or unknown type stays a
    // file.
    if (isLinkType(type, item.LinkTarget)) item.EntryKind = ekSymbolicLink;

    if (auto modify = valueOf(facts.modify); !modify.empty()) {
        item.HasModifiedTime = SetMachineTime(modify, item.ModifiedTime, item.ModifiedTimeUtc);
        item.ModifiedPrecision = item.HasModifiedTime ? tpSecond : tpUnstated;
    } else {
        item.HasModifiedTime = false;
    }
    // The result is not needed here: a time that cannot exist leaves both values 0 and the rest of
    // the entry as it is.
    if (auto create = valueOf(facts.create); !create.empty())
        SetMachineTime(create, item.CreationTime, item.CreationTimeUtc);
    if (auto access = valueOf(facts.access); !access.empty())
        SetMachineTime(access, item.LastAccessTime, item.LastAccessTimeUtc);

    // "size" goes before "sizd". Text that is no number gives 0 with HasSize still set, while a
    // negative number is turned into an unknown size by ReadEntryLine.
    if (auto size = valueOf(facts.size); !size.empty()) {
        item.ByteSize = Integer64Of(size, 0);
        item.HasSize = true;
    } else if (auto sizd = valueOf(facts.sizd); !sizd.empty()) {
        item.ByteSize = Integer64Of(sizd, 0);
        item.HasSize = true;
    } else {
        item.HasSize = false;
    }

    // Tests for presence, not content, so an empty perm still goes before UNIX.mode.
    if (facts.perm) {
        item.MlstPermissions = std::string(*facts.perm);
        item.SetPermissionText(item.MlstPermissions);
    } else if (facts.mode) {
        if (IsIntegerText(*facts.mode)) {
            // A numeric mode carries no file type, so the letter comes from EntryKind, which must
            // be settled by now. Links get "-" like files.
            item.SetPermissionText((item.EntryKind == ekDirectory ? "d" : "-") +
                                   OctalModeToText(Integer64Of(*facts.mode, 0)));
        } else {
            item.SetPermissionText(std::string(*facts.mode));
        }
    }

    item.UniqueId = std::string(valueOf(facts.unique));

    if (facts.ea) {
        // The digits are read after the 'x': "0x20" gives 32. Digits that cannot be read give 0,
        // and HasAttributes is set all the same because the fact was there.
        auto x = facts.ea->find('x');
        std::string_view hex =
            x == std::string_view::npos ? std::string_view() : facts.ea->substr(x + 1);
        item.Attributes.FileAttributes = std::uint32_t(TryHexToUInt64(hex).value_or(0));
        item.HasAttributes = true;
    }
    return true;
}

bool TIdFTPLPMList::ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                               TIdFTPListBlockState& State) const {
    static const std::string noPath;
    for (const auto& line : Block) {
        if (line.empty()) {
            // An empty line ends the open entry, so a line after it cannot be joined to the name
            // before it.
            State.EntryOpen = false;
            continue;
        }
        // Only a line that leaves its facts empty (" name") is an entry without facts, and not
        // after an entry with facts, whose name it may go on with.
        if (!hasFacts(line) && (!line.starts_with(' ') ||
                                (State.EntryOpen && hasFacts(Dir[Dir.Count() - 1].RawLine)))) {
            // After "type=file; a", the lines "b" and " b" both land here and can continue the
            // name. After " a", an entry without facts, " b" is an entry of its own.
            TakeOddLine(line, Dir, State, noPath);
            continue;
        }
        // State outlives the block, so a name cut by a block's end can go on in the next one. That
        // needs the same Dir for all blocks.
        State.EntryOpen = ParseLine(line, Dir, noPath);
    }
    return true;
}

TIdFTPListItem& TIdFTPLPEPLF::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdAEPLFFTPListItem>();
}

bool TIdFTPLPEPLF::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    const std::string& first = Listing.front();
    // Only the first line is looked at: it needs the plus sign, a tab and at least three
    // characters.
    return first.size() > 2 && first[0] == '+' && first.find('\t') != std::string::npos;
}

bool TIdFTPLPEPLF::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdAEPLFFTPListItem&>(Item);
    std::string_view line = item.RawLine;
    if (!line.empty() && line[0] == '+') line.remove_prefix(1);
    TStrings facts;
    std::string name;
    SplitFacts(line, facts, ",", name, "\t");
    item.SetEntryName(name);
    for (const auto& fact : facts) {
        // SplitFacts can give an empty fact, on which substr(1) would throw.
        if (fact.empty()) continue;
        std::string_view rest = std::string_view(fact).substr(1);
        // The slash must be the whole fact; the others are known by their first letter, with the
        // value after it. "i9,s280," gives the id "9" and size 280, and letters not listed here
        // are passed over.
        if (fact == "/")
            item.EntryKind = ekDirectory;
        else if (fact[0] == 's')
            item.ByteSize = Integer64Of(rest, 0);
        else if (fact[0] == 'm') {
            item.ModifiedTime = UnixSecondsToLocal(rest);
            item.ModifiedTimeUtc = UnixSecondsToUtc(rest);
            item.ModifiedPrecision = tpSecond;
        } else if (fact[0] == 'i')
            item.UniqueId = std::string(rest);
    }
    return true;
}

bool TIdFTPLPNList::AcceptsListing(const TStrings&, const std::string&, bool Details) const {
    return !Details;
}

bool TIdFTPLPNList::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    // The whole line is the name, blanks at either end included, so nothing in it can fail to fit.
    Item.SetEntryName(Item.RawLine);
    return true;
}

void AddMachineReadableListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPNList>());
    Parsers.push_back(ParserClass<TIdFTPLPMList>());
    Parsers.push_back(ParserClass<TIdFTPLPEPLF>());
}

} // namespace quillon
