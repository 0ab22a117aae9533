/*
 * Feeds literal listing lines to the parsers for machine-readable FTP formats and compares the
 * fields of the entries they produce. MLST lines mostly go through parseMlst, which names the
 * format explicitly because detection does not offer it, while the EPLF and name-list tests use
 * detection or call the parser class directly. One test reads a stored listing from disk, and the
 * link types run as a table of parameterised cases. The fixtures build on FixedClock, and UTC
 * times are tied to local ones through LocalGmtOffsetDays.
 */
#include "ListingTestSupport.h"
#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseMLST.h"
#include "platform/Exceptions.h"

#include <fstream>

using namespace quillon;
using quillon::test::At;

namespace {

// The list is cleared first, so dir[0] is the entry of this line. Read what you need from a
// returned reference before calling again with the same list. The cast to a reference throws
// std::bad_cast if the entry has another class, which fails the test instead of reading the wrong
// type.
const TIdMLSTFTPListItem& parseMlst(TIdFTPListItems& dir, const std::string& line) {
    dir.Clear();
    ParseDirListing({line}, dir, "MLST");
    return dynamic_cast<const TIdMLSTFTPListItem&>(dir[0]);
}

} // namespace

class MachineListing : public quillon::test::FixedClock {};

// The first space ends the facts, and what follows it is the name, further spaces and semicolons
// included. The semicolon just before that space adds no empty fact, but an empty one between two
// semicolons is kept. Reusing the same vector also shows that each call replaces the earlier
// facts.
TEST_F(MachineListing, SplitFactsKeepsDelimitersInTheName) {
    TStrings facts;
    std::string name;
    SplitFacts("a=1;b=2; x y;z", facts, ";", name, " ");
    EXPECT_EQ(facts, (TStrings{"a=1", "b=2"}));
    EXPECT_EQ(name, "x y;z");
    SplitFacts("a;;b; n", facts, ";", name, " ");
    EXPECT_EQ(facts, (TStrings{"a", "", "b"}));
    // With nothing before the space the result is one empty fact, not an empty list.
    SplitFacts(" n", facts, ";", name, " ");
    EXPECT_EQ(facts, (TStrings{""}));
}

// The modify fact is in UTC, so ModifiedTimeUtc takes it unchanged and ModifiedTime is that value
// plus the local offset.
TEST_F(MachineListing, MlsdFolderWithPermissionsAndGmtTime) {
    TIdFTPListItems dir;
    const auto& item = parseMlst(dir, "type=dir;modify=20020924094500;perm=flcdmpe; pub");
    EXPECT_EQ(item.EntryName(), "pub");
    EXPECT_EQ(item.EntryKind, ekDirectory);
    EXPECT_EQ(item.PermissionText(), "flcdmpe");
    EXPECT_EQ(item.MlstPermissions, "flcdmpe");
    EXPECT_EQ(item.ModifiedTimeUtc, At(2002, 9, 24, 9, 45));
    // The offset is a fraction of a day added to a floating-point date, hence the tolerance.
    EXPECT_NEAR(item.ModifiedTime, At(2002, 9, 24, 9, 45) + LocalGmtOffsetDays(), 1e-9);
    EXPECT_TRUE(item.HasModifiedTime);
    // No size fact was sent, and HasSize is what tells that apart from a size of zero.
    EXPECT_FALSE(item.HasSize);
}

// An octal unix.mode is spelled out behind a letter taken from the type: 0644 on a file gives
// -rw-r--r--, and 0755 on a directory gives drwxr-xr-x.
TEST_F(MachineListing, FactNamesMatchInAnyCaseButTypeValuesAsWritten) {
    TIdFTPListItems dir;
    const auto& file = parseMlst(dir, "Type=file;Size=1024;UNIX.mode=0644; a b.txt");
    EXPECT_EQ(file.EntryName(), "a b.txt");
    EXPECT_EQ(file.ByteSize, 1024);
    EXPECT_TRUE(file.HasSize);
    EXPECT_EQ(file.PermissionText(), "-rw-r--r--");
    EXPECT_FALSE(file.HasModifiedTime);
    // Only the value differs in case here: "Dir" is not taken as "dir", so the entry stays a file.
    EXPECT_EQ(parseMlst(dir, "type=Dir; x").EntryKind, ekFile);
    EXPECT_EQ(parseMlst(dir, "type=dir;unix.mode=0755; d").PermissionText(), "drwxr-xr-x");
    // A mode that is not an octal number is passed on as it was sent, without a type letter.
    EXPECT_EQ(parseMlst(dir, "type=dir;unix.mode=rwx; d").PermissionText(), "rwx");
}

