/*
 * Checks how raw bytes become an FTP reply, and how a reply object formats, copies and reports
 * itself. A scripted byte source feeds TIdBufferedReader, ReadReplyLines collects the lines of one
 * reply, and TIdReplyFTP parses them into code, text and format. The table cases compare these
 * with expected values and turn the reply back into lines. Further tests cover the reading errors,
 * and the last group works on TIdReplyFTP directly, with no source.
 */
#include "ftp/IdReplyFTP.h"

#include <gtest/gtest.h>

#include <deque>

using namespace quillon;

namespace {

// Bytes handed out in the given pieces, one piece per read; then silence or a close.
class ChunkSource : public TIdByteSource {
  public:
    ChunkSource(std::vector<std::string> chunks, bool closeAtEnd)
        : FChunks(chunks.begin(), chunks.end()), FCloseAtEnd(closeAtEnd) {}
    // Gives at most one piece per call and keeps what did not fit in count for the next call. With
    // no pieces left, 0 stands for a close and nullopt for silence. A piece must not be empty, as
    // it would return 0 and read as a close. The last argument is ignored, so silence is reported
    // at once.
    std::optional<std::size_t> RecvSome(char* buffer, std::size_t count, int) override {
        if (FChunks.empty()) {
            if (FCloseAtEnd) return 0;
            return std::nullopt;
        }
        std::string& front = FChunks.front();
        const std::size_t n = std::min(count, front.size());
        front.copy(buffer, n);
        front.erase(0, n);
        if (front.empty()) FChunks.pop_front();
        return n;
    }

