/*
 * Names and prepares files for a server that may be a Windows program driven from a Linux host.
 * server_runs_windows makes that choice, and the path helpers follow it when they turn a local
 * path into the one the server must be given. path_query then encodes such a path for a request.
 */
#include "support/server_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "server/system/utf8_path.h"
#include "server/text/server_path.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

bool can_open(const std::filesystem::path& path) { return std::ifstream(path, std::ios::binary).is_open(); }

}  // namespace

bool server_runs_windows() {
    if (!testing_program()) return native_path_style() == PathStyle::windows;
    const std::string program = program_under_test();
    // The size check keeps the start position in range and asks for a name before the ending.
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::string server_path(const std::filesystem::path& local) {
    std::string text = path_to_utf8(local);
    // Text already in the server's own style is returned as it is; otherwise /tmp/a becomes
    // Z:\tmp\a.
    if (!server_runs_windows() || native_path_style() == PathStyle::windows) return text;
    std::replace(text.begin(), text.end(), '/', '\\');
    return "Z:" + text;
}

std::string server_join(const std::string& folder, const std::string& name) {
    return join_path(folder, name, server_runs_windows() ? PathStyle::windows : PathStyle::posix);
}

std::optional<std::filesystem::path> unreadable_file(const std::filesystem::path& folder) {
    const std::filesystem::path own = folder / "locked.exe";
    write_file(own, "locked");
    std::filesystem::permissions(own, std::filesystem::perms::none);
    if (!can_open(own)) return own;
    // Root reads every file mode; the kernel still refuses to read write-only settings.
    const std::filesystem::path system_file = "/proc/sys/vm/drop_caches";
    std::error_code ec;
    if (std::filesystem::is_regular_file(system_file, ec) && !can_open(system_file)) return system_file;
    // Neither file could serve, so the caller has to do without an unreadable one.
    return std::nullopt;
}

std::string path_query(const std::string& server_side) {
    static const char* hex = "0123456789ABCDEF";
    std::string query = "?path=";
    // Unsigned, so that bytes above 127 are valid for isalnum and index hex correctly: 0xE4 splits
    // into 14 and 4 and gives %E4.
    for (unsigned char c : server_side) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            query += static_cast<char>(c);
        } else {
            query += '%';
            query += hex[c >> 4];
            query += hex[c & 15];
        }
    }
    return query;
}

std::string download_target(const std::string& server_side) { return "/api/download" + path_query(server_side); }

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    return !ec;
}

}  // namespace kitbay::test
