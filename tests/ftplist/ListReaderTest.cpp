/*
 * Checks that a directory listing read piece by piece yields the same format, entries, errors and
 * skipped-line counts as detecting and parsing it whole. Helpers turn entries into text and gather
 * them in an Outcome, so results of different paths compare with plain equality: parseWhole hands
 * split lines straight to one parser, while parseRead pushes raw bytes through a TIdFTPListReader.
 * A reader is filled with Add or Write, then closed with Finish, and after that its format, lines
 * and entries are examined. Tests that compare modified times fix the clock first, because the
 * clock is shared state. Further tests cover line and size limits, unknown formats, impossible
 * dates and listings whose format shows only after the first block.
 */
#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseMVS.h"
#include "ftplist/IdFTPListReader.h"
#include "platform/TcpClient.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace quillon;

namespace {

// Binary mode keeps the CR LF pairs as they are on disk, so the reader meets the same line ends a
// server sends. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cuts at LF and drops one CR before it, so both CR LF and bare LF end a line. Blank lines stay as
// empty strings, a last line without LF is kept, and a final LF adds no empty line after it.
TStrings splitLines(const std::string& Text) {
    TStrings lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Every listing at hand: samples of every family and real servers' output.
std::vector<std::pair<std::string, std::string>> sampleListings() {
    // Both folders are relative to the working directory, and directory_iterator throws when one
    // is missing, so the tests must run from the folder that holds "data".
    std::vector<std::pair<std::string, std::string>> samples;
    for (const char* dir : {"data", "../../fuzz/seeds"})
        for (const auto& e : std::filesystem::directory_iterator(dir))
            samples.emplace_back(e.path().filename().string(), readFile(e.path()));
    return samples;
}

// Puts the compared fields of an entry on one line of text. The text is a snapshot: it outlives
// the entry, but shows nothing added to the entry later.
std::string describe(const TIdFTPListItem& Item) {
    std::ostringstream out;
    out << Item.RawLine << " | " << Item.EntryName() << " | " << Item.LocalName() << " | "
        << int(Item.EntryKind) << " | " << Item.ByteSize << " | " << Item.HasSize << " | "
        << Item.ModifiedTime << " | " << Item.PermissionText();
    // Job entries carry detail lines that the common fields do not show; without them a lost or
    // misplaced detail would go unnoticed.
    if (const auto* job = dynamic_cast<const TIdMVSJESIntF2FTPListItem*>(&Item))
        for (const auto& line : job->DetailLines)
            out << " / " << line;
    return out.str();
}

// What one way of parsing produced. FormatId is set by parseRead and stays empty after parseWhole,
// so comparisons with parseWhole leave it out.
struct Outcome {
    std::vector<std::string> Entries;
    std::string Error;
    std::string FormatId;
    int Skipped = 0;
};

// Appends and never clears, so it can serve as the hand-off callback, called block after block,
// and then once more for the entries left in the list.
void collect(const TIdFTPListItems& Dir, Outcome& Into) {
    for (const auto& item : Dir)
        Into.Entries.push_back(describe(*item));
}

// The reference result. An exception is kept as text, and the entries made before it are still
// collected, so a reader must match a failing parse in both its message and its partial result.
Outcome parseWhole(TIdFTPListParseClass Parser, const TStrings& Lines) {
    Outcome out;
    TIdFTPListItems dir;
    try {
        Parser->ParseEntries(Lines, dir);
    } catch (const std::exception& e) {
        out.Error = e.what();
    }
    collect(dir, out);
    out.Skipped = dir.SkippedLines();
    return out;
}

// Feeds Text in pieces of PieceSize bytes; entries go through the hand-off when HandOff is set.
Outcome parseRead(const std::string& Format, const std::string& Text, std::size_t BlockLines,
                  std::size_t PieceSize, std::size_t HandOff) {
    // Declared before the list because the hand-off callback refers to it and must not outlive it.
    Outcome out;
    TIdFTPListItems dir;
    // With HandOff 0 no callback is set and all entries wait in the list until the collect below.
    // Otherwise entries that were handed over must have left the list, or that collect would add
    // them a second time.
    if (HandOff)
        dir.HandOffEvery(HandOff, [&out](const TIdFTPListItems& Block) { collect(Block, out); });
    TIdFTPListReader reader(dir, Format, {}, true, BlockLines);
    try {
        // PieceSize must not be 0, or the loop would not advance. The last piece may be shorter,
        // since substr stops at the end of the text. An empty text skips the loop and goes
        // straight to Finish.
        for (std::size_t at = 0; at < Text.size(); at += PieceSize)
            reader.Add(std::string_view(Text).substr(at, PieceSize));
        reader.Finish();
    } catch (const std::exception& e) {
        out.Error = e.what();
        // The exception cut the reader's run short, so the list is finished here before the
        // remaining entries and the skipped count are read.
        dir.Finish();
    }
    collect(dir, out);
    out.FormatId = reader.FormatId();
    out.Skipped = dir.SkippedLines();
    return out;
}

} // namespace

// Reading a listing in blocks must give exactly the entries of parsing it whole, for every parser
// and any text, wherever the blocks and the pieces of text are cut.
TEST(ListReader, EveryParserMakesTheSameEntriesInBlocksAsWhole) {
    // Noon of a fixed day. Times such as "Jan  5 12:30" name no year, so both parses must see the
    // same today for their entries to compare equal.
    Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5);
    for (const auto& [name, text] : sampleListings()) {
        const TStrings lines = splitLines(text);
        // Each parser gets each sample, including those of foreign formats, so errors and skipped
        // lines are compared as well as good entries.
        for (auto parser : ListParserRegistry().Parsers()) {
            SCOPED_TRACE(name + " as " + std::string(parser->FormatId()));
            const Outcome whole = parseWhole(parser, lines);
            struct Cut {
                std::size_t BlockLines, PieceSize, HandOff;
            };
            // From one-line blocks fed byte by byte without hand-off, to a 4096-line block fed 5
            // bytes at a time with hand-off every 3 entries. Small odd pieces split lines at many
            // places, including between CR and LF.
            for (const Cut cut : {Cut{1, 1, 0}, Cut{2, 7, 1}, Cut{3, 64, 2}, Cut{4096, 5, 3}}) {
                // Naming the format keeps detection out of this comparison; detection has tests of
                // its own.
                const Outcome read = parseRead(std::string(parser->FormatId()), text,
                                               cut.BlockLines, cut.PieceSize, cut.HandOff);
                EXPECT_EQ(read.Entries, whole.Entries)
                    << "blocks of " << cut.BlockLines << " lines, pieces of " << cut.PieceSize;
                EXPECT_EQ(read.Error, whole.Error);
                EXPECT_EQ(read.Skipped, whole.Skipped);
            }
        }
    }
    Clock::ClearFixed();
}

