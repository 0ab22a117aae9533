// TOPS-20, Tandem NonStop Guardian, TSX+ and Stratus VOS listings.
#include "MinicomputerEmbeddedSupport.h"

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseVMS.h"
#include "platform/Exceptions.h"

using namespace quillon;
using namespace quillon::testing;

namespace {

// Checks how four listing formats are parsed and detected, using literal listings. Rows of
// kParseCases go straight to the parser they name, and ExpectEntries compares just the fields a
// row mentions. Rows of kDetectCases go through DetectAndParseDirListing and are judged by the
// chosen format id alone. Two written-out listings run both stages on the same lines, so that a
// format is recognised and read in one pass. The fixtures fix the clock before a test and release
// it afterwards, so results do not depend on the day of the run.
TIdFTPListParseClass TOPS20() {
    return ParserClass<TIdFTPLPTOPS20>();
}
TIdFTPListParseClass Tandem() {
    return ParserClass<TIdFTPLPTandemGuardian>();
}
TIdFTPListParseClass TSX() {
    return ParserClass<TIdFTPLPTSXPlus>();
}
TIdFTPListParseClass VOS() {
    return ParserClass<TIdFTPLPStratusVOS>();
}

// The tables below copy this text while they are initialised, so it must stay above them: objects
// at namespace scope in one file are built in order of declaration. It splits at blanks into seven
// words, and one detection row leaves out RWEP to show that six are not enough.
const std::string kTandemHeader =
    "File         Code             EOF  Last Modification    Owner  RWEP";
// In the parse rows this line must add no entry: WORK.dsk followed by this text gives one folder.
// Detection depends on it, and the rows there show that a listing is refused when the line is
// absent or has lost its slash. It has to be declared before the tables for the same reason as the
// header.
const std::string kTSXFooter = "Directory [DK:] / 4 Files 120 Blocks";

// Fields left out of a row are not compared, but the number of entries is, so a line that is
// dropped or read twice fails the row. VOS sizes follow from blocks of 4096 bytes: 4 blocks give
// 16384, 8 give 32768 and 3 give 12288. TSX+ entries report blocks without a byte size, hence "-"
// beside 27 blocks. The TSX+ folder rule depends on case: WORK.dsk is the folder WORK, while
// WORK.DSK stays a file with its full name.
const std::vector<ParseCase> kParseCases = {
    // ---- TOPS-20
    {"TOPS-20 directory header is itself a folder entry",
     TOPS20(),
     {"PS:<SMITH>"},
     {{{"name", "PS:<SMITH>"},
       {"local", "smith"},
       {"kind", "dir"},
       {"size", "-"},
       {"mtime", "-"}}}},
    {"TOPS-20 name-only line drops the generation for the local name",
     TOPS20(),
     {"MAIL.TXT.1"},
     {{{"name", "MAIL.TXT.1"}, {"local", "mail.txt"}, {"kind", "file"}, {"mtime", "-"}}}},
    {"TOPS-20 name-only directory line is a folder",
     TOPS20(),
     {"PROJECTS.DIRECTORY.1"},
     {{{"name", "PROJECTS.DIRECTORY.1"}, {"local", "projects.directory"}, {"kind", "dir"}}}},
    {"TOPS-20 detailed line gives creation and write times",
     TOPS20(),
     {"<SMITH>MAIL.TXT.1;P777700;A,12,17-Mar-2003 10:15:44,18-Mar-2003 09:00:01"},
     {{{"name", "<SMITH>MAIL.TXT.1"},
       {"local", "mail.txt"},
       {"kind", "file"},
       {"ctime", "2003-03-17T10:15:44.000"},
       {"mtime", "2003-03-18T09:00:01.000"},
       {"size", "-"}}}},
    {"TOPS-20 detailed directory line is a folder named before its first dot",
     TOPS20(),
     {"<SMITH>PROJECTS.DIRECTORY.1;P777700;A,1,02-Jan-2003 09:00:12,03-Jan-2003 11:30:00"},
     {{{"name", "<SMITH>PROJECTS.DIRECTORY.1"}, {"local", "projects"}, {"kind", "dir"}}}},
    // ---- Tandem
    {"Tandem file line gives code, size, date, owner and quoted access",
     Tandem(),
     {kTandemHeader, "ALV             101            2522 27-Aug-02 13:55:59 144,144 \"nnnn\""},
     {{{"name", "ALV"},
       {"kind", "file"},
       {"code", "101"},
       {"size", "2522"},
       {"mtime", "2002-08-27T13:55:59.000"},
       {"group", "144"},
       {"owner", "144"},
       {"access", "nnnn"},
       {"perm", "\"nnnn\""}}}},
    {"Tandem four-digit year is kept",
     Tandem(),
     {kTandemHeader, "EMPFILE  0  8192 01-Jan-2003 00:00:01 255,1 \"ncnc\""},
     {{{"name", "EMPFILE"},
       {"mtime", "2003-01-01T00:00:01.000"},
       {"group", "255"},
       {"owner", "1"}}}},
    // ---- TSX+
    {"TSX+ line with three groups gives three entries in line order",
     TSX(),
     {"SWAP  .SYS    27  TSX   .SAV   150  CONFIG.DAT    3", "", kTSXFooter},
     {{{"name", "SWAP.SYS"},
       {"blocks", "27"},
       {"kind", "file"},
       {"size", "-"},
       {"mtime", "-"},
       {"raw", "SWAP  .SYS    27  TSX   .SAV   150  CONFIG.DAT    3"}},
      {{"name", "TSX.SAV"},
       {"blocks", "150"},
       {"raw", "SWAP  .SYS    27  TSX   .SAV   150  CONFIG.DAT    3"}},
      {{"name", "CONFIG.DAT"}, {"blocks", "3"}}}},
    {"TSX+ dsk extension in lower case is a folder",
     TSX(),
     {"WORK.dsk 400", kTSXFooter},
     {{{"name", "WORK"}, {"kind", "dir"}, {"blocks", "400"}}}},
    {"TSX+ DSK extension in upper case is a file",
     TSX(),
     {"WORK.DSK 400", kTSXFooter},
     {{{"name", "WORK.DSK"}, {"kind", "file"}}}},
    // ---- Stratus VOS
    {"VOS file line",
     VOS(),
     {"Files: 1  Blocks: 4", "", " w      4  seq          03-03-17 10:15:44  report.txt"},
     {{{"name", "report.txt"},
       {"kind", "file"},
       {"access", "w"},
       {"perm", "w"},
       {"blocks", "4"},
       {"size", "16384"},
       {"format", "seq"},
       {"mtime", "2003-03-17T10:15:44.000"}}}},
    {"VOS data lines before any section are files",
     VOS(),
     {" r      8  stream       2003-03-18 09:00:01  data_file"},
     {{{"name", "data_file"}, {"kind", "file"}, {"format", "stream"}, {"size", "32768"}}}},
    {"VOS file line with a two-letter access code is dropped",
     VOS(),
     {"Files: 2  Blocks: 5", " ww     1  seq   03-03-17 10:15:44  bad_access",
      " w      4  seq   03-03-17 10:15:44  good"},
     {{{"name", "good"}}}},
    {"VOS directory line",
     VOS(),
     {"Dirs: 1", "", " m      3  03-01-02 09:00:12  projects"},
     {{{"name", "projects"},
       {"kind", "dir"},
       {"access", "m"},
       {"perm", ""},
       {"size", "12288"},
       {"mtime", "2003-01-02T09:00:12.000"}}}},
    {"VOS link line",
     VOS(),
     {"Links: 1", "", "  03-03-17 10:15:44  backup -> %sys#m1>backups>daily   "},
     {{{"name", "backup"},
       {"kind", "link"},
       {"target", "%sys#m1>backups>daily"},
       {"size", "-"},
       {"raw", "  03-03-17 10:15:44  backup -> %sys#m1>backups>daily"},
       {"mtime", "2003-03-17T10:15:44.000"}}}},
    {"VOS link split over three lines at the end of the listing is one entry",
     VOS(),
     {"Links: 1", "  03-03-18 11:00:00  long_link ->", "+%sys#m1>very>long>path>",
      "+that>continues"},
     {{{"name", "long_link"}, {"target", "%sys#m1>very>long>path>that>continues"}}}},
    {"VOS link split before further links keeps them apart",
     VOS(),
     {"Links: 2", "  03-03-18 11:00:00  one ->", "+%sys#m1>a", "  03-03-18 11:00:00  two -> b"},
     {{{"name", "one"}, {"target", "%sys#m1>a"}}, {{"name", "two"}, {"target", "b"}}}},
    {"VOS link ending in an arrow does not swallow the next section line",
     VOS(),
     {"Links: 1", "  03-03-18 11:00:00  dangling ->", "Dirs: 1",
      " m      3  03-01-02 09:00:12  projects"},
     {{{"name", "dangling"}, {"target", ""}}, {{"name", "projects"}, {"kind", "dir"}}}},
};

// The suite needs a fixture class of its own because the parameter type is part of the fixture,
// and the detection suite further down takes a different one.
class MinicomputerParseTest : public FixedClockParamTest<ParseCase> {};

// Detection is bypassed here, so a row may hold lines that would never be recognised alone, such
// as VOS data lines before any section heading.
TEST_P(MinicomputerParseTest, ParsesEntriesAsListed) {
    const ParseCase& c = GetParam();
    TIdFTPListItems dir;
    // Success is required even where lines are dropped: the VOS row with the access code ww loses
    // one of its two files and the parse still returns true. A false result ends the test before
    // the entries are compared.
    ASSERT_TRUE(c.parser->ParseEntries(c.lines, dir));
    // Entries are matched by position, so the order of the listing counts. When the numbers
    // differ, the helper returns before it indexes either side; that leaves only the helper, which
    // is harmless because nothing follows it here.
    ExpectEntries(dir, c.expected);
}

// Test names may hold only letters, digits and underscores, so CaseName drops the rest and
// capitalises what follows: "TSX+ dsk extension in lower case is a folder" becomes
// TSXDskExtensionInLowerCaseIsAFolder. Titles that differ only in punctuation would collide, and
// names must be unique within a suite.
INSTANTIATE_TEST_SUITE_P(Lines, MinicomputerParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return CaseName(info.param.name); });

