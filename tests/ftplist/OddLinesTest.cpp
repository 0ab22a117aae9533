// Lines that real servers send and that must cost at most their own entry: impossible dates,
// names with line breaks, lines no parser can read, and a stray line of another format.
#include "ListingTestSupport.h"
#include "ftplist/IdFTPList.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace quillon;

namespace {

// Checks that a bad line in a listing costs at most its own entry and never the whole result.
// Three tables feed one parse test, which compares the names, a mark for unknown times and the
// number of skipped lines. The last table mixes stray lines into otherwise regular listings and
// leaves the format to detection, which must not be misled by them. In both tests the skipped
// count tells a line that was left out from one that was joined to the name before it.
std::string rowName(const char* Title) {
    std::string n;
    // Other characters are replaced and not dropped, so words stay apart: "MLSD month thirteen"
    // becomes MLSD_month_thirteen. The cast is needed because isalnum is undefined for negative
    // values, which a plain char can hold.
    for (const char* p = Title; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// The names in order; an entry whose time is unknown says so.
std::vector<std::string> describe(const TIdFTPListItems& Dir) {
    // One string carries both name and time state, so a single comparison covers them: an entry b
    // dated Feb 30 reads "b (no time)". The time itself is not compared, so a wrong but valid date
    // would pass here.
    std::vector<std::string> out;
    for (const auto& item : Dir)
        out.push_back(item->EntryName() + (item->HasModifiedTime ? "" : " (no time)"));
    return out;
}

// Format names the parser to use, and entries are written the way describe returns them, including
// the mark for an unknown time.
struct ListingCase {
    const char* title;
    const char* format;
    TStrings lines;
    std::vector<std::string> entries;
    // A row that leaves this out still demands that no line was skipped. Blank lines do not count,
    // nor do lines that became part of a name.
    int skipped = 0;
};

// Makes a failing row show its title in place of the bytes of the struct.
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.title;
}

// FixedClock is a fixture without a parameter, so the parameter interface is added as a second
// base. The three tables below are separate instantiations of this one suite and stay distinct by
// their prefixes.
class OddLines : public quillon::test::FixedClock,
                 public ::testing::WithParamInterface<ListingCase> {};

// The format is given, so a failure points to the parser and not to detection.
TEST_P(OddLines, CostOnlyTheirOwnEntry) {
    const ListingCase& c = GetParam();
    TIdFTPListItems dir;
    // An impossible date such as month thirteen must end as an unknown time inside the parser. An
    // exception that escaped would lose the entries that follow, so it ends the test at once.
    ASSERT_NO_THROW(ParseDirListing(c.lines, dir, c.format));
    // Order matters, and a joined name must hold its line break: "first" followed by "line of
    // name.txt" is one entry with a newline between the two parts.
    EXPECT_EQ(describe(dir), c.entries);
    // Tells apart two outcomes that could leave the same number of entries. A line joined to a
    // name counts zero, while a PC-NFSD line inside a Unix listing counts one. In the row with
    // long lines, f takes the x and y lines and reaches 4003 characters with its two line breaks;
    // the z line and "more" are then left out, which gives two.
    EXPECT_EQ(dir.SkippedLines(), c.skipped);
}

// One impossible date or time: the entry stays with its time unknown, and the listing goes on.
INSTANTIATE_TEST_SUITE_P(
    ImpossibleDates, OddLines,
    ::testing::Values(
        ListingCase{"Unix day and time that cannot exist",
                    "Unix",
                    {"-rw-r--r-- 1 u g 1 Jan 1 2001 a", "-rw-r--r-- 1 u g 1 Feb 30 12:00 b",
                     "-rw-r--r-- 1 u g 1 Jan 01 25:61 c", "-rw-r--r-- 1 u g 1 Jan 2 2001 d"},
                    {"a", "b (no time)", "c (no time)", "d"}},
        ListingCase{"MLSD month thirteen",
                    "MLST",
                    {"type=file;modify=20020924094500; ok", "type=file;modify=20021332000000; bad",
                     "type=file;modify=20020924094500; later"},
                    {"ok", "bad (no time)", "later"}},
        ListingCase{"MLSD creation time that cannot exist costs only that fact",
                    "MLST",
                    {"type=file;modify=20020924094500;create=20029999000000; c"},
                    {"c"}},
        ListingCase{"EPLF time that is not a number",
                    "EPLF",
                    {"+m12x,\tname", "+m824255902,\tlater"},
                    {"name (no time)", "later"}},
        ListingCase{"AS400 day zero",
                    "AS400",
                    {"JONES 512 12/31/98 08:00:00 *STMF a", "JONES 512 12/00/98 08:00:00 *STMF b",
                     "JONES 512 12/31/98 08:00:00 *STMF c"},
                    {"a", "b (no time)", "c"}},
        ListingCase{"GCOS8 month thirteen",
                    "Bull GCOS8",
                    {"- rw- rw- rw-           0 06/15/01 23:59:00  SMITH         a",
                     "- rw- rw- rw-           0 13/15/01 23:59:00  SMITH         b",
                     "- rw- rw- rw-           0 06/15/01 23:59:00  SMITH         c"},
                    {"a", "b (no time)", "c"}},
        ListingCase{"MVS month thirteen",
                    "MVS",
                    {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                     "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.GOOD",
                     "WORK01 3390   2003/13/09  1   15  FB      80 27920  PS  USER.BAD",
                     "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.LATER"},
                    {"USER.GOOD", "USER.BAD (no time)", "USER.LATER"}},
        ListingCase{"VMS 31 February",
                    "VMS",
                    {"A.TXT;1  1  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
                     "B.TXT;1  1  31-FEB-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
                     "C.TXT;1  1  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
                    {"A.TXT;1", "B.TXT;1 (no time)", "C.TXT;1"}},
        ListingCase{"NetWare 30 February",
                    "Novell Netware",
                    {"- [RWCEAFMS] joe 1 Feb 30 2001 a", "- [RWCEAFMS] joe 1 Feb 3 2001 b"},
                    {"a (no time)", "b"}},
        ListingCase{"NCSA for DOS 30 February",
                    "NCSA for MS-DOS (CU/TCP)",
                    {"A.TXT 12 02-30-95 10:00", "B.TXT 12 02-03-95 10:00", "  1 Bytes Available"},
                    {"A.TXT (no time)", "B.TXT"}},
        ListingCase{"Windows NT 30 February",
                    "Windows NT",
                    {"02-30-95  10:00AM                   12 a.txt",
                     "02-03-95  10:00AM                   12 b.txt"},
                    {"a.txt (no time)", "b.txt"}},
        ListingCase{"VxWorks month that is no month",
                    "Wind River VxWorks",
                    {"  size          date       time       name",
                     "   512    FOO-12-2003  10:15:20   x", "  4096    JAN-12-2003  10:15:20   y"},
                    {"x (no time)", "y"}},
        ListingCase{"TOPS-20 detailed line without dates",
                    "TOPS20",
                    {"<SMITH>BROKEN.TXT.1;P777700;A,12"},
                    {"<SMITH>BROKEN.TXT.1 (no time)"}},
        ListingCase{"Stratus VOS 30 February",
                    "Stratus VOS",
                    {"Files: 2  Blocks: 5", " w      4  seq   03-02-30 10:15:44  bad",
                     " w      4  seq   03-03-17 10:15:44  good"},
                    {"bad (no time)", "good"}}),
    [](const auto& info) { return rowName(info.param.title); });

// A name with a line break, sent as it is, goes on in the next line; a line that is no entry
// and cannot be the rest of a name is left out and counted.
INSTANTIATE_TEST_SUITE_P(
    LineBreaksInNames, OddLines,
    ::testing::Values(
        ListingCase{"Unix name with one line break",
                    "Unix",
                    {"-rw-r--r-- 1 u g 10 Jan  5 12:30 first", "line of name.txt",
                     "-rw-r--r-- 1 u g 20 Jan  5 12:30 b.txt"},
                    {"first\nline of name.txt", "b.txt"}},
        ListingCase{"Unix name with two line breaks and a type marker",
                    "Unix",
                    {"-rwxr-xr-x 1 u g 10 Jan  5 12:30 run", "this", "tool*",
                     "-rw-r--r-- 1 u g 20 Jan  5 12:30 b.txt"},
                    {"run\nthis\ntool", "b.txt"}},
        ListingCase{"Unix link whose name has a line break",
                    "Unix",
                    {"lrwxrwxrwx 1 u g 7 Jan 1 2001 my", "lib -> usr/lib/"},
                    {"my\nlib"}},
        ListingCase{"Unix name with a line break in a recursive listing",
                    "Unix",
                    {"sub:", "-rw-r--r-- 1 u g 10 Jan  5 12:30 a", "b",
                     "-rw-r--r-- 1 u g 20 Jan  5 12:30 c"},
                    {"sub/a\nb", "sub/c"}},
        ListingCase{"Unix run of lines too long for one name is left out past its start",
                    "Unix",
                    {"-rw-r--r-- 1 u g 10 Jan  5 12:30 f", std::string(2000, 'x'),
                     std::string(2000, 'y'), std::string(2000, 'z'), "more",
                     "-rw-r--r-- 1 u g 20 Jan  5 12:30 b"},
                    {"f\n" + std::string(2000, 'x') + "\n" + std::string(2000, 'y'), "b"},
                    2},
        ListingCase{"Unix stray line of another listing is left out",
                    "Unix",
                    {"-rw-r--r-- 1 u g 10 Jan  5 12:30 a", "readme txt 1234 05-20-97 10:28a",
                     "-rw-r--r-- 1 u g 20 Jan  5 12:30 b"},
                    {"a", "b"},
                    1},
        ListingCase{"Unix text before the first entry is left out",
                    "Unix",
                    {"Welcome to the archive", "-rw-r--r-- 1 u g 10 Jan  5 12:30 a"},
                    {"a"},
                    1},
        ListingCase{"MLSD name with a line break",
                    "MLST",
                    {"type=file;size=1; first", "second part", "type=file;size=2; later"},
                    {"first\nsecond part (no time)", "later (no time)"}},
        ListingCase{"MLSD name broken before a space",
                    "MLST",
                    {"type=file;size=1; first", " second", "type=file;size=2; later"},
                    {"first\n second (no time)", "later (no time)"}},
        ListingCase{"MLSD lines without facts keep their own names",
                    "MLST",
                    {" a", " b"},
                    {"a (no time)", "b (no time)"}},
        ListingCase{"MLSD text before the first entry is left out",
                    "MLST",
                    {"garbage", "type=file; a"},
                    {"a (no time)"},
                    1},
        ListingCase{"MLSD stray line of another listing is left out",
                    "MLST",
                    {"type=file; a", "-rw-r--r-- 1 u g 10 Jan  5 12:30 x", "type=file; b"},
                    {"a (no time)", "b (no time)"},
                    1}),
    [](const auto& info) { return rowName(info.param.title); });

// An entry without a name is never right: the line is left out and counted; blank lines are
// not counted.
INSTANTIATE_TEST_SUITE_P(
    LinesWithoutNames, OddLines,
    ::testing::Values(
        ListingCase{"Unix line that ends before the name",
                    "Unix",
                    {"-rw-r--r-- 1 u g 10 Jan  5 12:30", "-rw-r--r-- 1 u g 20 Jan  5 12:30 b"},
                    {"b"},
                    1},
        ListingCase{"Unix blank lines are not counted",
                    "Unix",
                    {"   ", "\t", "-rw-r--r-- 1 u g 20 Jan  5 12:30 b"},
                    {"b"}},
        ListingCase{"MLSD line with facts and no name",
                    "MLST",
                    {"type=file;size=1;", "type=file;size=2; b"},
                    {"b (no time)"},
                    1},
        ListingCase{"NetWare lines that stop before the name",
                    "Novell Netware",
                    {"d [RWCEAFMS]", "- [RWCEAFMS] joe 12", "", "- [RWCEAFMS] joe 1 Feb 3 2001 b"},
                    {"b"},
                    2}),
    [](const auto& info) { return rowName(info.param.title); });

// ---- detection ---------------------------------------------------------------------------------

TStrings unixLines(int Count) {
    // Sizes and names follow the counter, so every line is a regular Unix entry with its own name,
    // from file1.txt up to the given count. A count of zero gives an empty listing.
    TStrings lines;
    for (int i = 1; i <= Count; ++i)
        lines.push_back("-rw-r--r-- 1 ftp ftp " + std::to_string(i) + " Jan  5 12:30 file" +
                        std::to_string(i) + ".txt");
    return lines;
}

// The two counts must account for the whole listing: lines that are neither entries nor skipped
// have to be blank, headings or parts of a name.
struct DetectCase {
    const char* title;
    // A function and not a finished list, so that the listing of 6001 lines is built when its test
    // runs and is not kept in the parameter.
    std::function<TStrings()> listing;
    const char* format;
    int entries;
    int skipped;
};

void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.title;
}

// A second suite is needed because its parameter is another type; the clock is fixed in the same
// way as for the parse tests.
class OddLineDetection : public quillon::test::FixedClock,
                         public ::testing::WithParamInterface<DetectCase> {};

// No format is given, so the winner must follow from the lines. The id alone would not be enough:
// the counts also prove that the chosen parser read the rest of the listing.
TEST_P(OddLineDetection, GoesToTheParserThatReadsTheListing) {
    const DetectCase& c = GetParam();
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    // Unlike the minicomputer tests, this call passes neither a system reply nor a details flag.
    DetectAndParseDirListing(c.listing(), dir, id, parser);
    // The id is a std::string, so this compares the characters and not the pointer held in the
    // row.
    EXPECT_EQ(id, c.format);
    EXPECT_EQ(dir.Count(), c.entries);
    EXPECT_EQ(dir.SkippedLines(), c.skipped);
}

// PC-NFSD lines appear after, among and without Unix lines. The same kind of line must be skipped
// in the first two cases and decide the format in the third, so the surrounding lines make the
// difference.
INSTANTIATE_TEST_SUITE_P(
    Listings, OddLineDetection,
    ::testing::Values(
        DetectCase{"Unix listing with a PC-NFSD line at the end",
                   [] {
                       // The stray line comes after 6000 good ones, and the result must keep all
                       // of them and skip just that one.
                       TStrings lines = unixLines(6000);
                       lines.push_back("readme txt 1234 05-20-97 10:28a");
                       return lines;
                   },
                   "Unix", 6000, 1},
        DetectCase{"Unix listing with PC-NFSD lines among the first",
                   [] {
                       TStrings lines = unixLines(300);
                       // Strays near the top are the harder case, as they stand among the first
                       // lines that detection can look at.
                       lines.insert(lines.begin() + 3, "readme txt 1234 05-20-97 10:28a");
                       // The position counts the line already inserted, so five Unix lines, file4
                       // to file8, lie between the two strays. The iterator is taken from begin
                       // again because the first insertion may have moved the storage.
                       lines.insert(lines.begin() + 9, "other txt 12 05-21-97 11:00p");
                       return lines;
                   },
                   "Unix", 300, 2},
        DetectCase{
            "PC-NFSD listing stays PC-NFSD",
            [] {
                // The two stray lines of the case above, now alone, must be recognised as their
                // own format with nothing skipped.
                return TStrings{"readme txt 1234 05-20-97 10:28a", "other txt 12 05-21-97 11:00p"};
            },
            "PC-NFSD", 2, 0},
        DetectCase{"Unix listing with a name broken by a line break",
                   [] {
                       TStrings lines = unixLines(3);
                       // Placed after the first entry, this line is taken as the rest of the name
                       // file1.txt. Four lines therefore give three entries and none skipped; a
                       // skipped count of one would mean that the name had been cut short.
                       lines.insert(lines.begin() + 1, "continued name.txt");
                       return lines;
                   },
                   "Unix", 3, 0}),
    [](const auto& info) { return rowName(info.param.title); });

} // namespace
