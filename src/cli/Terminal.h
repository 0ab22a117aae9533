#pragma once

#include <optional>
#include <string>

namespace quillon::cli {

// True when standard error is a terminal (progress bars and prompts make sense there).
bool StderrIsTerminal();
// Asks on the controlling terminal without echo; nullopt without a terminal.
std::optional<std::string> PromptPassword(const std::string& Prompt);
// Asks a yes/no question on the controlling terminal; nullopt without a terminal.
std::optional<bool> AskYesNo(const std::string& Question);

} // namespace quillon::cli
