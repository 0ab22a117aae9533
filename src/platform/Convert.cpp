/*
 * Raising wrappers over the optional-returning integer parsers, sharing one message text, and a
 * hexadecimal parser that accepts a text only when all of it is digits.
 */
#include "platform/Convert.h"

#include "platform/Exceptions.h"

#include <charconv>

namespace quillon {

std::string InvalidIntegerMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

std::int32_t StrToInt(std::string_view text) {
    if (auto v = TryStrToInt(text)) return *v;
    throw EConvertError(InvalidIntegerMessage(text));
}

std::int64_t StrToInt64(std::string_view text) {
    if (auto v = TryStrToInt64(text)) return *v;
    throw EConvertError(InvalidIntegerMessage(text));
}

std::optional<std::uint64_t> TryHexToUInt64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is no digit: "1Fg" yields 0x1F with ptr on the
    // g, and is refused here.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace quillon
