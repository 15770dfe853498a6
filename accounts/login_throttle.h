#pragma once
// Slows password guessing: password digests are unsalted MD5 (the format of
// users.json), so a client address that keeps failing is stopped for a while.
#include <chrono>
#include <deque>
#include <string>
#include <unordered_map>

namespace kitbay {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t max_failures = 10;
    static constexpr std::chrono::minutes window{15};

    // Whether logins from the address are refused without checking the
    // password: it failed max_failures times within the window, and the
    // window has not yet passed since its last failure.
    bool blocked(const std::string& address, Clock::time_point now) const;

    // Counts a failed login; true when this very failure blocks the address,
    // so that the block is logged once rather than at every refused attempt.
    bool record_failure(const std::string& address, Clock::time_point now);

    // A successful login forgets the address's failures.
    void record_success(const std::string& address);

private:
    struct Failures {
        std::deque<Clock::time_point> recent;  // within the window, oldest first
        bool locked = false;                   // reached max_failures within the window
    };

    // Drops addresses whose last failure lies a window back, so that the table
    // holds only addresses that failed lately.
    void forget_stale(Clock::time_point now);

    std::unordered_map<std::string, Failures> by_address_;
};

}  // namespace kitbay
