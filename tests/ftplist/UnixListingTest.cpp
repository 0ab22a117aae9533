/*
 * Checks how directory listings in the Unix `ls -l` style become items, and how such listings are
 * told apart from other formats. The table-driven cases each hand one line straight to the Unix
 * parser and compare the resulting item field by field, so they pass or fail on the reading of
 * columns alone. The detection cases instead ask the parser registry which format a listing has.
 * The remaining tests feed whole listings, some typed in and some read from data files, to cover
 * folder headers, skipped lines and the choice between Unix and Unitree. All fixtures build on a
 * fixed clock, because a date printed without its year is completed from the current date.
 */
#include "ListingTestSupport.h"
#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseUnix.h"
#include "platform/Exceptions.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace quillon;
using quillon::test::At;

namespace {

// The cases fill this by position, so the order of the fields matters. Owner, group and target
// share one type, and swapping two of them would still compile while every case quietly changed
// its meaning. The defaults let a case stop after the last field it cares about. A case that sets
// links must therefore also spell out the target before it.
struct Expected {
    const char* name;
    // The kind follows the first mode letter, not the ones behind it: `-lrw-rw-rw-` is expected as
    // a plain file although an l comes second, and `d-rwxr-xr-x` as a folder. The append-only
    // letter in `arw-r--r--` also gives a plain file. Octal modes carry the kind in their leading
    // digits, so 100644 is a file and 40755 a folder.
    TIdEntryKind kind;
    // Always in bytes. Suffixes count in powers of 1024 and a leftover fraction is cut: 33.5k is
    // 33.5 * 1024 = 34304, and 1.2M is 1258291.2, expected as 1258291. The field needs 64 bits,
    // since 5368709120 lies beyond the 32-bit range.
    std::int64_t size;
    // The separators decide the order of a numeric date: 05-01-2001 with dashes is 5 January,
    // while 01/05/01 with slashes is also 5 January because there the month leads. For listings
    // that give seconds since 1970, 1046509200 is 09:00 UTC on 1 March 2003, yet the cases expect
    // 10:00. The expected value is thus one hour ahead of UTC, not UTC itself.
    TDateTime modified;
    const char* owner = "";
    // A single word between the link count and the size is expected here and not in the owner, as
    // with `1 owner 1234`. With more than two words the first is the owner and the rest form the
    // group: `Ann Lee Sales` splits into `Ann` and `Lee Sales`.
    const char* group = "";
    // Given without a closing slash. In `lib -> usr/lib/` the slash is what marks the target as a
    // folder: it turns the kind into ekSymbolicLinkDir and is then dropped, leaving `usr/lib`.
    const char* target = "";
    // -1 means the case does not check the count. 0 is a real expectation: it is read from
    // `0ftpuser`, where the count is glued to the owner, and it is also the result for lines that
    // have no count, such as `root other 531` or the Plan 9 lines with `M 4`.
    int links = -1;
};

struct LineCase {
    // Serves as the failure text and, after cleaning, as the test's name, so two cases of one
    // suite must not share a title.
    const char* title;
    // Holds raw bytes, so text outside ASCII is written as hex escapes. Such an escape swallows
    // every hex digit that follows it, which is why some ordinary characters are escaped too: the
    // 3 after a Chinese year sign is written `\x33`, and the c of the French December `\x63`.
    // Typed plainly they would become part of the escape before them.
    const char* line;
    Expected want;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same namespace as LineCase. Without it a failure would print the bytes of the struct instead of
// the title.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.title;
}

// Paths are relative, so the tests that use this must run from the folder that contains `data`. A
// file that cannot be opened gives an empty list rather than an error, and the failure then shows
// up in the caller's checks. Line feeds are removed, but a carriage return before one would stay
// in the line.
TStrings readLines(const std::string& path) {
    std::ifstream in(path);
    TStrings lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Calls the Unix parser directly and skips detection, so a case here can pass even when
// DetectFormat would name another format for the same line. Shapes whose detection matters need a
// DetectCase as well.
std::unique_ptr<TIdFTPListItems> parseUnix(const TStrings& lines) {
    auto dir = std::make_unique<TIdFTPListItems>();
    ParserClass<TIdFTPLPUnix>()->ParseEntries(lines, *dir);
    return dir;
}

// Casting to a reference makes a wrong item type throw std::bad_cast, which GoogleTest reports as
// a failure of that test. A pointer cast would give null and crash at the first field read.
const TIdUnixFTPListItem& asUnix(const TIdFTPListItem& i) {
    return dynamic_cast<const TIdUnixFTPListItem&>(i);
}

} // namespace

// The clock is part of the expected values. A line with a time but no year gets the latest year
// that does not put it in the future: `Dec 15 12:30` is expected in 2026 and `Dec 16 12:30` in
// 2025, so the cut falls between those two days. Moving the fixture's clock means working out
// these cases again.
class UnixLine : public quillon::test::FixedClock,
                 public ::testing::WithParamInterface<LineCase> {};

TEST_P(UnixLine, ParsesTheColumns) {
    const LineCase& c = GetParam();
    auto dir = parseUnix({c.line});
    // Stops the test here when the line was skipped or split, because the next statement indexes
    // the list.
    ASSERT_EQ(dir->Count(), 1);
    const auto& item = asUnix((*dir)[0]);
    // A trailing type marker is removed, so `run*` becomes `run` and `dir/` becomes `dir`, but a
    // name that is nothing except `*` is kept. Just one blank separates a time from the name, and
    // further blanks belong to the name: `08:09  two` gives a name that starts with a blank.
    EXPECT_EQ(item.EntryName(), c.want.name);
    EXPECT_EQ(item.EntryKind, c.want.kind);
    EXPECT_EQ(item.ByteSize, c.want.size);
    // Compared as text, which limits the check to milliseconds and makes a failure show readable
    // dates. The ISO case with the fraction .123456789 thus expects 123 milliseconds.
    EXPECT_EQ(FormatIsoDateTime(item.ModifiedTime), FormatIsoDateTime(c.want.modified));
    EXPECT_EQ(item.OwnerName(), c.want.owner);
    EXPECT_EQ(item.GroupName(), c.want.group);
    EXPECT_EQ(item.LinkTarget(), c.want.target);
    if (c.want.links >= 0) {
        EXPECT_EQ(item.LinkCount, c.want.links);
    }
    // Holds for devices too. Their lines have two device numbers where others have a size, as in
    // `5, 0` or `8,   1`, and the cases expect a size of 0 that still counts as present.
    EXPECT_TRUE(item.HasSize);
    EXPECT_TRUE(item.HasModifiedTime);
}

// Many of these lines differ in how many columns stand before the date, so the parser cannot go by
// a fixed position. In `1 10 Jan 1 2001 f` the 1 is the link count and the 10 the size, while in
// `folder 3 Jan 1 2001 box` a keyword takes the place of the count. `2001-31-12` shows the
// fallback for numeric dates: 31 cannot be a month, so it is read as the day and 12 as the month.
INSTANTIATE_TEST_SUITE_P(
    Lines, UnixLine,
    ::testing::Values(LineCase{"directory with a padded day",
                               "drwxr-xr-x   2 root  wheel   512 Jan  5 12:30 bin",
                               {"bin", ekDirectory, 512, At(2026, 1, 5, 12, 30), "root", "wheel",
                                "", 2}},
                      LineCase{"a later day of the year is last year",
                               "-rw-r--r-- 1 u g 1 Dec 16 12:30 f",
                               {"f", ekFile, 1, At(2025, 12, 16, 12, 30), "u", "g"}},
                      LineCase{"today is this year",
                               "-rw-r--r-- 1 u g 1 Dec 15 12:30 f",
                               {"f", ekFile, 1, At(2026, 12, 15, 12, 30), "u", "g"}},
                      LineCase{"name with a space and a year",
                               "-rw-r--r--   1 root  wheel  1024 Mar 3 2001 a b.txt",
                               {"a b.txt", ekFile, 1024, At(2001, 3, 3), "root", "wheel"}},
                      LineCase{"year padded to the width of a time (GNU ls, vsftpd)",
                               "-rw-r--r--    1 0        0               5 Jan 01  2001 old file",
                               {"old file", ekFile, 5, At(2001, 1, 1), "0", "0"}},
                      LineCase{"leading spaces after the time belong to the name",
                               "-rw-r--r-- 1 u g 0 Jul  4 08:09  two",
                               {" two", ekFile, 0, At(2026, 7, 4, 8, 9), "u", "g"}},
                      LineCase{"symbolic link to a folder",
                               "lrwxrwxrwx 1 u g 7 Jan 1 2001 lib -> usr/lib/",
                               {"lib", ekSymbolicLinkDir, 7, At(2001, 1, 1), "u", "g", "usr/lib"}},
                      LineCase{"symbolic link without its target",
                               "lrwxrwxrwx 1 u g 7 Jan 1 2001 lib",
                               {"lib", ekSymbolicLink, 7, At(2001, 1, 1), "u", "g", ""}},
                      LineCase{"character device",
                               "crw-rw-rw- 1 root tty 5, 0 Jan 1 2001 tty",
                               {"tty", ekCharDevice, 0, At(2001, 1, 1), "root", "tty"}},
                      LineCase{"block device",
                               "brw-rw----  1 root disk   8,   1 Nov 30 09:00 sda1",
                               {"sda1", ekBlockDevice, 0, At(2026, 11, 30, 9, 0), "root", "disk"}},
                      LineCase{"no group column",
                               "-rw-r--r-- 1 owner 1234 Jan 1 2001 f",
                               {"f", ekFile, 1234, At(2001, 1, 1), "", "owner"}},
                      LineCase{"owner and group of several words",
                               "-rw-r--r-- 1 Ann Lee Sales 10 Jan 1 12:00 f",
                               {"f", ekFile, 10, At(2026, 1, 1, 12, 0), "Ann", "Lee Sales"}},
                      LineCase{"neither owner nor group",
                               "-rw-r--r-- 1 10 Jan 1 2001 f",
                               {"f", ekFile, 10, At(2001, 1, 1), "", ""}},
                      LineCase{"ISO date",
                               "-rw-r--r-- 1 u g 10 2001-01-05 12:00 f",
                               {"f", ekFile, 10, At(2001, 1, 5, 12, 0), "u", "g"}},
                      LineCase{"time with seconds followed by the year",
                               "-rw-r--r-- 1 u g 10 Jan 1 12:00:05 2001 f",
                               {"f", ekFile, 10, At(2001, 1, 1, 12, 0, 5), "u", "g"}},
                      LineCase{"fifo and socket",
                               "prw-r--r-- 1 u g 0 Jan 1 2001 p",
                               {"p", ekFifo, 0, At(2001, 1, 1), "u", "g"}},
                      LineCase{"type markers are dropped",
                               "-rwxr-xr-x 1 u g 10 Jan 1 2001 run*",
                               {"run", ekFile, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"a name that is a marker alone",
                               "-rw-r--r-- 1 u g 10 Jan 1 2001 *",
                               {"*", ekFile, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"folder marker",
                               "drwxr-xr-x 1 u g 10 Jan 1 2001 dir/",
                               {"dir", ekDirectory, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"sizes beyond 32 bits",
                               "-rw-r--r-- 1 u g 5368709120 Jan 1 2001 big",
                               {"big", ekFile, 5368709120LL, At(2001, 1, 1), "u", "g"}},
                      LineCase{"day before a month number",
                               "-rw-r--r-- 1 u g 10 2001-31-12 00:00 f",
                               {"f", ekFile, 10, At(2001, 12, 31), "u", "g"}},
                      LineCase{"folder keyword instead of a link count",
                               "drwxr-xr-x folder 3 Jan 1 2001 box",
                               {"box", ekDirectory, 3, At(2001, 1, 1), "", ""}},
                      LineCase{"link count glued to the owner",
                               "-rw-r--r-- 0ftpuser ftp 7 Jan 1 2001 g",
                               {"g", ekFile, 7, At(2001, 1, 1), "ftpuser", "ftp", "", 0}}),
    [](const auto& info) {
        // GoogleTest accepts only ASCII letters, digits and underscores in these names, and they
        // must be unique within the suite. Each other character becomes its own underscore without
        // merging, so `time (GNU ls` turns into `time__GNU_ls`. The cast to unsigned char is
        // needed because std::isalnum is undefined for negative values, which a plain char can
        // hold.
        std::string n;
        for (const char* p = info.param.title; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// Dates in other languages and orders, as servers print them under their own locale.
INSTANTIATE_TEST_SUITE_P(
    ForeignDates, UnixLine,
    ::testing::Values(
        LineCase{"Russian month after the day with a year",
                 "-rw-r--r-- 1 ftp ftp 528 01 \xd0\xbc\xd0\xb0\xd0\xb9 2007 notes.txt",
                 {"notes.txt", ekFile, 528, At(2007, 5, 1), "ftp", "ftp"}},
        LineCase{"Russian month after the day with a time",
                 "drwxr-xr-x 3 ftp ftp 4096 15 \xd0\xb0\xd0\xbf\xd1\x80 18:11 docs",
                 {"docs", ekDirectory, 4096, At(2026, 4, 15, 18, 11), "ftp", "ftp"}},
        LineCase{"Russian genitive month with a capital",
                 "-rw-r--r-- 1 ftp ftp 7 3 \xd0\x9c\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0 2010 m.txt",
                 {"m.txt", ekFile, 7, At(2010, 3, 3), "ftp", "ftp"}},
        LineCase{"German month with an umlaut",
                 "-rw-r--r-- 1 ftp ftp 10 M\xc3\xa4r 5 2007 de.txt",
                 {"de.txt", ekFile, 10, At(2007, 3, 5), "ftp", "ftp"}},
        LineCase{"German day with a dot before the month",
                 "-rw-r--r-- 1 ftp ftp 10 5. Okt 12:30 de.txt",
                 {"de.txt", ekFile, 10, At(2026, 10, 5, 12, 30), "ftp", "ftp"}},
        LineCase{"French abbreviation with a dot",
                 "-rw-r--r-- 1 ftp ftp 10 f\xc3\xa9vr. 5 12:30 fr.txt",
                 {"fr.txt", ekFile, 10, At(2026, 2, 5, 12, 30), "ftp", "ftp"}},
        LineCase{"French day before the month",
                 "-rw-r--r-- 1 ftp ftp 10 5 d\xc3\xa9\x63. 2001 fr.txt",
                 {"fr.txt", ekFile, 10, At(2001, 12, 5), "ftp", "ftp"}},
        LineCase{"Spanish month",
                 "-rw-r--r-- 1 ftp ftp 10 ene 7 2004 es.txt",
                 {"es.txt", ekFile, 10, At(2004, 1, 7), "ftp", "ftp"}},
        LineCase{"Italian day before the month",
                 "-rw-r--r-- 1 ftp ftp 10 7 giu 2004 it.txt",
                 {"it.txt", ekFile, 10, At(2004, 6, 7), "ftp", "ftp"}},
        LineCase{"Dutch month",
                 "-rw-r--r-- 1 ftp ftp 10 mrt 7 2004 nl.txt",
                 {"nl.txt", ekFile, 10, At(2004, 3, 7), "ftp", "ftp"}},
        LineCase{"Swedish day before the month with a time",
                 "-rw-r--r-- 1 ftp ftp 10 7 maj 09:15 sv.txt",
                 {"sv.txt", ekFile, 10, At(2026, 5, 7, 9, 15), "ftp", "ftp"}},
        LineCase{"English day before the month and a name of words",
                 "-rw-r--r-- 1 ftp ftp 528 01 May 2007 my notes.txt",
                 {"my notes.txt", ekFile, 528, At(2007, 5, 1), "ftp", "ftp"}},
        LineCase{"Japanese month and day signs",
                 "-rw-r--r-- 1 ftp ftp 10 3\xe6\x9c\x88 2\xe6\x97\xa5 15:13 jp.txt",
                 {"jp.txt", ekFile, 10, At(2026, 3, 2, 15, 13), "ftp", "ftp"}},
        LineCase{"Chinese date with its year and no time",
                 "-rw-r--r-- 1 ftp ftp 10 2003\xe5\xb9\xb4\x33\xe6\x9c\x88\x32\xe6\x97\xa5 cn.txt",
                 {"cn.txt", ekFile, 10, At(2003, 3, 2), "ftp", "ftp"}},
        LineCase{"Korean month and day signs with a year",
                 "-rw-r--r-- 1 ftp ftp 10 3\xec\x9b\x94 2\xec\x9d\xbc 2005 ko.txt",
                 {"ko.txt", ekFile, 10, At(2005, 3, 2), "ftp", "ftp"}},
        LineCase{"long ISO time with a fraction and a zone",
                 "-rw-r--r-- 1 u g 10 2001-01-05 12:00:05.123456789 +0100 iso",
                 {"iso", ekFile, 10, At(2001, 1, 5, 12, 0, 5, 123), "u", "g"}},
        LineCase{"ISO date without a time keeps the whole name",
                 "-rw-r--r-- 1 u g 10 2001-01-05 two words",
                 {"two words", ekFile, 10, At(2001, 1, 5), "u", "g"}}),
    [](const auto& info) {
        std::string n;
        for (const char* p = info.param.title; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// Columns that some servers print beyond the common layout.
INSTANTIATE_TEST_SUITE_P(
    UncommonColumns, UnixLine,
    ::testing::Values(LineCase{"group glued to a size too wide for its column",
                               "-rw-r--r-- 1 ftpadmin ftpadmin125435904 Apr  9  2008 backup.tar",
                               {"backup.tar", ekFile, 125435904, At(2008, 4, 9), "ftpadmin",
                                "ftpadmin"}},
                      LineCase{"glued size after a group other than the owner",
                               "-rw-r--r-- 1 root wheel5368709120 Jan 1 2001 big",
                               {"big", ekFile, 5368709120LL, At(2001, 1, 1), "root", "wheel"}},
                      LineCase{"Plan 9 append-only file",
                               "arw-r--r-- 1 u g 10 Jan 1 2001 log",
                               {"log", ekFile, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"Plan 9 eleven-letter mode and device columns",
                               "d-rwxr-xr-x M 4 glenda sys 0 Jan 1 2001 lib",
                               {"lib", ekDirectory, 0, At(2001, 1, 1), "glenda", "sys", "", 0}},
                      LineCase{"Plan 9 exclusive-use file",
                               "-lrw-rw-rw- M 4 glenda sys 12 Jan 1 2001 lock",
                               {"lock", ekFile, 12, At(2001, 1, 1), "glenda", "sys", "", 0}},
                      LineCase{"mandatory locking letter",
                               "-rw-r-lr-- 1 u g 10 Jan 1 2001 locked",
                               {"locked", ekFile, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"mandatory locking capital letter",
                               "-rw-r-Lr-- 1 u g 10 Jan 1 2001 locked",
                               {"locked", ekFile, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"set-id and sticky capitals",
                               "-rwSr-sr-T 1 u g 10 Jan 1 2001 s",
                               {"s", ekFile, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"ACL marker after the mode",
                               "drwxr-xr-x+ 2 u g 10 Jan 1 2001 acl",
                               {"acl", ekDirectory, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"extended attribute marker after the mode",
                               "-rw-r--r--@ 1 u g 10 Jan 1 2001 mac",
                               {"mac", ekFile, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"security context marker after the mode",
                               "-rw-r--r--. 1 u g 10 Jan 1 2001 selinux",
                               {"selinux", ekFile, 10, At(2001, 1, 1), "u", "g"}},
                      LineCase{"last triplet left blank and no group column",
                               "drwxrwx   2       10     4096 Jul 28 02:41 tmp",
                               {"tmp", ekDirectory, 4096, At(2026, 7, 28, 2, 41), "", "10", "", 2}},
                      LineCase{"size in kilobytes with a fraction",
                               "-rw-r--r-- 1 u g 33.5k Jan 1 2001 k",
                               {"k", ekFile, 34304, At(2001, 1, 1), "u", "g"}},
                      LineCase{"size in megabytes with a fraction",
                               "-rw-r--r-- 1 u g 1.2M Jan 1 2001 m",
                               {"m", ekFile, 1258291, At(2001, 1, 1), "u", "g"}},
                      LineCase{"size in gigabytes and no group column",
                               "-rw-r--r-- 1 owner 2G Jan 1 2001 f",
                               {"f", ekFile, 2147483648LL, At(2001, 1, 1), "", "owner"}}),
    [](const auto& info) {
        std::string n;
        for (const char* p = info.param.title; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// Columns of servers in the wild that the layouts above do not cover.
INSTANTIATE_TEST_SUITE_P(
    WildColumns, UnixLine,
    ::testing::Values(
        LineCase{"East Asian month and day then a marked year",
                 "-rw-r--r-- 1 ftp ftp 10 3\xe6\x9c\x88 2\xe6\x97\xa5 2003\xe5\xb9\xb4 jp.txt",
                 {"jp.txt", ekFile, 10, At(2003, 3, 2), "ftp", "ftp"}},
        LineCase{"Shift_JIS month and day signs",
                 "-rw-r--r-- 1 ftp ftp 10 3\x8c\x8e 2\x93\xfa 15:13 sjis.txt",
                 {"sjis.txt", ekFile, 10, At(2026, 3, 2, 15, 13), "ftp", "ftp"}},
        LineCase{"EUC-JP year, month and day signs",
                 "-rw-r--r-- 1 ftp ftp 10 2003\xc7\xaf\x33\xb7\xee\x32\xc6\xfc euc.txt",
                 {"euc.txt", ekFile, 10, At(2003, 3, 2), "ftp", "ftp"}},
        LineCase{"day, month and year with dashes",
                 "-rw-r--r-- 1 u g 10 05-01-2001 12:30 f",
                 {"f", ekFile, 10, At(2001, 1, 5, 12, 30), "u", "g"}},
        LineCase{"month, day and a two-digit year with slashes",
                 "-rw-r--r-- 1 u g 10 01/05/01 12:30 f",
                 {"f", ekFile, 10, At(2001, 1, 5, 12, 30), "u", "g"}},
        LineCase{"year, month and day with dots",
                 "-rw-r--r-- 1 u g 10 2001.01.05 12:30 f",
                 {"f", ekFile, 10, At(2001, 1, 5, 12, 30), "u", "g"}},
        LineCase{"month, day with a comma, year and time",
                 "-rw-r--r-- 1 u g 10 Oct 08, 2002 09:47 f",
                 {"f", ekFile, 10, At(2002, 10, 8, 9, 47), "u", "g"}},
        LineCase{"Hungarian dotted month and day",
                 "-rw-r--r-- 1 u g 10 szept. 12. 10:20 hu.txt",
                 {"hu.txt", ekFile, 10, At(2026, 9, 12, 10, 20), "u", "g"}},
        LineCase{"English dotted month",
                 "-rw-r--r-- 1 u g 10 Jan. 5 2001 f",
                 {"f", ekFile, 10, At(2001, 1, 5), "u", "g"}},
        LineCase{"German long month with a comma",
                 "drwxr-xr-x 2 u g 512 26. Juli, 20:10 x",
                 {"x", ekDirectory, 512, At(2026, 7, 26, 20, 10), "u", "g"}},
        LineCase{"Polish month",
                 "-rw-r--r-- 1 u g 10 lis 3 2004 pl.txt",
                 {"pl.txt", ekFile, 10, At(2004, 11, 3), "u", "g"}},
        LineCase{"mode of nine characters",
                 "-rw-r--r- 1 u g 10 Jan 1 2001 f",
                 {"f", ekFile, 10, At(2001, 1, 1), "u", "g"}},
        LineCase{"device numbers without a blank",
                 "crw-rw-rw- 1 root tty 5,0 Jan 1 2001 tty",
                 {"tty", ekCharDevice, 0, At(2001, 1, 1), "root", "tty"}},
        LineCase{"size run into the month",
                 "drwxr-xr-x 2 u g 4096Jul 28 02:41 tmp",
                 {"tmp", ekDirectory, 4096, At(2026, 7, 28, 2, 41), "u", "g"}},
        LineCase{"numeric listing with an octal mode and seconds since 1970",
                 "100644 1 1000 1000 1234 1046509200 my notes.txt",
                 {"my notes.txt", ekFile, 1234, At(2003, 3, 1, 10, 0, 0), "1000", "1000"}},
        LineCase{"numeric listing of a folder",
                 "40755 2 0 0 4096 1046509200 pub",
                 {"pub", ekDirectory, 4096, At(2003, 3, 1, 10, 0, 0), "0", "0", "", 2}},
        LineCase{"mode letters, numeric ids and seconds since 1970",
                 "-rw-r--r-- 1 1000 1000 1234 1046509200 notes.txt",
                 {"notes.txt", ekFile, 1234, At(2003, 3, 1, 10, 0, 0), "1000", "1000"}},
        LineCase{"no link count",
                 "-rw-r--r--   root     other        531 Jan 26 2001 name",
                 {"name", ekFile, 531, At(2001, 1, 26), "root", "other", "", 0}},
        LineCase{"group glued to the size and no link count",
                 "-rw-r--r-- ftp ftp12345 Jan 5 2001 f",
                 {"f", ekFile, 12345, At(2001, 1, 5), "ftp", "ftp"}},
        LineCase{"old VShell layout",
                 "-rw-r--r-- 1234 Jan 05, 2002 10:30 notes.txt",
                 {"notes.txt", ekFile, 1234, At(2002, 1, 5, 10, 30), "", ""}}),
    [](const auto& info) {
        std::string n;
        for (const char* p = info.param.title; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// For tests that need several lines or look at fields Expected does not have. The clock still
// matters here, since some of the listings show a time without a year.
class UnixListing : public quillon::test::FixedClock {};

TEST_F(UnixListing, InodeAndBlockCountBeforeTheMode) {
    auto dir = parseUnix({"1234 8 -rw-r--r-- 1 u g 10 Jan 1 2001 f"});
    const auto& item = asUnix((*dir)[0]);
    // Two numbers ahead of the mode are read in the order `ls -lis` prints them, the inode first
    // and the block count second. They must not be mistaken for the link count, which follows the
    // mode.
    EXPECT_EQ(item.InodeNumber, 1234);
    EXPECT_EQ(item.BlockCount, 8);
    EXPECT_EQ(item.EntryName(), "f");
    // The text keeps the type letter in front, so the three triplets below are its characters 2 to
    // 4, 5 to 7 and 8 to 10.
    EXPECT_EQ(item.PermissionText(), "-rw-r--r--");
    EXPECT_EQ(item.UserPerms(), "rw-");
    EXPECT_EQ(item.GroupPerms(), "r--");
    EXPECT_EQ(item.OtherPerms(), "r--");
}

TEST_F(UnixListing, RecursiveListingPrefixesThePath) {
    auto dir = parseUnix({"total 3", "a:", "-rw-r--r-- 1 u g 1 Jan 1 2001 x", "",
                          "./b/c:", "-rw-r--r-- 1 u g 1 Jan 1 2001 Y.TXT"});
    ASSERT_EQ(dir->Count(), 2);
    // A header line such as `a:` sets the folder for the entries after it until the next header.
    // The folder goes in front of EntryName, while LocalName keeps the bare name. A leading `./`
    // is dropped, so `./b/c:` yields `b/c/Y.TXT`, with the letter case unchanged.
    EXPECT_EQ((*dir)[0].EntryName(), "a/x");
    EXPECT_EQ((*dir)[0].LocalName(), "x");
    EXPECT_EQ((*dir)[1].EntryName(), "b/c/Y.TXT");
    EXPECT_EQ((*dir)[1].LocalName(), "Y.TXT");
}

TEST_F(UnixListing, SkipsTotalsErrorsAndEmptyLines) {
    auto dir = parseUnix({"total 12", "/bin/ls: cannot access 'x': No such file", "",
                          "-rw-r--r-- 1 u g 1 Jan 1 2001 x"});
    ASSERT_EQ(dir->Count(), 1);
    // The missing prefix matters as much as the count. The error line contains a colon after
    // `/bin/ls`, and if it were taken for a folder header, the name of this entry would carry a
    // path.
    EXPECT_EQ((*dir)[0].EntryName(), "x");
}

TEST_F(UnixListing, UnitreeStateColumnGoesToTheUnitreeParser) {
    const TStrings listing = {"-rw-r--r-- 1 u g AR fam 10 Jan 1 2001 f", "/archive (100 files).",
                              "-rw-r--r-- 1 u g DK fam 20 Jan 1 2001 g"};
    // The Unix parser has to refuse this listing, because apart from the state and family columns
    // the lines look like ordinary Unix ones. If it accepted them, both parsers would claim the
    // same listing and the result would hang on which is asked first.
    EXPECT_FALSE(ParserClass<TIdFTPLPUnix>()->AcceptsListing(listing, "", true));
    EXPECT_TRUE(ParserClass<TIdFTPLPUnitree>()->AcceptsListing(listing, "", true));
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    ASSERT_TRUE(DetectAndParseDirListing(listing, dir, id, parser));
    EXPECT_EQ(id, "Unitree");
    // Three lines give two items, as the `/archive (100 files).` header describes a folder and is
    // no entry itself.
    ASSERT_EQ(dir.Count(), 2);
    const auto& migrated = dynamic_cast<const TIdUnitreeFTPListItem&>(dir[0]);
    // The state column decides this flag: AR gives a migrated file, DK one that is not. The word
    // after it is the file family, and the size follows that.
    EXPECT_TRUE(migrated.Migrated);
    EXPECT_EQ(migrated.FileFamily, "fam");
    EXPECT_EQ(migrated.ByteSize, 10);
    EXPECT_EQ(migrated.EntryName(), "f");
    const auto& onDisk = dynamic_cast<const TIdUnitreeFTPListItem&>(dir[1]);
    EXPECT_FALSE(onDisk.Migrated);
    EXPECT_EQ(onDisk.ByteSize, 20);
}

TEST_F(UnixListing, DetectionSkipsTotalsAndSubfolderHeadersOnly) {
    const auto* unix = ParserClass<TIdFTPLPUnix>();
    EXPECT_TRUE(
        unix->AcceptsListing({"", "total 4", "sub:", "drwxr-xr-x 2 u g 1 Jan 1 2001 x"}, "", true));
    // The first line that is not blank, a total or a folder header settles the matter. A good line
    // further down does not make up for `hello`.
    EXPECT_FALSE(unix->AcceptsListing({"hello", "drwxr-xr-x 2 u g 1 Jan 1 2001 x"}, "", true));
    // When only skippable lines are present there is nothing to judge by, so the parser does not
    // claim the listing. The same goes for a listing with no lines.
    EXPECT_FALSE(unix->AcceptsListing({"total 0"}, "", true));
    EXPECT_FALSE(unix->AcceptsListing({}, "", true));
}

struct DetectCase {
    const char* title;
    TStrings lines;
    const char* format;
};

// Placed beside DetectCase outside the unnamed namespace, since the lookup by argument type
// searches the namespace of the type.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.title;
}

class UnixDetection : public quillon::test::FixedClock,
                      public ::testing::WithParamInterface<DetectCase> {};

TEST_P(UnixDetection, FindsTheFormat) {
    const DetectCase& c = GetParam();
    // Asks the whole registry, so a case also fails when some other format claims its lines before
    // Unix does.
    EXPECT_EQ(ListParserRegistry().DetectFormat(c.lines, "", true), c.format);
}

// These shapes stray from the usual ten-letter mode and column order, so a stricter check could
// easily lose them. The last case marks the other limit: after owner and group, `10 20` leaves one
// number more than the size needs, and the line must be refused. By contrast `2       10     4096`
// is fine, because 10 can stand for the group.
INSTANTIATE_TEST_SUITE_P(
    Shapes, UnixDetection,
    ::testing::Values(
        DetectCase{"English day before the month and a name of words",
                   {"-rw-r--r-- 1 ftp ftp 528 01 May 2007 my old notes.txt"},
                   "Unix"},
        DetectCase{"Plan 9 append-only mode", {"arw-r--r-- 1 u g 10 Jan 1 2001 log"}, "Unix"},
        DetectCase{"mandatory locking letter", {"-rw-r-lr-- 1 u g 10 Jan 1 2001 f"}, "Unix"},
        DetectCase{
            "last triplet left blank", {"drwxrwx   2       10     4096 Jul 28 02:41 tmp"}, "Unix"},
        DetectCase{"numeric listing",
                   {"100644 1 1000 1000 1234 1046509200 a", "40755 2 0 0 4096 1046509200 pub"},
                   "Unix"},
        DetectCase{"a column too many before the date is still not Unix",
                   {"-rw-r--r-- 1 u g 10 20 Jan 5 2001 x y"},
                   ""}),
    [](const auto& info) {
        // Uniqueness is needed only within one suite, so a title here may repeat one used for
        // UnixLine, as `mandatory locking letter` does.
        std::string n;
        for (const char* p = info.param.title; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST_F(UnixListing, LineShapesThatAreNotUnix) {
    const TIdFTPLPUnix unix_parser;
    const auto* unix = &unix_parser;
    EXPECT_TRUE(unix->LooksLikeUnixLine("crw-rw-rw- 1 root tty 5, 0 Jan 1 2001 AM PM"));
    // AM after a time and a year causes a refusal, whereas the line above, whose date has only a
    // year, may have `AM PM` as its name.
    EXPECT_FALSE(unix->LooksLikeUnixLine("-rw-r--r-- 1 u g 10 Jan 1 10:30 2001 AM x"));
    EXPECT_TRUE(unix->LooksLikeUnixLine("12 -rw-r--r-- 1 u g 10 Jan 1 2001 x"));
    EXPECT_FALSE(unix->LooksLikeUnixLine("12 13 14 -rw-r--r-- 1 u g"));
    EXPECT_TRUE(unix->IsUnitreeHeader("/a/b (3 files)."));
}

// Real output of GNU ls on this platform, as servers that shell out to it print it.
TEST_F(UnixListing, RealGnuLsOutput) {
    const TStrings listing = readLines("data/gnu-ls-la.txt");
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    // The last argument has the form of a common reply to the SYST command. The two later calls
    // leave it out, so there the lines alone must lead to Unix.
    ASSERT_TRUE(DetectAndParseDirListing(listing, dir, id, parser, "UNIX Type: L8"));
    EXPECT_EQ(id, "Unix");
    ASSERT_EQ(dir.Count(), 9);
    // Maps names to pointers into dir, so it must not outlive that list. Looking entries up by
    // name keeps the checks independent of the order in which ls sorted them.
    std::map<std::string, const TIdUnixFTPListItem*> byName;
    for (const auto& i : dir)
        byName[i->EntryName()] = &asUnix(*i);
    // Needed before the lookup: operator[] adds a null pointer for a name that is absent, and the
    // next line would dereference it.
    ASSERT_TRUE(byName.count("old.txt"));
    EXPECT_EQ(FormatIsoDateTime(byName["old.txt"]->ModifiedTime), "2001-01-05T00:00:00.000");
    EXPECT_EQ(byName["libdir"]->LinkTarget(), "/usr/lib");
    // No closing slash on the target, so this stays a plain link even though `/usr/lib` is usually
    // a folder.
    EXPECT_EQ(byName["libdir"]->EntryKind, ekSymbolicLink);
    EXPECT_EQ(byName["pipe"]->EntryKind, ekFifo);
    EXPECT_EQ(byName["sub dir"]->EntryKind, ekDirectory);
    EXPECT_EQ(byName["sub dir"]->ByteSize, 4096);
    ASSERT_TRUE(byName.count("with  two spaces"));
    EXPECT_EQ(FormatIsoDateTime(byName["with  two spaces"]->ModifiedTime),
              "2026-07-04T08:09:00.000");
    EXPECT_EQ(byName["recent.txt"]->OwnerName(), "root");

    const TStrings recursive = readLines("data/gnu-ls-lR.txt");
    TIdFTPListItems rdir;
    ASSERT_TRUE(DetectAndParseDirListing(recursive, rdir, id, parser));
    EXPECT_EQ(id, "Unix");
    // The last entry is checked because its path depends on the last header having replaced the
    // earlier ones. That header also has a blank in its folder name, which must not end the name
    // early.
    EXPECT_EQ(rdir[rdir.Count() - 1].EntryName(), "sub dir/y2k");
    EXPECT_EQ(FormatIsoDateTime(rdir[rdir.Count() - 1].ModifiedTime), "1999-12-31T00:00:00.000");

    const TStrings withInodes = readLines("data/gnu-ls-lisa.txt");
    TIdFTPListItems idir;
    ASSERT_TRUE(DetectAndParseDirListing(withInodes, idir, id, parser));
    EXPECT_EQ(id, "Unix");
    EXPECT_EQ(asUnix(idir[1]).InodeNumber, 247066);
    // The entry for the parent folder is kept like any other, so it counts in the indexes used
    // here.
    EXPECT_EQ(idir[1].EntryName(), "..");
    EXPECT_EQ(asUnix(idir[4]).EntryName(), "old.txt");
    EXPECT_EQ(asUnix(idir[4]).BlockCount, 0);
}

// pyftpdlib's LIST pads one-digit days with a zero and a year to the width of a time.
TEST_F(UnixListing, RealPyftpdlibOutput) {
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    ASSERT_TRUE(DetectAndParseDirListing(readLines("data/pyftpdlib-list.txt"), dir, id, parser,
                                         "UNIX Type: L8"));
    EXPECT_EQ(id, "Unix");
    ASSERT_EQ(dir.Count(), 7);
    // Items are picked by position, which relies on the parser keeping the order of the lines in
    // the file.
    EXPECT_EQ(dir[2].EntryName(), "old.txt");
    EXPECT_EQ(FormatIsoDateTime(dir[2].ModifiedTime), "2001-01-05T00:00:00.000");
    EXPECT_EQ(dir[5].EntryName(), "sub dir");
    // Both blanks inside the name must survive, although a run of blanks between columns is mere
    // padding.
    EXPECT_EQ(dir[6].EntryName(), "with  two spaces");
    EXPECT_EQ(FormatIsoDateTime(dir[6].ModifiedTime), "2026-07-04T08:09:00.000");
    EXPECT_EQ(asUnix(dir[0]).LinkTarget(), "/usr/lib");
}
