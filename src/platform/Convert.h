#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

namespace detail {
// Inline: listing parsers convert several columns of every line.
template <typename T> std::optional<T> ParseSigned(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::size_t pos = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size()) return std::nullopt;
    if (text.size() - pos < std::size_t(std::numeric_limits<T>::digits10)) {
        // Too few digits to overflow: the common case, without the range checks.
        T value = 0;
        for (; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return negative ? -value : value;
    }
    // Accumulate as a negative number so the most negative value is representable.
    T value = 0;
    constexpr T min = std::numeric_limits<T>::min();
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return std::nullopt;
        const T digit = c - '0';
        if (value < (min + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == min) return std::nullopt;
        value = -value;
    }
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

// Hexadecimal digits only (no prefix); nullopt on anything else or overflow of 64 bits.
std::optional<std::uint64_t> TryHexToUInt64(std::string_view text);

std::string InvalidIntegerMessage(std::string_view text);

} // namespace quillon
