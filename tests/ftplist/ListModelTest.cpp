/*
 * Pins down how a single list entry behaves, how the base parsers skip lines, and how the registry
 * picks a parser for a listing. The entry tests set fields directly and read back the names
 * derived from them. The parser and registry tests feed short line lists through parsing or
 * detection and look at the entries, the format identifier and the parser that come out. Lists
 * given to the registry functions hold an old entry first where replacing it matters.
 */
#include "ListingTestSupport.h"
#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseMLST.h"

using namespace quillon;

// Lower-casing needs letters and no lower-case one among them: README.TXT becomes readme.txt,
// while the single lower-case run in ReadMe.txt keeps that name as it is.
TEST(ListItem, LocalNameLowerCasesOnlyAllUpperCaseNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"README.TXT", "readme.txt"}, {"ReadMe.txt", "ReadMe.txt"}, {"123", "123"}};
    for (auto [name, local] : cases) {
        TIdFTPListItem item;
        item.SetEntryName(name);
        EXPECT_EQ(item.EntryName(), name);
        EXPECT_EQ(item.LocalName(), local);
    }
}

TEST(ListItem, ExplicitLocalNameSurvivesRenames) {
    TIdFTPListItem item;
    item.SetEntryName("A.TXT");
    // Differs from A.TXT in more than case, so it counts as an explicit choice and the later
    // rename leaves it alone.
    item.SetLocalName("b.txt");
    item.SetEntryName("C.TXT");
    EXPECT_EQ(item.LocalName(), "b.txt");

    TIdFTPListItem other;
    other.SetEntryName("A.TXT");
    other.SetLocalName("a.txt"); // equal ignoring case: still derived
    other.SetEntryName("C.TXT");
    EXPECT_EQ(other.LocalName(), "c.txt");
}

TEST(ListItem, AssignCopiesTheCoreFields) {
    TIdFTPListItem a;
    a.SetRawLine("raw");
    a.EntryKind = ekDirectory;
    a.ByteSize = 5;
    a.ModifiedTime = 3;
    // Set on the source so that the empty text expected at the end proves that Assign leaves the
    // permission text out.
    a.SetPermissionText("p");
    a.SetEntryName("X");
    TIdFTPListItem b;
    b.Assign(a);
    EXPECT_EQ(b.RawLine, "raw");
    EXPECT_EQ(b.EntryKind, ekDirectory);
    EXPECT_EQ(b.ByteSize, 5);
    EXPECT_EQ(b.ModifiedTime, 3);
    EXPECT_EQ(b.EntryName(), "X");
    EXPECT_EQ(b.LocalName(), "x");
    EXPECT_EQ(b.PermissionText(), "");
}

// The flags a new entry starts with depend on its class, so a parser that creates one of the
// classes starting at false has to set the flag itself once it has read the value.
TEST(ListItem, CreationDefaultsOfTheSharedClasses) {
    EXPECT_TRUE(TIdFTPListItem().HasSize);
    EXPECT_FALSE(TIdMinimalFTPListItem().HasSize);
    EXPECT_FALSE(TIdCreationDateFTPListItem().HasModifiedTime);
    EXPECT_FALSE(TIdMLSTFTPListItem().HasSize);
    EXPECT_EQ(TIdFTPListItem().EntryKind, ekFile);
}

namespace {

// A header-based parser used to check the header/footer skipping rules.
class HeaderParser : public TIdFTPListBaseHeader {
  public:
    // Uses the whole raw line as the name, which relies on the base class storing RawLine in the
    // entry before it calls this method.
    bool ParseEntryLine(TIdFTPListItem& Item, const std::string&) const override {
        Item.SetEntryName(Item.RawLine);
        return true;
    }
    std::string_view FormatId() const override { return "test header"; }
    bool IsHeaderLine(const std::string& Line) const override { return Line.starts_with("HDR"); }
    bool IsFooterLine(const std::string& Line) const override { return Line.starts_with("END"); }
};

std::vector<std::string> names(const TIdFTPListItems& dir) {
    std::vector<std::string> out;
    for (const auto& i : dir)
        out.push_back(i->EntryName());
    return out;
}

} // namespace

