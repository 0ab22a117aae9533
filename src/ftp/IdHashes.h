#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <string>

namespace quillon {

// Digests of Count bytes of Source from its position, as upper-case hex text.
std::string HashSHA1Hex(TStream& Source, std::int64_t Count);
std::string HashMD5Hex(TStream& Source, std::int64_t Count);
// The IEEE 802.3 CRC-32 in hex with at least four digits, no further leading zeros.
std::string HashCRC32Hex(TStream& Source, std::int64_t Count);

} // namespace quillon