TEST(ListReader, DetectsAsTheWholeListingDoes) {
    Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5);
    for (const auto& [name, text] : sampleListings()) {
        SCOPED_TRACE(name);
        TIdFTPListItems dir;
        std::string id;
        TIdFTPListParseClass parser = nullptr;
        // Only the detected id matters here. When parsing throws, id keeps what it held by then,
        // which is empty if no format had been set.
        try {
            DetectAndParseDirListing(splitLines(text), dir, id, parser);
        } catch (const std::exception&) {}
        EXPECT_EQ(parseRead({}, text, 4096, 4096, 0).FormatId, id);
    }
    Clock::ClearFixed();
}

// A job queue is parsed whole (its details follow a separator and belong to the last job), even
// when detection first sees one line; the hand-off still lets the last job take its details.
TEST(ListReader, WholeListingFormatKeepsItsLastEntryOpen) {
    const std::string text = "JOBNAME  JOBID    OWNER    STATUS CLASS\r\n"
                             "ABC      JOB00001 ME       OUTPUT A        RC=0000 3 spool files\r\n"
                             "XYZ      JOB00002 ME       OUTPUT A        RC=0000 2 spool files\r\n"
                             "--------\r\n"
                             "         ID  STEPNAME PROCSTEP C DDNAME   BYTE-COUNT\r\n"
                             "         001 JES2              A JESMSGLG       1200\r\n";
    // The hardest setting: one-line blocks, 3-byte pieces and a hand-off after each entry. Since
    // collect takes a snapshot, the second job must not be handed over until its details are
    // attached.
    const Outcome read = parseRead({}, text, 1, 3, 1);
    EXPECT_EQ(read.FormatId, "MVS:  JES Queue Interface 2");
    ASSERT_EQ(read.Entries.size(), 2u);
    EXPECT_NE(read.Entries[1].find("JESMSGLG"), std::string::npos) << read.Entries[1];
    // The details belong to the last job only; the first must not receive them.
    EXPECT_EQ(read.Entries[0].find("JESMSGLG"), std::string::npos) << read.Entries[0];
}