// The sizd fact fills the same ByteSize as size does, and cdir counts as a directory.
TEST_F(MachineListing, SizdAndCdirAndLocalNameAsSent) {
    TIdFTPListItems dir;
    const auto& cdir = parseMlst(dir, "sizd=4096;type=cdir; .");
    EXPECT_EQ(cdir.ByteSize, 4096);
    EXPECT_TRUE(cdir.HasSize);
    EXPECT_EQ(cdir.EntryKind, ekDirectory);
    const auto& upper = parseMlst(dir, "type=file;size=1;unique=801U1; README.TXT");
    EXPECT_EQ(upper.LocalName(), "README.TXT");
    EXPECT_EQ(upper.UniqueId, "801U1");
}

// Bit 0x10 marks a directory and 0x20 an archive file. The first line puts the fact before type
// and the later ones after it, so the result may not depend on the order.
TEST_F(MachineListing, Win32AttributesWhereverTheFactStands) {
    TIdFTPListItems dir;
    const auto& item = parseMlst(dir, "win32.ea=0x00000010;type=dir; d");
    EXPECT_TRUE(item.HasAttributes);
    EXPECT_TRUE(item.Attributes.Directory());
    EXPECT_TRUE(parseMlst(dir, "type=file;win32.ea=0x00000020; f").Attributes.Archive());
    // Text that is not hexadecimal gives zero attributes instead of an error.
    EXPECT_EQ(parseMlst(dir, "type=file;win32.ea=zz; f").Attributes.FileAttributes, 0u);
    EXPECT_FALSE(parseMlst(dir, "type=file; f").HasAttributes);
}

TEST_F(MachineListing, CreationAndAccessTimes) {
    TIdFTPListItems dir;
    const auto& item = parseMlst(
        dir, "type=file;create=20010101120000;windows.lastaccesstime=20030303030303.5; f");
    EXPECT_EQ(item.CreationTimeUtc, At(2001, 1, 1, 12));
    EXPECT_EQ(item.LastAccessTimeUtc, At(2003, 3, 3, 3, 3, 3, 5));
    EXPECT_NEAR(item.CreationTime - item.CreationTimeUtc, LocalGmtOffsetDays(), 1e-9);
}

// Even a well-formed line yields an empty format id, so a caller must ask for MLST by name.
TEST_F(MachineListing, MlstIsNeverDetected) {
    EXPECT_EQ(ListParserRegistry().DetectFormat({"type=dir;modify=20020924094500; pub"}, "", true),
              "");
}

