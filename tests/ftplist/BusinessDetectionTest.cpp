// Detection across families for the business-host parsers: AS/400 and GCOS are asked before
// every other server parser, so they must leave the listings of other systems alone.
#include "BusinessListTestSupport.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <string_view>

namespace quillon::bizlist {
namespace {

// The position in this list is used as an index: BusinessParsers returns its results in the same
// order, and the refusal test prints BusinessIds[i] for parsers[i]. The strings are lookup keys
// for FindParserById, so spacing counts, such as the two blanks after "MPE/iX:". The three longer
// CONNECT:Enterprise entries share a prefix with the plain one but are separate formats.
const std::vector<std::string_view> BusinessIds = {
    "AS400",
    "Bull GCOS7",
    "Bull GCOS8",
    "MPE/iX:  LISTF",
    "MPE/iX:  With POSIX",
    "Connect:Express for OS/390",
    "CONNECT:Enterprise for UNIX",
    "CONNECT:Enterprise for UNIX$$",
    "CONNECT:Enterprise for UNIX ROOT",
};

// Looks up each identifier in turn and keeps the result even when it is null, so that index i
// still belongs to BusinessIds[i]. The refusal test asserts that each pointer is non-null before
// it calls through it.
std::vector<TIdFTPListParseClass> BusinessParsers() {
    std::vector<TIdFTPListParseClass> parsers;
    for (auto id : BusinessIds)
        parsers.push_back(ListParserRegistry().FindParserById(id));
    return parsers;
}

// Pins the order in which formats are tried. Moving, inserting or removing a row above one of
// these shifts its number, so such a change to the table has to be made here as well.
TEST(BusinessRegistry, EachParserSitsAtItsRowOfTheDetectionTable) {
    // Rows count from one, while DetectionOrder is indexed from zero: "AS400" at row 3 is
    // order[2].
    const std::pair<std::string_view, int> rows[] = {
        {"AS400", 3},
        {"Bull GCOS7", 4},
        {"Bull GCOS8", 5},
        {"MPE/iX:  LISTF", 13},
        {"MPE/iX:  With POSIX", 14},
        {"Connect:Express for OS/390", 27},
        {"CONNECT:Enterprise for UNIX", 28},
        {"CONNECT:Enterprise for UNIX$$", 29},
        {"CONNECT:Enterprise for UNIX ROOT", 30},
    };
    const auto& order = DetectionOrder();
    for (const auto& [id, row] : rows) {
        // ASSERT ends the whole test at the first identifier without a registered parser, whereas
        // a wrong row below is only recorded and the loop goes on to the next one.
        ASSERT_NE(ListParserRegistry().FindParserById(id), nullptr) << id;
        auto it = std::find(order.begin(), order.end(), id);
        // The iterator is used only for its distance and is not dereferenced, so an identifier
        // that is not in the table is reported as size + 1 instead of reading past the end.
        EXPECT_EQ(int(it - order.begin()) + 1, row) << id;
    }
    // The registry follows the table: every registered identifier comes in table order.
    std::size_t last = 0;
    // Walks the registry in its own order and checks that the table positions do not go backwards.
    // The two need not be equally long: a table row without a registered parser is simply stepped
    // over, but a registered parser without a row ends the test.
    for (auto parser : ListParserRegistry().Parsers()) {
        auto it = std::find(order.begin(), order.end(), parser->FormatId());
        ASSERT_NE(it, order.end()) << parser->FormatId();
        const auto at = std::size_t(it - order.begin());
        // Equal positions pass, so two parsers that report the same identifier do not fail here.
        // The comparison starts from 0, which the first parser meets at whatever row it has.
        EXPECT_GE(at, last) << parser->FormatId();
        last = at;
    }
}

// One listing and the identifier that detection must give for it. Name becomes part of the gtest
// test name, so it has to be unique in the suite and made of letters, digits and underscores.
struct DetectionCase {
    const char* Name;
    TStrings Lines;
    std::string_view FormatId;
};

// Lets gtest print a failing parameter by its case name. Without it the parameter would be shown
// as a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const DetectionCase& c) {
    return os << c.Name;
}

class BusinessDetection : public testing::TestWithParam<DetectionCase> {
  protected:
    // Dates count in days, so adding 0.5 gives noon. Lines such as "Aug 12 13:56" carry no year,
    // and a fixed clock keeps their outcome from depending on the day the test runs.
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    void TearDown() override { Clock::ClearFixed(); }
};

// Runs the full detection with an empty system description and the details flag set, so the lines
// alone must decide. Only the identifier is compared here, not the entries that the call also puts
// into dir. An exception that escapes the call fails the case too.
TEST_P(BusinessDetection, ListingResolvesToItsFormat) {
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    DetectAndParseDirListing(GetParam().Lines, dir, id, parser, "", true);
    EXPECT_EQ(id, GetParam().FormatId);
}

// The business formats come first, then Unix listings whose opening lines differ: a total line,
// padded years, a symlink, devices, inode and block columns, no group column. Each variant is a
// separate case because the first line weighs on detection. In the first case the two adjacent
// literals for SMITH join into one line; a comma between them would turn three lines into four.
// The lambda hands Name to gtest unchanged.
INSTANTIATE_TEST_SUITE_P(
    Listings, BusinessDetection,
    testing::Values(
        DetectionCase{"AS400ObjectListing",
                      {"QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/",
                       "QDOC            24576 05/07/00 20:37:44 *FLR       QDLS/",
                       "SMITH                                   *MEM       "
                       "SMITH.LIB/QCLSRC.FILE/HELLO.MBR"},
                      "AS400"},
        DetectionCase{"AS400ListingWithTypeDir",
                      {"JONES            4096 31/12/98 08:00:00 DIR        home/jones"},
                      "AS400"},
        DetectionCase{"GCOS7Listing",
                      {"d s                     SYSADMIN         Jan 12, 1998 CATALOG",
                       "- -                     OPERATOR         Dec 31, 2001 SYS.URCINIT"},
                      "Bull GCOS7"},
        DetectionCase{"GCOS8Listing",
                      {"d rwx r-x r-x        1024 12/31/98 10:30:15  SYSADMIN      CATALOG",
                       "- rw- r-- ---   123456789 03/05/26           OPERATOR      NO.TIME"},
                      "Bull GCOS8"},
        DetectionCase{"MPEiXListfListing",
                      {"", "ACCOUNT=  SYS         GROUP=  PUB", "",
                       "FILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----",
                       "                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX", "",
                       "CI        PROG     128W  FB         33       1023   1      304  1  8"},
                      "MPE/iX:  LISTF"},
        DetectionCase{"MPEiXNotFoundAnswer", {"XYZ@.PUB.SYS not found"}, "MPE/iX:  LISTF"},
        DetectionCase{"MPEiXPosixListing",
                      {"PATH= /SYS/PUB/", "",
                       "CODE  ------------LOGICAL RECORD-----------  ----SPACE----  FILENAME",
                       "        SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX",
                       "        128W  FB         33       1023   1      304  1  8  index.html"},
                      "MPE/iX:  With POSIX"},
        DetectionCase{
            "ExpressListing", {"-F 0 PCU FB 80 27920 PROD.DATA.SET"}, "Connect:Express for OS/390"},
        DetectionCase{"EnterpriseBatchView",
                      {"-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST"},
                      "CONNECT:Enterprise for UNIX"},
        DetectionCase{"EnterpriseNameView",
                      {"QUA1I1   mbx     1234 <QUADTEST> 020924-0945 -C--E----- FTP BIN"},
                      "CONNECT:Enterprise for UNIX$$"},
        DetectionCase{"EnterpriseRootView",
                      {"d   R   W   D  N  N  N  N acme_in"},
                      "CONNECT:Enterprise for UNIX ROOT"},
        // Unix listings reach the Unix parser past every business parser.
        DetectionCase{"UnixListingWithTotalLine",
                      {"total 12", "drwxr-xr-x   2 ftp      ftp          4096 Jan 01 10:30 pub",
                       "-rw-r--r--   1 ftp      ftp           512 Dec 24  2001 README"},
                      "Unix"},
        DetectionCase{"VsftpdPaddedYears",
                      {"-rw-r--r--    1 0        0            1024 Jan 01  2001 *starred",
                       "drwxr-xr-x    2 0        0            4096 Jan 01  2001 DIR"},
                      "Unix"},
        DetectionCase{"UnixSymlinkFirst",
                      {"lrwxrwxrwx    1 0        0               7 Jan 01  2001 lib -> usr/lib",
                       "drwxr-xr-x    2 0        0            4096 Jan 01  2001 usr"},
                      "Unix"},
        DetectionCase{"UnixDevicesFirst",
                      {"crw-rw-rw-    1 root     root       1,   3 Jan 01  2001 null",
                       "brw-rw----    1 root     disk       8,   0 Jan 01  2001 sda"},
                      "Unix"},
        DetectionCase{"UnixWithInodeAndBlocks",
                      {"  1234    8 -rw-r--r--   1 ftp  ftp   4096 Jan 01  2001 a"},
                      "Unix"},
        DetectionCase{"UnixWithoutGroupColumn",
                      {"-rw-r--r--   1 ftp           512 Dec 24  2001 README"},
                      "Unix"}),
    [](const testing::TestParamInfo<DetectionCase>& info) { return info.param.Name; });

// Listings of other systems; none of the business parsers may accept them. Their own parsers
// may live elsewhere, so only refusal is asserted here.
const std::pair<const char*, TStrings> ForeignListings[] = {
    {"UnixPlain", {"-rw-r--r--   1 owner    group        1234 Jan 01 10:30 file.txt"}},
    {"UnixVsftpdYear", {"-rw-r--r--    1 0        0            1024 Jan 01  2001 x"}},
    {"UnixDirectoryNamedDir", {"drwxr-xr-x    2 0        0            4096 Jan 01  2001 DIR"}},
    {"UnixSymlink", {"lrwxrwxrwx    1 0        0               7 Jan 01  2001 a -> *b"}},
    {"UnixDevice", {"crw-rw-rw-    1 root     root       1,   3 Jan 01  2001 null"}},
    {"UnixTotal", {"total 0"}},
    {"UnixWithAcl", {"drwxr-xr-x+  2 owner    group        4096 Jan 01  2001 d"}},
    {"MlsdFacts", {"type=dir;modify=20010105103000;perm=flcdmpe; pub"}},
    {"MlsdFactsNameWithSpaces",
     {"type=file;size=12;modify=20010105103000;UNIX.mode=0644; My Documents Folder.txt"}},
    {"EplfLine", {"+i8388621.29609,m824255902,/,\tdev"}},
    {"WindowsNtDirectory", {"01-05-21  10:30AM       <DIR>          x"}},
    {"WindowsNtFile", {"01-05-21  10:30AM                 1234 My Documents Folder.txt"}},
    {"WindowsNtFourDigitYear", {"12-31-2001  11:59PM       <DIR>          Program Files"}},
    {"NetWare", {"d [RWCEAFMS] admin                 512 Jan 01 10:30 SYSTEM"}},
    {"VmsDirectory", {"Directory DISK$USER:[SMITH]", "", "LOGIN.COM;1  2/3  12-JAN-2001 10:30"}},
    {"VmsEntry", {"LOGIN.COM;1          2/3      12-JAN-2001 10:30:00  [SMITH]  (RWED,RWED,RE,)"}},
    {"MvsDataSets", {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"}},
    {"VmCms", {"PROFILE  EXEC     V         69          6          1 2001-12-17 10:45:18 -"}},
    {"Blank", {"", "   "}},
    {"Empty", {}},
};

// Asks every parser about every foreign listing, so one failure does not hide the others, and the
// message names both sides of the pair. Because the parsers are called directly, a wrong
// acceptance shows up even where an earlier parser would have taken the listing during detection.
// The last two rows, blank lines and no lines at all, require that a parser cope without a usable
// first line.
TEST(BusinessDetectionBoundaries, ForeignListingsAreRefusedByEveryBusinessParser) {
    const auto parsers = BusinessParsers();
    for (const auto& [name, lines] : ForeignListings)
        for (std::size_t i = 0; i < parsers.size(); ++i) {
            // Comes before the call below, which would otherwise go through a null pointer. It
            // ends the whole test, not just this row.
            ASSERT_NE(parsers[i], nullptr);
            EXPECT_FALSE(parsers[i]->AcceptsListing(lines, "", true))
                << BusinessIds[i] << " accepted " << name;
        }
}

// Changes one input at a time on a line that AS/400 accepts. First the system description names a
// Unix host, then the description is empty and the details flag is off. The answer must stay true
// both times, which means the decision rests on the lines alone.
TEST(BusinessDetectionBoundaries, SystemDescriptionAndDetailsFlagAreNotConsulted) {
    const TStrings as400 = {"QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/"};
    const auto* parser = ListParserRegistry().FindParserById("AS400");
    ASSERT_NE(parser, nullptr);
    EXPECT_TRUE(parser->AcceptsListing(as400, "UNIX Type: L8", true));
    EXPECT_TRUE(parser->AcceptsListing(as400, "", false));
}

// Real first lines, cut short at every length and followed by garbage: every business parser
// must come back with entries or a date conversion error, never anything worse.
TEST(BusinessRobustness, TruncatedAndGarbageLinesDoNotCrash) {
    // This is a plain TEST without a fixture, so the clock is set here and released by the last
    // statement of the body.
    Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5);
    // Each sample is a whole line or heading in one of the business formats. In the JONES line the
    // size 123456789 runs straight into the date 31/12/1998, so the columns can be told apart only
    // by position and not by blanks.
    const std::string samples[] = {
        "QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/",
        "JONES      12345678931/12/1998 08:00:00 *STMF      big.dat",
        "d s                     SYSADMIN         Jan 12, 1998 CATALOG",
        "d rwx r-x r-x        1024 12/31/98 10:30:15  SYSADMIN      CATALOG",
        "ACCOUNT=  SYS         GROUP=  PUB",
        "LISTDIR5NMPRG      256W  VB       1200       4000   3      512  2 32",
        "        128W  FB         33       1023   1      304  1  8  cgi-bin/",
        "-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST",
        "QUA1I1   mbx     1234 <QUADTEST> +020924-0945 -C--E----- FTP BIN",
        "d   R   W   D  N  N  N  N acme_in",
        "-F 0 PCU FB 80 27920 PROD.DATA.SET",
        "Total number of batches listed: 1",
    };
    // Short pieces that upset column arithmetic and searches for delimiters: empty and blank text,
    // lone markers, brackets in the wrong order as in "a>b<", a colon with nothing after it, and a
    // time out of range. The bytes \x96 and \xff are negative where char is signed, which matters
    // to code that classifies characters or indexes a table with them.
    const TStrings garbage = {"",         " ",
                              "\t",       "-",
                              "<",        ">",
                              "+",        ":",
                              "@",        "/",
                              "*",        "d",
                              "- - -",    "<>",
                              "<<>>",     "a>b<",
                              "1:",       "99:99",
                              "\x96\x96", "\xff",
                              "  *FILE",  "0 0 0 0 0 0 0 0 0 0 0"};
    const auto parsers = BusinessParsers();
    // Feeds the same lines to each business parser and then to the whole detection. Only
    // EConvertError is swallowed; another exception type leaves the lambda and fails the test.
    auto run = [&](const TStrings& lines) {
        for (auto parser : parsers) {
            TIdFTPListItems dir;
            try {
                // The answer is ignored on purpose of the check: ParseEntries runs even after a
                // refusal, so a parser must cope with lines that are not its own. If
                // AcceptsListing throws a conversion error, ParseEntries is skipped for that
                // parser.
                parser->AcceptsListing(lines, "", true);
                parser->ParseEntries(lines, dir);
            } catch (const EConvertError&) {}
        }
        // Detection gets a list of its own, so entries left by the direct calls above cannot mix
        // with its result.
        TIdFTPListItems dir;
        std::string id;
        TIdFTPListParseClass found = nullptr;
        try {
            DetectAndParseDirListing(lines, dir, id, found, "", true);
        } catch (const EConvertError&) {}
    };
    // The bound is inclusive, so n runs from the empty string to the untouched line. With 22
    // garbage pieces, each length makes 24 runs: the 33 characters of the "Total number" sample
    // give 34 lengths and 816 runs.
    for (const auto& sample : samples)
        for (std::size_t n = 0; n <= sample.size(); ++n) {
            const std::string cut = sample.substr(0, n);
            // The cut line stands first here, so it is what the acceptance checks look at.
            run({cut});
            // The complete sample goes first so that the listing can still be recognised, and the
            // cut line is then met as a later entry. The garbage runs below do the same with a
            // junk line in between and junk glued to the cut end.
            run({sample, cut});
            for (const auto& g : garbage)
                run({sample, g, cut + g});
        }
    Clock::ClearFixed();
}

} // namespace
} // namespace quillon::bizlist
