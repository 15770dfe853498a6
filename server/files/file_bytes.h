#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "server/files/document_limit.h"

namespace kitbay {

// A file larger than the limit it was to be read with; its text says so in
// the user's words ("文件超过 64 MB，不能读取").
class FileTooLarge : public std::runtime_error {
public:
    explicit FileTooLarge(std::uint64_t limit);
};

// The whole file, when it holds at most `limit` bytes. The size is taken from
// the opened file before anything is held, and reading stops at the limit
// even if the file grows meanwhile (both throw FileTooLarge); a file that
// shrinks gives what was there. Throws filesystem_error when it cannot be
// opened or read.
std::string read_file_bytes(const std::filesystem::path& path, std::uint64_t limit = document_limit);

}  // namespace kitbay