TEST(ListReader, LastLineWithoutNewlineAndAnUnknownFormat) {
    TIdFTPListItems dir;
    TIdFTPListReader reader(dir);
    // The cut falls inside the second line's date, between "Jan" and its day, so the reader must
    // join the two pieces before parsing. That line has no LF either, so it is Finish that
    // completes it.
    reader.Add("-rw-r--r--   1 ftp ftp 10 Jan  5 12:30 a.txt\r\n-rw-r--r--   1 ftp ftp 20 Jan");
    reader.Add("  5 12:30 b.txt");
    ASSERT_TRUE(reader.Finish());
    EXPECT_EQ(reader.FormatId(), "Unix");
    ASSERT_EQ(dir.Count(), 2);
    EXPECT_EQ(dir[1].EntryName(), "b.txt");
    EXPECT_EQ(dir[1].ByteSize, 20);

    TIdFTPListItems none;
    // A format name that no parser has makes Finish return false and leaves the list empty,
    // without an exception. The line is still counted.
    TIdFTPListReader unknown(none, "No Such Format");
    unknown.Add("-rw-r--r--   1 ftp ftp 10 Jan  5 12:30 a.txt\n");
    EXPECT_FALSE(unknown.Finish());
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(unknown.LineCount(), 1u);
}

// A reader of its own keeps the lines (the protocol client's RawListing) and the entries refer to
// them; the entries are those of the whole listing.
TEST(ListReader, KeepsTheLinesAndMakesTheEntriesOfTheWholeListing) {
    Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5);
    // Mixes CR LF, a bare LF, a blank line and a last line that ends in a lone CR. "total 3", the
    // blank line and "sub:" are kept as lines but make no entries, hence six lines and three
    // entries.
    const std::string text = "total 3\r\n"
                             "-rw-r--r--   1 ftp ftp 10 Jan  5 12:30 a.txt\r\n"
                             "\r\n"
                             "sub:\n"
                             "-rw-r--r--   1 ftp ftp 20 Jan  5  2001 b.txt\r\n"
                             "-rw-r--r--   1 ftp ftp 30 Jan  5  2001 last\r";
    const auto unix = ListParserRegistry().FindParserById("Unix");
    for (std::size_t piece : {std::size_t(1), std::size_t(4), text.size()}) {
        SCOPED_TRACE(piece);
        TIdFTPListReader reader({}, {}, 2);
        for (std::size_t at = 0; at < text.size(); at += piece)
            reader.Write(text.data() + at, std::min(piece, text.size() - at));
        ASSERT_TRUE(reader.Finish());
        // Size counts the bytes as received, line ends included, although the kept lines have lost
        // theirs.
        EXPECT_EQ(reader.Size(), std::int64_t(text.size()));
        EXPECT_EQ(reader.ParserClass(), unix);
        const auto lines = reader.Lines();
        EXPECT_EQ(*lines, (TStrings{"total 3", "-rw-r--r--   1 ftp ftp 10 Jan  5 12:30 a.txt", "",
                                    "sub:", "-rw-r--r--   1 ftp ftp 20 Jan  5  2001 b.txt",
                                    "-rw-r--r--   1 ftp ftp 30 Jan  5  2001 last"}));
        const auto entries = reader.TakeEntries();
        ASSERT_NE(entries, nullptr);
        TIdFTPListItems whole;
        // The reference is parsed from the reader's own kept lines, so a difference can only come
        // from how the entries were made.
        unix->ParseEntries(*lines, whole);
        Outcome a, b;
        collect(*entries, a);
        collect(whole, b);
        EXPECT_EQ(a.Entries, b.Entries);
        EXPECT_EQ(a.Entries.size(), 3u);
        // The entry's line is the kept line itself, not a copy of it.
        EXPECT_EQ(&(*entries)[0].RawLine.str(), &(*lines)[1]);
    }
    Clock::ClearFixed();
}

// The entry for Feb 31 must stay in its place with its name and merely lack a time. The clock is
// not fixed here, so the test asks whether a time is present, not which one.
TEST(ListReader, AnImpossibleDateOnTheWayCostsOnlyThatEntrysTime) {
    TIdFTPListReader reader("Unix", {}, 1);
    const std::string text = "-rw-r--r--   1 ftp ftp 10 Jan  5 12:30 a.txt\r\n"
                             "-rw-r--r--   1 ftp ftp 10 Feb 31 12:30 b.txt\r\n"
                             "-rw-r--r--   1 ftp ftp 10 Jan  6 12:30 c.txt\r\n";
    reader.Write(text.data(), text.size());
    reader.Finish();
    EXPECT_EQ(reader.Lines()->size(), 3u);
    const auto entries = reader.TakeEntries();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->Count(), 3);
    EXPECT_EQ((*entries)[1].EntryName(), "b.txt");
    EXPECT_FALSE((*entries)[1].HasModifiedTime);
    EXPECT_TRUE((*entries)[2].HasModifiedTime);
}

