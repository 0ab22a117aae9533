// Every IBM mainframe parser against garbage, blanks and truncated lines: a result or the date
// conversion error, never anything else.
#include "MainframeTestSupport.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillon {
namespace {

using namespace mainframe_test;

// These strings are lookup keys compared with FormatId(), so spelling must match exactly,
// including the two spaces after a colon. They also supply the parameters of the robustness suite
// below, so a format added here is covered by both tests.
const std::vector<std::string> MainframeFormats = {
    "MVS",
    "MVS:  Partitioned Data Set",
    "MVS:  JES Queue Interface 1",
    "MVS:  JES Queue Interface 2",
    "MUSIC/SP",
    "VM Virtual Reader",
    "VM/BFS",
    "VM/CMS",
    "VSE:  Library",
    "VSE:  PowerQueue",
    "VSE:  Root Directory",
    "VSE:  Sublibrary",
    "VSE:  VSAM Catalog",
    "VSE:  VTOC",
};

// Each id must lead to a parser that reports the same id, and must have a row in the detection
// table. The second half then looks at the whole registry, not just at the mainframe formats.
TEST(MainframeRegistry, RegistersEveryFormatAtItsRowOfTheDetectionTable) {
    const auto& order = DetectionOrder();
    const auto& parsers = ListParserRegistry().Parsers();
    for (const auto& id : MainframeFormats) {
        TIdFTPListParseClass parser = ParserById(id);
        ASSERT_NE(parser, nullptr) << id;
        EXPECT_EQ(parser->FormatId(), id);
        EXPECT_NE(std::find(order.begin(), order.end(), id), order.end()) << id;
    }
    // Relative order in the registry follows the table.
    auto rowOf = [&](std::string_view id) { return std::find(order.begin(), order.end(), id); };
    // Comparing neighbours is enough to prove the whole sequence ordered. A parser without a row
    // gets order.end(), which sorts after every real row, so it passes only if no parser with a
    // row follows it. Equal positions are allowed for that reason.
    for (std::size_t i = 1; i < parsers.size(); ++i)
        EXPECT_LE(rowOf(parsers[i - 1]->FormatId()), rowOf(parsers[i]->FormatId()))
            << parsers[i - 1]->FormatId() << " before " << parsers[i]->FormatId();
}

// The two flags are given in the order size, then modified time, and are easy to swap in the
// table.
struct DefaultsCase {
    std::string formatId;
    bool hasSize;
    bool hasModifiedTime;
};

// The flags are checked on a newly created entry, before any line is parsed. They differ by
// format: "MVS" starts with a time but no size, and "VSE:  Root Directory" with neither. ByteSize
// is zero in all rows, even where HasSize is already true.
TEST(MainframeEntries, StartWithTheDefaultsOfTheirClass) {
    const DefaultsCase cases[] = {
        {"MVS", false, true},
        {"MVS:  Partitioned Data Set", true, true},
        {"MVS:  JES Queue Interface 1", true, true},
        {"MVS:  JES Queue Interface 2", true, true},
        {"MUSIC/SP", true, true},
        {"VM Virtual Reader", false, true},
        {"VM/BFS", true, true},
        {"VM/CMS", true, true},
        {"VSE:  Library", true, true},
        {"VSE:  PowerQueue", true, true},
        {"VSE:  Root Directory", false, false},
        {"VSE:  Sublibrary", true, true},
        {"VSE:  VSAM Catalog", true, true},
        {"VSE:  VTOC", false, true},
    };
    for (const auto& c : cases) {
        // A fresh list for each row lets the last check prove that CreateEntry adds exactly one
        // entry to the list it is given.
        TIdFTPListItems dir;
        const TIdFTPListItem& item = ParserById(c.formatId)->CreateEntry(dir);
        EXPECT_EQ(item.HasSize, c.hasSize) << c.formatId;
        EXPECT_EQ(item.HasModifiedTime, c.hasModifiedTime) << c.formatId;
        EXPECT_EQ(item.EntryKind, ekFile) << c.formatId;
        EXPECT_EQ(item.ByteSize, 0) << c.formatId;
        EXPECT_EQ(dir.Count(), 1) << c.formatId;
    }
}

// Headings and data lines of many formats are mixed on purpose, so each parser also meets lines
// meant for others. The robustness test picks elements 0 and 10 by position, the "Volume Unit" and
// "File name" headings, so add new lines at the end or adjust those indexes.
const TStrings SampleLines = {
    "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
    "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  'USER.JCL.CNTL'",
    "Migrated                                                USER.OLD.DATA",
    "Pseudo Directory                                        USER.SUB",
    " Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
    "MEMBER1    01.03 2002/04/16 2003/01/29 13:21    26    26     0 USER01",
    "USER01A  JOB01234  OUTPUT   3 Spool Files",
    "JOBNAME  JOBID    OWNER    STATUS CLASS",
    "USER01A  JOB01234 USER01   OUTPUT A        RC=0000 3 spool files",
    "--------",
    "File name     RlenRf  Size  Read     Write    By       Attrbs #Recs",
    "PROFILE.EXEC     80F     4  12Jan99  12Jan99 10:23:45 USER01 R    12",
    "SUBDIR\\           0<DIR>   1  12Jan99  12Jan99 10:23:45 USER01      0",
    "PROFILE  EXEC     V         69          6          1 2001-12-17 10:45:18 -",
    "SUBDIR1           DIR        0          0          0 12/20/01 09:15:00 -",
    "PROFILE  EXEC     V         69          6  2001-12-17 10:45:18 USER02",
    "12/20/01 09:15:00 F         1        1234 'notes.txt'",
    "0001 PUN 00000012 2002-01-07 09:30:01 PROFILE EXEC",
    "SYSTEM      <Directory>",
    "ESDS.FILE   Entry Seq VSAM",
    "SYSTEM.WORK.FILE 2002-01-07 09:30:01 15 S",
    "PAYROLL.00123.01 1200 3 0 5 K USER01",
    "USER.KSDS.CLUSTER 2002-01-07 09:30:01 40960 K",
    "PRD1       <Sub Library>   123456  240 2002-01-07 09:30:01",
    "PAYROLL.PHASE 1234 5 2002/01/07 09:30:01 2002/02/03 10:00:00 F",
};

// Aims at typical parsing slips: lone or unbalanced delimiters, missing columns, very long runs of
// one character, and numbers that overflow. The twenty nines, for example, do not fit even an
// unsigned 64-bit integer.
TStrings GarbageLines() {
    TStrings g = {"",
                  " ",
                  "\t",
                  "'",
                  "''",
                  "' '",
                  "\\",
                  ">",
                  "<",
                  "-",
                  " F",
                  " S",
                  "/",
                  ":",
                  "/ / / / /",
                  "a'b'",
                  "x y z",
                  "No jobs found on JES queue",
                  "Error",
                  "MIGRAT",
                  "1 2 3 4 5 6 7 8 9 10 11",
                  "99999999999999999999 99999999999999999999 99999999999999999999",
                  "9999 x 99999999 9999999999999999999999 x a b",
                  "A.B.C 99999999999 99999999999 1 99999999999 * x",
                  "X 99999999999999999999<DIR> 99999999999999999999 x 01Jan99 1:2:3 o a b",
                  std::string(400, ' ') + "'",
                  std::string(300, '9'),
                  std::string(200, '-') + "x"};
    // Holds the control characters 1 to 31 in a single line, tab and line breaks included; zero is
    // left out.
    std::string controls;
    for (int c = 1; c < 32; ++c)
        controls += char(c);
    g.push_back(controls);
    // Bytes above 0x7F are negative where char is signed, which exposes code that uses them as an
    // index or passes them unconverted to the character functions.
    g.push_back("\xff\xfe\x96\x80 \x96'");
    return g;
}

class MainframeRobustness : public FixedClockParamTest<std::string> {};

// Runs one listing through detection and the whole-listing parse of the parser.
void Exercise(TIdFTPListParseClass Parser, const TStrings& Lines) {
    // Parsing runs whether or not the listing was accepted, because a caller can name a format
    // without detection. Both calls share one try block, so a conversion error in the first skips
    // the second. Any other exception leaves this function and reaches the EXPECT_NO_THROW of the
    // test.
    try {
        Parser->AcceptsListing(Lines, "", true);
        TIdFTPListItems dir;
        Parser->ParseEntries(Lines, dir);
    } catch (const EConvertError&) {
        // An impossible date or time: the one failure a parser may pass on.
    }
}

// Each parser gets an empty listing, all lines together, and then every line cut at every length.
// The cuts run alone and behind headings.
TEST_P(MainframeRobustness, SurvivesGarbageBlankAndTruncatedLines) {
    TIdFTPListParseClass parser = ParserById(GetParam());
    ASSERT_NE(parser, nullptr);
    TStrings lines = SampleLines;
    for (auto& g : GarbageLines())
        lines.push_back(g);
    // The whole sweep is one statement to gtest, so an escaping exception ends it and the
    // remaining inputs for that parser are not tried.
    EXPECT_NO_THROW({
        Exercise(parser, {});
        Exercise(parser, lines);
        for (const auto& line : lines) {
            // The bound is inclusive, so the cuts run from the empty string to the full line:
            // "--------" gives nine. The line of 400 blanks and a quote gives 402, each used in
            // four listings, so long additions to the garbage cost time.
            for (std::size_t n = 0; n <= line.size(); ++n) {
                const std::string prefix = line.substr(0, n);
                Exercise(parser, {prefix});
                // With a heading in front, a parser that looks for one can get past it and reach
                // its handling of the cut line.
                Exercise(parser, {SampleLines[0], prefix});
                Exercise(parser, {"JOBNAME  JOBID    OWNER    STATUS CLASS", prefix});
                // The cut line stands both before and after the row of dashes, so it is tried in
                // either place.
                Exercise(parser, {SampleLines[10], prefix, "--------", prefix});
            }
        }
    });
}

// One test per format, so a failure shows in its name which parser caused it.
INSTANTIATE_TEST_SUITE_P(Parsers, MainframeRobustness, ::testing::ValuesIn(MainframeFormats),
                         [](const auto& info) {
                             // Format ids contain blanks, colons and slashes, which gtest does not
                             // allow in names. They are dropped, not replaced: "VSE:  Library"
                             // becomes VSELibrary and "VM/CMS" becomes VMCMS. Two ids that differ
                             // only in such characters would clash.
                             std::string name;
                             for (char c : info.param)
                                 if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                     (c >= '0' && c <= '9'))
                                     name += c;
                             return name;
                         });

} // namespace
} // namespace quillon
