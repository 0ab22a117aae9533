/*
 * Checks conversion between UTF-8 std::string and QString: valid text survives both directions,
 * while malformed bytes are replaced and cannot be recovered.
 */
#include "widgets/Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillon;

TEST(Text, UTF8CrossesTheEdgeBothWaysUnchanged) {
    const struct {
        const char* Row;
        std::string Utf8;
        QString Text;
    } cases[] = {
        {"empty", "", QString()},
        {"ASCII", "pub/readme.txt", QStringLiteral("pub/readme.txt")},
        {"Latin and Cyrillic", "caf\xc3\xa9 \xd0\xb4\xd0\xb0", QStringLiteral(u"café да")},
        {"outside the BMP", "\xf0\x9f\x93\x81", QStringLiteral(u"\U0001F4C1")},
        {"a NUL inside", std::string("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + 'b'},
    };
    // The NUL row holds three bytes, so a conversion that stopped at the first NUL would yield
    // just "a" and fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        EXPECT_EQ(ToQString(c.Utf8), c.Text);
        EXPECT_EQ(ToUtf8(c.Text), c.Utf8);
    }
}

TEST(Text, BytesThatAreNotUTF8BecomeReplacementCharacters) {
    EXPECT_EQ(ToQString("caf\xe9"), QStringLiteral(u"caf\uFFFD"));
    // The lone byte E9 became U+FFFD, which encodes as EF BF BD, so four bytes go in and six come
    // back.
    EXPECT_EQ(ToUtf8(ToQString("caf\xe9")), "caf\xef\xbf\xbd");
}
