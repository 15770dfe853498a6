/*
 * Reads a file into a string by opening it at its end, taking that position as the size and
 * reading from the start.
 */
#include "server/file_bytes.h"

#include <fstream>

namespace kitbay {

std::string read_file_bytes(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw fs::filesystem_error("cannot open file", path,
                                   std::make_error_code(std::errc::io_error));
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0))
        throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    // A file that shrank sets eof and fail but not bad, so it passes here and is trimmed to gcount
    // below.
    if (in.bad())
        throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace kitbay
