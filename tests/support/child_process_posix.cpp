/*
 * Runs a program with pipes on its standard streams and gathers what it prints. The constructor
 * spawns it; wait_for_output and wait_exit both draw on read_available, which appends to output_.
 * Only wait_exit sets status_, when it reaps the child, and the destructor uses that to decide
 * whether there is still a process to kill and reap.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kitbay::test {
namespace {

using clock_type = std::chrono::steady_clock;

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& work_dir,
                           const std::map<std::string, std::string>& env) {
    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. With a copy of the write end of
    // its own input, the child would never see that input end.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // Inherited entries that `env` replaces are dropped, so a PATH given there is the only
        // PATH the child gets.
        if (!env.count(name)) env_text.push_back(entry);
    }
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The pointer arrays refer into these copies, so the strings must stay unchanged until the
    // spawn has returned.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A dup2 copy does not inherit close-on-exec, so descriptors 0, 1 and 2 survive the start of
    // the program.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
    // Changes the directory in the child alone; the test process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
    // posix_spawnp returns the error number itself, which is why the message below uses rc and not
    // errno.
    int rc = ::posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    input_fd_ = in_pipe[1];
    output_fd_ = out_pipe[0];
}

ChildProcess::~ChildProcess() {
    // A child without a recorded status has not been reaped here, so its id still belongs to it.
    // The waitpid keeps it from staying behind as a zombie.
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (input_fd_ >= 0) ::close(input_fd_);
    if (output_fd_ >= 0) ::close(output_fd_);
}

bool ChildProcess::read_available(std::chrono::milliseconds wait) {
    if (output_fd_ < 0) return false;
    pollfd fd{output_fd_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    // Zero means end of file: no process holds the write end any more, as the parent closed its
    // own copy after the spawn. That still returns true; the next call returns false because the
    // descriptor is -1.
    if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
        ::close(output_fd_);
        output_fd_ = -1;
    }
    return true;
}

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = clock_type::now() + limit;
    // The whole output is searched each time, so a text split over two reads is found, and so is
    // one that arrived before this call.
    while (output_.find(text) == std::string::npos) {
        if (clock_type::now() >= deadline || output_fd_ < 0) return output_.find(text) != std::string::npos;
        read_available(std::chrono::milliseconds(50));
    }
    return true;
}

void ChildProcess::write_input(const std::string& text) {
    if (::write(input_fd_, text.data(), text.size()) < 0) throw std::runtime_error("write to child failed");
}

void ChildProcess::send_signal(int signal) { ::kill(pid_, signal); }

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    auto deadline = clock_type::now() + limit;
    while (!status_) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137,
            // while a normal exit with 3 stays 3.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (clock_type::now() >= deadline) return std::nullopt;
        // Reading during the wait keeps the pipe from filling up; a child blocked on a full pipe
        // would never exit.
        read_available(std::chrono::milliseconds(20));
    }
    // Programs it started may keep the pipe open: stop at the first silence.
    while (read_available(std::chrono::milliseconds(200))) {
    }
    return status_;
}

std::vector<std::string> program_command(const std::string& program) {
    if (ends_with(program, ".exe")) return {"wine", program};
    return {program};
}

}  // namespace kitbay::test
