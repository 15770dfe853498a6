/*
 * Takes a file's identity from the device and inode numbers that stat reports for a path and fstat
 * for an open file.
 */
#include <sys/stat.h>

#include "catalogue/files/file_identity.h"

namespace kitbay {
namespace {

FileIdentity identity(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identity_of(const OpenFile& file) {
    struct stat info {};
    // Asked through the descriptor, so renaming or replacing the path after the open does not
    // change the answer.
    if (!file.is_open() || ::fstat(static_cast<int>(file.native()), &info) != 0) return std::nullopt;
    return identity(info);
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identity(info);
}

}  // namespace kitbay
