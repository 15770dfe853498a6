/*
 * Resolves paths, recognises links and explains failed opens through POSIX and std::filesystem.
 */
#include "catalogue/files/real_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/system/platform.h"

namespace kitbay {

std::filesystem::path real_path(const std::filesystem::path& path) {
    // Made absolute first, since a relative path with no existing part would otherwise stay
    // relative.
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

bool is_link(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string open_failure_text(const std::string& utf8_path) {
    const int fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return platform::system_error_text(errno);
    ::close(fd);
    // The file opened this time, so there is no system error left to report.
    return "无法打开文件";
}

}  // namespace kitbay