  private:
    std::deque<std::string> FChunks;
    bool FCloseAtEnd;
};

// The source closes after the last piece, so a reply without a final line ends in an exception,
// not a wait. Exceptions from reading and from parsing both pass through to the calling test.
TIdReplyFTP readReply(std::vector<std::string> chunks) {
    ChunkSource source(std::move(chunks), true);
    TIdBufferedReader reader(source);
    TIdReplyFTP reply;
    reply.ParseLines(ReadReplyLines(reader, reply, 1000));
    return reply;
}

struct ParseCase {
    const char* name;
    std::vector<std::string> chunks;
    std::string code;
    TStrings text;
    TIdReplyRFCFormat format;
    // What FormatLines rebuilds, not the lines received: in rfNormal the code goes before each
    // line, with a hyphen up to the last and a space there, so "plain middle" comes back as
    // "211-plain middle". In rfIndentMidLines the middle lines get just a leading space.
    TStrings formatted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(ReplyParsing, ReadsCodeTextAndShapeFromRawBytes) {
    const ParseCase& c = GetParam();
    const TIdReplyFTP reply = readReply(c.chunks);
    EXPECT_EQ(reply.Code(), c.code);
    EXPECT_EQ(reply.Text, c.text);
    EXPECT_EQ(reply.ReplyFormat, c.format);
    EXPECT_EQ(reply.FormatLines(), c.formatted);
}

// The split case cuts through the code, the text and between CR and LF: "22", "0-Wel" and "come\r"
// must join to "220-Welcome" whatever the read boundaries.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyParsing,
    testing::Values(
        ParseCase{"MultiLineNormal",
                  {"220-Welcome\r\n220 Ready\r\n"},
                  "220",
                  {"Welcome", "Ready"},
                  rfNormal,
                  {"220-Welcome", "220 Ready"}},
        ParseCase{"FeatureListIndented",
                  {"211-Features:\r\n EPSV\r\n MDTM\r\n211 End\r\n"},
                  "211",
                  {"Features:", "EPSV", "MDTM", "End"},
                  rfIndentMidLines,
                  {"211-Features:", " EPSV", " MDTM", "211 End"}},
        ParseCase{"SplitAcrossReadsInsideLinesAndCrLf",
                  {"22", "0-Wel", "come\r", "\n22", "0 Rea", "dy\r", "\n"},
                  "220",
                  {"Welcome", "Ready"},
                  rfNormal,
                  {"220-Welcome", "220 Ready"}},
        ParseCase{"OneByteAtATime",
                  {"2", "3", "0", " ", "O", "K", "\r", "\n"},
                  "230",
                  {"OK"},
                  rfNormal,
                  {"230 OK"}},
        ParseCase{"BlankLinesAndLeadingBlanksSkipped",
                  {"\r\n\r\n   \r\n  200 Fine  \r\n"},
                  "200",
                  {"Fine"},
                  rfNormal,
                  {"200 Fine"}},
        ParseCase{
            "BareLfLineEnds", {"250-a\n250 b\n"}, "250", {"a", "b"}, rfNormal, {"250-a", "250 b"}},
        ParseCase{"BareCodeIsCompleteReply", {"200\r\n"}, "200", {""}, rfNormal, {"200 "}},
        ParseCase{"OtherCodeEndsMultiLineReply",
                  {"230-First\r\n150 Also final\r\n230 never read\r\n"},
                  "230",
                  // Kept whole: only lines carrying the reply's own code lose their prefix.
                  {"First", "150 Also final"},
                  rfNormal,
                  {"230-First", "230 150 Also final"}},
        ParseCase{"UnindentedMiddleLineKeptAsText",
                  {"211-Start\r\nplain middle\r\n211 End\r\n"},
                  "211",
                  {"Start", "plain middle", "End"},
                  rfNormal,
                  {"211-Start", "211-plain middle", "211 End"}},
        // Only three digits end a reply: a shorter or signed number inside one is its text, not
        // the end that would leave the rest to be read as the next reply.
        ParseCase{"ShortOrSignedNumberInsideReplyIsText",
                  {"211-Status\r\n42\r\n-1 left\r\n+20 more\r\n211 End\r\n"},
                  "211",
                  {"Status", "42", "-1 left", "+20 more", "End"},
                  rfNormal,
                  {"211-Status", "211-42", "211--1 left", "211-+20 more", "211 End"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyReading, LettersInsteadOfCodeEndAtNextFinalLineAndRaiseInvalidCode) {
    try {
        // Neither of the first two lines is final, so reading goes on to "200 done", yet the code
        // is taken from the first line, hence abc in the message.
        readReply({"abc-first\r\nmiddle\r\n200 done\r\n"});
        FAIL() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_STREQ(e.what(), "Reply Code is not valid: abc");
    }
}

TEST(ReplyReading, SignedOrZeroLedCodeIsRefusedNotTakenForItsNumber) {
    // Read as numbers these are 200, while the line that ends the reply says 550.
    for (const std::string code : {"+200", "0200"}) {
        try {
            const TIdReplyFTP reply = readReply({code + " text\r\n550 No\r\n"});
            ADD_FAILURE() << code << " taken as " << reply.CodeNumber();
        } catch (const EIdException& e) {
            EXPECT_EQ(std::string(e.what()), "Reply Code is not valid: " + code);
        }
    }
}

TEST(ReplyReading, LineLongerThanLimitRaisesMaxLineLength) {
    const std::string longLine = "220-" + std::string(20000, 'x') + "\r\n220 ok\r\n";
    // Delivered in small pieces so the limit is found while the line is still growing.
    std::vector<std::string> pieces;
    // Cuts the 20014 bytes into 21 pieces, the last one of 14 bytes.
    for (std::size_t i = 0; i < longLine.size(); i += 1000)
        pieces.push_back(longLine.substr(i, 1000));
    EXPECT_THROW(readReply(pieces), EIdReadLnMaxLineLengthExceeded);
}

TEST(ReplyReading, LineOfExactlyTheLimitIsAccepted) {
    // With "220 " in front the line is 16384 characters, CR LF not counted, so the limit covers
    // the code as well as the text.
    const std::string text(16380, 'y');
    const TIdReplyFTP reply = readReply({"220 " + text + "\r\n"});
    EXPECT_EQ(reply.Text, TStrings{text});
}

TEST(ReplyReading, SilentSourceEndsWithTimeout) {
    ChunkSource source({"220-partial\r\n"}, false);
    TIdBufferedReader reader(source);
    TIdReplyFTP reply;
    EXPECT_THROW(ReadReplyLines(reader, reply, 50), EIdFTPReplyTimeout);
}

TEST(ReplyReading, PeerClosingMidReplyRaisesClosedGracefully) {
    EXPECT_THROW(readReply({"220-first\r\n"}), EIdConnClosedGracefully);
}

TEST(ReplyModel, SetCodeValidatesAndClearsText) {
    TIdReplyFTP reply;
    reply.SetReply(200, {"text"});
    EXPECT_EQ(reply.CodeNumber(), 200);
    reply.SetCode("200");
    EXPECT_EQ(reply.Text, TStrings{"text"}) << "same code keeps the text";
    reply.SetCode("550");
    EXPECT_TRUE(reply.Text.empty());
    // A blank code is no error: it leaves the reply with number 0.
    reply.SetCode("  ");
    EXPECT_EQ(reply.CodeNumber(), 0);
    // "099" has three digits like a good code, so it shows that length alone is not enough: the
    // first digit may not be zero.
    for (const char* bad : {"99", "1000", "abc", "2x0", "+200", "0200", "099"}) {
        try {
            reply.SetCode(bad);
            ADD_FAILURE() << bad;
        } catch (const EIdException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Reply Code is not valid: ") + bad);
        }
    }
}

TEST(ReplyModel, RaiseAsErrorCarriesCodeAndTextLinesWithCrLf) {
    TIdReplyFTP reply;
    reply.SetReply(550, {"No such file", "really"});
    try {
        reply.RaiseAsError();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode, 550);
        EXPECT_STREQ(e.what(), "No such file\r\nreally\r\n");
    }
}

TEST(ReplyModel, AssignCopiesFormatBetweenFtpReplies) {
    TIdReplyFTP a, b;
    a.ParseLines({"211-x", " y", "211 z"});
    b.Assign(a);
    EXPECT_EQ(b.ReplyFormat, rfIndentMidLines);
    EXPECT_EQ(b.Text, a.Text);
    EXPECT_TRUE(b.ReplyExists());
    b.Clear();
    EXPECT_FALSE(b.ReplyExists());
}

TEST(ReplyModel, FormatsTextOnlyAndCodeOnlyReplies) {
    TIdReplyFTP reply;
    reply.Text = {"loose"};
    EXPECT_EQ(reply.FormatLines(), TStrings{"loose"});
    // A code with no text lines gives "226" without a trailing space. That differs from a parsed
    // "200", whose text is one empty line and which therefore formats as "200 ".
    reply.SetReply(226, {});
    EXPECT_EQ(reply.FormatLines(), TStrings{"226"});
}

TEST(ReplyModel, FinalLineRules) {
    TIdReplyFTP reply;
    // A final line is three digits at the very start, followed by a space or by nothing. The
    // hyphen marks a line with more to come, and a leading blank makes the line text even if
    // digits follow.
    EXPECT_TRUE(reply.IsFinalLine("200"));
    EXPECT_TRUE(reply.IsFinalLine("200 text"));
    EXPECT_FALSE(reply.IsFinalLine("200-text"));
    EXPECT_FALSE(reply.IsFinalLine("abc def"));
    EXPECT_FALSE(reply.IsFinalLine(" 200 indented"));
    EXPECT_FALSE(reply.IsFinalLine("ab"));
    EXPECT_FALSE(reply.IsFinalLine("42"));
    EXPECT_FALSE(reply.IsFinalLine("-12 files"));
    EXPECT_FALSE(reply.IsFinalLine("+20 more"));
}

} // namespace
