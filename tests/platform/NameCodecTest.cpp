#include "platform/NameCodec.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

using namespace quillon;

namespace {

struct CodecCase {
    const char* Name;
    const char* Charset;
    std::string Bytes;
    std::string Utf8;
};

void PrintTo(const CodecCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class NameCodecRoundTrip : public testing::TestWithParam<CodecCase> {};

TEST_P(NameCodecRoundTrip, DecodesToUtf8AndEncodesBackToTheSameBytes) {
    const CodecCase& c = GetParam();
    const TIdCharsetName* charset = FindCharset(c.Charset);
    ASSERT_NE(charset, nullptr);
    TIdNameCodec codec(*charset);
    EXPECT_EQ(codec.Decode(c.Bytes), c.Utf8);
    EXPECT_EQ(codec.Encode(c.Utf8), c.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, NameCodecRoundTrip,
    testing::Values(
        CodecCase{"Cyrillic1251", "Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2.txt", "Привет.txt"},
        CodecCase{"CyrillicKoi8", "KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        CodecCase{"Latin1", "ISO-8859-1", "caf\xE9", "café"},
        CodecCase{"Euro15", "ISO-8859-15", "\xA4 100", "€ 100"},
        CodecCase{"Euro1252", "Windows-1252", "\x80 \x93quoted\x94", "€ “quoted”"},
        CodecCase{"Czech1250", "Windows-1250",
                  "\x9E"
                  "e"
                  "\x9D"
                  "m",
                  "žeťm"},
        CodecCase{"ShiftJis", "Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA.txt", "日本語.txt"},
        // 表 ends in 0x5C, the byte of "\": it stays one character, and a path's "\" and "~"
        // stay themselves.
        CodecCase{"ShiftJisTrailBackslash", "Shift_JIS", "\x95\x5C\\~", "表\\~"},
        CodecCase{"EucJp", "EUC-JP", "\xC6\xFC\xCB\xDC", "日本"},
        CodecCase{"Gbk", "GBK", "\xD6\xD0\xCE\xC4", "中文"},
        CodecCase{"Big5", "Big5", "\xA4\xA4\xA4\xE5", "中文"},
        CodecCase{"EucKr", "EUC-KR", "\xC7\xD1\xB1\xDB", "한글"},
        CodecCase{"PlainAscii", "Shift_JIS", "readme.txt", "readme.txt"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A byte the set does not define, or a broken sequence, still goes back to the server as it was.
TEST(NameCodec, BytesThatAreNoCharacterComeBackExactly) {
    const struct {
        const char* Charset;
        std::string Bytes;
    } cases[] = {
        {"Windows-1251", "a\x98z"},     // undefined in Windows-1251
        {"Shift_JIS", "x\x93"},         // a lead byte at the end
        {"Shift_JIS", "\x93\x20y"},     // a lead byte before a blank
        {"EUC-KR", "\xC7\xD1\xFF\xB1"}, // a character, then garbage
        {"Windows-1252", "\x81\x8D\x8F\x90\x9D"},
    };
    for (const auto& c : cases) {
        TIdNameCodec codec(*FindCharset(c.Charset));
        const std::string shown = codec.Decode(c.Bytes);
        EXPECT_EQ(codec.Encode(shown), c.Bytes) << c.Charset;
    }
    // Valid UTF-8 for the window: each such byte is one private-use character.
    EXPECT_EQ(TIdNameCodec(*FindCharset("Windows-1251")).Decode("a\x98z"), "a\uF798z");
}

TEST(NameCodec, ACharacterTheSetLacksIsNamed) {
    TIdNameCodec codec(*FindCharset("Windows-1251"));
    std::string bad;
    EXPECT_EQ(codec.Encode("Привет 日本", &bad), std::nullopt);
    EXPECT_EQ(bad, "日");
    TIdNameCodec japanese(*FindCharset("Shift_JIS"));
    EXPECT_EQ(japanese.Encode("한", &bad), std::nullopt);
    EXPECT_EQ(bad, "한");
}

TEST(NameCodec, EveryOfferedSetIsFoundByEitherNameAndAvailable) {
    for (const auto& set : LegacyCharsets()) {
        EXPECT_EQ(FindCharset(set.Name), &set);
        EXPECT_EQ(FindCharset(set.Iconv), &set);
        EXPECT_NO_THROW(TIdNameCodec{set}) << set.Name;
    }
    EXPECT_EQ(FindCharset("windows-1251")->Iconv, std::string("CP1251"));
    EXPECT_EQ(FindCharset("UTF-8"), nullptr);
    EXPECT_EQ(FindCharset("EBCDIC-Klingon"), nullptr);
    EXPECT_THROW((TIdNameCodec{TIdCharsetName{"Nothing", "NO-SUCH-SET"}}), EIdException);
}

} // namespace
