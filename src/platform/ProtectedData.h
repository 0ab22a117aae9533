#pragma once

#include "platform/Exceptions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Protection of secrets (stored passwords) for the current user: AES-256-GCM under a random key
// kept in a file that only the user can read. The protected form is
//   "QPW1" | 12-byte random nonce | cipher text | 16-byte tag
// so a plain value is told from a protected one by its form, and any change to it is detected.

// $XDG_DATA_HOME/Orvantis/Quillon/protection.key, mode 0600.
std::filesystem::path ProtectionKeyPath();

// The key file cannot be used: it is damaged or cannot be read, or it is missing where a new one
// would lose what the old one protects.
class EProtectionKeyError : public Exception {
  public:
    using Exception::Exception;
};

// Whether the key file can be used, without making one. Problem, when it cannot: "the key file
// PATH is missing", "... is damaged (it must hold exactly 32 bytes)", "... cannot be read: ...".
struct TProtectionKeyStatus {
    enum TState { ksUsable, ksMissing, ksUnusable } State = ksUsable;
    std::string Problem;
};
TProtectionKeyStatus ProtectionKeyStatus();

// Creates the key when there is none; whoever holds values protected by an earlier key checks
// ProtectionKeyStatus first, as a new key never opens them. Raises EProtectionKeyError when the
// key cannot be read or made: a secret is never handed back unprotected.
std::vector<std::uint8_t> ProtectForUser(std::string_view plain);

// True when the bytes have the protected form (whether or not they decrypt).
bool IsProtectedForm(const std::vector<std::uint8_t>& data);

// The plain text, or nullopt when the bytes are not a protected value of this user's key.
std::optional<std::string> UnprotectForUser(const std::vector<std::uint8_t>& data);

} // namespace quillon
