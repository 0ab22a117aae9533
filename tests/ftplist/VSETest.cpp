// The six VSE views: root directory, VTOC, POWER queues, VSAM catalogue, libraries and
// sub-libraries.
#include "MainframeTestSupport.h"

#include "ftplist/IdFTPListParseVSE.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quillon {
namespace {

using namespace mainframe_test;

// Builds the text that the expected strings are compared with. The first matching cast wins, so a
// class derived from another one in this chain must be tested before its base. Items that match no
// cast, such as root, VTOC and VSAM entries, show only the common part.
std::string Describe(const TIdFTPListItem& Item) {
    std::string s = Head(Item);
    if (const auto* p = dynamic_cast<const TIdVSEPowerQueueFTPListItem*>(&Item)) {
        // The disposition is printed as the number of its enumerator, so reordering
        // TIdPowerDisposition changes the expected texts: K prints as 3, D as 1 and * as 7.
        s += " recs=" + std::to_string(p->RecordCount) + " prio=" + std::to_string(p->Priority) +
             " disp=" + std::to_string(int(p->Disposition)) + " owner=" + p->OwnerName();
    } else if (const auto* sub = dynamic_cast<const TIdVSESubLibraryFTPListItem*>(&Item)) {
        s += " blocks=" + std::to_string(sub->BlockCount) +
             " recs=" + std::to_string(sub->RecordCount) + " created=" + When(sub->CreationTime);
    } else if (const auto* lib = dynamic_cast<const TIdVSELibraryFTPListItem*>(&Item)) {
        s += " blocks=" + std::to_string(lib->BlockCount);
    }
    return s;
}

// The two blanks after the colon belong to the ids. They are compared as whole strings, so a
// single blank would match no format.
const char* const ROOT = "VSE:  Root Directory";
const char* const VTOC = "VSE:  VTOC";
const char* const POWER = "VSE:  PowerQueue";
const char* const VSAM = "VSE:  VSAM Catalog";
const char* const LIBRARY = "VSE:  Library";
const char* const SUBLIB = "VSE:  Sublibrary";

class VSEListingTable : public FixedClockParamTest<LineCase> {};

// Forces the parser by its id, which matters here because several views have lines of nearly the
// same shape.
TEST_P(VSEListingTable, ParsesEachLineIntoTheExpectedEntry) {
    const LineCase& c = GetParam();
    TIdFTPListItems dir;
    ParseAs(c.formatId, c.lines, dir);
    EXPECT_EQ(DescribeAll(dir, Describe), c.expected);
}

// VTOC and VSAM lines have the same columns, but only the VSAM number is a size: 15 is dropped,
// 40960 is kept. In a POWER line the second column is both record count and size, and the fifth is
// the priority, so "1200 3 0 5 K" gives recs=1200 and prio=5. A member with two dates takes the
// first as creation and the second as modification; with one date it serves as both. A bare
// sub-library line gives zeros and the date 1899-12-30, while root entries show "-" for unknown.
INSTANTIATE_TEST_SUITE_P(
    Lines, VSEListingTable,
    ::testing::Values(
        LineCase{"RootObjectsAreDirectoriesExceptEntrySequencedFiles",
                 ROOT,
                 {"SYSTEM      <Directory>", "VTOC        <VSE VTOC>", "PRD2        <Library>",
                  "POWER       <Power Queues>", "VSESPUC     <VSAM Catalog>",
                  "ESDS.FILE   Entry Seq VSAM"},
                 {"SYSTEM dir size=- mod=-", "VTOC dir size=- mod=-", "PRD2 dir size=- mod=-",
                  "POWER dir size=- mod=-", "VSESPUC dir size=- mod=-",
                  "ESDS.FILE file size=- mod=-"}},
        LineCase{"VtocNumberIsNoSize",
                 VTOC,
                 {"SYSTEM.WORK.FILE 2002-01-07 09:30:01 15 S",
                  "  VSAM.SPACE       2003-02-08 10:11:12 300 V  "},
                 {"SYSTEM.WORK.FILE file size=- mod=2002-01-07 09:30:01",
                  "VSAM.SPACE file size=- mod=2003-02-08 10:11:12"}},
        LineCase{"PowerQueueEntries",
                 POWER,
                 {"PAYROLL.00123.01 1200 3 0 5 K USER01", "REPORT.00124.02 80 1 0 3 D",
                  "PRINT.00125.01 10 1 0 9 Q USER02", "LIST.00126.01 10 1 0 9 * USER03"},
                 {"PAYROLL.00123.01 file size=1200 mod=- recs=1200 prio=5 disp=3 "
                  "owner=USER01",
                  "REPORT.00124.02 file size=80 mod=- recs=80 prio=3 disp=1 owner=",
                  "PRINT.00125.01 file size=10 mod=- recs=10 prio=9 disp=1 owner=USER02",
                  "LIST.00126.01 file size=10 mod=- recs=10 prio=9 disp=7 "
                  "owner=USER03"}},
        LineCase{"VsamCatalogEntriesHaveSizes",
                 VSAM,
                 {"USER.KSDS.CLUSTER 2002-01-07 09:30:01 40960 K",
                  "USER.HUGE.ESDS    2002-01-08 10:00:00 5000000000 E"},
                 {"USER.KSDS.CLUSTER file size=40960 mod=2002-01-07 09:30:01",
                  "USER.HUGE.ESDS file size=5000000000 mod=2002-01-08 10:00:00"}},
        LineCase{"SubLibrariesAreDirectories",
                 LIBRARY,
                 {"PRD1       <Sub Library>   123456  240 2002-01-07 09:30:01",
                  "PRD2       <Sub Library>"},
                 {"PRD1 dir size=123456 mod=2002-01-07 09:30:01 blocks=240",
                  "PRD2 dir size=0 mod=1899-12-30 blocks=0"}},
        LineCase{"MembersWithAndWithoutChangeDate",
                 SUBLIB,
                 {"PAYROLL.PHASE 1234 5 2002/01/07 09:30:01 2002/02/03 10:00:00 F",
                  "HELLO.A 12 1 2002/01/07 09:30:01 S"},
                 {"PAYROLL.PHASE file size=1234 mod=2002-02-03 10:00:00 blocks=5 recs=1234 "
                  "created=2002-01-07 09:30:01",
                  "HELLO.A file size=12 mod=2002-01-07 09:30:01 blocks=1 recs=12 "
                  "created=2002-01-07 09:30:01"}}),
    CaseName());

// ---- detection ---------------------------------------------------------------------------------

struct DetectCase {
    std::string name;
    TStrings lines;
    std::string expected;
};
// Has to stay in the same namespace as DetectCase, where GoogleTest looks for it when it prints
// the parameter of a failing case.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class VSEDetection : public FixedClockParamTest<DetectCase> {};

// Several of these views are told apart by a single letter or label, so each listing must get past
// all the sibling views as well as the unrelated formats.
TEST_P(VSEDetection, PicksTheViewFromTheFirstLine) {
    EXPECT_EQ(DetectedFormat(GetParam().lines), GetParam().expected);
}

// The fourth row has slashes in its date and ends in S, just as a sub-library member can. It still
// has to be a VTOC, because its date follows the name directly, whereas a member has two numbers
// in between.
INSTANTIATE_TEST_SUITE_P(
    Listings, VSEDetection,
    ::testing::Values(
        DetectCase{"RootDirectory", {"SYSTEM      <Directory>", "PRD2        <Library>"}, ROOT},
        DetectCase{"RootDirectoryStartingWithAFile",
                   {"ESDS.FILE   Entry Seq VSAM", "PRD2        <Library>"},
                   ROOT},
        DetectCase{"Vtoc", {"SYSTEM.WORK.FILE 2002-01-07 09:30:01 15 S"}, VTOC},
        DetectCase{
            "VtocTypeSIsNotASubLibraryMarker", {"SYSTEM.WORK.FILE 2002/01/07 09:30:01 15 S"}, VTOC},
        DetectCase{"PowerQueueWithOwner", {"PAYROLL.00123.01 1200 3 0 5 K USER01"}, POWER},
        DetectCase{"PowerQueueWithoutOwner", {"REPORT.00124.02 80 1 0 3 D"}, POWER},
        DetectCase{"VsamCatalog", {"USER.KSDS.CLUSTER 2002-01-07 09:30:01 40960 K"}, VSAM},
        DetectCase{
            "Library", {"PRD1       <Sub Library>   123456  240 2002-01-07 09:30:01"}, LIBRARY},
        DetectCase{"SubLibrary",
                   {"PAYROLL.PHASE 1234 5 2002/01/07 09:30:01 2002/02/03 10:00:00 F",
                    "HELLO.A 12 1 2002/01/07 09:30:01 S"},
                   SUBLIB}),
    CaseName());

// Pairs a line with the one view that must refuse it.
struct RejectCase {
    std::string name;
    std::string line;
    std::string formatId;
};
void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.name;
}

