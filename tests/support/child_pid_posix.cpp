#include "support/child_pid.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kitbay::test {
namespace {

// After fork in a threaded program the child may call only async-signal-safe
// functions: pause and _exit are.
pid_t fork_child(bool idle) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        while (idle) ::pause();
        ::_exit(0);
    }
    return pid;
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ChildPid start_idle_child() {
    pid_t pid = fork_child(true);
    return {static_cast<std::uint64_t>(pid), std::shared_ptr<void>(nullptr, [pid](void*) {
                ::kill(pid, SIGKILL);
                reap(pid);
            })};
}

ChildPid ended_child() {
    pid_t pid = fork_child(false);
    reap(pid);
    return {static_cast<std::uint64_t>(pid), nullptr};
}

}  // namespace kitbay::test
