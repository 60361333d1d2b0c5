#pragma once
// Replacing a small file in one step, so that a crash or a full disk during
// the write never leaves a truncated file behind.
#include <string>
#include <string_view>

#include "util/result.h"

namespace hl::persist {

// Writes `text` to a temporary file beside `path` (its name is `path` +
// ".tmp"; a leftover from an earlier, interrupted write is replaced), flushes
// it to the disk and renames it over `path`. On failure `path` keeps its old
// content and the temporary file is removed. The folder must exist.
Result<void> replace_file(const std::string& path, std::string_view text);

}  // namespace hl::persist