class VSEDetectionRejects : public FixedClockParamTest<RejectCase> {};

// The parser is asked directly as well as through detection, since the second check alone would
// pass whenever another view happened to claim the line first.
TEST_P(VSEDetectionRejects, FirstLineDoesNotFitTheView) {
    const RejectCase& c = GetParam();
    EXPECT_FALSE(ParserById(c.formatId)->AcceptsListing({c.line}, "", true));
    EXPECT_NE(DetectedFormat({c.line}), c.formatId);
}

// Detection is stricter than parsing. A POWER line with disposition Q is refused here, yet the
// listing table above expects it to be read as D once the parser has been chosen. Labels are
// compared with their case, so "<directory>" does not count, and a job name needs exactly two
// dots: one or three are refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, VSEDetectionRejects,
    ::testing::Values(
        RejectCase{"RootLabelUnknown", "SYSTEM      <Folder>", ROOT},
        RejectCase{"RootLabelInOtherCase", "SYSTEM      <directory>", ROOT},
        RejectCase{"PowerNameWithOneDot", "PAYROLL.00123 1200 3 0 5 K USER01", POWER},
        RejectCase{"PowerNameWithThreeDots", "PAYROLL.00123.01.X 1200 3 0 5 K USER01", POWER},
        RejectCase{"PowerDispositionUnknown", "PAYROLL.00123.01 1200 3 0 5 Q USER01", POWER},
        RejectCase{"PowerCountNotANumber", "PAYROLL.00123.01 12x0 3 0 5 K USER01", POWER},
        RejectCase{"PowerTooManyColumns", "PAYROLL.00123.01 1200 3 0 5 K USER01 X", POWER},
        RejectCase{"VtocTypeLetterUnknown", "SYSTEM.WORK.FILE 2002-01-07 09:30:01 15 Q", VTOC},
        RejectCase{"VtocSixColumns", "SYSTEM.WORK.FILE 2002-01-07 09:30:01 15 S X", VTOC},
        RejectCase{"VsamSizeNotANumber", "USER.KSDS 2002-01-07 09:30:01 4k K", VSAM},
        RejectCase{"LibraryOtherLabel", "PRD1       <Library>   123456  240 2002-01-07", LIBRARY},
        RejectCase{"SubLibraryMarkerNotSeparated", "HELLO.A 12 1 2002/01/07 09:30:01S", SUBLIB},
        RejectCase{"SubLibraryDateWithoutSlashes", "HELLO.A 12 1 2002-01-07 09:30:01 S", SUBLIB}),
    CaseName());

struct DispositionCase {
    char letter;
    TIdPowerDisposition expected;
};

// The mapping has no failure value: a caller cannot tell an unknown letter from a real D and has
// to check the letter beforehand if that matters.
TEST(VSEPowerDisposition, EveryLetterOutsideTheTableIsD) {
    // The last four rows take the fallback. The lower-case 'a' among them shows that letters are
    // not folded to upper case, or it would give pdA.
    const DispositionCase cases[] = {{'A', pdA}, {'D', pdD}, {'H', pdH}, {'K', pdK},
                                     {'L', pdL}, {'X', pdX}, {'Y', pdY}, {'*', pdStar},
                                     {'I', pdI}, {'N', pdN}, {'T', pdT}, {'Q', pdD},
                                     {'a', pdD}, {' ', pdD}, {'\0', pdD}};
    // The letter is reported as a number because a blank or a null character would be invisible in
    // the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(PowerDispositionFromLetter(c.letter), c.expected) << "letter " << int(c.letter);
}

} // namespace
} // namespace quillon
