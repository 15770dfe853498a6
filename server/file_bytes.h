#pragma once
#include <filesystem>
#include <string>

namespace kitbay {

// The whole file in one read of the size it has when opened; a file that
// shrinks meanwhile gives what was there. Throws filesystem_error when it
// cannot be opened or read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace kitbay
