/*
 * Reads a regular file whole under a size limit, checking the size at opening and again as bytes
 * arrive.
 */
#include "server/files/file_bytes.h"

#include <algorithm>
#include <optional>

#include "server/system/open_file.h"
#include "server/system/utf8_path.h"

namespace kitbay {

// Whole megabytes by integer division: 67108864 bytes give 64.
FileTooLarge::FileTooLarge(std::uint64_t limit)
    : std::runtime_error("文件超过 " + std::to_string(limit / (1024 * 1024)) + " MB，不能读取") {}

std::string read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
    namespace fs = std::filesystem;
    std::optional<OpenFile> file = OpenFile::open_regular(path_to_utf8(path));
    if (!file) throw fs::filesystem_error("cannot open file", path, std::make_error_code(std::errc::io_error));
    const std::uint64_t size = file->size();
    if (size > limit) throw FileTooLarge(limit);

    // Room for the size found and a little more: a file that grows meanwhile
    // is read on, never past the limit.
    constexpr std::uint64_t growth = 64 * 1024;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(size + growth, limit + 1)));
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    for (;;) {
        // The buffer may reach one byte past the limit, so that a file that is too large shows
        // itself. With limit 100 and 100 bytes read, it grows to 101: a read of 0 ends the loop, a
        // read of 1 makes 101 and throws.
        if (got == bytes.size()) bytes.resize(static_cast<std::size_t>(std::min(got + growth, limit + 1)));
        const std::size_t n = file->read_at(got, bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
        if (got > limit) throw FileTooLarge(limit);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace kitbay
