/*
 * Creates the file exclusively, writes the bytes through a stdio stream and turns a failure into a
 * filesystem_error that carries the errno value. When a step fails after the file has been
 * created, its name is unlinked before the throw.
 */
#include "server/files/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace kitbay {
namespace {

[[noreturn]] void throw_errno(int error, const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

void write_private_file(const std::filesystem::path& path, const std::string& bytes) {
    // The mode is set at creation, so the file is never readable by others, not even briefly.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno(errno, "cannot create file", path);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        throw_errno(error, "cannot write file", path);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int error = errno;
    // fclose writes out what stdio still buffers, so a full disk may show first here. It runs
    // after a short fwrite too, because it also releases the descriptor.
    if (std::fclose(file) != 0 || !written) {
        ::unlink(path.c_str());
        throw_errno(written ? errno : error, "cannot write file", path);
    }
}

}  // namespace kitbay
