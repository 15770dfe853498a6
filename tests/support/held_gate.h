#pragma once
// A gate that the code under test waits at (a share that does not answer, a
// consent prompt) until the test releases it, or, so that a failing test
// still ends, half a minute has passed.
#include <condition_variable>
#include <mutex>

namespace kitbay::test {

class HeldGate {
public:
    // Called by the code held: waits until released.
    void wait_here();
    // Whether someone waits at the gate within ten seconds.
    bool someone_waits();
    void release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

}  // namespace kitbay::test