// A line of exactly IdMaxLineLength characters is kept and one character more is skipped. The
// three overlong lines cover two in a row, one before a short line that must survive, and one at
// the end without LF.
TEST(ListReader, LinesUpToTheLineLimitAreKeptLongerOnesSkippedAndCountedWherePiecesEnd) {
    const std::string atLimit(IdMaxLineLength, 'a');
    const std::string overLimit(IdMaxLineLength + 1, 'b');
    const std::string text = "first\r\n" + atLimit + "\r\n" + overLimit + "\r\n" + overLimit +
                             "\nmiddle\n" + atLimit + "\n" + overLimit;
    // Pieces of IdMaxLineLength + 1 drift against the lines: the first holds the 7 bytes of
    // "first" with its CR LF and all but 6 characters of the long line after it.
    for (std::size_t piece :
         {std::size_t(1), std::size_t(4096), IdMaxLineLength + 1, text.size()}) {
        SCOPED_TRACE(piece);
        TIdFTPListReader reader("NLIST");
        for (std::size_t at = 0; at < text.size(); at += piece)
            reader.Write(text.data() + at, std::min(piece, text.size() - at));
        reader.Finish();
        EXPECT_EQ(reader.Size(), std::int64_t(text.size()));
        // EXPECT_TRUE on a comparison reports just the expression; EXPECT_EQ would print the very
        // long lines on failure.
        EXPECT_TRUE(*reader.Lines() == (TStrings{"first", atLimit, "middle", atLimit}));
        EXPECT_EQ(reader.TakeEntries()->SkippedLines(), 3);
    }
}

// A limit of 0 means none, so a case can test lines or bytes alone.
struct LimitCase {
    const char* Name;
    std::int64_t MaxLines, MaxBytes;
    const char* Error; // null: within the limits
};

void PrintTo(const LimitCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ListReaderLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(ListReaderLimits, RaiseWhenTheListingGoesPastThem) {
    const LimitCase& c = GetParam();
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "-rw-r--r--   1 ftp ftp 10 Jan  5 12:30 f" + std::to_string(i) + "\r\n";
    TIdFTPListReader reader;
    // Limits go in before the first Add so that they cover the whole text.
    reader.SetLimits(c.MaxLines, c.MaxBytes);
    // Both Add and Finish are inside the try, so the test accepts the error from either. Reaching
    // the end without one is right only for cases whose Error is null.
    try {
        reader.Add(text);
        reader.Finish();
        EXPECT_EQ(c.Error, nullptr);
        EXPECT_EQ(reader.TakeEntries()->Count(), 10);
    } catch (const EIdFTPListingTooLarge& e) {
        ASSERT_NE(c.Error, nullptr);
        EXPECT_STREQ(e.what(), c.Error);
    }
}

// Each of the ten lines is 43 bytes with its CR LF, 430 in all. Exactly 10 lines and 430 bytes
// pass, while limits of 9 lines or 429 bytes raise, so a limit is the largest size allowed.
INSTANTIATE_TEST_SUITE_P(
    ListReader, ListReaderLimits,
    testing::Values(
        LimitCase{"AtTheLimits", 10, 430, nullptr},
        LimitCase{"OneLineTooMany", 9, 0, "The listing is larger than the limit of 9 entries."},
        LimitCase{"OneByteTooMany", 0, 429, "The listing is larger than the limit of 429 bytes."},
        LimitCase{"NoLimits", 0, 0, nullptr}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.Name); });

// However a listing arrives, whole or in pieces of any size, it gets the format and the entries
// that detecting and parsing it whole give, also where detection on the first block alone would
// pick another format.
struct ArrivalCase {
    const char* Name;
    std::string Text;
    std::size_t BlockLines;
    bool FirstBlockDiffers = false;
};

