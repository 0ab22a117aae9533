// VMS listings: single lines, wrapped entries, directory headers and summaries, detection.
#include "MinicomputerEmbeddedSupport.h"

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseVMS.h"
#include "platform/Exceptions.h"

using namespace quillon;
using namespace quillon::testing;

namespace {

// Also called while kLineCases and its rows are being initialised, which happens during static
// initialisation, before any fixture is constructed. It must therefore not depend on anything a
// fixture sets up.
TIdFTPListParseClass VMS() {
    return ParserClass<TIdFTPLPVMS>();
}

// A plain size is a count of used blocks times 512: "2/3" gives 1024, with the allocated 3 left
// out, and 8388608 gives 4294967296, which no longer fits in 32 bits. A unit replaces the block
// rule, so "2KB" is 2048 bytes. A "-" is expected where a size or date is missing or unreadable,
// while a missing owner is an empty string. The local name is lower case without the version; a
// .DIR entry loses its extension and version from the name as well. Owner, size and date may
// change places.
const std::vector<ParseCase> kLineCases = {
    {"file with version, owner and protection",
     VMS(),
     {"LOGIN.COM;3            2  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"name", "LOGIN.COM;3"},
       {"local", "login.com"},
       {"kind", "file"},
       {"version", "3"},
       {"blocks", "2"},
       {"blocklen", "512"},
       {"size", "1024"},
       {"mtime", "2003-03-17T10:15:44.000"},
       {"group", "STAFF"},
       {"owner", "SMITH"},
       {"perm", "(RWED,RWED,RE,)"},
       {"rights", "RWED|RWED|RE|"}}}},
    {"directory file becomes a folder named without extension",
     VMS(),
     {"PROJECTS.DIR;1         1  02-JAN-2003 09:00:12  [STAFF,SMITH]  (RWE,RWE,RE,E)"},
     {{{"name", "PROJECTS"},
       {"local", "projects"},
       {"kind", "dir"},
       {"version", "1"},
       {"rights", "RWE|RWE|RE|E"}}}},
    {"directory listed in lower case is still a folder",
     VMS(),
     {"projects.dir;1         1  02-JAN-2003 09:00:12  [STAFF,SMITH]  (RWE,RWE,RE,E)"},
     {{{"name", "projects"}, {"local", "projects"}, {"kind", "dir"}}}},
    {"date without a year is unknown and a one-part owner is the group",
     VMS(),
     {"OLD.TXT;1  3  17-MAR 10:15:44  [SMITH]  (RWED,RWED,RE)"},
     {{{"mtime", "-"}, {"group", "SMITH"}, {"owner", ""}, {"rights", "RWED|RWED|RE|"}}}},
    {"date without a time moves owner and protection one column left",
     VMS(),
     {"NOTIME.TXT;2  5  01-FEB-2003  [STAFF,SMITH]  (RWED,RWED,RE,RE)"},
     {{{"mtime", "2003-02-01T00:00:00.000"},
       {"size", "2560"},
       {"owner", "SMITH"},
       {"rights", "RWED|RWED|RE|RE"}}}},
    {"owner straight after the name sets no size or date",
     VMS(),
     {"SHORT.TXT;1  [STAFF,SMITH]  (RWED,RWED,RE,R)"},
     {{{"size", "-"},
       {"blocks", "0"},
       {"group", "STAFF"},
       {"owner", "SMITH"},
       {"perm", "(RWED,RWED,RE,R)"}}}},
    {"message in place of the attributes leaves only the name",
     VMS(),
     {"SECRET.DAT;1  %RMS-E-PRV, insufficient privilege or file protection violation"},
     {{{"name", "SECRET.DAT;1"},
       {"local", "secret.dat"},
       {"size", "-"},
       {"mtime", "-"},
       {"perm", ""},
       {"owner", ""}}}},
    {"used over allocated blocks give the used blocks and keep the date",
     VMS(),
     {"BIG.DAT;1   2/3  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"size", "1024"}, {"mtime", "2003-03-17T10:15:44.000"}, {"owner", "SMITH"}}}},
    {"one used block of sixteen allocated",
     VMS(),
     {"A.TXT;1  1/16  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"size", "512"}, {"blocks", "1"}}}},
    {"all allocated blocks used",
     VMS(),
     {"A.TXT;1  9/9  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"size", "4608"}}}},
    {"size too wide for its column is unknown, the date still read",
     VMS(),
     {"BIG.DAT;1  ******  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"size", "-"},
       {"mtime", "2003-03-17T10:15:44.000"},
       {"precision", "second"},
       {"owner", "SMITH"}}}},
    {"size with a unit",
     VMS(),
     {"A.TXT;1  2KB  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"size", "2048"}, {"mtime", "2003-03-17T10:15:44.000"}}}},
    {"owner before the size",
     VMS(),
     {"A.TXT;1  [STAFF,SMITH]  2  17-MAR-2003 10:15:44  (RWED,RWED,RE,)"},
     {{{"size", "1024"},
       {"mtime", "2003-03-17T10:15:44.000"},
       {"owner", "SMITH"},
       {"rights", "RWED|RWED|RE|"}}}},
    {"date before the size",
     VMS(),
     {"A.TXT;1  17-MAR-2003 10:15  2  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"size", "1024"},
       {"mtime", "2003-03-17T10:15:00.000"},
       {"precision", "minute"},
       {"owner", "SMITH"}}}},
    {"block counts of 2 GB and more keep their size",
     VMS(),
     {"HUGE.BAK;1  8388608  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"blocks", "8388608"}, {"size", "4294967296"}}}},
    {"name alone is an entry with its version",
     VMS(),
     {"NAMEONLY.TXT;7"},
     {{{"name", "NAMEONLY.TXT;7"}, {"local", "nameonly.txt"}, {"version", "7"}}}},
    {"mixed-case name keeps its case",
     VMS(),
     {"ReadMe.txt;2  1  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"name", "ReadMe.txt;2"}, {"local", "readme.txt"}}}},
    {"wrapped entry with the attributes on an indented line is one entry",
     VMS(),
     {"A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1",
      "                       4  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"name", "A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1"},
       {"raw", "A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1 4  17-MAR-2003 10:15:44  [STAFF,SMITH]  "
               "(RWED,RWED,RE,)"},
       {"size", "2048"},
       {"owner", "SMITH"}}}},
    {"wrapped entry continued on a tab-indented line is one entry",
     VMS(),
     {"ANOTHER_LONG_NAME.DAT;4", "\t12  01-FEB-2003 08:30:00  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"name", "ANOTHER_LONG_NAME.DAT;4"},
       {"size", "6144"},
       {"mtime", "2003-02-01T08:30:00.000"}}}},
    {"wrapped entry with the attributes on an unindented line is one entry",
     VMS(),
     {"A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1",
      "4  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
      "B.TXT;1  1  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"name", "A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1"}, {"size", "2048"}, {"owner", "SMITH"}},
      {{"name", "B.TXT;1"}, {"size", "512"}}}},
    {"summary without a final period is no entry",
     VMS(),
     {"A.TXT;1  1  17-MAR-2003 10:15:44", "", "Total of 3 files, 12/48 blocks"},
     {{{"name", "A.TXT;1"}}}},
    {"line without a version is no entry",
     VMS(),
     {"A.TXT;1  1  17-MAR-2003 10:15:44", "this is not a file", "B.TXT;1  1  17-MAR-2003 10:15:44"},
     {{{"name", "A.TXT;1"}}, {{"name", "B.TXT;1"}}}},
    {"indented lines that carry a version are entries of their own",
     VMS(),
     {" FIRST.TXT;1  1  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
      " SECOND.TXT;1  2  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     {{{"name", "FIRST.TXT;1"}, {"size", "512"}}, {{"name", "SECOND.TXT;1"}, {"size", "1024"}}}},
};

// GoogleTest ties a table of cases to a fixture class, so this empty type is what keeps the line
// cases apart from the detection cases further down. The base supplies GetParam().
class VMSLineTest : public FixedClockParamTest<ParseCase> {};

// Calls the parser named in the case directly and skips detection, so a failure here points at
// line parsing and not at the choice of format. All lines of a case go in with one call, because a
// wrapped entry can only be joined when the parser sees the name line and its continuation
// together.
TEST_P(VMSLineTest, ParsesEntryAsListed) {
    const ParseCase& c = GetParam();
    TIdFTPListItems dir;
    // ASSERT ends the test when the parser refuses the lines; otherwise the comparison below would
    // add a misleading second failure.
    ASSERT_TRUE(c.parser->ParseEntries(c.lines, dir));
    // Entries are expected in listing order, and often there are fewer of them than lines. The
    // unindented wrapped case turns three lines into two entries; the summary case turns three
    // lines into one, since neither the blank line nor the total is an entry.
    ExpectEntries(dir, c.expected);
}

// The descriptions contain blanks and commas, which GoogleTest does not accept in a test name,
// hence the trip through CaseName. Names must also be unique within the suite, so two cases must
// not share a description.
INSTANTIATE_TEST_SUITE_P(Lines, VMSLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// For whole listings, where the name of an entry depends on the directory header read before it
// and not just on its own line.
class VMSListingTest : public FixedClockTest {};

// TCP/IP Services style: "Directory" headers, a recursive listing with a summary per block and a
// grand total at the end.
TEST_F(VMSListingTest, RecursiveListingNamesSubdirectoryEntriesAndDropsSummaries) {
    // The first header sets the base directory [SMITH], and later headers are taken relative to
    // it: [SMITH.PROJECTS] becomes the prefix "[.PROJECTS]". The eighteen lines hold five entries,
    // since the wrapped name and its attributes count as one, and the blank lines, headers, block
    // totals and grand total count as none. The totals agree with the entries (7 + 10 = 17
    // blocks), so keep them in step when adding a line.
    const TStrings listing = {
        "",
        "Directory DISK$USER:[SMITH]",
        "",
        "LOGIN.COM;3            2  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
        "PROJECTS.DIR;1         1  02-JAN-2003 09:00:12  [STAFF,SMITH]  (RWE,RWE,RE,E)",
        "A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1",
        "                       4  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
        "",
        "Total of 3 files, 7 blocks.",
        "",
        "Directory DISK$USER:[SMITH.PROJECTS]",
        "",
        "NOTES.TXT;12           9  01-FEB-2003 08:30:00  [STAFF,SMITH]  (RWED,RWED,RE,)",
        "OLD.DIR;1              1  01-FEB-2003 08:31:00  [STAFF,SMITH]  (RWE,RWE,RE,E)",
        "",
        "Total of 2 files, 10 blocks.",
        "",
        "Grand total of 2 directories, 5 files, 17 blocks.",
    };
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    // Detection and parsing in one call. The chosen format is checked through id; parser is passed
    // because the call takes it and is not looked at afterwards.
    ASSERT_TRUE(DetectAndParseDirListing(listing, dir, id, parser, "VMS V7.3", true));
    EXPECT_EQ(id, "VMS");
    // Entries of the first block have no prefix because they lie in the base directory. In the
    // second block the local name of a file drops both path and version ("notes.txt"), while that
    // of a folder keeps its path in lower case ("[.projects]old").
    ExpectEntries(dir,
                  {
                      {{"name", "LOGIN.COM;3"}, {"local", "login.com"}},
                      {{"name", "PROJECTS"}, {"kind", "dir"}},
                      {{"name", "A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1"}, {"size", "2048"}},
                      {{"name", "[.PROJECTS]NOTES.TXT;12"}, {"local", "notes.txt"}},
                      {{"name", "[.PROJECTS]OLD"}, {"kind", "dir"}, {"local", "[.projects]old"}},
                  });
}

// MultiNet style: the bare device and directory as header, sizes without a time column.
TEST_F(VMSListingTest, BareHeaderListingWithSummaryParsesEveryEntry) {
    // This header lacks the word "Directory" and has to be recognised by its device and bracketed
    // directory. It is also the first header, so it becomes the base and the names below it stay
    // without a prefix.
    const TStrings listing = {
        "USERS:[JOHN]",
        "",
        "AAAREADME.TXT;1           3  21-FEB-2003 15:07 [JOHN] (RWED,RWED,RE,RE)",
        "MAIL.DIR;1                2  02-JAN-2003 09:00 [JOHN] (RWE,RWE,,)",
        "",
        "Total of 2 files, 5 blocks.",
    };
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    ASSERT_TRUE(DetectAndParseDirListing(listing, dir, id, parser, "", true));
    EXPECT_EQ(id, "VMS");
    // Times without seconds are filled up with zeros, so 15:07 becomes 15:07:00.000. A one-part
    // owner such as [JOHN] is reported as the group. Empty protection classes keep their place:
    // "(RWE,RWE,,)" has to give "RWE|RWE||", so that the third and fourth class can still be told
    // apart by position.
    ExpectEntries(dir, {
                           {{"name", "AAAREADME.TXT;1"},
                            {"mtime", "2003-02-21T15:07:00.000"},
                            {"group", "JOHN"},
                            {"rights", "RWED|RWED|RE|RE"}},
                           {{"name", "MAIL"}, {"kind", "dir"}, {"rights", "RWE|RWE||"}},
                       });
}

// Guards the path state that the parser carries from one header to the next.
TEST_F(VMSListingTest, ReturnToTopDirectoryHeaderClearsThePath) {
    // The third header equals the first, so the relative path must go back to empty. If the prefix
    // of the second header were kept, the last entry would come out as "[.SUB]C.TXT;1". No blank
    // line separates headers from entries here, so headers must be found without one.
    const TStrings listing = {
        "DISK$USER:[SMITH]",     "A.TXT;1  1  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
        "DISK$USER:[SMITH.SUB]", "B.TXT;1  1  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
        "DISK$USER:[SMITH]",     "C.TXT;1  1  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
    };
    TIdFTPListItems dir;
    ASSERT_TRUE(VMS()->ParseEntries(listing, dir));
    ExpectEntries(dir, {{{"name", "A.TXT;1"}}, {{"name", "[.SUB]B.TXT;1"}}, {{"name", "C.TXT;1"}}});
}

// Needs no fixture: both predicates are static and look at a single string.
TEST(VMSLineTests, SummaryLinesAreRecognisedWithAndWithoutBlocks) {
    EXPECT_TRUE(TIdFTPLPVMS::IsSummaryLine("Total of 3 files, 7 blocks."));
    EXPECT_TRUE(TIdFTPLPVMS::IsSummaryLine("Grand total of 2 directories, 5 files, 17 blocks."));
    EXPECT_TRUE(TIdFTPLPVMS::IsSummaryLine("Total of 1 file."));
    EXPECT_TRUE(TIdFTPLPVMS::IsSummaryLine("Total of 3 files, 7 blocks"));
    EXPECT_TRUE(TIdFTPLPVMS::IsSummaryLine("Total of 3 files, 12/48 blocks"));
    // A file name may start with the same letters as a summary, so a test for the prefix "total"
    // alone would swallow this entry.
    EXPECT_FALSE(TIdFTPLPVMS::IsSummaryLine("TOTALS.TXT;1  1  17-MAR-2003 10:15:44"));
    EXPECT_TRUE(TIdFTPLPVMS::IsDirectoryHeader("Directory DISK$USER:[SMITH]"));
    // Trailing blanks must not hide a header.
    EXPECT_TRUE(TIdFTPLPVMS::IsDirectoryHeader("DISK$USER:[SMITH.SUB]  "));
    // Without a device in front of the bracket it is no header; a bracketed owner looks just the
    // same.
    EXPECT_FALSE(TIdFTPLPVMS::IsDirectoryHeader("[SMITH]"));
}

// The fields are name, lines, system, details, expected and negate. A row ending in a second true
// is negated: the format must not be the expected one, whatever else is chosen. Rows that leave
// this field out want an exact match. In the last row details is false, and then names with valid
// versions are still reported as NLIST.
const std::vector<DetectCase> kDetectCases = {
    {"directory header first",
     {"Directory DISK$USER:[SMITH]", "", "A.TXT;1  1  17-MAR-2003 10:15:44"},
     "",
     true,
     "VMS"},
    {"bare header first", {"", "USERS:[JOHN]", "A.TXT;1  1"}, "", true, "VMS"},
    {"entry first",
     {"LOGIN.COM;3  2  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     "",
     true,
     "VMS"},
    {"wrapped entry first",
     {"A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1",
      "   4  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
     "",
     true,
     "VMS"},
    {"name without version is not VMS",
     {"README.TXT  2  17-MAR-2003 10:15:44"},
     "",
     true,
     "VMS",
     true},
    {"non-numeric version is not VMS",
     {"README.TXT;A  2  17-MAR-2003 10:15:44"},
     "",
     true,
     "VMS",
     true},
    {"bare number is not VMS", {"12345 some text"}, "", true, "VMS", true},
    {"error message alone is not VMS",
     {"%DIRECT-W-NOFILES, no files found"},
     "",
     true,
     "VMS",
     true},
    {"names-only request is a name list", {"LOGIN.COM;3", "NOTES.TXT;1"}, "", false, "NLIST"},
};

class VMSDetectTest : public FixedClockParamTest<DetectCase> {};

// Checks only the id that detection reports; the entries parsed along the way are ignored.
TEST_P(VMSDetectTest, ChoosesFormat) {
    const DetectCase& c = GetParam();
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    // The return value is not asserted, because for a negated case a listing that no parser takes
    // is as good a result as one that another parser takes.
    DetectAndParseDirListing(c.lines, dir, id, parser, c.system, c.details);
    // The negated branch also passes when id was left empty, so it proves no more than that VMS
    // was not chosen.
    if (c.negate)
        EXPECT_NE(id, c.expected);
    else
        EXPECT_EQ(id, c.expected);
}

// The prefix becomes part of the full test name, as in Listings/VMSDetectTest.ChoosesFormat/...,
// which is what a test filter has to match.
INSTANTIATE_TEST_SUITE_P(Listings, VMSDetectTest, ::testing::ValuesIn(kDetectCases),
                         [](const auto& info) { return CaseName(info.param.name); });

} // namespace
