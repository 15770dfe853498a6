#include "server/system/platform.h"

#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/system/utf8_path.h"
#include "server/text/temp_name.h"

extern char** environ;

namespace kitbay::platform {
namespace {

[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Closes fd (unless -1) and removes the temporary file, then throws with the
// errno of the failed call.
[[noreturn]] void discard_and_throw(int fd, const std::filesystem::path& temp, const std::string& what,
                                    const std::filesystem::path& reported = {}) {
    int saved = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    throw_errno(what, reported.empty() ? temp : reported);
}

// The rename lives in the folder's entries: without this a power cut may
// bring back the old file. The new content is in place whatever happens here,
// so a folder that cannot be synced (some file systems refuse) is no error.
void sync_folder_of(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string executable_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string{} : path_to_utf8(exe);
}

std::string executable_dir() {
    const std::string exe = executable_path();
    if (exe.empty()) return path_to_utf8(std::filesystem::current_path());
    return path_to_utf8(path_from_utf8(exe).parent_path());
}

void prepare_process() {
    // One heap for every thread: a large body parsed on a worker would
    // otherwise fill an arena of that worker's own, and with sixteen workers
    // the process would keep up to sixteen bodies' worth of freed memory.
    // Little else allocates off the service thread, so nothing waits on it.
    ::mallopt(M_ARENA_MAX, 1);
    // Blocks of 256 KiB and more (bodies, long strings, the arrays of big
    // values) get pages of their own, given back when freed, so that they
    // never strand the heap in pieces: by default glibc raises this
    // threshold after each large free, and the heap kept what a worst body
    // had left scattered when the next large document came.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void prepare_console() {}

void ignore_broken_pipe_signal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void lower_thread_priority() {
    // Linux gives each thread a nice value of its own, addressed by its id.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::shared_ptr<void> watch_console_stop(boost::asio::io_context& ioc,
                                         std::function<void()> request_stop) {
    auto signals = std::make_shared<boost::asio::signal_set>(ioc, SIGINT, SIGTERM);
    signals->async_wait([request_stop](const boost::system::error_code& ec, int) {
        if (!ec) request_stop();
    });
    return signals;
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    write_file_atomically(target, std::vector<std::string_view>{bytes});
}

void write_file_atomically(const std::filesystem::path& target, const std::vector<std::string_view>& pieces) {
    struct stat info {};
    const bool replaces = ::stat(target.c_str(), &info) == 0;
    // A rename would replace a read-only file silently (and root may write
    // anything), so the file's own write bits decide, as Windows' attribute does.
    if (replaces && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        throw_errno("file is read-only", target);
    }
    const std::filesystem::path temp =
        target.parent_path() / path_from_utf8(new_temp_name(static_cast<std::uint64_t>(::getpid())));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw_errno("cannot create file", temp);
    // The new content keeps the old file's permissions (a 0600 users.json
    // must not become readable to all); fchmod, because open's mode passes
    // through the umask.
    if (replaces && ::fchmod(fd, info.st_mode & 07777) != 0) discard_and_throw(fd, temp, "cannot set permissions of file");
    for (std::string_view bytes : pieces) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) discard_and_throw(fd, temp, "cannot write file");
            written += static_cast<std::size_t>(n);
        }
    }
    if (::fsync(fd) != 0) discard_and_throw(fd, temp, "cannot flush file");
    if (::close(fd) != 0) discard_and_throw(-1, temp, "cannot flush file");
    if (::rename(temp.c_str(), target.c_str()) != 0) discard_and_throw(-1, temp, "cannot replace file", target);
    sync_folder_of(target);
}

void append_line(const std::filesystem::path& file, std::string_view line) {
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw_errno("cannot open file", file);
    std::string bytes;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) last = '\n';
    if (last != '\n') bytes += '\n';
    bytes.append(line);
    bytes += '\n';
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            throw_errno("cannot write file", file);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw_errno("cannot write file", file);
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

bool process_alive(std::uint64_t pid) {
    // kill(0) and kill(-1) would ask about whole groups of processes.
    if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void end_process(int status) { std::_Exit(status); }

// The Linux build serves development machines, whose power is their owner's.
void keep_system_awake(bool) {}

void open_in_browser(const std::string& url) {
    if (!on_path("xdg-open")) return;
    // The opener and the helpers it runs report on their output when no
    // browser is set up; none of that belongs under the banner.
    posix_spawn_file_actions_t quiet;
    if (::posix_spawn_file_actions_init(&quiet) != 0) return;
    const bool silenced = ::posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0) == 0;
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    // Called on the opener's own thread, so waiting here (to reap the child) holds up nothing.
    if (silenced && ::posix_spawnp(&pid, "xdg-open", &quiet, nullptr, argv, environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::posix_spawn_file_actions_destroy(&quiet);
}

void configure_listener(boost::asio::ip::tcp::acceptor& acceptor) {
    // A restart must not wait for old connections in TIME_WAIT; POSIX still
    // refuses a second live listener on the port.
    acceptor.set_option(boost::asio::socket_base::reuse_address(true));
}

std::string system_error_text(int code) { return std::strerror(code); }

}  // namespace kitbay::platform
