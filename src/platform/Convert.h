#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Decimal integer conversion: an optional sign and one or more digits, nothing else, within range.
std::optional<std::int32_t> TryStrToInt(std::string_view text);
std::optional<std::int64_t> TryStrToInt64(std::string_view text);

// As above, raising EConvertError "'%s' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);

std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t def);

// Hexadecimal digits only (no prefix); nullopt on anything else or overflow of 64 bits.
std::optional<std::uint64_t> TryHexToUInt64(std::string_view text);

std::string InvalidIntegerMessage(std::string_view text);

} // namespace quillon
