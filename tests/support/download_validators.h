#pragma once
// The validators a download of a file answers with, for the tests of file
// times on each system.
#include <filesystem>
#include <optional>
#include <string>

namespace kitbay::test {

struct Validators {
    std::string last_modified;
    std::string etag;
};

// Last-Modified and ETag of the file answer for `file`; nothing when the
// answer was not a file answer.
std::optional<Validators> download_validators(const std::filesystem::path& file);

}  // namespace kitbay::test
