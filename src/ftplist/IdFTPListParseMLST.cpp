// Machine-readable (MLSD/MLST), EPLF and name-only listings.
#include "ftplist/IdFTPListParseMLST.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Convert.h"

namespace quillon {

void SplitFacts(std::string_view Line, TStrings& Facts, std::string_view FactDelim,
                std::string& Name, std::string_view NameDelim) {
    Facts.clear();
    std::string_view facts = CutField(Line, NameDelim);
    Name = std::string(Line);
    if (facts.empty()) {
        Facts.emplace_back();
        return;
    }
    while (!facts.empty())
        Facts.emplace_back(CutField(facts, FactDelim));
}

namespace {

// Value of the first fact called Name (any case); empty when missing.
struct FactLookup {
    const TStrings& facts;

    const std::string_view* find(std::string_view name, std::string_view& value) const {
        for (const auto& f : facts) {
            std::string_view fact = f;
            auto eq = fact.find('=');
            std::string_view factName = fact.substr(0, eq);
            if (SameText(factName, name)) {
                value = eq == std::string_view::npos ? std::string_view() : fact.substr(eq + 1);
                return &value;
            }
        }
        return nullptr;
    }
    bool has(std::string_view name) const {
        std::string_view v;
        return find(name, v) != nullptr;
    }
    std::string_view get(std::string_view name) const {
        std::string_view v;
        return find(name, v) ? v : std::string_view();
    }
};

} // namespace

TIdFTPListItem& TIdFTPLPMList::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdMLSTFTPListItem>();
}

bool TIdFTPLPMList::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    auto& item = static_cast<TIdMLSTFTPListItem&>(Item);
    TStrings facts;
    std::string name;
    SplitFacts(item.RawLine, facts, ";", name, " ");
    const FactLookup lookup{facts};

    item.SetEntryName(name);
    item.LocalName = name;

    const std::string_view type = lookup.get("type");
    item.EntryKind = (type == "cdir" || type == "pdir" || type == "dir") ? ekDirectory : ekFile;

    if (auto modify = lookup.get("modify"); !modify.empty()) {
        item.ModifiedTime = MachineTimeToLocal(modify);
        item.ModifiedTimeUtc = MachineTimeToUtc(modify);
        item.HasModifiedTime = true;
    } else {
        item.HasModifiedTime = false;
    }
    if (auto create = lookup.get("create"); !create.empty()) {
        item.CreationTime = MachineTimeToLocal(create);
        item.CreationTimeUtc = MachineTimeToUtc(create);
    }
    if (auto access = lookup.get("windows.lastaccesstime"); !access.empty()) {
        item.LastAccessTime = MachineTimeToLocal(access);
        item.LastAccessTimeUtc = MachineTimeToUtc(access);
    }

    if (auto size = lookup.get("size"); !size.empty()) {
        item.ByteSize = Integer64Of(size, 0);
        item.HasSize = true;
    } else if (auto sizd = lookup.get("sizd"); !sizd.empty()) {
        item.ByteSize = Integer64Of(sizd, 0);
        item.HasSize = true;
    } else {
        item.HasSize = false;
    }

    std::string_view value;
    if (lookup.find("perm", value)) {
        item.MlstPermissions = std::string(value);
        item.PermissionText = item.MlstPermissions;
    } else if (lookup.find("UNIX.mode", value)) {
        if (IsIntegerText(value)) {
            item.PermissionText = (item.EntryKind == ekDirectory ? "d" : "-") +
                                  OctalModeToText(Integer64Of(value, 0));
        } else {
            item.PermissionText = std::string(value);
        }
    }

    item.UniqueId = std::string(lookup.get("unique"));

    if (lookup.find("win32.ea", value)) {
        auto x = value.find('x');
        std::string_view hex =
            x == std::string_view::npos ? std::string_view() : value.substr(x + 1);
        item.Attributes.FileAttributes = std::uint32_t(TryHexToUInt64(hex).value_or(0));
        item.HasAttributes = true;
    }
    return true;
}

TIdFTPListItem& TIdFTPLPEPLF::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdAEPLFFTPListItem>();
}

bool TIdFTPLPEPLF::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    const std::string& first = Listing.front();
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
        if (fact.empty()) continue;
        std::string_view rest = std::string_view(fact).substr(1);
        if (fact == "/")
            item.EntryKind = ekDirectory;
        else if (fact[0] == 's')
            item.ByteSize = Integer64Of(rest, 0);
        else if (fact[0] == 'm') {
            item.ModifiedTime = UnixSecondsToLocal(rest);
            item.ModifiedTimeUtc = UnixSecondsToUtc(rest);
        } else if (fact[0] == 'i')
            item.UniqueId = std::string(rest);
    }
    return true;
}

bool TIdFTPLPNList::AcceptsListing(const TStrings&, const std::string&, bool Details) const {
    return !Details;
}

bool TIdFTPLPNList::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    Item.SetEntryName(Item.RawLine);
    return true;
}

void AddMachineReadableListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPNList>());
    Parsers.push_back(ParserClass<TIdFTPLPMList>());
    Parsers.push_back(ParserClass<TIdFTPLPEPLF>());
}

} // namespace quillon
