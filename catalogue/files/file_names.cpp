#include "catalogue/files/file_names.h"

#include <algorithm>
#include <system_error>

#include "server/system/system_path.h"
#include "server/system/utf8_path.h"
#include "server/text/ascii_text.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

// NTFS allows 255 UTF-16 code units, ext4 255 bytes; UTF-8 never takes fewer
// bytes than UTF-16 takes units, so 255 bytes of UTF-8 fit both.
constexpr std::size_t max_name_bytes = 255;

// Browsers send Windows paths with backslashes and others with slashes; both separate.
std::string_view last_path_component(std::string_view path) {
    const std::size_t last_separator = path.find_last_of("\\/");
    return last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
}

bool is_refused_by_windows(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || std::string_view("<>:\"/\\|?*").find(static_cast<char>(byte)) !=
                                                 std::string_view::npos;
}

std::string replace_unsafe_characters(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = utf8_character_size(text, at);
        if (size == 0) {
            safe += '_';
            ++at;
            continue;
        }
        if (size == 1 && is_refused_by_windows(static_cast<unsigned char>(text[at])))
            safe += '_';
        else
            safe.append(text, at, size);
        at += size;
    }
    return safe;
}

// Windows drops trailing dots and spaces when it creates a file, so "a.exe."
// would be stored as "a.exe" behind our back.
void drop_trailing_dots_and_spaces(std::string& name) {
    const std::size_t end = name.find_last_not_of(". ");
    name.erase(end == std::string::npos ? 0 : end + 1);
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Cuts the stem of valid UTF-8 `name` on a character boundary so that the whole
// fits the limit. An extension longer than half the limit is no real extension
// and is cut with the rest.
std::string keep_within_limit(const std::string& name) {
    if (name.size() <= max_name_bytes) return name;
    std::string extension = file_extension(name);
    if (extension.size() > max_name_bytes / 2) extension.clear();
    std::size_t cut = max_name_bytes - extension.size();
    while (cut > 0 && is_continuation_byte(name[cut])) --cut;
    std::string kept = name.substr(0, cut) + extension;
    drop_trailing_dots_and_spaces(kept);
    return kept;
}

bool name_is_taken(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(system_path(path), error);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (error) throw std::filesystem::filesystem_error("cannot examine the folder", path, error);
    return true;
}

}  // namespace

std::string plain_file_name(std::string_view client_name) {
    return std::string(last_path_component(client_name));
}

std::string safe_file_name(std::string_view plain_name) {
    std::string name = replace_unsafe_characters(plain_name);
    drop_trailing_dots_and_spaces(name);
    if (is_reserved_device_name(name)) name.insert(0, 1, '_');
    return keep_within_limit(name);
}

std::string file_extension(std::string_view name) {
    const std::string_view last_component = last_path_component(name);
    const std::size_t dot = last_component.rfind('.');
    if (dot == std::string_view::npos) return "";
    if (last_component.find_first_not_of('.') >= dot) return "";  // only dots before it: ".exe", "..exe"
    return std::string(last_component.substr(dot));
}

bool is_reserved_device_name(std::string_view name) {
    static constexpr std::string_view reserved[] = {
        "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "com1",   "com2",   "com3",   "com4",
        "com5", "com6", "com7", "com8", "com9",   "lpt1",    "lpt2",   "lpt3",   "lpt4",   "lpt5",
        "lpt6", "lpt7", "lpt8", "lpt9", "com\xC2\xB9", "com\xC2\xB2", "com\xC2\xB3", "lpt\xC2\xB9",
        "lpt\xC2\xB2", "lpt\xC2\xB3"};
    std::string base = lower_case_ascii(name.substr(0, name.find('.')));
    base.erase(base.find_last_not_of(' ') + 1);
    return std::find(std::begin(reserved), std::end(reserved), base) != std::end(reserved);
}

std::string choose_stored_name(const std::filesystem::path& folder, const std::string& name) {
    if (!name_is_taken(folder / path_from_utf8(name))) return name;
    const std::string extension = file_extension(name);
    const std::string stem = name.substr(0, name.size() - extension.size());
    const std::string lower_extension = lower_case_ascii(extension);
    for (unsigned long long counter = 1;; ++counter) {
        std::string candidate = stem + "_" + std::to_string(counter) + lower_extension;
        if (!name_is_taken(folder / path_from_utf8(candidate))) return candidate;
    }
}

}  // namespace kitbay
