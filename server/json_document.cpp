/*
 * Reads and replaces whole JSON files in the data directory. The public functions turn a name into
 * a path through document_path, and reads then load the bytes and parse them in parse_document. A
 * write lays out the new text, parses whatever file is already there to decide whether it must be
 * renamed away, and only then replaces it.
 */
#include "server/json_document.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/clock.h"
#include "server/platform.h"
#include "server/utf8_path.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

fs::path document_path(const AppPaths& paths, const std::string& name) {
    return path_from_utf8(get_data_dir(paths)) / path_from_utf8(name);
}

std::string read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("cannot open file", path,
                                   std::make_error_code(std::errc::io_error));
    std::ostringstream buffer;
    // For an empty file this sets failbit on buffer, not on in, so the result is an empty string
    // rather than an error here.
    buffer << in.rdbuf();
    if (in.bad())
        throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
    return buffer.str();
}

ordered_json parse_document(const fs::path& path) {
    std::string bytes = read_file_bytes(path);
    std::string_view text = bytes;
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
    return parse_json_text(text);
}

// A found [] against a written {} gives false.
bool same_kind(const ordered_json& found, const ordered_json& written) {
    return found.type() == written.type();
}

// An exception from the check itself also counts as not usable.
bool existing_is_usable(const fs::path& path, const ordered_json& value, const DocumentCheck& usable) {
    try {
        ordered_json found = parse_document(path);
        return usable ? usable(found) : same_kind(found, value);
    } catch (const std::exception&) {
        return false;
    }
}

void set_aside(const fs::path& path) {
    fs::path aside = path;
    aside += ".unreadable-" + now_compact();
    // A second file set aside within the same second gets "-2", the next "-3". The path is rebuilt
    // each round because += would extend the name tried before.
    for (int n = 2; fs::exists(aside); ++n) {
        aside = path;
        aside += ".unreadable-" + now_compact() + "-" + std::to_string(n);
    }
    fs::rename(path, aside);
}

}  // namespace

bool document_exists(const AppPaths& paths, const std::string& name) {
    return fs::exists(document_path(paths, name));
}

ordered_json read_json_document(const AppPaths& paths, const std::string& name) {
    fs::path path = document_path(paths, name);
    if (!fs::exists(path))
        throw fs::filesystem_error("no such file", path,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    return parse_document(path);
}

ordered_json read_json_document(const AppPaths& paths, const std::string& name,
                                const ordered_json& fallback, const DocumentCheck& usable) {
    try {
        ordered_json value = read_json_document(paths, name);
        if (usable && !usable(value)) return fallback;
        return value;
    } catch (const std::exception&) {
        return fallback;
    }
}

void write_json_document(const AppPaths& paths, const std::string& name, const ordered_json& value,
                         const DocumentCheck& usable) {
    // Laid out before the disk is touched: if this throws, the old file keeps its name and
    // content.
    std::string text = document_text(value);
    fs::path path = document_path(paths, name);
    std::error_code ec;
    // On a first write there is no regular file, so nothing is parsed or renamed. If the rename
    // throws, the write is not reached.
    if (fs::is_regular_file(path, ec) && !existing_is_usable(path, value, usable)) set_aside(path);
    platform::write_file_atomically(path, text);
}

}  // namespace kitbay
