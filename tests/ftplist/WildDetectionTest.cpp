// Listings whose layout strays from the common one of their system: found by detection, and
// read by the parser that finds them.
#include "MinicomputerEmbeddedSupport.h"

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseUnix.h"

using namespace quillon;
using namespace quillon::testing;

namespace {

// One listing and what must come out of it. An empty format with no expected entries stands for a
// listing that detection must not assign to a parser, as in the control character case.
struct WildCase {
    std::string name;
    std::vector<std::string> lines;
    std::string format;
    // A case names just the fields it is about: the second AS/400 member gives its name alone. The
    // text "-" stands for a size or date the listing lacks.
    std::vector<Fields> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WildCase; elsewhere a failure would print the raw bytes of the struct.
void PrintTo(const WildCase& c, std::ostream* os) {
    *os << c.name;
}

class WildDetection : public FixedClockParamTest<WildCase> {};

TEST_P(WildDetection, FindsTheFormatAndReadsTheEntries) {
    const WildCase& c = GetParam();
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    DetectAndParseDirListing(c.lines, dir, id, parser, "", true);
    // Not an ASSERT: after a wrong format the entries are still compared, which shows what the
    // other parser made of them.
    EXPECT_EQ(id, c.format);
    ExpectEntries(dir, c.expected);
}

// GoogleTest takes no blanks or slashes in test names, so CaseName has to turn the free text of
// each case into an accepted one.
INSTANTIATE_TEST_SUITE_P(
    Listings, WildDetection,
    ::testing::Values(
        WildCase{"OS/2 date and time one blank apart",
                 {"   1234      A    12-31-03 23:59  notes.txt",
                  "      0           DIR   12-31-03 23:59  sub"},
                 "OS/2",
                 {{{"name", "notes.txt"}, {"size", "1234"}, {"mtime", "2003-12-31T23:59:00.000"}},
                  {{"name", "sub"}, {"kind", "dir"}}}},
        WildCase{"OS/2 four-digit year two blanks before the time",
                 {"   1234      A    12-31-2003  23:59  notes.txt"},
                 "OS/2",
                 {{{"name", "notes.txt"},
                   {"mtime", "2003-12-31T23:59:00.000"},
                   {"precision", "minute"}}}},
        WildCase{"OS/2 folder with a size",
                 {"   4096           DIR   12-31-03   23:59  sub"},
                 "OS/2",
                 {{{"name", "sub"}, {"kind", "dir"}, {"size", "4096"}}}},
        WildCase{"AS/400 members without size and date",
                 {"QPGMR        *MEM       MYLIB.FILE/MBR1.MBR",
                  "QPGMR        *MEM       MYLIB.FILE/MBR2.MBR"},
                 "AS400",
                 {{{"name", "MYLIB.FILE/MBR1.MBR"}, {"size", "-"}, {"mtime", "-"}},
                  {{"name", "MYLIB.FILE/MBR2.MBR"}}}},
        WildCase{"names only in answer to a detailed listing",
                 {"readme.txt", "my notes.txt", "pub"},
                 "NLIST",
                 {{{"name", "readme.txt"}}, {{"name", "my notes.txt"}}, {{"name", "pub"}}}},
        WildCase{"control characters are no names", {"\x01\x02\x03"}, "", {}},
        WildCase{"Unix lines indented by blanks",
                 {"  -rw-r--r-- 1 u g 10 Jan 1 2001 f", "  drwxr-xr-x 2 u g 512 Jan 1 2001 d"},
                 "Unix",
                 {{{"name", "f"}, {"size", "10"}, {"mtime", "2001-01-01T00:00:00.000"}},
                  {{"name", "d"}, {"kind", "dir"}}}},
        WildCase{"Unix ACL marker and a group name with a blank before a year",
                 {"-rw-r--r--+ 1 user Domain Users 10 Jan 1 2001 f"},
                 "Unix",
                 {{{"name", "f"}, {"size", "10"}, {"mtime", "2001-01-01T00:00:00.000"}}}}),
    [](const auto& info) { return CaseName(info.param.name); });

// Goes straight to the Unix parser and checks owner and group, which the table above leaves out.
TEST(WildDetectionUnix, GroupNameWithABlankIsOneGroup) {
    Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5);
    TIdFTPListItems dir;
    ParserClass<TIdFTPLPUnix>()->ParseEntries({"-rw-r--r--+ 1 user Domain Users 10 Jan 1 2001 f"},
                                              dir);
    // Cleared before the first ASSERT, which leaves the test when it fails and would keep the
    // clock fixed for later tests.
    Clock::ClearFixed();
    ASSERT_EQ(dir.Count(), 1);
    // A cast to a reference throws on an item of another type, so the test fails there instead of
    // using a null pointer.
    const auto& item = dynamic_cast<const TIdUnixFTPListItem&>(dir[0]);
    EXPECT_EQ(item.OwnerName(), "user");
    EXPECT_EQ(item.GroupName(), "Domain Users");
}

} // namespace
