/*
 * Joins a folder and a name into one path text, adding the style's separator unless the folder
 * already ends in one or, on Windows, is a bare drive.
 */
#include "catalogue/server_path.h"

namespace kitbay {
namespace {

bool is_bare_drive(std::string_view folder) {
    if (folder.size() != 2 || folder[1] != ':') return false;
    const char letter = folder[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

bool ends_with_separator(std::string_view folder, PathStyle style) {
    if (folder.empty()) return false;
    const char last = folder.back();
    return last == '/' || (style == PathStyle::windows && last == '\\');
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name, PathStyle style) {
    std::string joined{folder};
    // With the Windows style "E:" and "a.exe" give "E:a.exe"; with the other style the same folder
    // gets a slash, "E:/a.exe".
    const bool needs_separator =
        !ends_with_separator(folder, style) && !(style == PathStyle::windows && is_bare_drive(folder));
    if (needs_separator) joined += style == PathStyle::windows ? '\\' : '/';
    joined += name;
    return joined;
}

}  // namespace kitbay
