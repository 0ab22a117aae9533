// MPE/iX listings: the LISTF table and the form with POSIX names.
#include "BusinessListTestSupport.h"

#include "ftplist/IdFTPListUtils.h"

namespace quillon::bizlist {
namespace {

// Stands before the entry lines of the cases. The blank lines belong to it: the parser has to pass
// over them as well as over the title lines without making an entry.
const TStrings ListfHeader = {
    "ACCOUNT=  SYS         GROUP=  PUB",
    "",
    "FILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----",
    "                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX",
    "",
};

// Works on a copy of the shared header, so the header stays the same for the next case.
TStrings WithListfHeader(const TStrings& Lines) {
    TStrings all = ListfHeader;
    all.insert(all.end(), Lines.begin(), Lines.end());
    return all;
}

// A fixture class of its own, because an instantiation runs every TEST_P of its fixture: sharing
// one with the POSIX form would put these lines through both parsers.
class MPiXListfListing : public FixedClockCaseTest {};

// The format is named, so no detection is involved. A pattern that matched no file still counts as
// a parsed listing: the call must return true and dir must stay empty.
TEST_P(MPiXListfListing, ParsesEntriesAsListed) {
    TIdFTPListItems dir;
    ASSERT_TRUE(ParseDirListing(GetParam().Lines, dir, "MPE/iX:  LISTF"));
    ExpectEntries(dir, GetParam().Entries);
}

// The name field is eight characters wide, so LISTDIR5NMPRG must split into LISTDIR5 and a code
// that is dropped. The code may also be blank or a number: the size is still the figure with a
// unit letter, 128 from 128W and not the 1030 before it. The letter is dropped without conversion.
// Record counts are kept to 32 bits: 4294967297 is 2^32 + 1 and is expected as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPiXListfListing,
    testing::Values(
        ListingCase{"FileWithCodeGivesSizeTypeEofAndLimit",
                    WithListfHeader({"CI        PROG     128W  FB         33       1023   1      "
                                     "304  1  8"}),
                    {{{"name", "CI"},
                      {"local", "ci"},
                      {"kind", "file"},
                      {"size", "128"},
                      {"recfm", "FB"},
                      {"records", "33"},
                      {"limit", "1023"},
                      {"hasTime", "no"}}}},
        ListingCase{"HeaderWithSpacesAroundEqualSignsIsRecognised",
                    {"ACCOUNT =  SYS         GROUP =  PUB", "",
                     "FILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----",
                     "                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX",
                     "NEWS      EDTCT     80B  FA         14         14   1       16  1  1"},
                    {{{"name", "NEWS"}, {"size", "80"}, {"recfm", "FA"}, {"records", "14"}}}},
        ListingCase{"EightCharacterNameBeforeTheCodeColumn",
                    WithListfHeader({"LISTDIR5  NMPRG    256W  VB       1200       4000   3      "
                                     "512  2 32"}),
                    {{{"name", "LISTDIR5"},
                      {"size", "256"},
                      {"recfm", "VB"},
                      {"records", "1200"},
                      {"limit", "4000"}}}},
        ListingCase{"EightCharacterNameRunningIntoTheCode",
                    WithListfHeader({"LISTDIR5NMPRG      256W  VB       1200       4000   3      "
                                     "512  2 32"}),
                    {{{"name", "LISTDIR5"}, {"size", "256"}, {"recfm", "VB"}}}},
        ListingCase{"BlankCodeColumnStillYieldsTheSize",
                    WithListfHeader({"MAILFILE           80B  FA         14       1023  16      "
                                     " 32  1  *",
                                     "DATA              128W  FB          9          9   1      "
                                     " 16  1  1"}),
                    {{{"name", "MAILFILE"}, {"size", "80"}, {"recfm", "FA"}, {"limit", "1023"}},
                     {{"name", "DATA"}, {"size", "128"}, {"recfm", "FB"}, {"records", "9"}}}},
        ListingCase{"NumericFileCodeIsSkipped",
                    WithListfHeader({"XLDEMO    1030     128W  FB          9          9   1      "
                                     " 16  1  1"}),
                    {{{"name", "XLDEMO"}, {"size", "128"}, {"recfm", "FB"}}}},
        ListingCase{"PatternMatchingNoFileGivesNoEntries", {"XYZ@.PUB.SYS not found"}, {}},
        ListingCase{"RecordCountsWiderThan32BitsWrap",
                    WithListfHeader({"HUGE      PROG     128W  FB   4294967297          2   1      "
                                     " 16  1  1"}),
                    {{{"records", "1"}, {"limit", "2"}}}}),
    CaseName);

// Here the name is the last column and the first line gives a path, so the first and third lines
// differ from ListfHeader; the columns from SIZE to MX keep their order.
const TStrings PosixHeader = {
    "PATH= /SYS/PUB/",
    "",
    "CODE  ------------LOGICAL RECORD-----------  ----SPACE----  FILENAME",
    "        SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX",
    "",
};

TStrings WithPosixHeader(const TStrings& Lines) {
    TStrings all = PosixHeader;
    all.insert(all.end(), Lines.begin(), Lines.end());
    return all;
}

class MPiXPosixListing : public FixedClockCaseTest {};

TEST_P(MPiXPosixListing, ParsesEntriesAsListed) {
    TIdFTPListItems dir;
    ASSERT_TRUE(ParseDirListing(GetParam().Lines, dir, "MPE/iX:  With POSIX"));
    ExpectEntries(dir, GetParam().Entries);
}

// A row needs nine columns from size to name. The one that stops at MX has eight and is expected
// to yield no entry. A code in front, PROG or 1030, does not count among the nine. A final slash
// marks a directory and is taken off the name, so cgi-bin/ becomes cgi-bin.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPiXPosixListing,
    testing::Values(
        ListingCase{"FileGivesSizeTypeEofLimitAndName",
                    WithPosixHeader({"        128W  FB         33       1023   1      304  1  8  "
                                     "index.html"}),
                    {{{"name", "index.html"},
                      {"kind", "file"},
                      {"size", "128"},
                      {"recfm", "FB"},
                      {"records", "33"},
                      {"limit", "1023"},
                      {"hasTime", "no"}}}},
        ListingCase{"TrailingSlashMakesADirectoryWithoutTheSlash",
                    WithPosixHeader({"          1B  BA          0          0   1        0  0  0  "
                                     "cgi-bin/"}),
                    {{{"name", "cgi-bin"}, {"kind", "dir"}, {"size", "1"}}}},
        ListingCase{"LineWithEightColumnsHasNoNameAndIsLeftOut",
                    WithPosixHeader({"        128W  FB         33       1023   1      304  1  8"}),
                    {}},
        ListingCase{"FileCodeBeforeTheSizeIsSkipped",
                    WithPosixHeader({" PROG   128W  FB         33         33   1      304  1  8  "
                                     "prog1",
                                     " 1030   256W  VB         12         40   1       16  1  1  "
                                     "data"}),
                    {{{"name", "prog1"}, {"size", "128"}, {"recfm", "FB"}, {"limit", "33"}},
                     {{"name", "data"}, {"size", "256"}, {"recfm", "VB"}, {"records", "12"}}}}),
    CaseName);

