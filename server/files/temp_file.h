#pragma once
// A file being received: written to a temporary name beside where it will
// live, removed unless it is moved into place. Its name is of the server's
// temporary form (server/text/temp_name.h), so that a start finds and removes what
// a killed process left.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "server/system/rename_file.h"

namespace kitbay {

class TempFile {
public:
    // A new empty file in `folder`, which must exist. Throws when it cannot be made.
    explicit TempFile(const std::filesystem::path& folder);
    TempFile(TempFile&&) = delete;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile();

    // Throws with the system's text when the bytes cannot be stored (a full disk).
    void write(std::string_view bytes);
    // Flushes and closes the file; throws as write does.
    void finish();
    // Renames the finished file to `target` on the same volume through
    // `rename`, never replacing a file there; the temporary name is gone
    // afterwards. Throws when it cannot.
    void move_to(const std::filesystem::path& target, const RenameNoReplace& rename = rename_no_replace);

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }

private:
    std::filesystem::path path_;
    std::ofstream out_;
    std::uint64_t size_ = 0;
    bool moved_ = false;
};

}  // namespace kitbay
