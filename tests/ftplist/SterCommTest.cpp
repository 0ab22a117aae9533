// CONNECT:Enterprise for UNIX (batch, name and root views) and Connect:Express for OS/390.
#include "BusinessListTestSupport.h"

namespace quillon::bizlist {
namespace {

// Each case names the format it must be detected as in its first line.
struct DetectedCase {
    const char* FormatId;
    ListingCase Case;
};

// Dates without a year are resolved against the current day, so the fixture pins it to noon on 15
// December 2026. Aug 12 then falls in 2026, while Dec 24 is still ahead and is expected in 2025.
class SterCommDetectedListing : public testing::TestWithParam<DetectedCase> {
  protected:
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    // The fixed time lives outside the fixture, so it has to be undone or it would carry over into
    // later tests of the same process.
    void TearDown() override { Clock::ClearFixed(); }
};

std::ostream& operator<<(std::ostream& os, const DetectedCase& c) {
    return os << c.Case.Name;
}

// Each listing goes through detection before its entries are compared, so a case also fails when
// another format claims the lines. ASSERT_TRUE ends the test at a failed detection, since id and
// dir are then not worth comparing.
TEST_P(SterCommDetectedListing, IsDetectedAndParsed) {
    const auto& param = GetParam();
    TIdFTPListItems dir;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    ASSERT_TRUE(DetectAndParseDirListing(param.Case.Lines, dir, id, parser, "", true));
    EXPECT_EQ(id, param.FormatId);
    ExpectEntries(dir, param.Case.Entries);
}

// The number just before the month is the size: 18128 is passed over for 41, and 1 2 3 gives 3.
// Flags and transfer code stay together in the flags value, as in -C--E-----FTP.
const char* const Batch = "CONNECT:Enterprise for UNIX";
// Differs from the batch id only by the two trailing dollar signs. Stamps read as year, month,
// day, dash, hour and minute: 020924-0945 becomes 2002-09-24 09:45, while 99 gives 1999 and 26
// gives 2026. A lone line with the total of batches is enough to detect this view.
const char* const Names = "CONNECT:Enterprise for UNIX$$";
// The line with the count of mailboxes also suffices for detection by itself, and it adds no
// entry.
const char* const Root = "CONNECT:Enterprise for UNIX ROOT";
// A dash as record format becomes an empty text, and the local name is in lower case. 4294967297
// is 2^32 + 1 and is expected back as 1, so only the low 32 bits of a block size remain.
const char* const Express = "Connect:Express for OS/390";

// The case name becomes part of the test name, so it must consist of letters, digits and
// underscores and be unique within this list.
INSTANTIATE_TEST_SUITE_P(
    Cases, SterCommDetectedListing,
    testing::Values(
        DetectedCase{Batch,
                     {"BatchViewWithTimeInfersThisYear",
                      {"-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST",
                       "Total number of batches listed: 1"},
                      {{{"name", "QUADTEST"},
                        {"flags", "-C--E-----FTP"},
                        {"indicator", "B"},
                        {"owner", "QUA1I1"},
                        {"size", "41"},
                        {"time", "2026-08-12T13:56:00.000"}}}}},
        DetectedCase{Batch,
                     {"BatchViewDateLaterThanTodayIsLastYear",
                      {"-C--E-----FTP B QUA1I1      18128       41 Dec 24 09:05 XMAS"},
                      {{{"name", "XMAS"}, {"time", "2025-12-24T09:05:00.000"}}}}},
        DetectedCase{Batch,
                     {"BatchViewWithYearHasMidnight",
                      {"-CR-E-----TCP A QUA1I1          7 Jan  3  2001 OLD FILE",
                       "-C--E-----FTP B QUA1I1 1 2 3 Aug 12 13:56 THREE"},
                      {{{"name", "OLD FILE"}, {"size", "7"}, {"time", "2001-01-03T00:00:00.000"}},
                       {{"name", "THREE"}, {"size", "3"}}}}},
        DetectedCase{Batch,
                     {"BatchViewLineWithoutDateOrNameIsLeftOut",
                      {"-C--E-----FTP B QUA1I1      18128       41"},
                      {}}},
        DetectedCase{Names,
                     {"NameViewReadsStampAndName",
                      {"QUA1I1   mbx     1234 <QUADTEST> 020924-0945 -C--E----- FTP BIN",
                       "QUA1I1   mbx       99 <TWO WORDS> +991231-2359 CR------- TCP ASC",
                       "QUA1I1   mbx        5 <TIGHT>+260101-0001 -C--E----- FTP EBC",
                       "Total number of batches listed: 3"},
                      {{{"name", "QUADTEST"},
                        {"owner", "QUA1I1"},
                        {"size", "1234"},
                        {"time", "2002-09-24T09:45:00.000"}},
                       {{"name", "TWO WORDS"}, {"size", "99"}, {"time", "1999-12-31T23:59:00.000"}},
                       {{"name", "TIGHT"}, {"size", "5"}, {"time", "2026-01-01T00:01:00.000"}}}}},
        DetectedCase{Names,
                     {"NameViewStampWithHourZero",
                      {"QUA1I1   mbx     1234 <NIGHT> 020924-0000 -C--E----- FTP BIN"},
                      {{{"name", "NIGHT"}, {"time", "2002-09-24T00:00:00.000"}}}}},
        DetectedCase{
            Names, {"EmptyMailboxAnswerGivesNoEntries", {"Total number of batches listed: 0"}, {}}},
        DetectedCase{Root,
                     {"RootViewListsMailboxesAsDirectories",
                      {"d   R   W   D  N  N  N  N acme_in", "d   R   -   D  -  N  -  N payroll",
                       "Total number of Mailboxes = 2"},
                      {{{"name", "acme_in"}, {"kind", "dir"}, {"hasSize", "no"}, {"hasTime", "no"}},
                       {{"name", "payroll"}, {"kind", "dir"}}}}},
        DetectedCase{Root,
                     {"RootViewSummaryAloneGivesNoEntries", {"Total number of Mailboxes = 0"}, {}}},
        DetectedCase{Express,
                     {"ExpressReadsRecordFormatLengthsAndName",
                      {"-F 0 PCU FB 80 27920 PROD.DATA.SET", "-D 2 PCU - 0 0 PROD.GDG.BASE",
                       "-F 1 PCU VB 4096 4294967297 PROD.WIDE"},
                      {{{"name", "PROD.DATA.SET"},
                        {"local", "prod.data.set"},
                        {"kind", "file"},
                        {"recfm", "FB"},
                        {"lrecl", "80"},
                        {"blksize", "27920"}},
                       {{"name", "PROD.GDG.BASE"}, {"kind", "file"}, {"recfm", ""}},
                       {{"lrecl", "4096"}, {"blksize", "1"}}}}}),
    [](const testing::TestParamInfo<DetectedCase>& info) { return info.param.Case.Name; });

TEST(SterCommCodes, TransferDataAndFlagTextsAreExact) {
    using Base = TIdFTPLPSterComEntBase;
    // Codes must match as a whole and in case: FTP passes, but FT, FTPS and tcp do not. Three
    // dashes count as a code, one or two do not.
    for (const char* t :
         {"---", "TCP", "BSC", "FTP", "ASY", "AS2", "FTS", "A", "B", "F", "G", "H", "Q", "W"})
        EXPECT_TRUE(Base::IsTransferCode(t)) << t;
    for (const char* t : {"", "tcp", "FT", "FTPS", "C", "-", "--"})
        EXPECT_FALSE(Base::IsTransferCode(t)) << t;
    for (const char* t : {"---", "BIN", "ASC", "EBC", "Y", "Z", "K"})
        EXPECT_TRUE(Base::IsDataCode(t)) << t;
    for (const char* t : {"", "bin", "BI", "A", "BINX"})
        EXPECT_FALSE(Base::IsDataCode(t)) << t;
    // Only the characters are judged, not the length: texts of 10, 14 and 3 characters pass,
    // blanks included. The width of the flag word is a matter for the line check of the batch
    // parser.
    for (const char* t : {"-C--E-----", "ACDEGIMNPRTUXS", " - "})
        EXPECT_TRUE(Base::IsFlagText(t)) << t;
    for (const char* t : {"", "-B--", "c"})
        EXPECT_FALSE(Base::IsFlagText(t)) << t;
}

TEST(SterCommDetection, NameViewStampIsChecked) {
    const auto* ns = ParserClass<TIdFTPLPSterCommEntUxNS>();
    struct Row {
        const char* Line;
        bool Accepted;
    };
    // The stamp is checked by range: hour 24, minute 60, month 13 and day 32 are each refused, as
    // is a stamp without its time part. A plus sign may precede it, even straight after the
    // closing bracket. The last row is a Unix link, whose arrow has a closing bracket but no
    // opening one.
    const Row rows[] = {
        {"U   mbx  1 <A> 020924-0945 -C--E----- FTP BIN", true},
        {"U   mbx  1 <A> +020924-0945 -C--E----- FTP BIN", true},
        {"U   mbx  1 <A>+020924-0945 -C--E----- FTP BIN", true},
        {"U   mbx  1 <A> 020924-2400 -C--E----- FTP BIN", false},
        {"U   mbx  1 <A> 020924-2360 -C--E----- FTP BIN", false},
        {"U   mbx  1 <A> 021324-0945 -C--E----- FTP BIN", false},
        {"U   mbx  1 <A> 020932-0945 -C--E----- FTP BIN", false},
        {"U   mbx  1 <A> 020924 -C--E----- FTP BIN", false},
        {"U   mbx  1 <A> 020924-0945 -C--E----- FTP XYZ", false},
        {"U   mbx  1 <A> 020924-0945 -c--e----- FTP BIN", false},
        {"U   mbx  1 <A> 020924-0945 FTP BIN", false},
        {"lrwxrwxrwx   1 root  root  7 Jan 01  2001 lib -> usr/lib", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ns->AcceptsListing({row.Line}, "", true), row.Accepted) << row.Line;
    EXPECT_FALSE(ns->AcceptsListing({}, "", true));
}

// The flag word is ten flag characters followed by a three-letter transfer code, 10 + 3 = 13. With
// FT it has only 12 and is refused, while a lower-case b or the unknown code XYZ fails at the
// right width.
TEST(SterCommDetection, BatchViewNeedsThirteenCharacterFlagWord) {
    const auto* batch = ParserClass<TIdFTPLPSterCommEntUx>();
    struct Row {
        const char* Line;
        bool Accepted;
    };
    const Row rows[] = {
        {"-C--E-----FTP B QUA1I1 1 Aug 12 13:56 X", true},
        {"-C--E-----FTP   W QUA1I1 1 Aug 12 13:56 X", true},
        {"-C--E-----FT B QUA1I1 1 Aug 12 13:56 X", false},
        {"-C--E-----FTP X QUA1I1 1 Aug 12 13:56 X", false},
        {"-C--E----bFTP B QUA1I1 1 Aug 12 13:56 X", false},
        {"-C--E-----XYZ B QUA1I1 1 Aug 12 13:56 X", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(batch->AcceptsListing({row.Line}, "", true), row.Accepted) << row.Line;
}

} // namespace
} // namespace quillon::bizlist
