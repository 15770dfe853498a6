/*
 * Joins folder and name texts by the separator rules of the given style, without consulting the
 * file system.
 */
#include "server/text/server_path.h"

namespace kitbay {
namespace {

bool is_bare_drive(std::string_view folder) { return folder.size() == 2 && starts_with_drive(folder); }

bool ends_with_separator(std::string_view folder, PathStyle style) {
    return !folder.empty() && is_path_separator(folder.back(), style);
}

}  // namespace

// On POSIX a backslash is an ordinary character in a file name.
bool is_path_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool starts_with_drive(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char letter = path[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

std::string join_path(std::string_view folder, std::string_view name, PathStyle style) {
    std::string joined{folder};
    // "C:\data" and "a" give "C:\data\a", but "C:" gives "C:a": a backslash there would turn the
    // drive's current folder into its root.
    const bool needs_separator =
        !ends_with_separator(folder, style) && !(style == PathStyle::windows && is_bare_drive(folder));
    if (needs_separator) joined += style == PathStyle::windows ? '\\' : '/';
    joined += name;
    return joined;
}

}  // namespace kitbay
