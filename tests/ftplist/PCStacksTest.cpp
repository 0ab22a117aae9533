// Windows NT, DOS and PC-stack listings: line layouts, detection and the family boundaries.
#include "PCStacksTestSupport.h"

#include "ftplist/IdFTPListUtils.h"

#include <algorithm>

namespace quillon::pcstack_test {
namespace {

// Each row names its parser by identifier, so detection plays no part in these tests. The clock is
// held fixed for them as well.
class PCStackLines : public FixedClockParamTest<LineCase> {};

// Both sides become lists of text lines, so the number and order of entries count as well as their
// fields. A header, total or free-space line that slipped through as an entry would make the lists
// differ.
TEST_P(PCStackLines, ParseIntoTheExpectedEntries) {
    const LineCase& c = GetParam();
    TIdFTPListItems dir;
    // ASSERT ends the case here when no listing was parsed, instead of adding a confusing mismatch
    // against an empty list.
    ASSERT_TRUE(ParseDirListing(c.lines, dir, c.format));
    EXPECT_EQ(DescribeAll(dir), DescribeAll(c.entries));
}

// Each row holds the case name, the format identifier, the input lines and the expected entries.
// std::nullopt means that the entry has no size, which differs from a size of 0: the WinQVT line
// for DOS/ has a 0 column and expects 0, while a <DIR> marker expects none. Names in upper case
// need their lower-case local name spelled out. The attrs text has a fixed column for each
// attribute, so Chameleon's RH is expected as four blanks and then HR. The garbage test at the end
// reads these lines too, so a new row widens that test.
const LineCase kLineCases[] = {
    {"WindowsNTDirectoryWithTwoDigitYear",
     "Windows NT",
     {"01-05-01  03:45PM       <DIR>          My Dir"},
     {{"My Dir", ekDirectory, std::nullopt, "2001-01-05T15:45:00.000"}}},
    {"WindowsNTFileSizeWithThousandsSeparator",
     "Windows NT",
     {"01-05-01  03:45PM                1,234 a.txt"},
     {{"a.txt", ekFile, 1234, "2001-01-05T15:45:00.000"}}},
    {"WindowsNTIisFolderAndFileWithSpaces",
     "Windows NT",
     {"01-05-21  10:30AM       <DIR>          folder",
      "12-31-99  11:59PM              1234 a b.txt"},
     {{"folder", ekDirectory, std::nullopt, "2021-01-05T10:30:00.000"},
      {"a b.txt", ekFile, 1234, "1999-12-31T23:59:00.000"}}},
    {"WindowsNTFourDigitYear",
     "Windows NT",
     {"01-05-2001  03:45PM       <DIR>          x", "01-05-2001  03:45PM               7 y.txt"},
     {{"x", ekDirectory, std::nullopt, "2001-01-05T15:45:00.000"},
      {"y.txt", ekFile, 7, "2001-01-05T15:45:00.000"}}},
    {"WindowsNTYearFirstWith24HourTime",
     "Windows NT",
     {"2001-01-05  15:45  1234 a.txt"},
     {{"a.txt", ekFile, 1234, "2001-01-05T15:45:00.000"}}},
    {"WindowsNTMidnightAndNoon",
     "Windows NT",
     {"01-05-21  12:05AM                  100 night.txt",
      "01-05-21  12:05PM                  100 noon.txt"},
     {{"night.txt", ekFile, 100, "2021-01-05T00:05:00.000"},
      {"noon.txt", ekFile, 100, "2021-01-05T12:05:00.000"}}},
    {"WindowsNTUnreadableDateKeepsTheEntryWithoutATime",
     "Windows NT",
     {"13-45-01  03:45PM                   12 bad.txt"},
     {{"bad.txt", ekFile, 12, "none"}}},
    {"WindowsNTNameKeepsItsOwnLeadingSpaces",
     "Windows NT",
     {"01-05-01  03:45PM       <DIR>            two spaces",
      "01-05-01  03:45PM                    5   three.txt"},
     {{"  two spaces", ekDirectory, std::nullopt, "2001-01-05T15:45:00.000"},
      {"  three.txt", ekFile, 5, "2001-01-05T15:45:00.000"}}},
    {"WindowsNTShortGapAfterDirMarkerKeepsTheWholeName",
     "Windows NT",
     {"01-05-21  10:30AM  <DIR>  folder"},
     {{"folder", ekDirectory, std::nullopt, "2021-01-05T10:30:00.000"}}},
    {"WindowsNTUpperCaseNameIsStoredLowerCaseLocally",
     "Windows NT",
     {"01-05-21  10:30AM                   10 README.TXT"},
     {{"README.TXT", ekFile, 10, "2021-01-05T10:30:00.000", "", "readme.txt"}}},
    {"WindowsNTRecursiveListingPrefixesThePath",
     "Windows NT",
     {".:", "01-05-21  10:30AM                   10 top.txt",
      "sub:", "01-05-21  10:30AM                   11 a.txt", "",
      "sub\\deeper:", "01-05-21  10:30AM       <DIR>          x"},
     {{"top.txt", ekFile, 10, "2021-01-05T10:30:00.000", "", "top.txt"},
      {"sub\\a.txt", ekFile, 11, "2021-01-05T10:30:00.000", "", "a.txt"},
      {"sub\\deeper\\x", ekDirectory, std::nullopt, "2021-01-05T10:30:00.000", "", "x"}}},

    {"WinQvtFixedColumns",
     "WinQVT/NET",
     {"AUTOEXEC.BAT 1234                  10-13-1995 15:46",
      "DOS/         0                     10-13-1995 09:05",
      "README       77                    01-02-2003 23:59"},
     {{"AUTOEXEC.BAT", ekFile, 1234, "1995-10-13T15:46:00.000", "", "autoexec.bat"},
      {"DOS", ekDirectory, 0, "1995-10-13T09:05:00.000", "", "dos"},
      {"README", ekFile, 77, "2003-01-02T23:59:00.000", "", "readme"}}},

    {"WfFTPSkipsHeadersTitlesAndTotals",
     "WfFTP",
     {" Volume - drive C: is DISK1", " Directory of C:\\TEMP", "",
      "File Name  Size  Date  Day  Time", "autoexec.bat 245 12-04-95 Mon 11:40",
      "README.TXT 54619 09-30-93 Thu 18:20", "      54864 bytes - Total size",
      "File Name  Size  Date  Day  Time", "     123456 bytes - Available free space"},
     {{"autoexec.bat", ekFile, 245, "1995-12-04T11:40:00.000"},
      {"README.TXT", ekFile, 54619, "1993-09-30T18:20:00.000", "", "readme.txt"}}},

    {"SuperTCPShortAndLongNames",
     "SuperTCP",
     {".            <DIR>  11-21-94  10:17", "CMT          <DIR>  11-21-94  10:17",
      "LONGFI~1.TXT      1234  05-21-97  14:05  Long File Name.txt"},
     {{".", ekDirectory, std::nullopt, "1994-11-21T10:17:00.000", "short=."},
      {"CMT", ekDirectory, std::nullopt, "1994-11-21T10:17:00.000", "short=CMT", "cmt"},
      {"Long File Name.txt", ekFile, 1234, "1997-05-21T14:05:00.000", "short=LONGFI~1.TXT"}}},

    {"PCNFSDNameExtensionSizeAndHalfDayTimes",
     "PC-NFSD",
     {"AUTOEXEC BAT 245 12-04-95 11:40a", "DOS <dir> 12-04-95 11:40p",
      "README 245 12-04-95 12:10a"},
     {{"AUTOEXEC.BAT", ekFile, 245, "1995-12-04T11:40:00.000", "", "autoexec.bat"},
      {"DOS", ekDirectory, std::nullopt, "1995-12-04T23:40:00.000", "", "dos"},
      {"README", ekFile, 245, "1995-12-04T00:10:00.000", "", "readme"}}},

    {"NCSAForDOSStopsBeforeTheFreeSpaceLine",
     "NCSA for MS-DOS (CU/TCP)",
     {"AUTOEXEC.BAT 245 12-04-95 11:40", "DOS <DIR> 12-04-95 9:05", "  123456 Bytes Available"},
     {{"AUTOEXEC.BAT", ekFile, 245, "1995-12-04T11:40:00.000", "", "autoexec.bat"},
      {"DOS", ekDirectory, std::nullopt, "1995-12-04T09:05:00.000", "", "dos"}}},

    {"NCSAForMacintoshNamesOnly",
     "NCSA for MACOS",
     {"Folder/", "file.txt", "Other\\"},
     {{"Folder", ekDirectory, std::nullopt, "none"},
      {"file.txt", ekFile, std::nullopt, "none"},
      {"Other", ekDirectory, std::nullopt, "none"}}},

    {"KA9QTwoEntriesOnALineAndACountLine",
     "KA9Q",
     {"ONE.TXT 1,024 12:00 01/05/95 TWO/ 13:00 01/06/95", "three/ 09:30 12/31/99",
      "3 files. 123456 bytes free"},
     {{"ONE.TXT", ekFile, 1024, "1995-01-05T12:00:00.000", "", "one.txt"},
      {"TWO", ekDirectory, std::nullopt, "1995-01-06T13:00:00.000", "", "two"},
      {"three", ekDirectory, std::nullopt, "1999-12-31T09:30:00.000"}}},

    {"OS2DirectoriesAndAttributes",
     "OS/2",
     {"    0           DIR   02-18-00   14:55  ADMIN", "  1234  A   02-18-00   14:55  X.TXT",
      "  99  A  HRS   12-31-99   23:59  sys file"},
     {{"ADMIN", ekDirectory, 0, "2000-02-18T14:55:00.000", "attrs=[      ]", "admin"},
      {"X.TXT", ekFile, 1234, "2000-02-18T14:55:00.000", "attrs=[A     ]", "x.txt"},
      {"sys file", ekFile, 99, "1999-12-31T23:59:00.000", "attrs=[A  SHR]"}}},

    {"ChameleonNewtMonthNamesAndAttributes",
     "NetManage Chameleon/Newt",
     {".                 <DIR>         Nov 16 1994 17:16", "nsftp.txt  1234  Jan 5 2001 10:00 A",
      "CHAM.LOG 5678 Jan 05 98 10:00 RH"},
     {{".", ekDirectory, std::nullopt, "1994-11-16T17:16:00.000", "attrs=[      ]"},
      {"nsftp.txt", ekFile, 1234, "2001-01-05T10:00:00.000", "attrs=[A     ]"},
      {"CHAM.LOG", ekFile, 5678, "1998-01-05T10:00:00.000", "attrs=[    HR]", "cham.log"}}},
};

// GoogleTest builds the test name from caseName, so it must be unique within the table and hold
// only letters, digits and underscores. The generator has to return a std::string, hence the
// conversion.
INSTANTIATE_TEST_SUITE_P(Listings, PCStackLines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.caseName); });

