/*
 * Gives each test its own folder and removes it afterwards, with helpers to read and write whole
 * files as raw bytes. Removal passes over errors, while the helpers throw on failure.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/system/system_path.h"
#include "server/system/utf8_path.h"

namespace kitbay::test {

TempDir::TempDir(const std::string& name_hint) {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        // The counter separates folders made within one clock tick. create_directories() returns
        // false for a folder that already exists, and the loop then tries the next number.
        path_ = base / path_from_utf8(name_hint + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directories(path_)) break;
    }
}

namespace {

// The folder and all below it. Not by the runtime's own walk: on Windows it
// lists some other folder once a path passes 260 characters.
void remove_tree(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A folder that cannot be listed counts as empty; its own removal below then fails quietly if
    // it is not.
    for (const FolderName& entry : folder_names(folder).value_or(std::vector<FolderName>())) {
        const fs::path inner = folder / entry.name;
        // Read-only files made by a test must not stop the clean-up.
        fs::permissions(system_path(inner), fs::perms::owner_all, fs::perm_options::add, ec);
        // symlink_status() does not follow links, so a link to a folder is removed itself and the
        // folder it points to is not walked.
        if (!entry.regular_file && fs::is_directory(fs::symlink_status(system_path(inner), ec)))
            remove_tree(inner);
        else
            fs::remove(system_path(inner), ec);
    }
    // Last, because remove() deletes a folder only once it is empty.
    fs::remove(system_path(folder), ec);
}

}  // namespace

TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::utf8() const { return path_to_utf8(path_); }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path_to_utf8(path));
    std::ostringstream buffer;
    // An empty file sets the fail bit on `buffer`, not on `in`, and yields an empty string.
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path_to_utf8(path));
}

}  // namespace kitbay::test
