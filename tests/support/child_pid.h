#pragma once
// Process ids with a known state, for code that asks whether a process runs.
#include <cstdint>
#include <memory>

namespace kitbay::test {

struct ChildPid {
    std::uint64_t pid = 0;
    // Dropping the last copy ends the child (if it still runs) and lets go of it.
    std::shared_ptr<void> keeper;
};

// A child that does nothing and runs until its keeper goes.
ChildPid start_idle_child();

// A child that was started and has ended: no running process has its id.
// (POSIX reaps it at once; Windows keeps its handle until the keeper goes,
// so the id cannot be handed to a new process meanwhile.)
ChildPid ended_child();

}  // namespace kitbay::test
