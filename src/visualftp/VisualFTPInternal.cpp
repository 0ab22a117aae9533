/*
 * Stateless helpers that turn server replies, numbers and remote names into text fit for display
 * or a local file name, and test whether a local path is taken.
 */
#include "visualftp/VisualFTPInternal.h"

namespace quillon::visualftp_detail {

// Repeats the code before each line of the reply.
std::string replyText(const TIdReply& Reply) {
    std::string text;
    for (const auto& line : Reply.Text) {
        if (!text.empty()) text += "\r\n";
        text += Reply.Code() + " " + line;
    }
    return Trim(text);
}

std::string groupedNumber(std::int64_t Value) {
    std::string digits = std::to_string(Value < 0 ? -Value : Value);
    // Working from the right keeps the remaining positions valid: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(std::size_t(i), ",");
    return Value < 0 ? "-" + digits : digits;
}

// The server chose the name, so it must not name another folder or hide characters.
std::string safeLocalName(const std::string& Name) {
    std::string out;
    for (unsigned char c : Name)
        out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : char(c);
    if (out.empty() || out == "." || out == "..") out = "download";
    return out;
}

bool localFileExists(const std::string& Path) {
    std::error_code ec;
    // Does not follow links, so a dangling link counts as existing; a failed query counts as
    // absent.
    return std::filesystem::exists(std::filesystem::symlink_status(Path, ec));
}

} // namespace quillon::visualftp_detail
