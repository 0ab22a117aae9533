// VM/CMS files, VM/BFS files and the VM virtual reader.
#include "MainframeTestSupport.h"

#include "ftplist/IdFTPListParseVM.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quillon {
namespace {

using namespace mainframe_test;

// Turns an entry into one line of text, so that a whole listing can be compared as a list of
// strings. The order and spelling of the fields are part of the expected texts below: a field
// added here has to be added to each case of that item class.
std::string Describe(const TIdFTPListItem& Item) {
    std::string s = Head(Item);
    // A pointer dynamic_cast gives null for another class, so items that match neither cast, such
    // as those of VM/BFS, show only what Head returns.
    if (const auto* c = dynamic_cast<const TIdVMCMSFTPListItem*>(&Item)) {
        s += " recfm=" + c->RecordFormat + " lrecl=" + std::to_string(c->RecordLength) +
             " recs=" + std::to_string(c->RecordCount) +
             " blocks=" + std::to_string(c->BlockCount) + " owner=" + c->OwnerName;
    } else if (const auto* r = dynamic_cast<const TIdVMVirtualReaderFTPListItem*>(&Item)) {
        s += " recs=" + std::to_string(r->RecordCount);
    }
    return s;
}

// These ids select a parser by name and are also compared with the detected format, so they must
// match the registered ids character for character.
const char* const CMS = "VM/CMS";
const char* const BFS = "VM/BFS";
const char* const READER = "VM Virtual Reader";

// Character positions matter here: name 1-8, type 10-18, format 19-21, record length 22-30,
// records 31-41, blocks 42-52, date from 54 (or from 44 in the narrow layout).
const char* const CmsProfile =
    "PROFILE  EXEC     V         69          6          1 2001-12-17 10:45:18 -";
// Fixed length: 80 * 1432 = 114560 bytes.
const char* const CmsTxtlib =
    "CMSLIB   TXTLIB   F         80       1432        137 2002-01-07 09:30:01 USER01";
// Has no file type, carries DIR in the record format column and writes its date month first with a
// two-digit year, unlike the two lines above.
const char* const CmsDir =
    "SUBDIR1           DIR        0          0          0 12/20/01 09:15:00 -";

class VMListingTable : public FixedClockParamTest<LineCase> {};

// The format id in the case picks the parser, so detection plays no part and even lines that
// detection might refuse, such as a cut-off one, can be tried.
TEST_P(VMListingTable, ParsesEachLineIntoTheExpectedEntry) {
    const LineCase& c = GetParam();
    TIdFTPListItems dir;
    ParseAs(c.formatId, c.lines, dir);
    // Compares the complete list, so a missing, additional or reordered entry fails as well as a
    // wrong field.
    EXPECT_EQ(DescribeAll(dir, Describe), c.expected);
}

// A size is record length times records: 69 * 6 = 414. For format V this is only an upper bound,
// so it is capped at blocks * 4096: 255 * 1000 = 255000 becomes 2 * 4096 = 8192, while the same
// numbers with format F stay at 255000. The narrow layout shows no blocks, and its 0 must not cap
// the size to nothing. 32760 * 100000 = 3276000000 needs more than a signed 32-bit product.
// Missing columns count as 0, an unread date prints as 1899-12-30, and an owner of "-" becomes
// empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, VMListingTable,
    ::testing::Values(
        // ---- CMS
        LineCase{"CmsFileSizeIsRecordsTimesLength",
                 CMS,
                 {CmsProfile, CmsTxtlib},
                 {"PROFILE.EXEC file size=414 mod=2001-12-17 10:45:18 recfm=V lrecl=69 recs=6 "
                  "blocks=1 owner=",
                  "CMSLIB.TXTLIB file size=114560 mod=2002-01-07 09:30:01 recfm=F lrecl=80 "
                  "recs=1432 blocks=137 owner=USER01"}},
        LineCase{"VariableFileIsCappedAtItsBlocks",
                 CMS,
                 {"BIGVAR   DATA     V        255       1000          2 2002-01-07 09:30:01 -",
                  "BIGFIX   DATA     F        255       1000          2 2002-01-07 09:30:01 -"},
                 {"BIGVAR.DATA file size=8192 mod=2002-01-07 09:30:01 recfm=V lrecl=255 "
                  "recs=1000 blocks=2 owner=",
                  "BIGFIX.DATA file size=255000 mod=2002-01-07 09:30:01 recfm=F lrecl=255 "
                  "recs=1000 blocks=2 owner="}},
        LineCase{"CmsDirectoryHasNoRecordLength",
                 CMS,
                 {CmsDir},
                 {"SUBDIR1 dir size=0 mod=2001-12-20 09:15:00 recfm=DIR lrecl=0 recs=0 blocks=0 "
                  "owner="}},
        LineCase{"FileTypeShiftsWhenTheNameFillsItsColumn",
                 CMS,
                 {"ABCDEFGHEXEC      F         80         10          1 2002-01-07 09:30:01 -"},
                 {"ABCDEFGH.EXEC file size=800 mod=2002-01-07 09:30:01 recfm=F lrecl=80 recs=10 "
                  "blocks=1 owner="}},
        LineCase{"FileWithoutTypeKeepsItsBareName",
                 CMS,
                 {"NOTYPE            F         80         10          1 2002-01-07 09:30:01 -"},
                 {"NOTYPE file size=800 mod=2002-01-07 09:30:01 recfm=F lrecl=80 recs=10 "
                  "blocks=1 owner="}},
        LineCase{"NarrowLayoutHasNoBlockCountToCapBy",
                 CMS,
                 {"PROFILE  EXEC     V         69          6  2001-12-17 10:45:18 USER02"},
                 {"PROFILE.EXEC file size=414 mod=2001-12-17 10:45:18 recfm=V lrecl=69 recs=6 "
                  "blocks=0 owner=USER02"}},
        LineCase{"SizePastTwoGigabytesStaysPositive",
                 CMS,
                 {"HUGE     DATA     F      32760     100000      80000 2002-01-07 09:30:01 -"},
                 {"HUGE.DATA file size=3276000000 mod=2002-01-07 09:30:01 recfm=F lrecl=32760 "
                  "recs=100000 blocks=80000 owner="}},
        LineCase{"ShortCmsLineKeepsWhatItHas",
                 CMS,
                 {"SHORT    EXEC     F         80"},
                 {"SHORT.EXEC file size=0 mod=1899-12-30 recfm=F lrecl=80 recs=0 blocks=0 "
                  "owner="}},
        // ---- BFS
        LineCase{"BfsFilesAndDirectories",
                 BFS,
                 {"12/20/01 09:15:00 F         1        1234 'notes.txt'",
                  "12/21/01 10:00:00 D         1           0 'subdir'"},
                 {"notes.txt file size=1234 mod=2001-12-20 09:15:00",
                  "subdir dir size=0 mod=2001-12-21 10:00:00"}},
        LineCase{"BfsNameKeepsInnerQuotesAndSpaces",
                 BFS,
                 {"01/02/03 04:05:06 F 1 12 'it's a file'"},
                 {"it's a file file size=12 mod=2003-01-02 04:05:06"}},
        LineCase{"BfsTrailingBlanksAfterTheQuoteAreIgnored",
                 BFS,
                 {"01/02/03 04:05:06 F 1 7000000000 'big.bin'   "},
                 {"big.bin file size=7000000000 mod=2003-01-02 04:05:06"}},
        // ---- virtual reader
        LineCase{"ReaderFileWithNameAndType",
                 READER,
                 {"0001 PUN 00000012 2002-01-07 09:30:01 PROFILE EXEC",
                  "0002 RDR 00000345 2002-01-08 10:00:00 NOTYPE"},
                 {"PROFILE.EXEC file size=- mod=2002-01-07 09:30:01 recs=12",
                  "NOTYPE file size=- mod=2002-01-08 10:00:00 recs=345"}},
        LineCase{"ReaderLineWithFourColumnsHasNoNameAndIsLeftOut",
                 READER,
                 {"0003 RDR 00000001 2002-01-09"},
                 {}}),
    CaseName());

