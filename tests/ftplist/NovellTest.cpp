// NetWare, HellSoft and the NetWare print services listings.
#include "PCStacksTestSupport.h"

namespace quillon::pcstack_test {
namespace {

// Tests four related parsers, for NetWare, HellSoft and the DOS and NFS namespaces of the print
// services, from three sides. One table names the format and compares the parsed entries, a second
// leaves the choice to detection, and a direct test asks parsers to refuse each other's lines. The
// line table also serves as input for the garbage test, so a row added there is tried on all four
// parsers. Expected years depend on the fixed clock that the fixtures supply.
class NovellLines : public FixedClockParamTest<LineCase> {};

// The format is given by name, so no row depends on detection. Expected and parsed entries both
// pass through DescribeAll, which puts them into the same form before they are compared.
TEST_P(NovellLines, ParseIntoTheExpectedEntries) {
    const LineCase& c = GetParam();
    TIdFTPListItems dir;
    // Lines that hold no entry must not make the parse fail: "total 3" and a line cut off after
    // the rights are left out, and the result is still true.
    ASSERT_TRUE(ParseDirListing(c.lines, dir, c.format));
    EXPECT_EQ(DescribeAll(dir), DescribeAll(c.entries));
}

// Ends in a blank because the owner text is appended directly. It fits only lines with all eight
// letters; rows with other rights, such as R----F--, write out their own text. It must stay above
// the table that uses it while being initialised.
const std::string kRights = "perm=[RWCEAFMS] ";

// A date without a year takes the current year unless that would put it after today. Jan 16 18:53
// becomes 2026 and Dec 20 10:00 becomes 2025, so the fixed clock must lie between those two days
// of 2026. A two-digit year before a time is also read: "Mar 3 01 10:15" is 2001. Print services
// use a twelve-hour clock, where 11:53 PM is 23:53 and 12:01 PM stays 12:01. Runs of blanks inside
// a NetWare name shrink to one.
const LineCase kLineCases[] = {
    {"NetwareDirectoryWithTimeOfThisYear",
     "Novell Netware",
     {"d [RWCEAFMS] supervisor   512 Jan 16 18:53 login"},
     {{"login", ekDirectory, 512, "2026-01-16T18:53:00.000",
       kRights + "owner=supervisor rights=RWCEAFMS"}}},
    {"NetwareDateAfterTodayIsLastYear",
     "Novell Netware",
     {"- [RWCEAFMS] admin   10 Dec 20 10:00 future.txt"},
     {{"future.txt", ekFile, 10, "2025-12-20T10:00:00.000",
       kRights + "owner=admin rights=RWCEAFMS"}}},
    {"NetwareYearJoinsNameSpacesAndKeepsCase",
     "Novell Netware",
     {"- [R----F--] joe   1024 Jan 16  1999 my  file.txt",
      "- [RWCEAFMS] joe   1 Mar 3 01 10:15 README.TXT"},
     {{"my file.txt", ekFile, 1024, "1999-01-16T00:00:00.000",
       "perm=[R----F--] owner=joe rights=R----F--"},
      {"README.TXT", ekFile, 1, "2001-03-03T10:15:00.000", kRights + "owner=joe rights=RWCEAFMS"}}},
    {"NetwareTotalLineIsNoEntry",
     "Novell Netware",
     {"total 3", "d [RWCEAFMS] supervisor   512 Jan 16 18:53 login"},
     {{"login", ekDirectory, 512, "2026-01-16T18:53:00.000",
       kRights + "owner=supervisor rights=RWCEAFMS"}}},
    {"NetwareShortLinesWithoutANameAreLeftOut",
     "Novell Netware",
     {"d [RWCEAFMS]", "- [RWCEAFMS] joe 12", "", "- [RWCEAFMS] joe 1 Feb 3 2001 b"},
     {{"b", ekFile, 1, "2001-02-03T00:00:00.000", kRights + "owner=joe rights=RWCEAFMS"}}},
    {"HellsoftParsesByTheNetwareRules",
     "Hellsoft",
     {"total 1", "- [RWCEAFM] joe 1024 Jan 16 1999 x.txt"},
     {{"x.txt", ekFile, 1024, "1999-01-16T00:00:00.000",
       "perm=[RWCEAFM] owner=joe rights=RWCEAFM"}}},
    {"PrintServicesDosNamespace",
     "Novell Netware Print Services for Unix:  DOS Namespace",
     {"d [RWCEAFMS] owner 512 Dec 10, 1998 11:53 AM dir1",
      "-[RWCEAFMS] owner 2048 Jan 2, 2001 12:01 PM a file.txt"},
     {{"dir1", ekDirectory, 512, "1998-12-10T11:53:00.000",
       kRights + "owner=owner rights=RWCEAFMS"},
      {"a file.txt", ekFile, 2048, "2001-01-02T12:01:00.000",
       kRights + "owner=owner rights=RWCEAFMS"}}},
    {"PrintServicesNfsNamespace",
     "Novell Netware Print Services for Unix:  NFS Namespace",
     {"-rwxrwxrwx  1 owner group  1234 Dec 10, 1998 11:53 PM a -> b",
      "drwxr-xr-x  2 owner group  512 Jan 5, 2001 9:00 AM Sub Dir"},
     {{"a", ekFile, 1234, "1998-12-10T23:53:00.000",
       "perm=-rwxrwxrwx owner=owner group=group target=b links=1 u=rwx g=rwx o=rwx"},
      {"Sub Dir", ekDirectory, 512, "2001-01-05T09:00:00.000",
       "perm=drwxr-xr-x owner=owner group=group links=2 u=rwx g=r-x o=r-x"}}},
};

// The case names are used unchanged as test names, so they must consist of letters, digits and
// underscores and be unique in this table.
INSTANTIATE_TEST_SUITE_P(Listings, NovellLines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.caseName); });

