// fuzz-sources: catalogue/data_files/data_file_path.cpp catalogue/data_files/data_file_location.cpp catalogue/files/real_path_posix.cpp server/text/server_path.cpp server/text/server_path_posix.cpp catalogue/files/file_names.cpp server/text/unicode_text.cpp server/text/ascii_text.cpp server/text/temp_name.cpp server/system/platform_posix.cpp catalogue/files/file_identity.cpp catalogue/files/file_identity_posix.cpp catalogue/data_files/system_records.cpp
// The data-file name rules and the confinement to the data directory, held
// against a model written apart from them. The first byte picks the rules:
// even, the Windows style judged by its text, with the disk step modelled as
// Windows resolves a relative name; odd, the POSIX style through the whole
// check against a real data directory with links into and out of it. An
// accepted name must lead inside the data directory, never to a record and
// never to a name of the server's temporary form.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "catalogue/data_files/data_file_location.h"
#include "catalogue/data_files/data_file_path.h"
#include "catalogue/files/file_names.h"
#include "server/text/ascii_text.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition, const char* what, std::string_view name) {
    if (condition) return;
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(name.size()), name.data());
    std::abort();
}

bool is_record(std::string_view file_name) {
    const std::string lower = kitbay::lower_case_ascii(file_name);
    return lower == "users.json" || lower == "operation_logs.json";
}

bool is_temp_form(std::string_view file_name) {
    return kitbay::lower_case_ascii(file_name).rfind(".kitbay-tmp-", 0) == 0;
}

// --- Windows, by the text ---------------------------------------------------

bool is_windows_separator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> windows_components(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= name.size(); ++at) {
        if (at < name.size() && !is_windows_separator(name[at])) continue;
        parts.push_back(name.substr(start, at - start));
        start = at + 1;
    }
    return parts;
}

// The names Windows opens as devices, whatever extension follows and with
// spaces before it: CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also ¹²³), CONIN$, CONOUT$.
bool is_windows_device(std::string_view part) {
    std::string base = kitbay::lower_case_ascii(part.substr(0, part.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (base == device) return true;
    for (const char* family : {"com", "lpt"}) {
        if (base.rfind(family, 0) != 0) continue;
        const std::string rest = base.substr(3);
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') return true;
        if (rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3") return true;
    }
    return false;
}

void check_windows_text(std::string_view name) {
    if (!kitbay::data_file_name_refusal(name, kitbay::PathStyle::windows).empty()) return;

    require(name.find('\0') == std::string_view::npos, "accepted with a NUL", name);
    require(name.empty() || !is_windows_separator(name[0]), "accepted from a root", name);
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    require(!drive, "accepted with a drive", name);

    std::vector<std::string_view> resolved;
    bool outside = false;
    for (std::string_view part : windows_components(name)) {
        for (char c : part) {
            const bool refused = static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) !=
                                                                           std::string_view::npos;
            require(!refused, "accepted with a character Windows reads otherwise", name);
        }
        require(!is_windows_device(part), "accepted with a device name", name);
        require(!is_temp_form(part), "accepted with a temporary name", name);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (resolved.empty()) outside = true;
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        require(part.back() != '.' && part.back() != ' ', "accepted a name Windows would shorten", name);
        if (!outside) resolved.push_back(part);
    }
    // Names that climb out or name the folder itself are left to the disk check.
    if (outside || resolved.empty()) return;
    require(!(resolved.size() == 1 && is_record(resolved.front())), "accepted a record", name);
}

// --- POSIX, on a real disk ----------------------------------------------------

struct DataFolder {
    std::string data;       // as the server is given it
    std::string real_data;  // links resolved
    struct stat users {};
    struct stat logs {};
    struct stat temp {};
};

void make_file(const fs::path& path, const char* text) {
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs(text, file);
        std::fclose(file);
    }
}

fs::path folder_root;

void remove_folder_root() {
    std::error_code ignored;
    fs::remove_all(folder_root, ignored);
}

DataFolder make_data_folder() {
    char pattern[] = "/tmp/kitbay-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    const fs::path root = pattern;
    folder_root = root;
    std::atexit(remove_folder_root);
    const fs::path data = root / "data";
    fs::create_directories(data / "sub" / "deeper");
    fs::create_directories(data / "uploads");
    make_file(data / "users.json", "{}");
    make_file(data / "operation_logs.json", "[]");
    make_file(data / "app_data.json", "{}");
    make_file(data / "sub" / "notes.txt", "x");
    make_file(data / ".kitbay-tmp-1-1", "partial");
    make_file(data / "uploads" / ".kitbay-tmp-1-2", "partial");
    make_file(root / "outside.json", "outside");
    fs::create_symlink("../outside.json", data / "link_out");
    fs::create_symlink("..", data / "link_up");
    fs::create_symlink("users.json", data / "link_users");
    fs::create_symlink(".kitbay-tmp-1-1", data / "link_temp");
    fs::create_symlink("..", data / "sub" / "link_data");
    fs::create_symlink("../nothing", data / "link_dangling");
    fs::create_symlink("link_loop", data / "link_loop");
    fs::create_hard_link(data / "operation_logs.json", data / "hard_logs");

    DataFolder folder;
    folder.data = data.string();
    folder.real_data = fs::canonical(data).string();
    if (::stat((data / "users.json").c_str(), &folder.users) != 0 ||
        ::stat((data / "operation_logs.json").c_str(), &folder.logs) != 0 ||
        ::stat((data / ".kitbay-tmp-1-1").c_str(), &folder.temp) != 0)
        std::abort();
    return folder;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool strictly_inside(const std::string& folder, const std::string& path) {
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
        return false;
    const std::string rest = "/" + path.substr(folder.size() + 1) + "/";
    return rest.find("/../") == std::string::npos && rest.find("/./") == std::string::npos;
}

void check_posix_disk(const std::string& name) {
    static const DataFolder folder = make_data_folder();
    kitbay::DataFileTarget target;
    try {
        target = kitbay::locate_data_file(folder.data, name);
    } catch (const fs::filesystem_error&) {
        return;  // a disk that cannot be examined (a link loop) is refused by the route
    }
    if (!target.refusal.empty()) return;

    const std::string found = target.path.string();
    require(strictly_inside(folder.real_data, found), "accepted a path outside the data directory", name);
    require(!is_record(target.path.filename().string()) || target.path.parent_path() != folder.real_data,
            "accepted a record by its name", name);
    require(!is_temp_form(target.path.filename().string()), "accepted a temporary name", name);

    // What the system itself opens for the name.
    const std::string opened = folder.data + "/" + name;
    char resolved[PATH_MAX];
    if (::realpath(opened.c_str(), resolved)) {
        require(strictly_inside(folder.real_data, resolved), "the system opens a path outside", name);
        require(!is_temp_form(fs::path(resolved).filename().string()), "the system opens a temporary file", name);
    }
    struct stat info {};
    if (::stat(opened.c_str(), &info) == 0) {
        require(!same_file(info, folder.users) && !same_file(info, folder.logs), "the system opens a record", name);
        require(!same_file(info, folder.temp), "the system opens a temporary file", name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const std::string name(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    if (bytes[0] % 2 == 0)
        check_windows_text(name);
    else
        check_posix_disk(name);
    return 0;
}
