/*
 * Picks the parser for a directory listing and runs it. The registry holds parsers in a vector
 * whose order is the detection priority; it is built once, on first use, by collecting the
 * families' parsers and sorting them by a table of identifiers. A listing is offered to the
 * parsers in turn, and the chosen one fills Dir and supplies the format identifier. The free
 * functions at the end forward to that one shared registry, so a parser added or removed there
 * affects every later detection through them.
 */
#include "ftplist/IdFTPList.h"

#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListUtils.h"

#include <algorithm>
#include <memory>

namespace quillon {

namespace {

// Every line one name: no control characters, no columns set apart by runs of blanks, no
// indent, no "total" line or machine-readable facts, and at least half of the lines a single
// word (a text of sentences is no listing).
bool looksLikeNamesOnly(const TStrings& Listing) {
    // A longer line is taken for text rather than a file name.
    constexpr std::size_t maxName = 1024;
    std::size_t lines = 0, words = 0;
    for (const auto& line : Listing) {
        if (line.empty()) continue;
        if (line.size() > maxName || line.front() == ' ' || line.back() == ' ' ||
            line.find("  ") != std::string::npos || IsTotalLine(line))
            return false;
        // The cast keeps bytes from 0x80 up, as in accented names, from comparing as negative and
        // being refused as control characters. Tabs are refused here too.
        for (char c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        // Without a blank this is npos, which still works as "beyond any position" in the
        // comparison below.
        const auto blank = line.find(' ');
        const auto facts = line.find(';');
        // Facts show as a '=' before the first ';', both ahead of the first blank:
        // "size=5;type=file; a.txt" is refused, while "a;b.txt" passes because it has no '='.
        if (facts != std::string::npos && facts < blank && line.find('=') < facts) return false;
        ++lines;
        if (blank == std::string::npos) ++words;
    }
    // Doubling avoids rounding: 2 single words in 4 lines pass, 1 in 3 fails (2 < 3). A listing
    // with only empty lines is no name list.
    return lines > 0 && words * 2 >= lines;
}

} // namespace

// Appends without looking for duplicates, so a parser added twice is asked twice. Parser must not
// be null, because the lookups call through each entry they visit.
void TIdFTPRegParseList::Add(TIdFTPListParseClass Parser) {
    FParsers.push_back(Parser);
}

// Drops the first matching entry only; a parser that is not registered is ignored.
void TIdFTPRegParseList::Remove(TIdFTPListParseClass Parser) {
    auto it = std::find(FParsers.begin(), FParsers.end(), Parser);
    if (it != FParsers.end()) FParsers.erase(it);
}

// Needs the exact identifier, inner double blanks included. When two parsers share one, the
// earlier registration wins.
TIdFTPListParseClass TIdFTPRegParseList::FindParserById(std::string_view FormatId) const {
    for (auto p : FParsers)
        if (p->FormatId() == FormatId) return p;
    return nullptr;
}

TIdFTPListParseClass TIdFTPRegParseList::FindParserForListing(const TStrings& Listing,
                                                              const std::string& SysDescription,
                                                              bool Details) const {
    // A claim by any parser, even one that reads few of the lines, comes before the name-list
    // fallback.
    if (auto p = FindClaimingParser(Listing, SysDescription, Details)) return p;
    // Some servers answer LIST with names only: read as a name list rather than not at all.
    if (Details && looksLikeNamesOnly(Listing)) return FindParserById("NLIST");
    return nullptr;
}

TIdFTPListParseClass TIdFTPRegParseList::FindClaimingParser(const TStrings& Listing,
                                                            const std::string& SysDescription,
                                                            bool Details) const {
    // A parser's claim stands when it reads most of the lines; otherwise the later rows are
    // asked in turn (one odd line must not hand a whole listing to a parser that cannot read
    // the rest). When no claimant reads most lines, the first claim stands as before.
    TIdFTPListParseClass first = nullptr;
    // If A claims but reads 1 line of 10 and B, further on, claims and reads 9, B is returned. If
    // B reads too few as well, A is returned after the loop.
    for (auto p : FParsers) {
        if (!p->AcceptsListing(Listing, SysDescription, Details)) continue;
        if (p->ReadsMostLines(Listing)) return p;
        if (!first) first = p;
    }
    return first;
}

// Dir is emptied before the lookup, so entries of an earlier listing do not survive an unknown
// FormatId; that case returns true with Dir empty.
bool TIdFTPRegParseList::ParseWithFormat(const TStrings& Listing, TIdFTPListItems& Dir,
                                         std::string_view FormatId) const {
    Dir.Clear();
    if (auto p = FindParserById(FormatId)) return p->ParseEntries(Listing, Dir);
    return true;
}

// Detects with no system description and as a detailed listing. When no parser is found, Dir and
// FormatId keep what they held, unlike in DetectAndParseWith. Parsing goes through the virtual
// ParseWithFormat, so a subclass that overrides it is honoured here too.
bool TIdFTPRegParseList::DetectAndParse(const TStrings& Listing, TIdFTPListItems& Dir,
                                        std::string& FormatId) const {
    auto p = FindParserForListing(Listing, {}, true);
    if (!p) return false;
    FormatId = std::string(p->FormatId());
    return ParseWithFormat(Listing, Dir, FormatId);
}

// An empty result means that no parser was found.
std::string TIdFTPRegParseList::DetectFormat(const TStrings& Listing,
                                             const std::string& SysDescription,
                                             bool Details) const {
    auto p = FindParserForListing(Listing, SysDescription, Details);
    return p ? std::string(p->FormatId()) : std::string();
}

// Both outputs are set before parsing: if no parser is found, FormatId is empty, ParserClass is
// null and Dir is cleared. A false result with FormatId filled in therefore means that a parser
// was chosen but its ParseEntries failed.
bool TIdFTPRegParseList::DetectAndParseWith(const TStrings& Listing, TIdFTPListItems& Dir,
                                            std::string& FormatId,
                                            TIdFTPListParseClass& ParserClass,
                                            const std::string& SysDescription, bool Details) const {
    FormatId.clear();
    ParserClass = FindParserForListing(Listing, SysDescription, Details);
    if (ParserClass) {
        FormatId = std::string(ParserClass->FormatId());
        return ParserClass->ParseEntries(Listing, Dir);
    }
    Dir.Clear();
    return false;
}

const std::vector<std::string_view>& DetectionOrder() {
    // Position is priority: moving a row changes which parser is asked first when several would
    // claim a listing. Each string must equal its parser's FormatId character for character, or
    // that parser sorts behind the whole table.
    static const std::vector<std::string_view> order = {
        "NLIST",
        "MLST",
        "AS400",
        "Bull GCOS7",
        "Bull GCOS8",
        "NetManage Chameleon/Newt",
        "Cisco IOS",
        "Distinct TCP/IP",
        "EPLF",
        "Novell Netware",
        "Hellsoft",
        "KA9Q",
        "MPE/iX:  LISTF",
        "MPE/iX:  With POSIX",
        "MVS",
        "MVS:  Partitioned Data Set",
        "MVS:  JES Queue Interface 1",
        "MVS:  JES Queue Interface 2",
        "MicroWare OS-9",
        "MUSIC/SP",
        "NCSA for MS-DOS (CU/TCP)",
        "NCSA for MACOS",
        "Novell Netware Print Services for Unix:  DOS Namespace",
        "Novell Netware Print Services for Unix:  NFS Namespace",
        "OS/2",
        "PC-NFSD",
        "Connect:Express for OS/390",
        "CONNECT:Enterprise for UNIX",
        "CONNECT:Enterprise for UNIX$$",
        "CONNECT:Enterprise for UNIX ROOT",
        "Stratus VOS",
        "SuperTCP",
        "TOPS20",
        "TSX+",
        "Tandem NonStop Guardian",
        "Unix",
        "Unitree",
        "VM Virtual Reader",
        "VM/BFS",
        "VM/CMS",
        "VMS",
        "VSE:  Library",
        "VSE:  PowerQueue",
        "VSE:  Root Directory",
        "VSE:  Sublibrary",
        "VSE:  VSAM Catalog",
        "VSE:  VTOC",
        "Wind River VxWorks",
        "WfFTP",
        "WinQVT/NET",
        "Windows NT",
        "Xercom Micro RTOS",
    };
    return order;
}

namespace {

// The order of the calls below matters only for parsers missing from the table, as the sort places
// the others.
std::unique_ptr<TIdFTPRegParseList> makeRegistry() {
    TIdFTPListParserSet all;
    AddMachineReadableListParsers(all);
    AddUnixListParsers(all);
    AddPCStackListParsers(all);
    AddNovellListParsers(all);
    AddMVSListParsers(all);
    AddVMListParsers(all);
    AddVMSListParsers(all);
    AddEmbeddedListParsers(all);
    AddBusinessListParsers(all);

    const auto& order = DetectionOrder();
    auto rank = [&order](TIdFTPListParseClass p) {
        auto it = std::find(order.begin(), order.end(), p->FormatId());
        return std::size_t(it - order.begin()); // unknown identifiers go last, in given order
    };
    // The sort must be stable: parsers missing from the table all rank order.size(), and only
    // stability keeps them in the order their families added them.
    std::stable_sort(all.begin(), all.end(), [&](auto a, auto b) { return rank(a) < rank(b); });

    auto registry = std::make_unique<TIdFTPRegParseList>();
    for (auto p : all)
        registry->Add(p);
    return registry;
}

} // namespace

TIdFTPRegParseList& ListParserRegistry() {
    // Built on the first call, which the language makes safe across threads. The const covers the
    // pointer, not the registry, so parsers can still be added. Add and Remove take no lock and
    // must not overlap with a detection on another thread.
    static const std::unique_ptr<TIdFTPRegParseList> registry = makeRegistry();
    return *registry;
}

// The new parser lands behind the built-in ones, so it is chosen only when no earlier claimant
// reads most of the lines.
void RegisterListParser(TIdFTPListParseClass Parser) {
    ListParserRegistry().Add(Parser);
}

void UnregisterListParser(TIdFTPListParseClass Parser) {
    ListParserRegistry().Remove(Parser);
}

bool ParseDirListing(const TStrings& Listing, TIdFTPListItems& Dir, std::string_view FormatId) {
    return ListParserRegistry().ParseWithFormat(Listing, Dir, FormatId);
}

// Runs the registry's virtual DetectAndParseWith, and the caller gets both the identifier and the
// parser for later use.
bool DetectAndParseDirListing(const TStrings& Listing, TIdFTPListItems& Dir, std::string& FormatId,
                              TIdFTPListParseClass& ParserClass, const std::string& SysDescription,
                              bool Details) {
    return ListParserRegistry().DetectAndParseWith(Listing, Dir, FormatId, ParserClass,
                                                   SysDescription, Details);
}

} // namespace quillon
