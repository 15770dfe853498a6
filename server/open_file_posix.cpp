/*
 * Opens a regular file for reading and answers size, time and content from the open descriptor.
 * Since the path is used just once, in open_regular, a file later renamed or replaced under that
 * path does not change what the object reads.
 */
#include "server/open_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kitbay {
namespace {

struct stat file_status(std::intptr_t fd) {
    struct stat info {};
    if (::fstat(static_cast<int>(fd), &info) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
    return info;
}

}  // namespace

void OpenFile::close() {
    if (handle_ != invalid) ::close(static_cast<int>(handle_));
    handle_ = invalid;
}

std::optional<OpenFile> OpenFile::open_regular(const std::string& utf8_path) {
    int fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    OpenFile file(fd);
    struct stat info {};
    // Asks the descriptor, not the path, so the file tested is the one opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return file;
}

std::uint64_t OpenFile::size() const { return static_cast<std::uint64_t>(file_status(handle_).st_size); }

std::int64_t OpenFile::modified_ns() const {
    struct stat info = file_status(handle_);
    // Widened before multiplying: 5 s and 7 ns give 5000000007.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// May return fewer bytes than asked, and 0 at the end of the file. pread leaves the file position
// alone, so calls do not depend on each other; one interrupted by a signal is repeated.
std::size_t OpenFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
    }
}

}  // namespace kitbay
