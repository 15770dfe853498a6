#pragma once
// Paths on the server as the page sees them: texts joined by the rules of the
// server's own system, so a folder given with slashes keeps them and only the
// separators added here are the system's.
#include <string>
#include <string_view>

namespace kitbay {

enum class PathStyle { windows, posix };

// Whether `c` separates components: a slash, and on Windows a backslash too.
bool is_path_separator(char c, PathStyle style);

// Whether `path` begins with a drive letter and a colon ("C:"), which Windows
// reads as a drive whatever follows.
bool starts_with_drive(std::string_view path);

// The style of the system the program runs on.
PathStyle native_path_style();

// `name` appended to `folder` with one separator (a backslash on Windows, a
// slash elsewhere), none when the folder already ends with a separator, or on
// Windows is a bare drive such as "C:".
std::string join_path(std::string_view folder, std::string_view name,
                      PathStyle style = native_path_style());

}  // namespace kitbay
