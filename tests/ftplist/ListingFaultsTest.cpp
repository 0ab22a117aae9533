// What a listing does not say stays unknown: no date part comes from the clock, no year is
// made up from one to three digits, a negative size is no size, and the time is the one the
// server listed, its precision said on its own.
#include "MinicomputerEmbeddedSupport.h"

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListUtils.h"

using namespace quillon;
using namespace quillon::testing;

namespace {

// A whole listing parsed by the parser of one format.
struct FormatCase {
    std::string name;
    std::string format;
    std::vector<std::string> lines;
    // One Fields for each entry the listing should give. A case names the fields it is about and
    // leaves others out, such as the size in the three-digit year case. A value of "-" means not
    // known, which is not the same as zero. Sizes are in bytes: a VMS line with 3 blocks expects 3
    // * 512 = 1536, while one with -2 blocks expects "-".
    std::vector<Fields> expected;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failure would show the parameter as raw bytes instead of the case's
// name.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// gtest accepts only letters, digits and underscores in a test name, and names within one
// instantiation must differ after the change too. "NetWare size of -1" becomes NetWare_size_of__1,
// with one underscore for the space and one for the sign.
std::string caseName(const ::testing::TestParamInfo<FormatCase>& info) {
    std::string n;
    // The cast to unsigned char is needed because isalnum is undefined for negative values, which
    // a plain char can hold.
    for (char c : info.param.name)
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

// Cases that list no year need the fixed clock: "Jan 16 12:" is expected in 2026, which would go
// stale on a running clock.
class ListingFaults : public FixedClockParamTest<FormatCase> {};

// One body serves the three instantiations below, since they differ only in the fields a case
// lists. Two cases sit on an edge: 24:00 on 2001-12-31 is expected as 2002-01-01 00:00, and a size
// of 2^64-1 does not fit a signed 64-bit number and is expected as "-".
TEST_P(ListingFaults, LeavesWhatWasNotListedUnknown) {
    const FormatCase& c = GetParam();
    TIdFTPListItems dir;
    // A listing that could not be parsed ends the test here, since comparing its entries would add
    // misleading failures. An unknown date or size is no such failure: the call must still return
    // true.
    ASSERT_TRUE(ParseDirListing(c.lines, dir, c.format));
    ExpectEntries(dir, c.expected);
}

// Dates of which a part could not be read: the whole date is unknown, the rest of the line
// still read.
INSTANTIATE_TEST_SUITE_P(
    UnreadDates, ListingFaults,
    ::testing::Values(
        FormatCase{"Unix month that is no month",
                   "Unix",
                   {"drwxr-xr-x 2 u g 512 26. Xyz, 20:10 x"},
                   {{{"name", "x"}, {"size", "512"}, {"mtime", "-"}, {"precision", "-"}}}},
        FormatCase{"Unix day that is no day",
                   "Unix",
                   {"-rw-r--r-- 1 u g 10 Aug xx 2001 name"},
                   {{{"name", "name"}, {"size", "10"}, {"mtime", "-"}}}},
        FormatCase{"Unix two-digit year column",
                   "Unix",
                   {"-rw-r--r-- 1 u g 10 Aug 26  20 name"},
                   {{{"name", "name"}, {"size", "10"}, {"mtime", "-"}}}},
        FormatCase{"Unix three-digit year column",
                   "Unix",
                   {"-rw-r--r-- 1 u g 10 Aug 26 201 name"},
                   {{{"name", "name"}, {"mtime", "-"}}}},
        FormatCase{"Unix one-digit year column",
                   "Unix",
                   {"-rw-r--r-- 1 u g 10 Aug 26 7 name"},
                   {{{"name", "name"}, {"mtime", "-"}}}},
        FormatCase{"Unix line without any date keeps its name",
                   "Unix",
                   {"-rw-r--r-- 1 u g 10 my notes.txt"},
                   {{{"name", "my notes.txt"}, {"size", "10"}, {"mtime", "-"}}}},
        FormatCase{"Unix impossible day of the month",
                   "Unix",
                   {"-rw-r--r-- 1 u g 10 Feb 30 2001 f"},
                   {{{"name", "f"}, {"mtime", "-"}}}},
        FormatCase{"NetWare month that is no month",
                   "Novell Netware",
                   {"- [RWCEAFMS] joe 1024 Xyz 16 1999 f.txt"},
                   {{{"name", "f.txt"}, {"size", "1024"}, {"mtime", "-"}}}},
        FormatCase{"NetWare time without minutes takes none from the clock",
                   "Novell Netware",
                   {"- [RWCEAFMS] joe 1024 Jan 16 12: f.txt"},
                   {{{"name", "f.txt"}, {"mtime", "2026-01-16T12:00:00.000"}}}},
        FormatCase{"VMS date without a year",
                   "VMS",
                   {"OLD.TXT;1  3  17-MAR 10:15:44  [SMITH]  (RWED,RWED,RE)"},
                   {{{"name", "OLD.TXT;1"}, {"size", "1536"}, {"mtime", "-"}}}},
        FormatCase{"MVS data set date without its day",
                   "MVS",
                   {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                    "WORK01 3390   2003/04  1   15  FB      80 27920  PS  USER.JCL"},
                   {{{"name", "USER.JCL"}, {"mtime", "-"}}}}),
    caseName);

// Sizes a server marks as unknown with a negative number or a number too wide for 64 bits.
INSTANTIATE_TEST_SUITE_P(
    UnknownSizes, ListingFaults,
    ::testing::Values(
        FormatCase{"NetWare size of -1",
                   "Novell Netware",
                   {"- [RWCEAFMS] joe -1 Jan 16 1999 f.txt"},
                   {{{"name", "f.txt"}, {"size", "-"}, {"mtime", "1999-01-16T00:00:00.000"}}}},
        FormatCase{"VMS block count of -2",
                   "VMS",
                   {"A.TXT;1  -2  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)"},
                   {{{"name", "A.TXT;1"}, {"size", "-"}, {"mtime", "2003-03-17T10:15:44.000"}}}},
        FormatCase{"Unix size of 2^64-1",
                   "Unix",
                   {"-rw-r--r-- 1 u g 18446744073709551615 Jan 1 2001 huge"},
                   {{{"name", "huge"}, {"size", "-"}, {"mtime", "2001-01-01T00:00:00.000"}}}}),
    caseName);

// The time as the server gave it, and how finely it gave it.
INSTANTIATE_TEST_SUITE_P(
    Precision, ListingFaults,
    ::testing::Values(FormatCase{"Unix time of day is to the minute",
                                 "Unix",
                                 {"-rw-r--r-- 1 u g 1 Jan 5 12:30 f"},
                                 {{{"mtime", "2026-01-05T12:30:00.000"}, {"precision", "minute"}}}},
                      FormatCase{"Unix year column is to the day",
                                 "Unix",
                                 {"-rw-r--r-- 1 u g 1 Mar 3 2001 f"},
                                 {{{"mtime", "2001-03-03T00:00:00.000"}, {"precision", "day"}}}},
                      FormatCase{"Unix time with seconds is to the second",
                                 "Unix",
                                 {"-rw-r--r-- 1 u g 1 Jan 1 12:00:05 2001 f"},
                                 {{{"mtime", "2001-01-01T12:00:05.000"}, {"precision", "second"}}}},
                      FormatCase{"Unix time ending a day is midnight of the next",
                                 "Unix",
                                 {"-rw-r--r-- 1 u g 1 2001-12-31 24:00 f"},
                                 {{{"name", "f"},
                                   {"mtime", "2002-01-01T00:00:00.000"},
                                   {"precision", "minute"}}}},
                      FormatCase{"MLSD modify fact is to the second",
                                 "MLST",
                                 {"type=file;modify=20020924094500; f"},
                                 {{{"name", "f"}, {"precision", "second"}}}}),
    caseName);

// The fixed clock matters for the last expectation of the test: "12 31" becomes 2025 because 31
// December 2026 still lies ahead of the fixed day.
class DateHelpers : public FixedClockTest {};

TEST_F(DateHelpers, ADateWithoutItsYearIsNoDate) {
    // The unary plus turns each captureless lambda into a plain function pointer. Lambdas have
    // distinct types, and a braced list can be looped over only when its elements share one type.
    for (const auto& parse :
         {+[] { return ParseDateMDY("12-31"); }, +[] { return ParseDateYMD("/12/31"); },
          +[] { return ParseDateDMonY("31-DEC", "-"); },
          +[] { return ParseDateMonthDY("12 31", " ", false); }}) {
        // Built before the parse and anew in each pass, so that it is in place when the fault is
        // raised and a fault from one helper cannot count for the next.
        TIdDateFaultTrap trap;
        EXPECT_EQ(parse(), 0);
        EXPECT_TRUE(trap.Caught());
    }
    // A layout that lists recent dates without a year means the latest such day.
    EXPECT_EQ(FormatIsoDateTime(ParseDateMonthDY("12 31", " ", true)), "2025-12-31T00:00:00.000");
}

} // namespace
