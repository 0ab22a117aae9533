#pragma once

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

// Creates the key on first use. Raises Exception when the key cannot be made or read: a secret
// is never handed back unprotected.
std::vector<std::uint8_t> ProtectForUser(std::string_view plain);

// True when the bytes have the protected form (whether or not they decrypt).
bool IsProtectedForm(const std::vector<std::uint8_t>& data);

// The plain text, or nullopt when the bytes are not a protected value of this user's key.
std::optional<std::string> UnprotectForUser(const std::vector<std::uint8_t>& data);

} // namespace quillon
