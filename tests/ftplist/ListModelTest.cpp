#include "ListingTestSupport.h"
#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseMLST.h"

using namespace quillon;

TEST(ListItem, LocalNameLowerCasesOnlyAllUpperCaseNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"README.TXT", "readme.txt"}, {"ReadMe.txt", "ReadMe.txt"}, {"123", "123"}};
    for (auto [name, local] : cases) {
        TIdFTPListItem item;
        item.SetEntryName(name);
        EXPECT_EQ(item.EntryName(), name);
        EXPECT_EQ(item.LocalName, local);
    }
}

TEST(ListItem, ExplicitLocalNameSurvivesRenames) {
    TIdFTPListItem item;
    item.SetEntryName("A.TXT");
    item.LocalName = "b.txt";
    item.SetEntryName("C.TXT");
    EXPECT_EQ(item.LocalName, "b.txt");

    TIdFTPListItem other;
    other.SetEntryName("A.TXT");
    other.LocalName = "a.txt"; // equal ignoring case: still derived
    other.SetEntryName("C.TXT");
    EXPECT_EQ(other.LocalName, "c.txt");
}

TEST(ListItem, AssignCopiesTheCoreFields) {
    TIdFTPListItem a;
    a.RawLine = "raw";
    a.EntryKind = ekDirectory;
    a.ByteSize = 5;
    a.ModifiedTime = 3;
    a.PermissionText = "p";
    a.SetEntryName("X");
    TIdFTPListItem b;
    b.Assign(a);
    EXPECT_EQ(b.RawLine, "raw");
    EXPECT_EQ(b.EntryKind, ekDirectory);
    EXPECT_EQ(b.ByteSize, 5);
    EXPECT_EQ(b.ModifiedTime, 3);
    EXPECT_EQ(b.EntryName(), "X");
    EXPECT_EQ(b.LocalName, "x");
    EXPECT_EQ(b.PermissionText, "");
}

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
    ParserClass<TIdFTPLPNList>()->ParseEntries({"a", "", "  ", "b c"}, dir);
    EXPECT_EQ(names(dir), (std::vector<std::string>{"a", "  ", "b c"}));
}

TEST(ListParsers, HeaderParserSkipsHeadersFootersBlanksAndRules) {
    HeaderParser p;
    const TStrings listing = {"",     "-----", "HDR one", "  ", "HDR two", "x",
                              "----", "END 1", "",        "y",  "END 2"};
    EXPECT_TRUE(p.AcceptsListing(listing, "", true));
    EXPECT_FALSE(p.AcceptsListing({" ", "x", "HDR"}, "", true));
    EXPECT_FALSE(p.AcceptsListing({" ", "---"}, "", true));
    TIdFTPListItems dir;
    EXPECT_TRUE(p.ParseEntries(listing, dir));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"x", "y"}));
}

TEST(ListRegistry, FollowsTheDetectionTableOrder) {
    const auto& order = DetectionOrder();
    ASSERT_EQ(order.size(), 52u);
    const auto& parsers = ListParserRegistry().Parsers();
    std::size_t at = 0;
    for (auto p : parsers) {
        auto it = std::find(order.begin() + std::ptrdiff_t(at), order.end(), p->FormatId());
        ASSERT_NE(it, order.end()) << "out of order or unknown: " << p->FormatId();
        at = std::size_t(it - order.begin()) + 1;
    }
    EXPECT_EQ(parsers.front()->FormatId(), "NLIST");
    EXPECT_EQ(parsers[1]->FormatId(), "MLST");
}

TEST(ListRegistry, NamesOnlyListingsAlwaysGoToTheNameList) {
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    EXPECT_TRUE(DetectAndParseDirListing({"drwxr-xr-x 2 u g 512 Jan 5 12:30 bin"}, dir, id, parser,
                                         "UNIX Type: L8", false));
    EXPECT_EQ(id, "NLIST");
    EXPECT_EQ(dir[0].EntryName(), "drwxr-xr-x 2 u g 512 Jan 5 12:30 bin");
}

TEST(ListRegistry, UnrecognisedListingClearsTheList) {
    TIdFTPListItems dir;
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
    dir.Add();
    EXPECT_TRUE(ParseDirListing({"type=file;size=3; f"}, dir, "MLST"));
    ASSERT_EQ(dir.Count(), 1);
    EXPECT_EQ(dir[0].ByteSize, 3);
    EXPECT_TRUE(ParseDirListing({"type=file;size=3; f"}, dir, "no such format"));
    EXPECT_EQ(dir.Count(), 0);
    EXPECT_EQ(ListParserRegistry().FindParserById("mlst"), nullptr);
    EXPECT_EQ(ListParserRegistry().DetectFormat({"+i1,m1,/,\tx"}, "", true), "EPLF");
}
