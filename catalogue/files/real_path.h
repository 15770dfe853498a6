#pragma once
// What the file system says a path really is: symbolic links, junctions and
// `..` resolved, and whether two paths name one file. The implementations
// live in real_path_posix.cpp and real_path_win32.cpp.
#include <filesystem>
#include <string>

namespace kitbay {

// The absolute path with its existing part resolved as the system resolves it
// (links followed; on Windows `..` and trailing dots taken as text first, as
// Windows does, and the long names of existing folders) and the part that does
// not exist yet (on Windows also a file that cannot be opened even for its
// attributes) appended, normalised as text. Throws filesystem_error when the
// existing part cannot be examined.
std::filesystem::path real_path(const std::filesystem::path& path);

// Whether the path itself is a symbolic link (on Windows any reparse point:
// links and junctions), not what it leads to.
bool is_link(const std::filesystem::path& path);

// The system's text for why the file at a UTF-8 path cannot be opened for
// reading, asked by opening it once more.
std::string open_failure_text(const std::string& utf8_path);

}  // namespace kitbay
