#pragma once
#include <filesystem>
#include <string>

namespace kitbay::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    // `name_hint` (UTF-8) becomes part of the folder's name.
    explicit TempDir(const std::string& name_hint = "kitbay-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string utf8() const;

private:
    std::filesystem::path path_;
};

// Reads a whole file; throws when it cannot.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kitbay::test
