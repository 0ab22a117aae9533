#pragma once

#include <string>
#include <string_view>

namespace quillon::cli {

// Appends Text as a JSON string literal. Names come from servers as raw bytes: a byte that is
// not part of valid UTF-8 is written as the code point of the same value (\u00XX).
void AppendJsonString(std::string& Out, std::string_view Text);

} // namespace quillon::cli
