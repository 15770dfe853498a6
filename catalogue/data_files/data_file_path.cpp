#include "catalogue/data_files/data_file_path.h"

#include <vector>

#include "accounts/log_archive.h"
#include "catalogue/files/file_names.h"
#include "server/text/ascii_text.h"
#include "server/text/temp_name.h"

namespace kitbay {
namespace {

// "C:" at the start: Windows reads it as a drive whatever follows.
bool has_drive(std::string_view path, PathStyle style) {
    return style == PathStyle::windows && starts_with_drive(path);
}

// The components between separators, the drive left out; empty ones kept.
std::vector<std::string_view> components(std::string_view path, PathStyle style) {
    if (has_drive(path, style)) path.remove_prefix(2);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && !is_path_separator(path[at], style)) continue;
        parts.push_back(path.substr(start, at - start));
        start = at + 1;
    }
    return parts;
}

bool is_dot_component(std::string_view part) { return part == "." || part == ".."; }

// What Windows opens for one component: up to the stream's colon, without trailing dots and spaces.
std::string opened_component(std::string_view part) {
    if (is_dot_component(part)) return std::string(part);
    std::string opened(part.substr(0, part.find(':')));
    const std::size_t end = opened.find_last_not_of(". ");
    opened.erase(end == std::string::npos ? 0 : end + 1);
    return opened;
}

bool is_wildcard_or_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>\"|?*").find(c) != std::string_view::npos;
}

}  // namespace

bool is_system_record_name(std::string_view file_name) {
    const std::string lower = lower_case_ascii(file_name);
    for (std::string_view record : fixed_record_names) {
        if (lower == record) return true;
        // The kept first password is a record too, though never set aside.
        if (record == "first_password.txt") continue;
        // The copy set aside when the record could not be read: "users.json.unreadable-<stamp>".
        const std::string set_aside = std::string(record) + ".unreadable-";
        if (lower.compare(0, set_aside.size(), set_aside) == 0) return true;
    }
    return false;
}

bool is_reaching_form(std::string_view path, PathStyle style) {
    if (path.find('\0') != std::string_view::npos) return true;
    if (style == PathStyle::posix) return false;
    // \\server\share, \\?\..., \\.\device and their slash forms; \??\ is the NT namespace itself.
    if (path.size() >= 2 && is_path_separator(path[0], style) && is_path_separator(path[1], style)) return true;
    if (path.size() >= 4 && is_path_separator(path[0], style) && path.substr(1, 2) == "??" && is_path_separator(path[3], style))
        return true;
    if (has_drive(path, style) && (path.size() == 2 || !is_path_separator(path[2], style))) return true;
    for (std::string_view part : components(path, style))
        if (is_reserved_device_name(opened_component(part))) return true;
    return false;
}

bool is_disguised_form(std::string_view path, PathStyle style) {
    if (style == PathStyle::posix) return false;
    for (std::string_view part : components(path, style)) {
        if (part.find(':') != std::string_view::npos) return true;
        if (!is_dot_component(part) && !part.empty() && (part.back() == '.' || part.back() == ' ')) return true;
        for (char c : part)
            if (is_wildcard_or_control(c)) return true;
    }
    return false;
}

bool is_absolute_form(std::string_view path, PathStyle style) {
    return (!path.empty() && is_path_separator(path[0], style)) || has_drive(path, style);
}

std::string opened_form(std::string_view path, PathStyle style) {
    if (style == PathStyle::posix) return std::string(path);
    std::string opened(has_drive(path, style) ? path.substr(0, 2) : std::string_view());
    const std::vector<std::string_view> parts = components(path, style);
    std::size_t at = opened.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        opened += opened_component(parts[i]);
        at += parts[i].size();
        if (i + 1 < parts.size()) opened += path[at++];  // the separator as written
    }
    return opened;
}

bool names_system_record(std::string_view name, PathStyle style) {
    if (is_absolute_form(name, style)) return false;
    const std::string opened = opened_form(name, style);
    std::vector<std::string_view> resolved;
    for (std::string_view part : components(opened, style)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (resolved.empty()) return false;  // out of the data directory: not a record there
            resolved.pop_back();
            continue;
        }
        resolved.push_back(part);
    }
    // The log's archive is a record as a whole: nothing in its folder may be
    // written, replaced or removed but by the log itself.
    if (!resolved.empty() && lower_case_ascii(resolved.front()) == archive_folder_name) return true;
    return resolved.size() == 1 && is_system_record_name(resolved.front());
}

bool names_server_temp_file(std::string_view name, PathStyle style) {
    const std::string opened = opened_form(name, style);
    for (std::string_view part : components(opened, style))
        if (has_temp_name_prefix(part)) return true;
    return false;
}

std::string_view data_file_name_refusal(std::string_view name, PathStyle style) {
    if (is_reaching_form(name, style)) return invalid_path_message;
    if (names_system_record(name, style)) return system_record_message;
    if (is_absolute_form(name, style) || is_disguised_form(name, style)) return invalid_path_message;
    if (names_server_temp_file(name, style)) return invalid_path_message;
    return {};
}

}  // namespace kitbay