class MinicomputerListingTest : public FixedClockTest {};

// Sixteen lines must give five entries: headings and blanks add none, and the last link takes
// three lines. Since the listing ends on a continuation line, the parser has to complete that link
// at the end of the input, without a following line to close it.
TEST_F(MinicomputerListingTest, StratusVOSListingWithAllThreeSectionsIsDetectedAndParsed) {
    const TStrings listing = {
        "",
        "Files: 2  Blocks: 12",
        "",
        " w      4  seq          03-03-17 10:15:44  report.txt",
        " r      8  stream       03-03-18 09:00:01  data_file",
        "",
        "Dirs: 1",
        "",
        " m      3  03-01-02 09:00:12  projects",
        "",
        "Links: 2",
        "",
        "  03-03-17 10:15:44  backup -> %sys#m1>backups>daily",
        "  03-03-18 11:00:00  long_link ->",
        "+%sys#m1>very>long>path>",
        "+that>continues",
    };
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    // The last two arguments are the system reply and the details flag, the same places that a
    // detection row fills from its system and details fields. A failure stops here, as the id and
    // the entries would then mean nothing.
    ASSERT_TRUE(DetectAndParseDirListing(listing, dir, id, parser, "", true));
    // A wrong id does not stop the test, so the entries are still compared and a failure shows
    // both what was chosen and what was read.
    EXPECT_EQ(id, "Stratus VOS");
    ExpectEntries(dir,
                  {
                      {{"name", "report.txt"}, {"kind", "file"}},
                      {{"name", "data_file"}, {"kind", "file"}},
                      {{"name", "projects"}, {"kind", "dir"}},
                      {{"name", "backup"}, {"kind", "link"}},
                      {{"name", "long_link"}, {"target", "%sys#m1>very>long>path>that>continues"}},
                  });
}

