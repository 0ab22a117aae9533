// Bull GCOS 7 and GCOS 8 listings.
#include "BusinessListTestSupport.h"

#include "platform/Exceptions.h"

namespace quillon::bizlist {
namespace {

// Adds nothing to the shared fixture; its own type gives GCOS 7 a suite name and a set of cases
// apart from those of GCOS 8.
class GCOS7Listing : public FixedClockCaseTest {};

// The identifier is asserted first, because fields read by another parser would only produce
// misleading differences. Every case must therefore also be recognisable from its own lines.
TEST_P(GCOS7Listing, ParsesEntriesAsListed) {
    TIdFTPListItems dir;
    ASSERT_EQ(DetectAndParse(GetParam().Lines, dir), "Bull GCOS7");
    ExpectEntries(dir, GetParam().Entries);
}

// The columns are fixed, so blanks in these literals must not be tidied. NODATE starts in the same
// column as the other names, with 22 blanks in place of the gap, the 12 characters of a date and
// one more blank. Its time stays at day zero, 1899-12-30. The name is the rest of the line,
// trailing blank included, as "TWO WORDS " shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, GCOS7Listing,
    testing::Values(
        ListingCase{"DirectoryAndFileWithOwnerAndDate",
                    {"d s                     SYSADMIN         Jan 12, 1998 CATALOG",
                     "- -                     OPERATOR         Dec 31, 2001 SYS.URCINIT"},
                    {{{"name", "CATALOG"},
                      {"local", "catalog"},
                      {"kind", "dir"},
                      {"owner", "SYSADMIN"},
                      {"time", "1998-01-12T00:00:00.000"}},
                     {{"name", "SYS.URCINIT"},
                      {"kind", "file"},
                      {"owner", "OPERATOR"},
                      {"time", "2001-12-31T00:00:00.000"}}}},
        ListingCase{"DayPaddedWithABlankIsRead",
                    {"- m                     OPERATOR         Mar  5, 2003 FIVE"},
                    {{{"name", "FIVE"}, {"time", "2003-03-05T00:00:00.000"}}}},
        ListingCase{"BlankDateColumnLeavesTheTimeUnset",
                    {"- d                     OPERATOR                      NODATE"},
                    {{{"name", "NODATE"}, {"time", "1899-12-30T00:00:00.000"}}}},
        ListingCase{"NameKeepsItsSpaces",
                    {"- -                     OPERATOR         Dec 31, 2001 TWO WORDS "},
                    {{{"name", "TWO WORDS "}}}}),
    CaseName);

class GCOS8Listing : public FixedClockCaseTest {};

TEST_P(GCOS8Listing, ParsesEntriesAsListed) {
    TIdFTPListItems dir;
    ASSERT_EQ(DetectAndParse(GetParam().Lines, dir), "Bull GCOS8");
    ExpectEntries(dir, GetParam().Entries);
}

// Dates are month first with a two-digit year: 12/31/98 is 1998-12-31 and 03/05/26 is 2026-03-05.
// A blank time column leaves midnight. "perm" keeps the first 13 characters with their blanks,
// while "perms" holds the three groups split out of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, GCOS8Listing,
    testing::Values(
        ListingCase{"DirectoryWithPermissionsSizeDateAndTime",
                    {"d rwx r-x r-x        1024 12/31/98 10:30:15  SYSADMIN      CATALOG"},
                    {{{"name", "CATALOG"},
                      {"kind", "dir"},
                      {"perm", "d rwx r-x r-x"},
                      {"perms", "rwx|r-x|r-x"},
                      {"size", "1024"},
                      {"owner", "SYSADMIN"},
                      {"time", "1998-12-31T10:30:15.000"}}}},
        ListingCase{"BlankTimeColumnAddsNothing",
                    {"- rw- r-- ---   123456789 03/05/26           OPERATOR      NO.TIME"},
                    {{{"name", "NO.TIME"},
                      {"local", "no.time"},
                      {"kind", "file"},
                      {"size", "123456789"},
                      {"time", "2026-03-05T00:00:00.000"}}}},
        ListingCase{"NameWithSpacesAndLaterLines",
                    {"- rw- rw- rw-           0 06/15/01 23:59:00  SMITH         MY FILE",
                     "- rw- rw- rw-          77 06/16/01 00:00:01  SMITH         b"},
                    {{{"name", "MY FILE"}, {"size", "0"}, {"time", "2001-06-15T23:59:00.000"}},
                     {{"name", "b"}, {"size", "77"}, {"time", "2001-06-16T00:00:01.000"}}}}),
    CaseName);

} // namespace
} // namespace quillon::bizlist
