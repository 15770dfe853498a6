/*
 * Appends through one descriptor whose offset the constructor puts at the cut end and each write
 * moves on; failed calls become filesystem_error made from errno.
 */
#include "server/system/growing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kitbay {
namespace {

[[noreturn]] void throw_file_error(const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

GrowingFile::GrowingFile(const std::filesystem::path& path, std::uint64_t size) : path_(path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw_file_error("cannot open file", path);
    handle_ = fd;
    // ftruncate does not move the offset, which is 0 after open: without the seek, a file cut to 6
    // bytes would be overwritten from its start.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) {
        // close may change errno, which throw_file_error reads. The destructor does not run after
        // a throwing constructor, so the descriptor is closed here.
        const int error = errno;
        ::close(fd);
        errno = error;
        throw_file_error("cannot write file", path);
    }
}

GrowingFile::~GrowingFile() { ::close(static_cast<int>(handle_)); }

void GrowingFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_file_error("cannot write file", path_);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void GrowingFile::sync() {
    if (::fsync(static_cast<int>(handle_)) != 0) throw_file_error("cannot write file", path_);
}

}  // namespace kitbay
