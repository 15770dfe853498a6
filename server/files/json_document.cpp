/*
 * Reads and writes JSON documents by name in the data directory. Reads find the path, load the
 * bytes, drop a byte-order mark and parse. Writes all end in the write_document_text that takes
 * pieces, which may first rename an unusable file out of the way and then replaces the document
 * atomically. A failure while setting aside stops the write, so the old file stays where it was.
 */
#include "server/files/json_document.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "server/files/file_bytes.h"
#include "server/system/clock.h"
#include "server/system/platform.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// get_data_dir creates a missing directory, so even a read or an existence test through here can
// create it, or throw when that fails.
fs::path document_path(const AppPaths& paths, const std::string& name) {
    return path_from_utf8(get_data_dir(paths)) / path_from_utf8(name);
}

// The text after a UTF-8 byte-order mark, which Notepad writes.
std::string_view without_bom(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
    return text;
}

// `bytes` must outlive the parse, since without_bom returns a view into it.
ordered_json parse_document(const fs::path& path) {
    const std::string bytes = read_file_bytes(path);
    return parse_json_text(without_bom(bytes));
}

// Tested here so that a missing document is reported as no_such_file_or_directory, where
// read_file_bytes would give a general io_error.
fs::path existing_document(const AppPaths& paths, const std::string& name) {
    fs::path path = document_path(paths, name);
    if (!fs::exists(system_path(path)))
        throw fs::filesystem_error("no such file", path,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    return path;
}

// Compares the top level alone: an array found where an object is written differs, while two
// objects match whatever their members.
bool same_kind(const ordered_json& found, const ordered_json& written) {
    return found.type() == written.type();
}

// Each exception counts as not usable, be it from reading, from parsing or from the check. An
// empty check throws when called, so a caller asking for ExistingDocument::check must pass a real
// one.
bool existing_is_usable(const fs::path& path, const DocumentCheck& usable) {
    try {
        return usable(parse_document(path));
    } catch (const std::exception&) {
        return false;
    }
}

std::atomic<unsigned long> set_aside_count{0};

void set_aside(const fs::path& path) {
    fs::path aside = path;
    aside += ".unreadable-" + now_compact();
    // A taken name gets "-2", then "-3" and so on, with the time asked for anew each round, so
    // that an earlier copy is not replaced.
    for (int n = 2; fs::exists(system_path(aside)); ++n) {
        aside = path;
        aside += ".unreadable-" + now_compact() + "-" + std::to_string(n);
    }
    fs::rename(system_path(path), system_path(aside));
    // Counted after the rename, which throws on failure, so a failed attempt does not change the
    // count.
    set_aside_count.fetch_add(1);
}

}  // namespace

unsigned long documents_set_aside() { return set_aside_count.load(); }

bool document_exists(const AppPaths& paths, const std::string& name) {
    return fs::exists(system_path(document_path(paths, name)));
}

std::optional<FileStamp> document_stamp(const AppPaths& paths, const std::string& name) {
    // file_stamp reports its failures as nullopt, but finding the path may throw when the data
    // directory cannot be created.
    try {
        return file_stamp(document_path(paths, name));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ordered_json read_json_document(const AppPaths& paths, const std::string& name) {
    return parse_document(existing_document(paths, name));
}

std::string read_document_text(const AppPaths& paths, const std::string& name) {
    std::string bytes = read_file_bytes(existing_document(paths, name));
    // The length of the mark: 3 when there is one, else 0, which makes the erase do nothing.
    const std::size_t bom = bytes.size() - without_bom(bytes).size();
    bytes.erase(0, bom);
    return bytes;
}

void read_json_document_members(const AppPaths& paths, const std::string& name, const JsonMemberVisitor& visit) {
    const std::string bytes = read_file_bytes(existing_document(paths, name));
    parse_json_members(without_bom(bytes), visit);
}

ordered_json read_json_document(const AppPaths& paths, const std::string& name,
                                const ordered_json& fallback, const DocumentCheck& usable) {
    try {
        ordered_json value = read_json_document(paths, name);
        // Without a check, whatever parses is returned.
        if (usable && !usable(value)) return fallback;
        return value;
    } catch (const std::exception&) {
        return fallback;
    }
}

void write_json_document(const AppPaths& paths, const std::string& name, const ordered_json& value,
                         const DocumentCheck& usable, ExistingDocument existing) {
    // The default check holds `value` by reference, which is enough because it is used within this
    // call only.
    const DocumentCheck check =
        usable ? usable : DocumentCheck([&value](const ordered_json& found) { return same_kind(found, value); });
    write_document_text(paths, name, document_text(value), check, existing);
}

void write_document_text(const AppPaths& paths, const std::string& name, std::string_view text,
                         const DocumentCheck& usable, ExistingDocument existing) {
    write_document_text(paths, name, std::vector<std::string_view>{text}, usable, existing);
}

void write_document_text(const AppPaths& paths, const std::string& name, const std::vector<std::string_view>& pieces,
                         const DocumentCheck& usable, ExistingDocument existing) {
    fs::path path = document_path(paths, name);
    std::error_code ec;
    // The order matters: a trusted document is replaced without being read, and a missing one is
    // not taken for unusable, which would make set_aside rename a file that is not there.
    if (existing == ExistingDocument::check && fs::is_regular_file(system_path(path), ec) && !existing_is_usable(path, usable))
        set_aside(path);
    platform::write_file_atomically(path, pieces);
}

}  // namespace kitbay
