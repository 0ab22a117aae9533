/*
 * Checks the text side of FTP data connections: reading the address out of PASV and EPSV replies
 * and writing PORT and EPRT commands. No socket is involved, as the functions turn strings into
 * values and back. Reply cases are table rows that expectParsed runs through the parser under
 * test, choosing its check by the outcome the row names. The final test joins both directions by
 * feeding a written PORT command to the PASV parser.
 */
#include "ftp/IdFTPDataPort.h"

#include <gtest/gtest.h>

using namespace quillon;

namespace {

// The two failures are different exception types: InvalidPort is EIdFTPServerSentInvalidPort,
// whose message is compared, and NotANumber is EConvertError, where the type is enough.
enum class Outcome { Address, InvalidPort, NotANumber };

// The trailing members have defaults so that a row states just what its outcome needs: host and
// port for an address, message for an invalid port, nothing more for NotANumber.
struct PortReplyCase {
    const char* name;
    std::string text; // the reply's first line after its code
    Outcome outcome;
    std::string host = {};
    int port = 0;
    std::string message = {}; // of EIdFTPServerSentInvalidPort
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PortReplyCase. It makes a failing row show its name and reply.
void PrintTo(const PortReplyCase& c, std::ostream* os) {
    *os << c.name << ": " << c.text;
}

// Takes the parser as a function pointer, so the PASV and EPSV rows share one set of checks. An
// exception of a type the outcome does not name escapes and fails the test.
void expectParsed(const PortReplyCase& c, TIdFTPDataAddress (*parse)(std::string_view)) {
    switch (c.outcome) {
    case Outcome::Address: {
        const TIdFTPDataAddress address = parse(c.text);
        EXPECT_EQ(address.Host, c.host);
        EXPECT_EQ(address.Port, c.port);
        break;
    }
    case Outcome::InvalidPort:
        // Written out instead of EXPECT_THROW because the message has to be compared as well.
        try {
            parse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const EIdFTPServerSentInvalidPort& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        break;
    case Outcome::NotANumber:
        EXPECT_THROW(parse(c.text), EConvertError);
        break;
    }
}

// Takes text and not a number, because the EPSV parser quotes the field as it was received, even
// when it is "abc" or empty.
std::string invalid(const std::string& port) {
    return "Server sent invalid port number (" + port + ")";
}

// PASV and EPSV have separate fixture classes so that each test is instantiated with its own rows.
class PasvReply : public testing::TestWithParam<PortReplyCase> {};

TEST_P(PasvReply, GivesHostAndPortOrRefuses) {
    expectParsed(GetParam(), ParsePASVReply);
}

// The port is the fifth number times 256 plus the sixth: 195,80 gives 195 * 256 + 80 = 50000. Each
// byte is checked as well as the sum, so 4,300 is refused although 4 * 256 + 300 = 1324 would be a
// usable port. 99999999,1 gives 25599999745, so the sum must not wrap at 32 bits. A number too big
// for the integer conversion, or one that is missing, raises the conversion error instead. Row
// names become test names and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Replies, PasvReply,
    testing::Values(
        PortReplyCase{"Parenthesised", "Entering Passive Mode (127,0,0,1,4,1)", Outcome::Address,
                      "127.0.0.1", 1025},
        PortReplyCase{"TrailingDot", "Entering Passive Mode (192,168,1,20,195,80).",
                      Outcome::Address, "192.168.1.20", 50000},
        PortReplyCase{"WithoutParentheses", "Entering Passive Mode 10,0,0,5,4,1", Outcome::Address,
                      "10.0.0.5", 1025},
        PortReplyCase{"NumbersOnly", "127,0,0,1,255,255", Outcome::Address, "127.0.0.1", 65535},
        PortReplyCase{"BlanksInsideFields", "Entering Passive Mode ( 127, 0, 0, 1, 4, 1 )",
                      Outcome::Address, "127.0.0.1", 1025},
        PortReplyCase{"SurroundingBlanks", "  Entering Passive Mode (127,0,0,1,0,21)  ",
                      Outcome::Address, "127.0.0.1", 21},
        PortReplyCase{"ExtraFieldsIgnored", "Entering Passive Mode (127,0,0,1,4,1,7)",
                      Outcome::Address, "127.0.0.1", 1025},
        // The host is a hint the client normally ignores, so it is not checked.
        PortReplyCase{"HostOctetsUnchecked", "Entering Passive Mode (300,0,0,1,4,1)",
                      Outcome::Address, "300.0.0.1", 1025},
        PortReplyCase{"MarkBeforeNumbers", "Entering Passive Mode =127,0,0,1,4,1", Outcome::Address,
                      "=127.0.0.1", 1025},
        PortReplyCase{"HighByteAbove255",
                      "Entering Passive Mode (127,0,0,1,256,0)",
                      Outcome::InvalidPort,
                      {},
                      0,
                      invalid("65536")},
        PortReplyCase{"LowByteAbove255",
                      "Entering Passive Mode (127,0,0,1,4,300)",
                      Outcome::InvalidPort,
                      {},
                      0,
                      invalid("1324")},
        PortReplyCase{"NegativeByte",
                      "Entering Passive Mode (127,0,0,1,-1,10)",
                      Outcome::InvalidPort,
                      {},
                      0,
                      invalid("-246")},
        PortReplyCase{"PortZero",
                      "Entering Passive Mode (127,0,0,1,0,0)",
                      Outcome::InvalidPort,
                      {},
                      0,
                      invalid("0")},
        PortReplyCase{"HugeByte",
                      "Entering Passive Mode (127,0,0,1,99999999,1)",
                      Outcome::InvalidPort,
                      {},
                      0,
                      invalid("25599999745")},
        PortReplyCase{"ByteBeyondInteger", "Entering Passive Mode (127,0,0,1,99999999999,1)",
                      Outcome::NotANumber},
        PortReplyCase{"MissingFields", "Entering Passive Mode (127,0,0,1)", Outcome::NotANumber},
        PortReplyCase{"LettersForPort", "Entering Passive Mode (127,0,0,1,a,b)",
                      Outcome::NotANumber},
        PortReplyCase{"NoNumbersAtAll", "Entering Passive Mode", Outcome::NotANumber},
        PortReplyCase{"Empty", "", Outcome::NotANumber},
        PortReplyCase{"ClosingBeforeOpening", "Entering Passive Mode )127,0,0,1,4,1(",
                      Outcome::NotANumber}),
    [](const auto& info) { return std::string(info.param.name); });

class EpsvReply : public testing::TestWithParam<PortReplyCase> {};

TEST_P(EpsvReply, GivesPortAndNamedHostOrRefuses) {
    expectParsed(GetParam(), ParseEPSVReply);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EpsvReply,
    testing::Values(PortReplyCase{"Standard", "Entering Extended Passive Mode (|||6446|)",
                                  Outcome::Address, "", 6446},
                    PortReplyCase{"OtherDelimiter", "Entering Extended Passive Mode (!!!6446!)",
                                  Outcome::Address, "", 6446},
                    PortReplyCase{"TrailingDot", "Entering Extended Passive Mode (|||65535|).",
                                  Outcome::Address, "", 65535},
                    PortReplyCase{"HostNamed",
                                  "Entering Extended Passive Mode (|1|192.0.2.7|2121|)",
                                  Outcome::Address, "192.0.2.7", 2121},
                    PortReplyCase{"BlanksAroundPort", "Entering Extended Passive Mode (||| 6446 |)",
                                  Outcome::Address, "", 6446},
                    PortReplyCase{"LastDelimiterMissing",
                                  "Entering Extended Passive Mode (|||6446)", Outcome::Address, "",
                                  6446},
                    PortReplyCase{"PortZero",
                                  "Entering Extended Passive Mode (|||0|)",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("0")},
                    PortReplyCase{"PortAbove65535",
                                  "Entering Extended Passive Mode (|||65536|)",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("65536")},
                    PortReplyCase{"NegativePort",
                                  "Entering Extended Passive Mode (|||-21|)",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("-21")},
                    PortReplyCase{"PortText",
                                  "Entering Extended Passive Mode (|||abc|)",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("abc")},
                    PortReplyCase{"PortBeyondInteger",
                                  "Entering Extended Passive Mode (|||99999999999|)",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("99999999999")},
                    PortReplyCase{"TooFewFields",
                                  "Entering Extended Passive Mode (|6446|)",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("")},
                    // A blank after "(" is taken for the delimiter.
                    PortReplyCase{"BlankAsDelimiter",
                                  "Entering Extended Passive Mode ( |||6446| )",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("")},
                    PortReplyCase{"NoParentheses",
                                  "Entering Extended Passive Mode |||6446|",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("")},
                    PortReplyCase{"EmptyParentheses",
                                  "Entering Extended Passive Mode ()",
                                  Outcome::InvalidPort,
                                  {},
                                  0,
                                  invalid("")},
                    PortReplyCase{"Empty", "", Outcome::InvalidPort, {}, 0, invalid("")}),
    [](const auto& info) { return std::string(info.param.name); });

// The port is split into port / 256 and port % 256: 1025 becomes 4,1 and 50000 becomes 195,80. A
// port below 256 still needs its high byte, so 255 is written as 0,255.
TEST(DataPortCommand, PortSplitsAddressAndPortIntoBytes) {
    EXPECT_EQ(FormatPORTCommand("127.0.0.1", 1025), "PORT 127,0,0,1,4,1");
    EXPECT_EQ(FormatPORTCommand("192.168.1.20", 50000), "PORT 192,168,1,20,195,80");
    EXPECT_EQ(FormatPORTCommand("10.0.0.2", 255), "PORT 10,0,0,2,0,255");
}

// The family is 1 for IPv4 and 2 for IPv6. The address is written unchanged and the port as one
// decimal number, so colons in an IPv6 address cause no confusion between the bars.
TEST(DataPortCommand, EprtNamesTheAddressFamily) {
    EXPECT_EQ(FormatEPRTCommand("127.0.0.1", 1025, Id_IPv4), "EPRT |1|127.0.0.1|1025|");
    EXPECT_EQ(FormatEPRTCommand("::1", 65535, Id_IPv6), "EPRT |2|::1|65535|");
}

// What a parsed PASV reply gives back is what PORT would announce for it.
TEST(DataPortCommand, PortAndPasvAgree) {
    // The ports sit on the byte borders: 255 is 0,255 and 256 is 1,0, while 65535 is 255,255.
    // Swapped bytes or a wrong carry would show here.
    for (int port : {1, 255, 256, 1025, 50000, 65535}) {
        const std::string command = FormatPORTCommand("10.1.2.3", port);
        // Cuts off "PORT " with its blank, five characters, and leaves bare numbers such as
        // 10,1,2,3,4,1, a form the PASV parser accepts without brackets. The temporary string
        // lives until the end of the statement, long enough for the parser's view of it.
        const TIdFTPDataAddress address = ParsePASVReply(command.substr(5));
        EXPECT_EQ(address.Host, "10.1.2.3");
        EXPECT_EQ(address.Port, port);
    }
}

} // namespace
