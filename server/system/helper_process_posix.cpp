#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "server/system/helper_process.h"

namespace kitbay {

struct HelperProcess::Native {
    pid_t pid = -1;
    int input = -1;   // its standard input, our writing end
    int output = -1;  // its standard output, our reading end
};

namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

bool write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool read_fd(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Both ends closed on every path; the helper's ends are dup'ed onto its
// standard streams, the others never reach it.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw_errno("pipe");
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// In the child between fork and exec: async-signal-safe calls only.
// A failure is written as its errno to `report`, which closes unwritten when
// the exec succeeds.
[[noreturn]] void become_helper(int input, int output, int report, std::uint64_t memory_limit, const char* program,
                                char* const* argv) {
    const auto fail = [&report] {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    };
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) fail();
    // Nothing else of the server's reaches the helper: not its listening
    // socket, not its files. Only the report stays open until the exec.
    if (::dup2(report, 3) < 0) fail();
    report = 3;
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
        struct rlimit open_files {};
        const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &open_files) == 0 ? open_files.rlim_cur : 1024;
        for (rlim_t fd = 4; fd < last; ++fd) ::close(static_cast<int>(fd));
    }
    if (::fcntl(report, F_SETFD, FD_CLOEXEC) != 0) fail();
    const struct rlimit memory {memory_limit, memory_limit};
    if (::setrlimit(RLIMIT_AS, &memory) != 0) fail();
    // Ended with the server, even while a read in it hangs.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execv(program, argv);
    fail();
    ::_exit(127);
}

}  // namespace

std::unique_ptr<HelperProcess> HelperProcess::start(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::uint64_t memory_limit) {
    // Everything the child touches is made before the fork.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    Pipe to_child;
    Pipe from_child;
    Pipe report;
    const pid_t pid = ::fork();
    if (pid == 0)
        become_helper(to_child.read, from_child.write, report.write, memory_limit, program.c_str(), argv.data());
    if (pid < 0) throw_errno("fork");
    close_fd(report.write);
    int error = 0;
    ssize_t got;
    while ((got = ::read(report.read, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = error;
        throw_errno("exec");
    }
    auto native = std::make_unique<Native>();
    native->pid = pid;
    native->input = std::exchange(to_child.write, -1);
    native->output = std::exchange(from_child.read, -1);
    return std::unique_ptr<HelperProcess>(new HelperProcess(std::move(native)));
}

HelperProcess::HelperProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

HelperProcess::~HelperProcess() {
    terminate();
    close_fd(native_->input);
    close_fd(native_->output);
    int status = 0;
    while (::waitpid(native_->pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// A helper gone mid-write gives EPIPE, not a signal: the server ignores
// SIGPIPE from its start.
bool HelperProcess::write_all(std::string_view bytes) { return write_fd(native_->input, bytes); }

bool HelperProcess::read_exact(char* data, std::size_t size) { return read_fd(native_->output, data, size); }

// The pid stays ours until the destructor reaps it, so no other process can
// have taken it meanwhile.
void HelperProcess::terminate() { ::kill(native_->pid, SIGKILL); }

namespace helper_side {

void prepare() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The server may have ended before the line above took effect.
    if (::getppid() == 1) ::_exit(0);
    std::signal(SIGPIPE, SIG_IGN);
}

bool read_input(char* data, std::size_t size) { return read_fd(STDIN_FILENO, data, size); }

bool write_output(std::string_view bytes) { return write_fd(STDOUT_FILENO, bytes); }

}  // namespace helper_side

}  // namespace kitbay
