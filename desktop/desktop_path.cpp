/*
 * Joins and splits path texts by one set of separators per style, working on the text alone
 * without asking the file system.
 */
#include "desktop/desktop_path.h"

namespace kitbay {
namespace {

std::string_view separators(PathStyle style) { return style == PathStyle::windows ? "\\/:" : "/"; }

}  // namespace

std::string join_desktop_path(std::string_view folder, std::string_view name, PathStyle style) {
    std::string joined{folder};
    if (!folder.empty() && separators(style).find(folder.back()) == std::string_view::npos)
        joined += style == PathStyle::windows ? '\\' : '/';
    joined += name;
    return joined;
}

std::string base_name(std::string_view path, PathStyle style) {
    const std::size_t last = path.find_last_of(separators(style));
    return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string folder_part(std::string_view path, PathStyle style) {
    const std::size_t last = path.find_last_of(separators(style));
    if (last == std::string_view::npos) return {};
    // A root keeps its separator ("C:\", "/"); a folder below it drops it.
    const bool root = last == 0 || (style == PathStyle::windows && (path[last] == ':' || path[last - 1] == ':'));
    // "C:\a.exe" has its last separator at 2 and keeps three characters, "C:\"; "C:\t\a.exe" has
    // it at 4 and keeps four, "C:\t". A Windows path such as "C:a.exe" gives "C:".
    return std::string(path.substr(0, root ? last + 1 : last));
}

}  // namespace kitbay
