#pragma once

// Permission columns: mode and rights texts, and mode bits as ls writes them.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// Whether Text begins with a ten-letter Unix mode ("drwxr-xr-x"); Strict takes lower-case
// letters of a file or directory only.
bool IsUnixModeText(std::string_view Text, bool Strict);
bool IsNovellRightsText(std::string_view Text);

std::string ModeBitsToText(std::uint32_t Bits);
std::uint32_t OctalDigitsToModeBits(std::int64_t N);
std::string OctalModeToText(std::int64_t N);

} // namespace quillon
