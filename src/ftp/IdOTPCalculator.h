#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

enum TIdOTPHash { otpMD4, otpMD5, otpSHA1 };

// RFC 2289: the 64-bit one-time password for Seed (lower-cased) and PassPhrase after Count
// further hash steps.
std::uint64_t ComputeOTP(TIdOTPHash Hash, std::string_view Seed, std::string_view PassPhrase,
                         int Count);
// The six words from the standard dictionary, separated by single blanks.
std::string OTPToSixWords(std::uint64_t Key);
// Sixteen upper-case hex digits.
std::string OTPToHex(std::uint64_t Key);
// Method "md4", "md5" or "sha1"; anything else raises EIdFTPUnknownOTPMethodException.
std::string GenerateSixWordKey(std::string_view Method, std::string_view Seed,
                               std::string_view PassPhrase, int Count);

// The 2048 words of the RFC 2289 dictionary, in order.
const char* const* OTPDictionary();

} // namespace quillon
