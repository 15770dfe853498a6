#pragma once
// Keeps the PC from going to sleep while a download or upload runs: the first
// transfer asks the system to stay awake, the end of the last one lets it go.
#include <cstddef>
#include <functional>
#include <memory>

namespace kitbay {

// Asks the system to stay awake (true) or lets it sleep again (false).
using AwakeSwitch = std::function<void(bool awake)>;

class KeepAwake {
public:
    // Held for as long as one transfer runs; empty holds nothing.
    using Hold = std::shared_ptr<void>;

    explicit KeepAwake(AwakeSwitch awake_switch);
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // Not thread-safe: every hold is taken and released on one thread (the
    // service thread), which is also the thread Windows ties the setting to.
    // The holds must not outlive this object.
    Hold hold();
    std::size_t running() const { return running_; }

private:
    void release();

    AwakeSwitch switch_;
    std::size_t running_ = 0;
};

}  // namespace kitbay