// Both calls fill the same list, and the count of one shows that a second parse replaces the
// entries of the first. The entry examined is therefore the NFS one, whose name keeps its capitals
// as the local name.
TEST_F(FixedClockTest, NetwareLocalNameIsTheNameAsListed) {
    TIdFTPListItems dir;
    ParseDirListing({"- [RWCEAFMS] joe 1 Mar 3 2001 README.TXT"}, dir, "Novell Netware");
    ParseDirListing({"-rwxrwxrwx  1 o g  1 Dec 10, 1998 11:53 PM NFS.TXT"}, dir,
                    "Novell Netware Print Services for Unix:  NFS Namespace");
    // Guards the index in the next check, which would be out of range on an empty list.
    ASSERT_EQ(dir.Count(), 1);
    EXPECT_EQ(dir[0].LocalName(), "NFS.TXT");
}

struct DetectionCase {
    const char* caseName;
    TStrings lines;
    std::string format;
};

// The test library finds this overload through the namespace of the type, so it has to stay beside
// the struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const DetectionCase& c, std::ostream* os) {
    *os << c.caseName;
}

class NovellDetection : public FixedClockParamTest<DetectionCase> {};

TEST_P(NovellDetection, ChoosesTheExpectedParser) {
    EXPECT_EQ(DetectedFormat(GetParam().lines), GetParam().format);
}