// The header is needed for recognition but gives no entry, so three lines make two. The second
// file has code 0 and size 0 and must still be listed.
TEST_F(MinicomputerListingTest, TandemListingWithHeaderIsDetectedAndParsed) {
    const TStrings listing = {
        kTandemHeader,
        "ALV             101            2522 27-Aug-02 13:55:59 144,144 \"nnnn\"",
        "BACKUP          0               0 01-Sep-02 08:00:00 255,255 \"oooo\"",
    };
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    ASSERT_TRUE(DetectAndParseDirListing(listing, dir, id, parser, "", true));
    EXPECT_EQ(id, "Tandem NonStop Guardian");
    // The access text is expected without the quotes that surround it in the line, so "oooo" in
    // quotes is compared as plain oooo. PermissionText keeps them, as the first Tandem parse row
    // shows.
    ExpectEntries(dir, {{{"name", "ALV"}}, {{"name", "BACKUP"}, {"access", "oooo"}}});
}

// Most rows come as near pairs, where one small change turns acceptance into refusal: the reply
// TOPS20 KL-10 is accepted but TOPS20X is not, and the generation 1 in MAIL.TXT.1 passes where X
// does not. A final true marks a refusal. The Unix row needs no such mark, because expecting the
// id Unix already rules out VOS and TSX+.
const std::vector<DetectCase> kDetectCases = {
    {"TOPS20 system reply accepts any listing",
     {"MAIL.TXT.1", "NOTES.TXT.3"},
     "TOPS20 KL-10",
     true,
     "TOPS20"},
    {"TOPS20 system reply must be the whole first word",
     {"MAIL.TXT.1", "NOTES.TXT.3"},
     "TOPS20X",
     true,
     "TOPS20",
     true},
    {"TOPS20 header and name-only lines",
     {"PS:<SMITH>", "MAIL.TXT.1", "PROJECTS.DIRECTORY.1", ""},
     "",
     true,
     "TOPS20"},
    {"TOPS20 detailed first line",
     {"<SMITH>MAIL.TXT.1;P777700;A,12,17-Mar-2003 10:15:44,18-Mar-2003 09:00:01"},
     "",
     true,
     "TOPS20"},
    {"TOPS20 header followed by a line with a space is refused",
     {"PS:<SMITH>", "MAIL.TXT.1", "NOT A NAME"},
     "",
     true,
     "TOPS20",
     true},
    {"TOPS20 header followed by a non-numeric generation is refused",
     {"PS:<SMITH>", "MAIL.TXT.X"},
     "",
     true,
     "TOPS20",
     true},
    {"Tandem header",
     {kTandemHeader, "ALV  101  2522 27-Aug-02 13:55:59 144,144 \"nnnn\""},
     "",
     true,
     "Tandem NonStop Guardian"},
    {"Tandem header with six columns is not recognised",
     {"File         Code             EOF  Last Modification    Owner",
      "ALV  101  2522 27-Aug-02 13:55:59 144,144 \"nnnn\""},
     "",
     true,
     "Tandem NonStop Guardian",
     true},
    {"TSX+ summary at the end",
     {"SWAP  .SYS    27  TSX   .SAV   150", kTSXFooter, ""},
     "",
     true,
     "TSX+"},
    {"TSX+ without the summary is not recognised",
     {"SWAP  .SYS    27  TSX   .SAV   150"},
     "",
     true,
     "TSX+",
     true},
    {"TSX+ summary needs the slash",
     {"SWAP  .SYS    27", "Directory [DK:] 4 Files 120 Blocks"},
     "",
     true,
     "TSX+",
     true},
    {"Stratus VOS files section",
     {"Files: 1  Blocks: 4", "", " w      4  seq   03-03-17 10:15:44  report.txt"},
     "",
     true,
     "Stratus VOS"},
    {"Stratus VOS refuses a files section with a bad line",
     {"Files: 2  Blocks: 5", " ww     1  seq   03-03-17 10:15:44  bad",
      " w 4  seq   03-03-17 10:15:44  good"},
     "",
     true,
     "Stratus VOS",
     true},
    {"Stratus VOS refuses a directory line without time",
     {"Dirs: 1", " m      3  03-01-02  projects"},
     "",
     true,
     "Stratus VOS",
     true},
    {"Unix listing is not taken for Stratus VOS or TSX+",
     {"total 8", "-rw-r--r--   1 smith staff  1024 Mar 17  2003 report.txt",
      "drwxr-xr-x   2 smith staff  4096 Jan  2  2003 projects"},
     "",
     true,
     "Unix"},
};

class MinicomputerDetectTest : public FixedClockParamTest<DetectCase> {};

// The return value is not checked, since a listing refused by one format may be taken by another
// or by none, and both outcomes are acceptable for a negated row.
TEST_P(MinicomputerDetectTest, ChoosesFormat) {
    const DetectCase& c = GetParam();
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    DetectAndParseDirListing(c.lines, dir, id, parser, c.system, c.details);
    // A negated row is the weaker check: for TOPS20X any id other than TOPS20 passes. Use a
    // positive row where the format that should win is known.
    if (c.negate)
        EXPECT_NE(id, c.expected);
    else
        EXPECT_EQ(id, c.expected);
}

// Both suites can share CaseName, because names have to be unique only within one suite.
INSTANTIATE_TEST_SUITE_P(Listings, MinicomputerDetectTest, ::testing::ValuesIn(kDetectCases),
                         [](const auto& info) { return CaseName(info.param.name); });

} // namespace
