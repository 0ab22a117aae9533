#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

namespace detail {
// Inline: listing parsers convert several columns of every line.
template <typename T> std::optional<T> ParseSigned(std::string_view text) {
    // from_chars takes no plus sign; a sign alone or followed by another sign is no number.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (text.empty() || text[0] == '-') return std::nullopt;
    }
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}
} // namespace detail

// Decimal integer conversion: an optional sign and one or more digits, nothing else, within range.
inline std::optional<std::int32_t> TryStrToInt(std::string_view text) {
    return detail::ParseSigned<std::int32_t>(text);
}
inline std::optional<std::int64_t> TryStrToInt64(std::string_view text) {
    return detail::ParseSigned<std::int64_t>(text);
}

// As above, raising EConvertError "'%s' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);

inline std::int32_t StrToIntDef(std::string_view text, std::int32_t def) {
    return TryStrToInt(text).value_or(def);
}
inline std::int64_t StrToInt64Def(std::string_view text, std::int64_t def) {
    return TryStrToInt64(text).value_or(def);
}

// Digits only (no sign, no blanks), at most nine of them, and within Min..Max: a port, a count.
inline bool ParseDecimalInRange(std::string_view text, int Min, int Max, int& Value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    const auto v = TryStrToInt(text);
    if (!v || *v < Min || *v > Max) return false;
    Value = *v;
    return true;
}

// Hexadecimal digits only (no prefix); nullopt on anything else or overflow of 64 bits.
std::optional<std::uint64_t> TryHexToUInt64(std::string_view text);

std::string InvalidIntegerMessage(std::string_view text);

} // namespace quillon