// Facts end in commas and a tab starts the name: i is the identifier, m the seconds since 1970 in
// UTC, s the size, / a directory and r a file. For instance, 824255902 is 98 seconds short of 9540
// full days, which gives 13 February 1996, 23:58:22.
TEST_F(MachineListing, EplfFacts) {
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    ASSERT_TRUE(
        DetectAndParseDirListing({"+i8388621.29609,m824255902,/,\tdev",
                                  "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "+,\tname"},
                                 dir, id, parser));
    EXPECT_EQ(id, "EPLF");
    const auto& dev = dynamic_cast<const TIdAEPLFFTPListItem&>(dir[0]);
    EXPECT_EQ(dev.EntryName(), "dev");
    EXPECT_EQ(dev.EntryKind, ekDirectory);
    EXPECT_EQ(dev.UniqueId, "8388621.29609");
    EXPECT_NEAR(dev.ModifiedTimeUtc, At(1996, 2, 13, 23, 58, 22), 1e-9);
    EXPECT_EQ(dir[1].ByteSize, 10376);
    EXPECT_EQ(dir[1].EntryKind, ekFile);
    EXPECT_EQ(dir[2].EntryName(), "name");
    EXPECT_EQ(dir[2].ByteSize, 0);
    // A line without facts still reports a size, namely zero.
    EXPECT_TRUE(dir[2].HasSize);
}

// The first listing is refused although its second line is valid, and the second because a space
// stands where the tab belongs.
TEST_F(MachineListing, EplfDetectionLooksAtTheFirstLineOnly) {
    const auto* eplf = ParserClass<TIdFTPLPEPLF>();
    EXPECT_FALSE(eplf->AcceptsListing({"+\t", "+i1,/,\tx"}, "", true));
    EXPECT_FALSE(eplf->AcceptsListing({"+i1,/, x"}, "", true));
    EXPECT_TRUE(eplf->AcceptsListing({"+/,\tx"}, "", true));
}

// The empty line makes no entry, so three lines give two.
TEST_F(MachineListing, NameListKeepsWholeLines) {
    TIdFTPListItems dir;
    ParserClass<TIdFTPLPNList>()->ParseEntries({"a b", "", "c"}, dir);
    ASSERT_EQ(dir.Count(), 2);
    EXPECT_EQ(dir[0].EntryName(), "a b");
    EXPECT_EQ(dir[0].EntryKind, ekFile);
    EXPECT_TRUE(dir[0].HasSize);
}

// The path is relative to the working directory. If the file cannot be opened, lines stays empty
// and the assertions below stop the test before it indexes the list.
TEST_F(MachineListing, RealPyftpdlibMlsd) {
    std::ifstream in("data/pyftpdlib-mlsd.txt");
    TStrings lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    TIdFTPListItems dir;
    ASSERT_TRUE(ParseDirListing(lines, dir, "MLST"));
    ASSERT_EQ(dir.Count(), 7);
    EXPECT_EQ(dir[0].EntryName(), "sub dir");
    EXPECT_EQ(dir[0].EntryKind, ekDirectory);
    EXPECT_EQ(dir[3].EntryName(), "recent.txt");
    EXPECT_EQ(dir[3].ByteSize, 3);
    EXPECT_EQ(dir[5].ModifiedTimeUtc, At(2001, 1, 5));
    EXPECT_EQ(dir[6].EntryName(), "with  two spaces");
}

namespace {

// The title also becomes part of the test name, so titles must stay distinct once their
// punctuation is replaced. An empty target means that none is expected.
struct LinkCase {
    const char* title;
    const char* line;
    TIdEntryKind kind;
    const char* target;
};

// gtest finds this through the namespace of LinkCase and prints the title in failure messages
// instead of raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.title;
}

} // namespace

// WithParamInterface adds only the parameter, since FixedClock already brings the gtest base
// class.
class MlsdLinkType : public quillon::test::FixedClock,
                     public ::testing::WithParamInterface<LinkCase> {};

TEST_P(MlsdLinkType, GivesTheKindAndTarget) {
    const LinkCase& c = GetParam();
    TIdFTPListItems dir;
    const auto& item = parseMlst(dir, c.line);
    EXPECT_EQ(item.EntryKind, c.kind);
    EXPECT_EQ(item.LinkTarget, c.target);
    EXPECT_EQ(item.EntryName(), "link");
}

// The OS.unix= prefix is optional and matches in any case, and text after the colon is the target.
// Other types, such as chr-13/29, fall back to a plain file with no target.
INSTANTIATE_TEST_SUITE_P(
    Types, MlsdLinkType,
    ::testing::Values(
        LinkCase{"link naming its target", "type=OS.unix=slink:/etc/hosts;size=10; link",
                 ekSymbolicLink, "/etc/hosts"},
        LinkCase{"link naming a relative target", "type=OS.unix=slink:../lib;perm=r; link",
                 ekSymbolicLink, "../lib"},
        LinkCase{"link without a target", "type=OS.unix=symlink;size=7; link", ekSymbolicLink, ""},
        LinkCase{"link fact in another case", "type=os.UNIX=SLINK:/x; link", ekSymbolicLink, "/x"},
        LinkCase{"bare link type naming its target", "type=slink:/etc/hosts;size=10; link",
                 ekSymbolicLink, "/etc/hosts"},
        LinkCase{"tab between the facts and the name", "type=OS.unix=slink:/x;size=1;\tlink",
                 ekSymbolicLink, "/x"},
        LinkCase{"plain file has no target", "type=file;size=1; link", ekFile, ""},
        LinkCase{"other system type stays a file", "type=OS.unix=chr-13/29; link", ekFile, ""}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "link naming its target"
        // becomes link_naming_its_target. The cast matters because std::isalnum is undefined for
        // negative values.
        std::string n;
        for (const char* p = info.param.title; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });
