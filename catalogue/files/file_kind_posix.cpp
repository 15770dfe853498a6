/*
 * Asks stat for the size and turns a failure or a negative size into 0.
 */
#include <sys/stat.h>

#include "catalogue/files/file_kind.h"

namespace kitbay {

std::uint64_t get_file_size(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || info.st_size < 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace kitbay
