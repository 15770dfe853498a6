/*
 * Holds callers until release, with one condition variable signalling both arrival and release;
 * released_ is never reset, so the gate then stays open.
 */
#include "support/held_gate.h"

#include <chrono>

namespace kitbay::test {

void HeldGate::wait_here() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
}

// waiting_ is never lowered, so this stays true after the waiter has left.
bool HeldGate::someone_waits() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ > 0; });
}

void HeldGate::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

}  // namespace kitbay::test