TEST(ListParsers, RootParseSkipsOnlyEmptyLines) {
    TIdFTPListItems dir;
    // A line of two spaces is not empty for this parser and becomes an entry named with those
    // spaces.
    ParserClass<TIdFTPLPNList>()->ParseEntries({"a", "", "  ", "b c"}, dir);
    EXPECT_EQ(names(dir), (std::vector<std::string>{"a", "  ", "b c"}));
}

TEST(ListParsers, HeaderParserSkipsHeadersFootersBlanksAndRules) {
    HeaderParser p;
    // Only x and y should survive: the rest are empty or blank lines, dashed rules, two headers
    // and two footers, placed both before and between the entries.
    const TStrings listing = {"",     "-----", "HDR one", "  ", "HDR two", "x",
                              "----", "END 1", "",        "y",  "END 2"};
    // Accepted because the first line that is neither blank nor a rule is a header. In the next
    // listing x comes before HDR, and in the last one no header follows the rule, so both are
    // refused.
    EXPECT_TRUE(p.AcceptsListing(listing, "", true));
    EXPECT_FALSE(p.AcceptsListing({" ", "x", "HDR"}, "", true));
    EXPECT_FALSE(p.AcceptsListing({" ", "---"}, "", true));
    TIdFTPListItems dir;
    EXPECT_TRUE(p.ParseEntries(listing, dir));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"x", "y"}));
}

// The comparison goes by position, so adding, dropping or moving a parser fails here until the
// table is changed in the same place.
TEST(ListRegistry, HoldsAllFiftyTwoParsersInDetectionTableOrder) {
    const std::vector<std::string_view> table = {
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
        "Xercom Micro RTOS"};
    std::vector<std::string_view> registered;
    for (auto p : ListParserRegistry().Parsers())
        registered.push_back(p->FormatId());
    EXPECT_EQ(registered, table);
    EXPECT_EQ(DetectionOrder(), table);
}

TEST(ListRegistry, NamesOnlyListingsAlwaysGoToTheNameList) {
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    // The final false asks for a names-only listing. It outweighs both the Unix-looking line and
    // the UNIX system text, and the full line becomes the name.
    EXPECT_TRUE(DetectAndParseDirListing({"drwxr-xr-x 2 u g 512 Jan 5 12:30 bin"}, dir, id, parser,
                                         "UNIX Type: L8", false));
    EXPECT_EQ(id, "NLIST");
    EXPECT_EQ(dir[0].EntryName(), "drwxr-xr-x 2 u g 512 Jan 5 12:30 bin");
}

TEST(ListRegistry, UnrecognisedListingClearsTheList) {
    TIdFTPListItems dir;
    // The entry, the identifier and the parser all start with old values, which shows that a
    // failed detection resets the three of them.
    dir.Add().SetEntryName("stale");
    std::string id = "old";
    TIdFTPListParseClass parser = ParserClass<TIdFTPLPNList>();
    EXPECT_FALSE(
        DetectAndParseDirListing({"\x01\x02 nothing like a listing"}, dir, id, parser, "", true));
    EXPECT_EQ(dir.Count(), 0);
    EXPECT_EQ(id, "");
    EXPECT_EQ(parser, nullptr);
}

TEST(ListRegistry, NamedFormatsAndUnknownIdentifiers) {
    TIdFTPListItems dir;
    // An entry already in the list: a count of 1 after parsing means the list was replaced, not
    // extended.
    dir.Add();
    EXPECT_TRUE(ParseDirListing({"type=file;size=3; f"}, dir, "MLST"));
    ASSERT_EQ(dir.Count(), 1);
    EXPECT_EQ(dir[0].ByteSize, 3);
    // An unknown identifier still returns true, so a caller can tell it from a parsed listing only
    // by the empty list.
    EXPECT_TRUE(ParseDirListing({"type=file;size=3; f"}, dir, "no such format"));
    EXPECT_EQ(dir.Count(), 0);
    // Identifiers are matched with their case, so the lower-case form of MLST finds nothing.
    EXPECT_EQ(ListParserRegistry().FindParserById("mlst"), nullptr);
    EXPECT_EQ(ListParserRegistry().DetectFormat({"+i1,m1,/,\tx"}, "", true), "EPLF");
}