// ---- detection ---------------------------------------------------------------------------------

struct DetectCase {
    // Printed by PrintTo when a case fails, and kept free of blanks because GoogleTest allows only
    // letters, digits and underscores in test names.
    std::string name;
    TStrings lines;
    std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DetectCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class VMDetection : public FixedClockParamTest<DetectCase> {};

// Leaves the choice to the whole chain of parsers, so a case can also fail because another format
// claims the listing first.
TEST_P(VMDetection, PicksTheFormatOfTheWholeListing) {
    EXPECT_EQ(DetectedFormat(GetParam().lines), GetParam().expected);
}

// The first two rows mix year-first and month-first dates in both orders: one listing may hold
// both, and either kind may stand on its first line.
INSTANTIATE_TEST_SUITE_P(
    Listings, VMDetection,
    ::testing::Values(DetectCase{"CmsWithYearMonthDayDates", {CmsProfile, CmsTxtlib, CmsDir}, CMS},
                      DetectCase{"CmsWithMonthDayYearDates", {CmsDir, CmsProfile}, CMS},
                      DetectCase{
                          "CmsNarrowLayout",
                          {"PROFILE  EXEC     V         69          6  2001-12-17 10:45:18 USER02"},
                          CMS},
                      // VM/BFS is asked before Windows NT; the listing must stop here.
                      DetectCase{"BfsListingIsNotWindowsNT",
                                 {"12/20/01 09:15:00 F         1        1234 'notes.txt'",
                                  "12/21/01 10:00:00 D         1           0 'subdir'"},
                                 BFS},
                      DetectCase{"VirtualReader",
                                 {"0001 PUN 00000012 2002-01-07 09:30:01 PROFILE EXEC",
                                  "0002 RDR 00000345 2002-01-08 10:00:00 NOTYPE"},
                                 READER}),
    CaseName());

// One line, and the format that must turn it down.
struct RejectCase {
    std::string name;
    std::string line;
    std::string formatId;
};
void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.name;
}

