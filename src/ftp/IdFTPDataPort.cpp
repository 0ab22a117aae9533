/*
 * Turns FTP data-port replies into a host and port, and builds the PORT and EPRT commands from
 * them. Both parsers cut the fields out of the trimmed line, check the port and return the host as
 * text without checking it. The functions keep no state, and TIdFTP calls them while negotiating
 * each data connection.
 */
#include "ftp/IdFTPDataPort.h"

#include "ftp/IdFTPText.h"
#include "platform/Convert.h"

#include <algorithm>
#include <cstdint>

namespace quillon {

using namespace ftp_detail;

namespace {

[[noreturn]] void invalidPort(const std::string& Text) {
    std::string message = EIdFTPServerSentInvalidPort().what();
    // The exception's default text serves as the template, so it must keep its "%s": without it
    // find returns npos and replace throws std::out_of_range.
    message.replace(message.find("%s"), 2, Text);
    throw EIdFTPServerSentInvalidPort(message);
}

// Inner: what lies between the first "(" and the first ")", when that ")" follows the "(".
bool insideParentheses(const std::string& Line, std::string& Inner) {
    const std::size_t open = Line.find('('), close = Line.find(')');
    if (open == std::string::npos || close == std::string::npos || close <= open) return false;
    Inner = Line.substr(open + 1, close - open - 1);
    return true;
}

} // namespace

TIdFTPDataAddress ParsePASVReply(std::string_view Text) {
    const std::string line = Trim(Text);
    std::string fields;
    if (!insideParentheses(line, fields)) {
        const std::size_t blank = line.find_last_of(' ');
        fields = blank == std::string::npos ? line : line.substr(blank + 1);
    }
    auto parts = split(fields, ',');
    // Padding makes indexes 0 to 5 exist for a short reply; fields past the sixth are ignored.
    parts.resize(std::max<std::size_t>(parts.size(), 6));
    TIdFTPDataAddress address;
    address.Host =
        Trim(parts[0]) + "." + Trim(parts[1]) + "." + Trim(parts[2]) + "." + Trim(parts[3]);
    const std::int64_t high = StrToInt(Trim(parts[4]));
    const std::int64_t low = StrToInt(Trim(parts[5]));
    // High byte first: "19,137" gives 19 * 256 + 137 = 5001. Each byte is also checked alone,
    // since "0,300" would otherwise pass as port 300.
    const std::int64_t port = high * 256 + low;
    if (high < 0 || high > 255 || low < 0 || low > 255 || port == 0) {
        invalidPort(std::to_string(port));
    }
    address.Port = int(port);
    return address;
}

TIdFTPDataAddress ParseEPSVReply(std::string_view Text) {
    const std::string line = Trim(Text);
    std::string inner;
    // The result can be ignored: without parentheses inner stays empty, so no fields arise and the
    // port check raises.
    insideParentheses(line, inner);
    std::vector<std::string> fields;
    // For "(|||5001|)" the rest after the first delimiter is "||5001|", which puts the host, here
    // empty, at index 1 and the port at index 2.
    if (!inner.empty()) fields = split(inner.substr(1), inner[0]);
    const std::string portText = fields.size() > 2 ? Trim(fields[2]) : std::string();
    const auto port = TryStrToInt(portText);
    if (!port || *port <= 0 || *port > 65535) invalidPort(portText);
    TIdFTPDataAddress address;
    address.Port = *port;
    address.Host = fields.size() > 1 ? Trim(fields[1]) : std::string();
    return address;
}

std::string FormatPORTCommand(std::string_view Address, int Port) {
    std::string hostPart(Address);
    std::replace(hostPart.begin(), hostPart.end(), '.', ',');
    return "PORT " + hostPart + "," + std::to_string(Port / 256) + "," + std::to_string(Port % 256);
}

std::string FormatEPRTCommand(std::string_view Address, int Port, TIdIPVersion Version) {
    const std::string family = Version == Id_IPv6 ? "2" : "1";
    return "EPRT |" + family + "|" + std::string(Address) + "|" + std::to_string(Port) + "|";
}

} // namespace quillon
