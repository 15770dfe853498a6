#include "server/system/open_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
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
    // Non-blocking, so that a named pipe (or a device) called setup.exe is
    // refused at once instead of holding its opener until a writer comes.
    int fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    OpenFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Reads of a regular file never block on the flag, but a reader should not meet it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
    return file;
}

// POSIX has no share modes: a writer cannot be kept out.
std::optional<OpenFile> OpenFile::open_for_download(const std::string& utf8_path) { return open_regular(utf8_path); }

std::uint64_t OpenFile::size() const { return static_cast<std::uint64_t>(file_status(handle_).st_size); }

std::int64_t OpenFile::modified_ns() const {
    struct stat info = file_status(handle_);
    // Nanoseconds since 1970 fit 64 bits only from 1677 to 2262, and file
    // systems keep times beyond (ext4 to 2446): such a time takes the nearest
    // end, never a wrapped value.
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    constexpr std::int64_t earliest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t seconds = info.st_mtim.tv_sec;
    if (seconds < earliest / ns_per_second) return earliest;
    if (seconds >= latest / ns_per_second) {
        if (seconds > latest / ns_per_second) return latest;
        return seconds * ns_per_second + std::min<std::int64_t>(info.st_mtim.tv_nsec, latest % ns_per_second);
    }
    return seconds * ns_per_second + info.st_mtim.tv_nsec;
}

std::size_t OpenFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
    }
}

}  // namespace kitbay
