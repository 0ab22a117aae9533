// VxWorks, Xecom MicroRTOS, Microware OS-9 and Cisco IOS listings.
#include "MinicomputerEmbeddedSupport.h"

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseEmbedded.h"
#include "platform/Exceptions.h"

using namespace quillon;
using namespace quillon::testing;

namespace {

// This and the three functions below give the parser class that a row of kParseCases names, so the
// parse tests can call it without going through detection.
TIdFTPListParseClass VxWorks() {
    return ParserClass<TIdFTPLPVxWorks>();
}
TIdFTPListParseClass Xecom() {
    return ParserClass<TIdFTPLPXecomMicroRTOS>();
}
TIdFTPListParseClass OS9() {
    return ParserClass<TIdFTPLPMicrowareOS9>();
}
TIdFTPListParseClass Cisco() {
    return ParserClass<TIdFTPLPCiscoIOS>();
}

// Six lines that must yield three entries: the heading, the dashes and the closing "value =" line
// are not files. The name "boot image.bin" shows that a name runs to the end of the line and is
// not cut at a blank.
const TStrings kVxWorksListing = {
    "  size          date       time       name",
    "--------       ------     ------    --------",
    "   512    JAN-12-2003  10:15:20   ./      <DIR>",
    "  4096    JAN-12-2003  10:15:20   vxWorks.st",
    "1048576   DEC-01-2026  23:59:59   boot image.bin",
    "value = 0 = 0x0",
};

// Start and End are hexadecimal, the length is decimal, and they agree: 17FFF - 10000 + 1 is 98303
// - 65536 + 1 = 32768. The second row reaches FFFFFFFF, or 4294967295, which does not fit a signed
// 32-bit integer.
const TStrings kXecomListing = {
    "Start    End      length File name",
    "10000    17FFF    32768  CONFIG.SYS",
    "FFFF0000 FFFFFFFF 65536  BOOT ROM.BIN",
    "** Total 2 files, 98304 bytes **",
};

// Sectors are hexadecimal while byte counts are decimal: A3 is 10 * 16 + 3 = 163 and 1F4 is 256 +
// 240 + 4 = 500. The attribute word splits from the left into two, three and up to three
// characters, so "-----wr" gives "--", "---" and "wr".
const TStrings kOS9Listing = {
    "                            Directory of .  15:33:28",
    " Owner    Last modified  Attributes Sector Bytecount Name",
    "-------   -------------  ---------- ------ --------- ----",
    "  0.0     97/06/02 1440   d-ewrewr     A3       320 CMDS",
    " 12.3     26/11/30 0915   -----wr     1F4     10243 startup",
};

// Each row names only the fields it cares about. A "-" stands for a size or time that the listing
// does not supply. The OS-9 rows expect midnight although the lines hold 1440 and 0915, since that
// column is not taken into the time. The Cisco row has three lines but two entries: the empty line
// is dropped, and the leading blanks of the last name are kept.
const std::vector<ParseCase> kParseCases = {
    {"VxWorks listing with directory mark and closing value line",
     VxWorks(),
     kVxWorksListing,
     {{{"name", "./"}, {"kind", "dir"}, {"size", "512"}, {"mtime", "2003-01-12T10:15:20.000"}},
      {{"name", "vxWorks.st"}, {"kind", "file"}, {"size", "4096"}},
      {{"name", "boot image.bin"}, {"size", "1048576"}, {"mtime", "2026-12-01T23:59:59.000"}}}},
    {"Xecom addresses are hexadecimal and the length decimal",
     Xecom(),
     kXecomListing,
     {{{"name", "CONFIG.SYS"},
       {"local", "config.sys"},
       {"start", "65536"},
       {"end", "98303"},
       {"size", "32768"},
       {"mtime", "-"}},
      {{"name", "BOOT ROM.BIN"}, {"start", "4294901760"}, {"end", "4294967295"}}}},
    {"OS-9 attribute word, hexadecimal sector and date without time",
     OS9(),
     kOS9Listing,
     {{{"name", "CMDS"},
       {"kind", "dir"},
       {"owner", "0.0"},
       {"mtime", "1997-06-02T00:00:00.000"},
       {"perm", "d-ewrewr"},
       {"misc", "d-"},
       {"public", "ewr"},
       {"owneraccess", "ewr"},
       {"sector", "163"},
       {"size", "320"}},
      {{"name", "startup"},
       {"kind", "file"},
       {"owner", "12.3"},
       {"mtime", "2026-11-30T00:00:00.000"},
       {"misc", "--"},
       {"public", "---"},
       {"owneraccess", "wr"},
       {"sector", "500"},
       {"size", "10243"}}}},
    {"Cisco IOS lines are names as they are",
     Cisco(),
     {"flash:c2600-is-mz.bin", "", "  startup-config"},
     {{{"name", "flash:c2600-is-mz.bin"}, {"kind", "file"}, {"size", "-"}, {"mtime", "-"}},
      {{"name", "  startup-config"}}}},
};

class EmbeddedParseTest : public FixedClockParamTest<ParseCase> {};

// Calls the named parser directly, so a failure here concerns parsing and not the choice of
// format. ASSERT stops before the entries are compared when the parser reports that it could not
// read the lines.
TEST_P(EmbeddedParseTest, ParsesEntriesAsListed) {
    const ParseCase& c = GetParam();
    TIdFTPListItems dir;
    ASSERT_TRUE(c.parser->ParseEntries(c.lines, dir));
    ExpectEntries(dir, c.expected);
}

// The case names are sentences with blanks, which gtest does not allow in a test name, so they go
// through CaseName.
INSTANTIATE_TEST_SUITE_P(Lines, EmbeddedParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return CaseName(info.param.name); });

