// OS/400 (IBM i) listings.
#include "BusinessListTestSupport.h"

#include "platform/Exceptions.h"

namespace quillon::bizlist {
namespace {

// Feeds raw OS/400 listing lines through the directory parser and compares the resulting entries
// with expected field values, then checks the day, month and year ordering of the date parser on
// its own. The listing cases are table-driven: each carries a name, its input lines and one set of
// fields per expected entry, and a single test body runs them. The date test calls the parser's
// date function directly, so a failure there points at date ordering rather than at column
// splitting.
class AS400Listing : public FixedClockCaseTest {};

TEST_P(AS400Listing, ParsesEntriesAsListed) {
    // Filled by the parse below and then read by the comparison, so the two steps must stay in
    // this order.
    TIdFTPListItems dir;
    // ASSERT rather than EXPECT: when the parse reports failure, the test ends here instead of
    // comparing entries that were never produced.
    ASSERT_TRUE(ParseDirListing(GetParam().Lines, dir, "AS400"));
    ExpectEntries(dir, GetParam().Entries);
}

// Kind depends on both type and name: "*LIB" with "QGPL.LIB" is a file, but "*LIB" with
// "QSYS.LIB/" is a directory because of the slash. Sizes need no blank before the date:
// "12345678931/12/98" splits after nine digits into 123456789 and 31/12/98, while a ten-digit size
// followed by a blank is kept whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, AS400Listing,
    testing::Values(
        ListingCase{"IntegratedFileSystemDirectory",
                    {"QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/"},
                    {{{"name", "QOpenSys/"},
                      {"local", "qopensys"},
                      {"kind", "dir"},
                      {"owner", "QSYS"},
                      {"size", "77824"},
                      {"hasSize", "yes"},
                      {"time", "2000-02-23T15:09:55.000"},
                      {"hasTime", "yes"}}}},
        ListingCase{"StarFileIsADirectoryOfMembers",
                    {"SMITH           36864 12/03/01 10:44:20 *FILE      SMITH.LIB/QCLSRC.FILE"},
                    {{{"name", "SMITH.LIB/QCLSRC.FILE"},
                      {"local", "qclsrc.file"},
                      {"kind", "dir"},
                      {"size", "36864"},
                      {"time", "2001-03-12T10:44:20.000"}}}},
        ListingCase{"MemberWithoutSizeOrDateIsAFile",
                    {"SMITH                                   *MEM       "
                     "SMITH.LIB/QCLSRC.FILE/HELLO.MBR"},
                    {{{"name", "SMITH.LIB/QCLSRC.FILE/HELLO.MBR"},
                      {"local", "hello.mbr"},
                      {"kind", "file"},
                      {"owner", "SMITH"},
                      {"hasSize", "no"},
                      {"hasTime", "no"}}}},
        ListingCase{"TypeDirWithoutStarIsADirectory",
                    {"JONES            4096 31/12/98 08:00:00 DIR        home/jones"},
                    {{{"name", "home/jones"},
                      {"local", "jones"},
                      {"kind", "dir"},
                      {"time", "1998-12-31T08:00:00.000"}}}},
        ListingCase{
            "OtherObjectTypesAreFiles",
            {"JONES             512 12/31/98 08:00:00 *STMF      report.txt",
             "QSYS                                    *LIB       QGPL.LIB"},
            {{{"name", "report.txt"}, {"kind", "file"}, {"time", "1998-12-31T08:00:00.000"}},
             {{"name", "QGPL.LIB"}, {"kind", "file"}}}},
        ListingCase{"NameEndingInSlashIsADirectory",
                    {"QDOC            24576 05/07/00 20:37:44 *FLR       QDLS/",
                     "QSYS             2016 05/07/00 20:37:44 *LIB       QSYS.LIB/"},
                    {{{"name", "QDLS/"}, {"local", "qdls"}, {"kind", "dir"}},
                     {{"name", "QSYS.LIB/"}, {"local", "qsys.lib"}, {"kind", "dir"}}}},
        ListingCase{"YearFirstDateIsRecognised",
                    {"JONES             512 98/12/31 23:59:59 *STMF      a"},
                    {{{"time", "1998-12-31T23:59:59.000"}}}},
        ListingCase{"FourDigitYearIsReadWhole",
                    {"JONES             512 12/31/1998 07:30:00 *STMF      a"},
                    {{{"time", "1998-12-31T07:30:00.000"}, {"kind", "file"}, {"name", "a"}}}},
        ListingCase{"OwnerAndTypeAloneMakeTheOwnerTheName",
                    {"SMITH                                   *MEM"},
                    {{{"name", "SMITH"}, {"owner", ""}, {"local", "smith"}}}},
        ListingCase{"SizeWiderThanNineDigitsIsReadWhole",
                    {"JONES      1234567890 12/31/98 08:00:00 *STMF      big.dat"},
                    {{{"size", "1234567890"}, {"time", "1998-12-31T08:00:00.000"}}}},
        ListingCase{
            "NineDigitSizeRunningIntoTheDate",
            {"JONES  12345678931/12/98 08:00:00 *STMF      big.dat"},
            {{{"size", "123456789"}, {"time", "1998-12-31T08:00:00.000"}, {"name", "big.dat"}}}},
        ListingCase{"NameWithSpacesIsKept",
                    {"JONES             512 12/31/98 08:00:00 *STMF      My Report.txt"},
                    {{{"name", "My Report.txt"}, {"local", "my report.txt"}}}}),
    CaseName);

TEST(AS400Dates, DayMonthYearIsSwappedWhenTheNumbersSaySo) {
    struct Row {
        const char* Text;
        TDateTime Expected;
    };
    // A middle number above 12 must be the day, so 12/31/98 is read month first. A first number
    // too large for a day is the year, as in 98/12/31. Ambiguous text stays day first: 05.06.07 is
    // 5 June 2007. Without separators, 19981231 yields 0 instead of an error.
    const Row rows[] = {
        {"12/31/98", EncodeDate(1998, 12, 31)}, {"31/12/98", EncodeDate(1998, 12, 31)},
        {"98/12/31", EncodeDate(1998, 12, 31)}, {"2001-12-03", EncodeDate(2001, 12, 3)},
        {"05.06.07", EncodeDate(2007, 6, 5)},   {"19981231", 0},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
    // failed.
    for (const auto& row : rows)
        EXPECT_EQ(TIdFTPLPAS400::ParseDateDMYSwap(row.Text), row.Expected) << row.Text;
    // Separated text that forms no real date throws, unlike the unseparated row above, which
    // returns 0.
    EXPECT_THROW(TIdFTPLPAS400::ParseDateDMYSwap("00/00/00"), EConvertError);
}

} // namespace
} // namespace quillon::bizlist