class VMDetectionRejects : public FixedClockParamTest<RejectCase> {};

// Asks twice, because either answer alone would leave a gap: the detected format can differ merely
// because another parser was asked earlier, and the parser's own refusal does not show what the
// chain reports.
TEST_P(VMDetectionRejects, FirstLineDoesNotFitTheLayout) {
    const RejectCase& c = GetParam();
    EXPECT_FALSE(ParserById(c.formatId)->AcceptsListing({c.line}, "", true));
    // Some other format, or none, may take the line; only this one is ruled out.
    EXPECT_NE(DetectedFormat({c.line}), c.formatId);
}

// Each line departs from a valid one in a single point. In the second row one additional blank
// moves the date from position 54 to 55, which fits neither the wide layout nor the narrow one.
// The reader rows are one digit short: "001" in place of four digits, "0000012" in place of eight.
INSTANTIATE_TEST_SUITE_P(
    Lines, VMDetectionRejects,
    ::testing::Values(
        RejectCase{"CmsUnknownRecordFormat",
                   "PROFILE  EXEC     X         69          6          1 2001-12-17 10:45:18 -",
                   CMS},
        RejectCase{"CmsDateNotWhereTheLayoutPutsIt",
                   "PROFILE  EXEC     V         69          6          1  2001-12-17 10:45:18 -",
                   CMS},
        RejectCase{"BfsSizeColumnIsADash", "12/20/01 09:15:00 F 1 - 'notes.txt'", BFS},
        RejectCase{"BfsNameNotQuoted", "12/20/01 09:15:00 F 1 1234 notes.txt", BFS},
        RejectCase{"BfsTypeLetterUnknown", "12/20/01 09:15:00 L 1 1234 'notes.txt'", BFS},
        RejectCase{"BfsDateNotMonthFirst", "2001/12/20 09:15:00 F 1 1234 'notes.txt'", BFS},
        RejectCase{"ReaderNumberTooShort", "001 PUN 00000012 2002-01-07 09:30:01 A B", READER},
        RejectCase{"ReaderRecordCountNotEightDigits", "0001 PUN 0000012 2002-01-07 09:30:01 A B",
                   READER}),
    CaseName());

} // namespace
} // namespace quillon
