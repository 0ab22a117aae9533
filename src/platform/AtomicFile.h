#pragma once

#include <filesystem>
#include <string>

namespace quillon {

// Replaces Path with Text as a whole, readable by the user alone: a temporary file beside it,
// synced, renamed over it, the rename made durable. Path's folder must exist. Raises EOSError
// with what failed ("write: No space left on device"); the temporary file is gone then.
void WriteFileAtomically(const std::filesystem::path& Path, const std::string& Text);

} // namespace quillon