// Both parsers get the same lines, because their tables share the SIZE title line and the "not
// found" message, while the other titles must be claimed by one parser at most.
TEST(MPiXHeaders, HeaderLinesAreRecognisedByTheirTitles) {
    // static_cast makes no check at run time, so the type in the cast and the type given to
    // ParserClass must stay the same class.
    const auto* listf = static_cast<const TIdFTPLPMPiX*>(ParserClass<TIdFTPLPMPiX>());
    const auto* posix =
        static_cast<const TIdFTPLPMPiXWithPOSIX*>(ParserClass<TIdFTPLPMPiXWithPOSIX>());
    struct Row {
        const char* Line;
        bool Listf;
        bool Posix;
    };
    // Order and case count: GROUP before ACCOUNT is refused, and so is NOT FOUND in capitals. A
    // heading may stop early, after LOGICAL RECORD or LIMIT, but #Y for #X or OTHER for SPACE is
    // refused. The "not found" message counts after a name with the wildcard @ and not after a
    // plain A. The last row is a file line, which would be lost as an entry if it were taken for a
    // header.
    const Row rows[] = {
        {"ACCOUNT=  SYS         GROUP=  PUB", true, false},
        {"GROUP=  PUB   ACCOUNT=  SYS", false, false},
        {"FILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----", true, false},
        {"FILENAME  CODE  ------------LOGICAL RECORD-----------  ----OTHER----", false, false},
        {"FILENAME  CODE  LOGICAL RECORD", true, false},
        {"                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX", true, true},
        {"                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #Y MX", false, false},
        {"SIZE TYP EOF LIMIT", true, true},
        {"PATH= /SYS/PUB/", false, true},
        {"CODE  ------------LOGICAL RECORD-----------  ----SPACE----  FILENAME", false, true},
        {"A@ not found", true, true},
        {"A not found", false, false},
        {"A@ NOT FOUND", false, false},
        {"CI        PROG     128W  FB         33       1023   1      304  1  8", false, false},
    };
    // The line is added to the message because the rows have no names, and EXPECT lets the
    // remaining rows run after a mismatch.
    for (const auto& row : rows) {
        EXPECT_EQ(listf->IsHeaderLine(row.Line), row.Listf) << row.Line;
        EXPECT_EQ(posix->IsHeaderLine(row.Line), row.Posix) << row.Line;
    }
}

} // namespace
} // namespace quillon::bizlist