void PrintTo(const ArrivalCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ListReaderArrival : public testing::TestWithParam<ArrivalCase> {};

TEST_P(ListReaderArrival, GivesOneAnswerHoweverTheListingIsCut) {
    Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5);
    const ArrivalCase& c = GetParam();
    const TStrings lines = splitLines(c.Text);
    TIdFTPListItems whole;
    std::string id;
    TIdFTPListParseClass parser = nullptr;
    DetectAndParseDirListing(lines, whole, id, parser);
    ASSERT_FALSE(id.empty());
    // BlockLines must not exceed the number of lines in the text, or this range would run past the
    // end.
    const TStrings firstBlock(lines.begin(), lines.begin() + std::ptrdiff_t(c.BlockLines));
    // Checks the case itself: detection on the first block alone must differ from the whole
    // listing's exactly when the case says so. Otherwise a case meant to need a change of format
    // could pass without testing one.
    EXPECT_EQ(ListParserRegistry().FindParserForListing(firstBlock, {}, true) != parser,
              c.FirstBlockDiffers);
    Outcome expected;
    collect(whole, expected);
    // Pieces of 1 to 7 bytes part CR from LF and cut through fields. The longest text is just over
    // 2 KB, so 4096 and the text's own size both deliver it in one call. No text may be empty, as
    // a piece of 0 would never advance.
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7),
                              std::size_t(64), std::size_t(4096), c.Text.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        // The protocol client's way: a reader with a list and the lines of its own.
        TIdFTPListReader own({}, {}, c.BlockLines);
        for (std::size_t at = 0; at < c.Text.size(); at += piece)
            own.Add(std::string_view(c.Text).substr(at, piece));
        own.Finish();
        EXPECT_EQ(own.FormatId(), id);
        EXPECT_EQ(own.ParserClass(), parser);
        const auto entries = own.TakeEntries();
        Outcome got;
        collect(*entries, got);
        EXPECT_EQ(got.Entries, expected.Entries);
        EXPECT_EQ(entries->SkippedLines(), whole.SkippedLines());
        // parse-listing's way: into the caller's list, and counted through the hand-off.
        const Outcome read = parseRead({}, c.Text, c.BlockLines, piece, 0);
        EXPECT_EQ(read.FormatId, id);
        EXPECT_EQ(read.Entries, expected.Entries);
        // Entries already handed over cannot be called back, so any made in a format that the
        // whole listing does not have would remain in this result and fail the comparison.
        const Outcome counted = parseRead({}, c.Text, c.BlockLines, piece, 2);
        EXPECT_EQ(counted.FormatId, id);
        EXPECT_EQ(counted.Entries, expected.Entries);
    }
    Clock::ClearFixed();
}

// Numbered names make each entry distinct, so a lost, repeated or reordered one shows. The dates
// carry their year.
std::string manyUnixLines(int Count) {
    std::string text;
    for (int i = 0; i < Count; ++i)
        text += "-rw-r--r--   1 user group       10 Feb  2  2021 f" + std::to_string(i) + "\r\n";
    return text;
}

// The third value is the block size in lines. In UnixWithAStrayLine, 12 Unix lines fill three
// blocks of 4 and the stray line comes alone in the fourth, long after the first block looked like
// Unix.
INSTANTIATE_TEST_SUITE_P(
    ListReader, ListReaderArrival,
    testing::Values(ArrivalCase{"Unix", manyUnixLines(40), 4},
                    // One PC-NFSD line after the first block does not take the listing from Unix.
                    ArrivalCase{"UnixWithAStrayLine",
                                manyUnixLines(12) + "README   TXT       1234  12-31-98  10:30p\r\n",
                                4},
                    ArrivalCase{"WindowsNT",
                                "01-05-01  03:45PM       <DIR>          sub\r\n"
                                "01-05-01  03:45PM                 1234 a.txt\r\n"
                                "01-06-01  11:00AM                   12 b c.txt\r\n",
                                1},
                    // The first block shows Unix lines; the whole listing, with the headers that
                    // follow, is a recursive Windows NT listing that Unix cannot read.
                    ArrivalCase{"DetectionNeedsMoreThanTheFirstBlock",
                                "-rw-r--r--   1 user group       10 Feb  2  2021 f\r\n"
                                "01-05-01  03:45PM                 1234 a.txt\r\n"
                                "01-05-01  03:45PM                 1234 b.txt\r\n"
                                "01-05-01  03:45PM                 1234 c.txt\r\n"
                                "01-05-01  03:45PM                 1234 d.txt\r\n",
                                1, true},
                    ArrivalCase{"Eplf",
                                "+i8388621.29609,m824255902,/,\tdev\r\n"
                                "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF\r\n"
                                "+i8388621.44469,m839956784,r,s7,\tmore\r\n",
                                2}),
    [](const testing::TestParamInfo<ArrivalCase>& info) { return std::string(info.param.Name); });
