#pragma once

#include <string>
#include <string_view>

namespace quillon::cli {

// Appends Text as a JSON string literal. Names come from servers as raw bytes: a byte that is not
// part of valid UTF-8 becomes U+FFFD, so the string alone cannot say which bytes the server sent.
// False when that happened.
bool AppendJsonString(std::string& Out, std::string_view Text);

// Appends `"Key": "Text"`; when Text is not valid UTF-8, also `, "Key_bytes": "HEX"`, Text's exact
// bytes as lowercase hex, so that a reader can name the same file to the server again.
void AppendJsonMember(std::string& Out, std::string_view Key, std::string_view Text);

} // namespace quillon::cli
