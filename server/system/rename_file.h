#pragma once
// Moving a finished file into place.
#include <filesystem>

namespace kitbay {

// Renames `from` to `to` on the same volume, failing (with the system's
// error) rather than replacing a file that is already at `to`.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kitbay