class EmbeddedListingTest : public FixedClockTest {};

TEST_F(EmbeddedListingTest, OS9HeaderNeedsATimeWithTwoColons) {
    // IsHeaderLine belongs to the concrete class, hence the downcast. A static_cast does no check
    // at run time; it is valid only because OS9() returns this very class.
    auto& os9 = static_cast<const TIdFTPLPMicrowareOS9&>(*OS9());
    EXPECT_TRUE(os9.IsHeaderLine("       Directory of /h0/CMDS  15:33:28"));
    EXPECT_FALSE(os9.IsHeaderLine("       Directory of /h0/CMDS  15:33"));
    EXPECT_FALSE(os9.IsHeaderLine("Directory of"));
}

// Fields are the lines, the system description, the details flag, the identifier and an optional
// negate flag. A final true means that the listing must not be taken for that format, without
// saying which one it gets. The Cisco rows show what decides there: "Cisco IOS Version 12.2" wins
// over a Unix-like line, the same text without a blank after "IOS" leaves the line to Unix, and
// with the details flag off the answer is NLIST.
const std::vector<DetectCase> kDetectCases = {
    {"VxWorks listing", kVxWorksListing, "", true, "Wind River VxWorks"},
    {"VxWorks first line with three words is no header",
     {"size date time", "   512    JAN-12-2003  10:15:20   ./      <DIR>"},
     "",
     true,
     "Wind River VxWorks",
     true},
    {"Xecom MicroRTOS listing", kXecomListing, "", true, "Xercom Micro RTOS"},
    {"Xecom header needs all five columns",
     {"Start    End      length File", "10000    17FFF    32768  CONFIG.SYS"},
     "",
     true,
     "Xercom Micro RTOS",
     true},
    {"Microware OS-9 listing", kOS9Listing, "", true, "MicroWare OS-9"},
    {"Microware OS-9 column header alone",
     {" Owner    Last modified  Attributes Sector Bytecount Name",
      "  0.0     97/06/02 1440   d-ewrewr     A3       320 CMDS"},
     "",
     true,
     "MicroWare OS-9"},
    {"Cisco IOS is known by its system reply even for a Unix-like listing",
     {"-rw-r--r--   1 root root  1024 Mar 17  2003 startup-config"},
     "Cisco IOS Version 12.2",
     true,
     "Cisco IOS"},
    {"Cisco IOS without the trailing space is not recognised",
     {"-rw-r--r--   1 root root  1024 Mar 17  2003 startup-config"},
     "Cisco IOS",
     true,
     "Unix"},
    {"Cisco IOS names-only request is a name list",
     {"startup-config"},
     "Cisco IOS Version 12.2",
     false,
     "NLIST"},
    {"Unix listing is not taken for VxWorks or OS-9",
     {"total 8", "-rw-r--r--   1 smith staff  1024 Mar 17  2003 size date time name"},
     "",
     true,
     "Unix"},
};

class EmbeddedDetectTest : public FixedClockParamTest<DetectCase> {};

TEST_P(EmbeddedDetectTest, ChoosesFormat) {
    const DetectCase& c = GetParam();
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    DetectAndParseDirListing(c.lines, dir, id, parser, c.system, c.details);
    // A negated case passes on any other identifier, an empty one included, so it proves only the
    // refusal.
    if (c.negate)
        EXPECT_NE(id, c.expected);
    else
        EXPECT_EQ(id, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Listings, EmbeddedDetectTest, ::testing::ValuesIn(kDetectCases),
                         [](const auto& info) { return CaseName(info.param.name); });

} // namespace
