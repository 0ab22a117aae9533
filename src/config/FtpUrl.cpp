#include "config/FtpUrl.h"

#include "platform/Convert.h"
#include "platform/Text.h"

#include <cctype>

namespace quillon {

namespace {

std::string percentDecoded(const std::string& Text, bool& Ok) {
    std::string out;
    Ok = true;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '%') {
            out += Text[i];
            continue;
        }
        const auto hex = HexDigitValue;
        if (i + 2 >= Text.size() + 0 || hex(Text[i + 1]) < 0 || hex(Text[i + 2]) < 0) {
            Ok = false;
            return {};
        }
        // "%2F" gives 2 * 16 + 15 = 47, the slash. The two digits are skipped here and the loop
        // steps over the percent sign.
        out += char(hex(Text[i + 1]) * 16 + hex(Text[i + 2]));
        i += 2;
    }
    // A decoded CR or LF would end up inside a command line.
    Ok = out.find_first_of("\r\n") == std::string::npos;
    return out;
}

bool hasFtpScheme(const std::string& Text) {
    std::string scheme = Text.substr(0, 6);
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (auto& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "ftp://";
}

} // namespace

bool ParseFtpUrl(const std::string& Text, FtpUrl& Url, std::string& Problem) {
    Url = {};
    if (!hasFtpScheme(Text)) {
        Problem = "the address must start with ftp:// (got \"" + Text + "\")";
        return false;
    }
    std::string rest = Text.substr(6);
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // The last @ separates the user, so "a@b@host" means user "a@b" on "host".
    const auto at = authority.rfind('@');
    bool ok = true;
    if (at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        // Tested before decoding, so a user name can still contain a colon written as %3A.
        if (userInfo.find(':') != std::string::npos) {
            Problem = "no password in the address: set QUILLON_PASSWORD or answer the prompt";
            return false;
        }
        Url.User = percentDecoded(userInfo, ok);
        if (!ok || Url.User.empty()) {
            Problem = "bad user name in the address";
            return false;
        }
        authority.erase(0, at + 1);
    }
    std::string port;
    bool portGiven = false;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) {
            Problem = "bad IPv6 address in \"" + Text + "\"";
            return false;
        }
        // For "[::1]:2121" close is 4, the host is the 3 characters "::1", and the port starts at
        // close + 2.
        Url.Host = authority.substr(1, close - 1);
        Url.IPv6 = true;
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                Problem = "bad address \"" + Text + "\"";
                return false;
            }
            port = authority.substr(close + 2);
            portGiven = true;
        }
    } else {
        const auto colon = authority.find(':');
        Url.Host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            portGiven = true;
        }
    }
    if (Url.Host.empty()) {
        Problem = "no host in \"" + Text + "\"";
        return false;
    }
    // A flag rather than a test for empty text, so that "host:" goes to the range check and does
    // not pass for "host".
    if (portGiven) {
        Url.PortGiven = true;
        if (!ParseDecimalInRange(port, 1, 65535, Url.Port)) {
            Problem = "bad port in \"" + Text + "\"";
            return false;
        }
    }
    // ftp://host/dir is dir in the login folder; ftp://host//dir (or %2F) the absolute /dir.
    std::string decoded = percentDecoded(path, ok);
    if (!ok) {
        Problem = "bad path in \"" + Text + "\"";
        return false;
    }
    while (decoded.size() > 1 && decoded.back() == '/')
        decoded.pop_back();
    Url.Path = decoded;
    return true;
}

bool ParseSiteAddress(const std::string& Address, FtpUrl& Url, std::string& Problem) {
    return ParseFtpUrl(hasFtpScheme(Address) ? Address : "ftp://" + Address, Url, Problem);
}

} // namespace quillon