// Whole listings through detection: the first parser in the table that accepts wins.
struct DetectionCase {
    // Becomes part of the test name, under the same limits as in kLineCases.
    const char* caseName;
    // System text passed to detection beside the listing. It is empty in the rows where the lines
    // alone must decide.
    std::string system;
    TStrings lines;
    // Identifier of the parser that must win, or empty when no parser may recognise the listing.
    std::string format;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as the
// struct. Failures then show the case name instead of a dump of the object's bytes.
void PrintTo(const DetectionCase& c, std::ostream* os) {
    *os << c.caseName;
}

class PCStackDetection : public FixedClockParamTest<DetectionCase> {};

// Goes through the whole registry, so a row can fail because its own parser refuses the listing or
// because one ahead of it accepts.
TEST_P(PCStackDetection, ChoosesTheExpectedParser) {
    const DetectionCase& c = GetParam();
    EXPECT_EQ(DetectedFormat(c.lines, c.system), c.format);
}

// Other tests pick lines by position: 0 is the total line, 1 a directory and 2 a file. The rest
// add a link and a name with a space, and the dates come both with a year and with a time. It must
// stay above kDetectionCases, which copies from it while static objects are set up in order of
// definition.
const TStrings kVsftpd = {
    "total 20",
    "drwxr-xr-x    2 0        0            4096 Jan 01  2001 pub",
    "-rw-r--r--    1 1000     1000          123 Dec 10 10:00 a.txt",
    "lrwxrwxrwx    1 0        0               7 Mar 03  1999 link -> pub",
    "-rw-r--r--    1 ftp      ftp       1048576 Jun 30 23:59 big file.bin",
};

// Index 0 is a directory line and index 1 a file line, and later tests rely on that. The last
// size, 2147483648, is one more than a signed 32-bit integer can hold.
const TStrings kIis = {
    "01-05-21  10:30AM       <DIR>          folder",
    "12-31-99  11:59PM                 1234 a b.txt",
    "06-15-20  08:00AM           2147483648 big.iso",
};

// Some rows only make sense in pairs. The kVsftpd lines give Unix with a UNIX system text but NCSA
// for MACOS with a Mac one, so the system text can outweigh the layout. For PC-NFSD a single
// fitting line is enough, even beside plain text and a Unix line. The trailing-text row ends with
// a line that starts with a date but has no size or <DIR> column, and the Windows NT line before
// it still counts.
const DetectionCase kDetectionCases[] = {
    {"IisListingIsWindowsNT", "Windows_NT", kIis, "Windows NT"},
    {"IisListingWithFourDigitYearsIsWindowsNT",
     "",
     {"01-05-2021  10:30AM       <DIR>          folder",
      "12-31-1999  11:59PM                   1234 a.txt"},
     "Windows NT"},
    {"YearFirstListingIsWindowsNT",
     "",
     {"2001-01-05  15:45  1234 a.txt", "2001-01-05  15:45  <DIR> d"},
     "Windows NT"},
    {"UnalignedWindowsFilesAreWindowsNT",
     "",
     {"12-31-99  11:59PM              1234 a b.txt", "01-02-03  01:02AM  5 b.txt"},
     "Windows NT"},
    {"HugeSizesWithSeparatorsAreWindowsNT",
     "",
     {"12-31-99  11:59PM        1,234,567,890 huge.bin"},
     "Windows NT"},
    {"RecursiveWindowsListingIsWindowsNT",
     "",
     {"sub:", "01-05-21  10:30AM                   11 a.txt"},
     "Windows NT"},
    {"TrailingLineWithoutNTColumnsDoesNotUndoWindowsNT",
     "",
     {kIis[0], "01-05-21  some trailing text"},
     "Windows NT"},
    {"VsftpdListingWithPaddedYearsIsUnix", "UNIX Type: L8", kVsftpd, "Unix"},
    {"VsftpdListingWithoutTotalIsUnix", "", {kVsftpd[1], kVsftpd[2]}, "Unix"},
    {"UnixListingFromAMacintoshStackIsNCSAForMacintosh", " MAC-OS TCP/Connect II", kVsftpd,
     "NCSA for MACOS"},
    {"MacNcsaSystemSelectsNCSAForMacintosh", "MAC NCSA", {"a", "b/"}, "NCSA for MACOS"},
    {"WinQvtListing",
     "",
     {"AUTOEXEC.BAT 1234                  10-13-1995 15:46",
      "DOS/         0                     10-13-1995 09:05"},
     "WinQVT/NET"},
    {"WfFTPListing",
     "",
     {" Volume - drive C: is DISK1", " Directory of C:\\", "autoexec.bat 245 12-04-95 Mon 11:40"},
     "WfFTP"},
    {"SuperTCPListing",
     "",
     {"CMT          <DIR>  11-21-94  10:17", "LONGFI~1.TXT      1234  05-21-97  14:05  Long.txt"},
     "SuperTCP"},
    {"PCNFSDListingOfFiveColumnLines",
     "",
     {"AUTOEXEC BAT 245 12-04-95 11:40a", "CONFIG SYS 100 12-04-95 11:41p"},
     "PC-NFSD"},
    {"OnePCNFSDLineAmongOthersClaimsTheListing",
     "",
     {"some text", "README 245 12-04-95 11:40a", kVsftpd[1]},
     "PC-NFSD"},
    {"NCSAForDOSListing",
     "",
     {"AUTOEXEC.BAT 245 12-04-95 11:40", "DOS <DIR> 12-04-95 9:05", "  123456 Bytes Available"},
     "NCSA for MS-DOS (CU/TCP)"},
    {"KA9QListing", "", {"ONE.TXT 1,024 12:00 01/05/95 TWO/ 13:00 01/06/95", "2 files."}, "KA9Q"},
    {"OS2Listing",
     "",
     {"    0           DIR   02-18-00   14:55  ADMIN", "  1234  A   02-18-00   14:55  X.TXT"},
     "OS/2"},
    {"DistinctListing", "", {"-wa--       1234 Dec 10 12:00 report.txt"}, "Distinct TCP/IP"},
    {"ChameleonListing",
     "",
     {".                 <DIR>         Nov 16 1994 17:16", "nsftp.txt  1234  Jan 5 2001 10:00 A"},
     "NetManage Chameleon/Newt"},
    {"TextWithoutLayoutIsRecognisedByNone", "", {"hello world", "nothing here"}, ""},
};

// The Listings prefix can be used again because the full test name also contains the suite name.
INSTANTIATE_TEST_SUITE_P(Listings, PCStackDetection, ::testing::ValuesIn(kDetectionCases),
                         [](const auto& info) { return std::string(info.param.caseName); });

// Detection takes the first parser that accepts, so the order of registration decides who wins for
// layouts that look alike. This test ties that order to the table.
TEST(PCStackRegistry, ParsersSitAtTheirRowsOfTheDetectionTable) {
    // Each of these needs both a row in the table and a registered parser. The order within this
    // list is not compared with anything.
    const std::vector<std::string_view> ids = {
        "NetManage Chameleon/Newt",
        "Distinct TCP/IP",
        "KA9Q",
        "NCSA for MS-DOS (CU/TCP)",
        "NCSA for MACOS",
        "OS/2",
        "PC-NFSD",
        "SuperTCP",
        "WfFTP",
        "WinQVT/NET",
        "Windows NT",
        "Novell Netware",
        "Hellsoft",
        "Novell Netware Print Services for Unix:  DOS Namespace",
        "Novell Netware Print Services for Unix:  NFS Namespace"};
    const auto& order = DetectionOrder();
    // Gives the position of an identifier in the table. For an unknown one std::find returns
    // end(), so the result equals order.size(), which is what the ASSERT_LT below catches.
    auto row = [&order](std::string_view id) {
        return std::find(order.begin(), order.end(), id) - order.begin();
    };
    const auto& parsers = ListParserRegistry().Parsers();
    // Collected in registry order and then compared in neighbouring pairs. The comparison is
    // strict, so the same identifier registered twice in a row fails too, as both would have the
    // same row.
    std::vector<std::string_view> registered;
    for (auto p : parsers)
        registered.push_back(p->FormatId());
    for (auto id : ids) {
        // The cast makes both sides signed, since row() returns an iterator difference and size()
        // is unsigned.
        ASSERT_LT(row(id), std::ptrdiff_t(order.size())) << id;
        ASSERT_NE(ListParserRegistry().FindParserById(id), nullptr) << id;
    }
    // Registered parsers keep the table's relative order.
    for (std::size_t i = 1; i < registered.size(); ++i)
        EXPECT_LT(row(registered[i - 1]), row(registered[i]))
            << registered[i - 1] << " before " << registered[i];
}

// Asks the Windows NT parser directly, so the answer does not depend on which other parsers come
// before it.
TEST(WindowsNTDetection, VmBfsLinesAreLeftAlone) {
    const auto* nt = ParserClass<TIdFTPLPWindowsNT>();
    // This line has a date with slashes, a time with seconds and a quoted name, so it is far from
    // the NT layout. The next one is the close call.
    EXPECT_FALSE(nt->AcceptsListing({"08/20/2000 12:14:36 F 1 65536 'file name'"}, "", true));
    // A line with the NT size column but the VM/BFS type and size columns.
    const std::string bfsLike = "01-05-21 10:30 F 1                   5 x";
    EXPECT_FALSE(nt->AcceptsListing({bfsLike}, "", true));
    // The good line comes first and does not save the listing, because the BFS-like line after it
    // has the last word. The expectation below swaps the two and gets the opposite answer. What
    // counts is the foreign columns and not just a later date, as the trailing-text row of
    // kDetectionCases shows.
    EXPECT_FALSE(nt->AcceptsListing({kIis[0], bfsLike}, "", true));
    // The last line with a date in front decides.
    EXPECT_TRUE(nt->AcceptsListing({bfsLike, kIis[0]}, "", true));
}

// The Unix rows of kDetectionCases would also pass if another parser merely claimed the listing
// first. This direct call proves that the Windows NT parser itself refuses it.
TEST(WindowsNTDetection, UnixListingsAreNotWindowsNT) {
    EXPECT_FALSE(ParserClass<TIdFTPLPWindowsNT>()->AcceptsListing(kVsftpd, "", true));
}

// A parser that accepts too much would take these common listings away from the right one, since
// detection stops at the first that accepts. Loosening the check of a parser named here can
// therefore break listings of another family, and this test shows which parser did it.
TEST(PCStackBoundaries, WindowsAndUnixListingsAreClaimedByNoEarlierPCParser) {
    // Every PC-stack and NetWare parser before Windows NT must refuse both.
    const std::vector<TIdFTPListParseClass> earlier = {
        ParserClass<TIdFTPLPChameleonNewt>(), ParserClass<TIdFTPLPDistinctTCPIP>(),
        ParserClass<TIdFTPLPNovellNetware>(), ParserClass<TIdFTPLPHellSoft>(),
        ParserClass<TIdFTPLPKA9Q>(),          ParserClass<TIdFTPLPNCSAforDOS>(),
        ParserClass<TIdFTPLPNCSAforMACOS>(),  ParserClass<TIdFTPLPNetwarePSUDos>(),
        ParserClass<TIdFTPLPNetwarePSUNFS>(), ParserClass<TIdFTPLPOS2>(),
        ParserClass<TIdFTPLPPCNFSD>(),        ParserClass<TIdFTPLPSuperTCP>(),
        ParserClass<TIdFTPLPWfFTP>(),         ParserClass<TIdFTPLPWinQVNet>()};
    // Path headers stand before the entries here, so a parser that looks only at the first line
    // sees "sub:" and no columns.
    const TStrings recursiveIis = {"sub:", kIis[1], "sub\\x:", kIis[0]};
    const TStrings longYearIis = {"01-05-2021  10:30AM       <DIR>          folder",
                                  "12-31-1999  11:59PM                   1234 a.txt"};
    // Drops the "total 20" line, so the listing opens directly with a permission column.
    const TStrings vsftpdNoTotal(kVsftpd.begin() + 1, kVsftpd.end());
    for (auto parser : earlier) {
        // Pointers are used because an initializer list cannot hold references, and copies would
        // be wasteful. With 14 parsers and 5 listings this makes 70 checks. EXPECT lets all of
        // them run, and the first line of the listing tells in the message which one was claimed.
        for (const TStrings* listing :
             {&kIis, &recursiveIis, &longYearIis, &kVsftpd, &vsftpdNoTotal})
            EXPECT_FALSE(parser->AcceptsListing(*listing, "Windows_NT", true))
                << parser->FormatId() << " claimed " << (*listing)[0];
    }
}

// Three conditions are checked apart from each other: the free-space line must be there, no WinQVT
// line may be present, and an empty listing is refused.
TEST(NCSAForDOSDetection, AWinQvtLineAmongTheLinesRefusesTheListing) {
    const auto* ncsa = ParserClass<TIdFTPLPNCSAforDOS>();
    TStrings listing = {"AUTOEXEC.BAT 245 12-04-95 11:40", "  123456 Bytes Available"};
    EXPECT_TRUE(ncsa->AcceptsListing(listing, "", true));
    // Inserted in the middle so that the free-space line stays last. The refusal can then only
    // come from the WinQVT line, as the same listing was accepted just before.
    listing.insert(listing.begin() + 1, "DOS/         0                     10-13-1995 09:05");
    EXPECT_FALSE(ncsa->AcceptsListing(listing, "", true));
    // The file line alone fits the columns, but without the "Bytes Available" line it is not
    // enough.
    EXPECT_FALSE(ncsa->AcceptsListing({"AUTOEXEC.BAT 245 12-04-95 11:40"}, "", true));
    EXPECT_FALSE(ncsa->AcceptsListing({}, "", true));
}

// Each refused listing starts with the good line, which shows that one bad line is enough to
// refuse the whole.
TEST(SuperTCPDetection, EveryLineMustFitTheShortNameLayout) {
    const auto* super = ParserClass<TIdFTPLPSuperTCP>();
    const std::string good = "CMT          <DIR>  11-21-94  10:17";
    // The good line has no long name, so that column is optional.
    EXPECT_TRUE(super->AcceptsListing({good}, "", true));
    // TOOLONGNAME has 11 characters before the dot, while a DOS short name allows 8.
    EXPECT_FALSE(super->AcceptsListing({good, "TOOLONGNAME.TXT 12 11-21-94 10:17"}, "", true));
    // The short name is fine here and in the next check. Only the long name is wrong, first
    // through a bar character and then through a dot at its end.
    EXPECT_FALSE(super->AcceptsListing({good, "A.TXT 12 11-21-94 10:17 bad|name"}, "", true));
    EXPECT_FALSE(super->AcceptsListing({good, "A.TXT 12 11-21-94 10:17 trailing."}, "", true));
    EXPECT_FALSE(super->AcceptsListing({}, "", true));
}

TEST_F(FixedClockTest, DistinctTimesAreGmtAndShownInLocalTime) {
    TIdFTPListItems dir;
    ParseDirListing({"-wa--       1234 Dec 10 12:00 report.txt", "d----  0 Dec 20, 08:30  old dir"},
                    dir, "Distinct TCP/IP");
    // ASSERT guards the indexing below, because dir[0] and dir[1] need both entries to exist.
    ASSERT_EQ(dir.Count(), 2);
    // The line has no year. 10 December lies before the fixed today of 15 December 2026, so it
    // belongs to 2026.
    const TDateTime noon = EncodeDate(2026, 12, 10) + EncodeTime(12, 0, 0, 0);
    EXPECT_DOUBLE_EQ(dir[0].ModifiedTimeUtc, noon);
    // Local time is UTC minus the bias, so the expectation is computed from the bias of the
    // machine and holds in any time zone.
    EXPECT_DOUBLE_EQ(dir[0].ModifiedTime, noon - LocalTimeBias());
    // The text is cut before " mod=" because the local time printed there changes with the time
    // zone of the machine.
    EXPECT_EQ(Describe(dir[0]).substr(0, Describe(dir[0]).find(" mod=")),
              "name=[report.txt] local=[report.txt] file size=1234");
    EXPECT_EQ(ExtraFields(dir[0]), "attrs=[A     ] attrcol=-wa--"); // w clears read-only
    // A date after today lies in last year; d marks a directory, which stays read-only.
    EXPECT_EQ(dir[1].EntryKind, ekDirectory);
    EXPECT_EQ(dir[1].EntryName(), "old dir");
    // 20 December is five days after the fixed today, so the year steps back to 2025. The comma
    // after the day in the input must not disturb the reading.
    EXPECT_DOUBLE_EQ(dir[1].ModifiedTimeUtc, EncodeDate(2025, 12, 20) + EncodeTime(8, 30, 0, 0));
    EXPECT_EQ(ExtraFields(dir[1]), "attrs=[     R] attrcol=d----");
}

// ParseEntryLine is called directly to see both its false result and the fields already filled
// when it gave up. Each line breaks at a different column, so the expected text shows how far the
// parser came.
TEST_F(FixedClockTest, LinesThatDoNotFitStayAsEntriesWithWhatWasRead) {
    struct Case {
        const char* format;
        std::string line;
        // Describe output up to, but not including, " mod=".
        std::string expected;
    };
    // In the first two rows x stands where the size belongs: the name is already stored, and the
    // size prints as 0 rather than none. The OS/2 line yields its size of 12 but no name, and the
    // Chameleon line stops at Foo, which is no month, after name and size were read.
    const Case cases[] = {
        {"SuperTCP", "A.TXT x 11-21-94 10:17", "name=[A.TXT] local=[a.txt] file size=0"},
        {"PC-NFSD", "AUTOEXEC BAT x 12-04-95 11:40a",
         "name=[AUTOEXEC.BAT] local=[autoexec.bat] file size=0"},
        {"OS/2", "  12  A  B  C", "name=[] local=[] file size=12"},
        {"NetManage Chameleon/Newt", "a.txt 12 Foo 1 2001 10:00",
         "name=[a.txt] local=[a.txt] file size=12"},
    };
    for (const auto& c : cases) {
        auto parser = ListParserRegistry().FindParserById(c.format);
        ASSERT_NE(parser, nullptr) << c.format;
        TIdFTPListItems dir;
        // The parser creates the item inside dir and hands back a reference, so dir must outlive
        // its use. A new dir for each case keeps the entries apart.
        TIdFTPListItem& item = parser->CreateEntry(dir);
        // ParseEntryLine gets no text argument for the line. It reads the line from the item, so
        // this must come first.
        item.SetRawLine(c.line);
        EXPECT_FALSE(parser->ParseEntryLine(item, "")) << c.format;
        const std::string seen = Describe(item);
        // The comparison stops before the modified time, so neither the time nor the extra fields
        // of a failed line are fixed by this test.
        EXPECT_EQ(seen.substr(0, seen.find(" mod=")), c.expected) << c.format;
    }
}

TEST_F(FixedClockTest, GarbageNeverCrashesAPCStackParser) {
    // A copy, because the shared list behind GarbageLines() is constant and gets extended here.
    TStrings samples = GarbageLines();
    // Adds the valid lines of every format, so each parser also meets the layouts of the others,
    // whole and cut off at each character.
    for (const auto& c : kLineCases)
        samples.insert(samples.end(), c.lines.begin(), c.lines.end());
    // A parser added to this family has to be added here by hand to be covered.
    for (auto parser : {ParserClass<TIdFTPLPWindowsNT>(), ParserClass<TIdFTPLPWinQVNet>(),
                        ParserClass<TIdFTPLPWfFTP>(), ParserClass<TIdFTPLPSuperTCP>(),
                        ParserClass<TIdFTPLPPCNFSD>(), ParserClass<TIdFTPLPNCSAforDOS>(),
                        ParserClass<TIdFTPLPNCSAforMACOS>(), ParserClass<TIdFTPLPKA9Q>(),
                        ParserClass<TIdFTPLPOS2>(), ParserClass<TIdFTPLPDistinctTCPIP>(),
                        ParserClass<TIdFTPLPChameleonNewt>()})
        ExpectSurvivesGarbage(parser, samples);
}

} // namespace
} // namespace quillon::pcstack_test