// The number of rights letters separates the two plain formats: RWCEAFMS has eight and is NetWare,
// RWCEAFM has seven and is HellSoft. An AM or PM time moves a line to the print services, where a
// Unix mode selects the NFS namespace. A leading total line does not disturb the choice, and
// rights letters used as a file name leave a listing Unix.
const DetectionCase kDetectionCases[] = {
    {"NetwareListing",
     {"d [RWCEAFMS] supervisor   512 Jan 16 18:53 login",
      "- [RWCEAFMS] supervisor  1024 Jan 16  1999 a.txt"},
     "Novell Netware"},
    {"NetwareListingAfterATotalLine",
     {"total 3", "d [R----F--] supervisor   512 Jan 16 18:53 login"},
     "Novell Netware"},
    {"NetwareLineBeginningWithABlank",
     {"  [RWCEAFMS] supervisor   512 Jan 16 18:53 login"},
     "Novell Netware"},
    {"SevenRightsLettersAreHellsoft", {"- [RWCEAFM] joe 1024 Jan 16 1999 x.txt"}, "Hellsoft"},
    {"SevenRightsLettersAfterATotalLineAreHellsoft",
     {"total 1", "d [RWCEAFM] joe 512 Jan 16 18:53 x"},
     "Hellsoft"},
    {"AmPmTimesAreThePrintServicesDosNamespace",
     {"d [RWCEAFMS] owner 512 Dec 10, 1998 11:53 AM dir1"},
     "Novell Netware Print Services for Unix:  DOS Namespace"},
    {"UnixModeWithAmPmTimesIsThePrintServicesNfsNamespace",
     {"-rwxrwxrwx  1 owner group  1234 Dec 10, 1998 11:53 PM a -> b"},
     "Novell Netware Print Services for Unix:  NFS Namespace"},
    {"VsftpdListingIsStillUnix",
     {"total 8", "drwxr-xr-x    2 0        0            4096 Jan 01  2001 pub",
      "-rw-r--r--    1 0        0             123 Dec 10 10:00 [RWCEAFMS]"},
     "Unix"},
    {"LoneTotalLineIsNoNetwareListing", {"total 0"}, ""},
};

INSTANTIATE_TEST_SUITE_P(Listings, NovellDetection, ::testing::ValuesIn(kDetectionCases),
                         [](const auto& info) { return std::string(info.param.caseName); });

// Parsers are asked one by one, because detection reports a single winner and would hide a second
// parser that also accepts the lines.
TEST(NovellDetectionRules, EachParserRefusesTheOthersLines) {
    const TStrings netware = {"d [RWCEAFMS] supervisor   512 Jan 16 18:53 login"};
    const TStrings hellsoft = {"- [RWCEAFM] joe 1024 Jan 16 1999 x.txt"};
    const TStrings psuDos = {"d [RWCEAFMS] owner 512 Dec 10, 1998 11:53 AM dir1"};
    const TStrings psuNfs = {"-rwxrwxrwx  1 owner group  1234 Dec 10, 1998 11:53 PM a"};
    // These pointers are borrowed from ParserClass and are not released here.
    const auto* nw = ParserClass<TIdFTPLPNovellNetware>();
    const auto* hs = ParserClass<TIdFTPLPHellSoft>();
    const auto* dos = ParserClass<TIdFTPLPNetwarePSUDos>();
    const auto* nfs = ParserClass<TIdFTPLPNetwarePSUNFS>();
    EXPECT_FALSE(nw->AcceptsListing(hellsoft, "", true));
    EXPECT_FALSE(nw->AcceptsListing(psuDos, "", true)); // AM/PM lines belong to print services
    EXPECT_FALSE(hs->AcceptsListing(netware, "", true));
    EXPECT_FALSE(dos->AcceptsListing(netware, "", true));
    EXPECT_FALSE(nfs->AcceptsListing(netware, "", true));
    // An ordinary Unix line with a year and no AM or PM must be left to the Unix parser.
    EXPECT_FALSE(nfs->AcceptsListing({"-rwxrwxrwx 1 0 0 12 Dec 10 1998 a"}, "", true));
    EXPECT_FALSE(nw->AcceptsListing({}, "", true));
    // A total line alone is no evidence of HellSoft, since other formats begin with one too.
    EXPECT_FALSE(hs->AcceptsListing({"total 1"}, "", true));
}

TEST_F(FixedClockTest, GarbageNeverCrashesANetwareParser) {
    TStrings samples = GarbageLines();
    // Well-formed lines of every row are mixed in, so that each parser also meets lines that
    // nearly fit its own format.
    for (const auto& c : kLineCases)
        samples.insert(samples.end(), c.lines.begin(), c.lines.end());
    // A braced list in a range loop needs elements of one type, so this works only while
    // ParserClass returns the same pointer type for all parsers.
    for (auto parser : {ParserClass<TIdFTPLPNovellNetware>(), ParserClass<TIdFTPLPHellSoft>(),
                        ParserClass<TIdFTPLPNetwarePSUDos>(), ParserClass<TIdFTPLPNetwarePSUNFS>()})
        ExpectSurvivesGarbage(parser, samples);
}

} // namespace
} // namespace quillon::pcstack_test
