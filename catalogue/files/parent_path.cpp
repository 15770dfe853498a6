/*
 * Works out the parent of a path purely as text, without asking the file system. Both styles cut
 * the path at its last separator through head_of; the Windows one first sets aside the drive or
 * share prefix so that the cut cannot reach into it. The parent entry is then dropped where going
 * up would lead nowhere new.
 */
#include "catalogue/files/parent_path.h"

namespace kitbay {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The length of the drive ("C:") or share root ("\\server\share") that begins `path`; 0 when none.
std::size_t windows_prefix_length(std::string_view path) {
    if (starts_with_drive(path)) return 2;
    if (path.size() < 3 || path[0] != '\\' || path[1] != '\\' || path[2] == '\\') return 0;
    const std::size_t server_end = path.find('\\', 2);
    // Both names must be present: in \\srv\share\x the server ends at 5 and the share at 11, so
    // the prefix is 11 long.
    if (server_end == std::string_view::npos || server_end + 1 == path.size() || path[server_end + 1] == '\\')
        return 0;
    const std::size_t share_end = path.find('\\', server_end + 1);
    return share_end == std::string_view::npos ? path.size() : share_end;
}

// `rest` up to its last separator, without the separators at its end unless it holds nothing else.
std::string_view head_of(std::string_view rest, bool (*separator)(char)) {
    std::size_t end = rest.size();
    while (end > 0 && !separator(rest[end - 1])) --end;
    std::string_view head = rest.substr(0, end);
    std::size_t kept = head.size();
    while (kept > 0 && separator(head[kept - 1])) --kept;
    // For /srv/a, end is 5 and kept 4, giving /srv; for /srv, end is 1 and kept 0, so the root
    // slash stays.
    return kept == 0 ? head : head.substr(0, kept);
}

bool is_slash(char c) { return c == '/'; }

std::string_view without_trailing_slashes(std::string_view path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

std::string windows_parent(std::string_view current) {
    std::size_t end = current.size();
    while (end > 0 && current[end - 1] == '\\') --end;
    const std::string_view trimmed = current.substr(0, end);
    const std::size_t prefix = windows_prefix_length(trimmed);
    std::string parent{trimmed.substr(0, prefix)};
    // C:\Program Files leaves \Program Files after the prefix; its head is the lone backslash,
    // giving C:\.
    parent += head_of(trimmed.substr(prefix), is_separator);
    return parent;
}

std::string posix_parent(std::string_view current) {
    return std::string(head_of(without_trailing_slashes(current), is_slash));
}

}  // namespace

std::string parent_path(std::string_view current, PathStyle style) {
    return style == PathStyle::windows ? windows_parent(current) : posix_parent(current);
}

std::optional<std::string> parent_entry_path(std::string_view current, PathStyle style) {
    std::string parent = parent_path(current, style);
    if (style == PathStyle::windows) {
        if (parent.size() <= 2) return std::nullopt;
    } else if (parent.empty() || parent == without_trailing_slashes(current)) {
        return std::nullopt;
    }
    return parent;
}

}  // namespace kitbay
