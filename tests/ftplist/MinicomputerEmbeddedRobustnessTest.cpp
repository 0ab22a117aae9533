// Registration of the VMS, minicomputer and embedded parsers, and their behaviour on garbage.
#include "MinicomputerEmbeddedSupport.h"

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseEmbedded.h"
#include "ftplist/IdFTPListParseVMS.h"
#include "platform/Exceptions.h"

#include <algorithm>

using namespace quillon;
using namespace quillon::testing;

namespace {

// The id is a view of a string literal, which lives as long as the program, so copies of this
// struct can be passed around freely.
struct Registered {
    std::string_view id;
    TIdFTPListParseClass parser;
};

// Keep the rows in the order of the detection table, because the registry test walks them and
// expects rising positions. The robustness tests loop over the same list, so a parser added here
// is covered by them too.
std::vector<Registered> OurParsers() {
    return {
        {"Cisco IOS", ParserClass<TIdFTPLPCiscoIOS>()},
        {"MicroWare OS-9", ParserClass<TIdFTPLPMicrowareOS9>()},
        {"Stratus VOS", ParserClass<TIdFTPLPStratusVOS>()},
        {"TOPS20", ParserClass<TIdFTPLPTOPS20>()},
        {"TSX+", ParserClass<TIdFTPLPTSXPlus>()},
        {"Tandem NonStop Guardian", ParserClass<TIdFTPLPTandemGuardian>()},
        {"VMS", ParserClass<TIdFTPLPVMS>()},
        {"Wind River VxWorks", ParserClass<TIdFTPLPVxWorks>()},
        {"Xercom Micro RTOS", ParserClass<TIdFTPLPXecomMicroRTOS>()},
    };
}

// Two positions are followed side by side: the row in the detection table and the index in the
// registry. Both must rise strictly from one parser to the next, which ties the order of
// registration to the table. Other parsers may stand in between.
TEST(MinicomputerEmbeddedRegistryTest, EachParserIsRegisteredUnderItsIdentifierInTableOrder) {
    const auto& registry = ListParserRegistry();
    const auto& order = DetectionOrder();
    // Starting at -1 lets the first parser sit at position 0 and still pass the strict comparison.
    int lastRow = -1;
    int lastIndex = -1;
    for (const auto& r : OurParsers()) { // listed in detection-table order
        EXPECT_EQ(r.parser->FormatId(), r.id);
        EXPECT_EQ(registry.FindParserById(r.id), r.parser) << r.id;
        // An id that is not found gives the size of the table, which the assertion below turns
        // into a clear message.
        const int row = int(std::find(order.begin(), order.end(), r.id) - order.begin());
        ASSERT_LT(row, int(order.size())) << r.id << " is not in the detection table";
        const auto& all = registry.Parsers();
        const int index = int(std::find(all.begin(), all.end(), r.parser) - all.begin());
        EXPECT_GT(row, lastRow) << r.id;
        EXPECT_GT(index, lastIndex) << r.id << " registered out of table order";
        lastRow = row;
        lastIndex = index;
    }
}

// Realistic lines of every format, cut short at every length, plus noise.
TStrings Samples() {
    // Headings, data lines and totals are both present, along with continuation lines such as the
    // second VMS one, which carries no file name.
    TStrings s = {
        "Directory DISK$USER:[SMITH]",
        "LOGIN.COM;3            2  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
        "  4  17-MAR-2003 10:15:44  [STAFF,SMITH]  (RWED,RWED,RE,)",
        "Total of 3 files, 7 blocks.",
        "PS:<SMITH>",
        "<SMITH>MAIL.TXT.1;P777700;A,12,17-Mar-2003 10:15:44,18-Mar-2003 09:00:01",
        "File         Code             EOF  Last Modification    Owner  RWEP",
        "ALV             101            2522 27-Aug-02 13:55:59 144,144 \"nnnn\"",
        "SWAP  .SYS    27  TSX   .SAV   150",
        "Directory [DK:] / 4 Files 120 Blocks",
        "Files: 1  Blocks: 4",
        " w      4  seq          03-03-17 10:15:44  report.txt",
        "Links: 1",
        "  03-03-18 11:00:00  long_link ->",
        "+%sys#m1>very",
        "  size          date       time       name",
        "   512    JAN-12-2003  10:15:20   ./      <DIR>",
        "Start    End      length File name",
        "10000    17FFF    32768  CONFIG.SYS",
        "** Total 1 files, 32768 bytes **",
        " Owner    Last modified  Attributes Sector Bytecount Name",
        "  0.0     97/06/02 1440   d-ewrewr     A3       320 CMDS",
    };
    // A line of n characters adds n + 1 strings, from empty to complete, so "Links: 1" gives nine.
    // They stay in growing order, which means that in the joined listing a complete heading is
    // followed by the cuts of the next line.
    TStrings all;
    for (const auto& line : s)
        for (std::size_t n = 0; n <= line.size(); ++n)
            all.push_back(line.substr(0, n));
    // Mostly bare delimiters and labels with nothing after them, where code that searches for a
    // closing bracket or a next field finds none. The version in "x;999999999999999999999" is too
    // large for a 64-bit integer.
    for (const char* noise : {"",
                              " ",
                              "\t",
                              ";",
                              ";;;",
                              "]",
                              ":[",
                              ":<>",
                              ">",
                              "<",
                              "->",
                              "+",
                              ".",
                              "..",
                              "...",
                              "[",
                              "(",
                              ")",
                              ",,,,",
                              "\"",
                              "-",
                              "--",
                              "\xff\xfe",
                              "a.b.c.d.e",
                              "x;999999999999999999999",
                              "FOO.DIR;1 [ (",
                              "value",
                              "Files: ",
                              "Dirs: ",
                              "Links: ",
                              "Directory [",
                              "Directory []/"})
        all.push_back(noise);
    return all;
}

// Parsers raise nothing of their own; only an impossible date may end a parse.
template <typename F> void ExpectNoCrash(F&& f, const std::string& what) {
    // Handlers are tried in order, so EConvertError comes first and is swallowed without a report.
    // An exception not derived from std::exception passes both handlers and ends the calling test.
    try {
        f();
    } catch (const EConvertError&) {
    } catch (const std::exception& e) {
        // This failure is not fatal, so the loops carry on and one run can report several bad
        // inputs. The text in what names the parser and, for single lines, the line itself.
        ADD_FAILURE() << what << ": unexpected " << e.what();
    }
}

class MinicomputerEmbeddedRobustnessTest : public FixedClockTest {};

// Detection and parsing are wrapped separately, so a conversion error in one does not skip the
// other. Their results are ignored, since only the absence of unexpected exceptions counts here.
TEST_F(MinicomputerEmbeddedRobustnessTest, GarbageAndTruncatedLinesNeverCrashAnyParser) {
    const TStrings samples = Samples();
    for (const auto& r : OurParsers()) {
        // A std::string is needed because the message below is built with +, and the id is only a
        // view.
        const std::string id(r.id);
        // Each line alone, and the whole lot as one listing in both orders.
        for (const auto& line : samples) {
            const TStrings one = {line};
            ExpectNoCrash([&] { r.parser->AcceptsListing(one, "", true); }, id);
            ExpectNoCrash(
                [&] {
                    // Each parse gets its own list, so entries left by one input cannot influence
                    // the next.
                    TIdFTPListItems dir;
                    r.parser->ParseEntries(one, dir);
                },
                id + " on '" + line + "'");
        }
        // Reversed, totals come before data and data before headings, and each line appears
        // complete before its shorter cuts. This exercises parsers that carry something over from
        // one line to the next.
        const TStrings reversed(samples.rbegin(), samples.rend());
        for (const TStrings* listing : {&samples, &reversed}) {
            // A system text is passed here, unlike with the single lines above, so a parser that
            // looks at it takes a different path.
            ExpectNoCrash([&] { r.parser->AcceptsListing(*listing, "TOPS20", true); }, id);
            ExpectNoCrash(
                [&] {
                    TIdFTPListItems dir;
                    r.parser->ParseEntries(*listing, dir);
                },
                id);
        }
    }
}

// An empty listing parses successfully into no entries for each parser, even for those that would
// refuse it in detection. Acceptance and parsing are separate questions.
TEST_F(MinicomputerEmbeddedRobustnessTest, EmptyListingIsRefusedExceptByTheSystemReplyParsers) {
    const TStrings empty;
    for (const auto& r : OurParsers()) {
        TIdFTPListItems dir;
        EXPECT_TRUE(r.parser->ParseEntries(empty, dir)) << r.id;
        EXPECT_EQ(dir.Count(), 0) << r.id;
        // Stratus VOS accepts any listing without data lines, empty included.
        const bool accepts = r.parser->AcceptsListing(empty, "", true);
        // Comparing the two booleans checks both directions: the test fails if Stratus VOS stops
        // accepting an empty listing, and also if another parser in the list starts to.
        EXPECT_EQ(accepts, r.id == "Stratus VOS") << r.id;
    }
}

} // namespace
