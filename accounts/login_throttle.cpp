/*
 * Keeps each address's latest failure times and a lock in one table: record_failure() fills it,
 * blocked() only reads it, and a success or a quiet window removes the record.
 */
#include "accounts/login_throttle.h"

namespace kitbay {

bool LoginThrottle::blocked(const std::string& address, Clock::time_point now) const {
    auto found = by_address_.find(address);
    if (found == by_address_.end() || !found->second.locked) return false;
    // recent is not empty here: record_failure() adds a time to each record it makes and keeps the
    // newest.
    return now - found->second.recent.back() < window;
}

bool LoginThrottle::record_failure(const std::string& address, Clock::time_point now) {
    // Must come before the lookup: an address whose block has run out loses its lock here and
    // counts from one again.
    forget_stale(now);
    Failures& failures = by_address_[address];
    while (!failures.recent.empty() && now - failures.recent.front() >= window) failures.recent.pop_front();
    failures.recent.push_back(now);
    const bool was_locked = failures.locked;
    if (failures.recent.size() >= max_failures) failures.locked = true;
    // Only the last max_failures matter for the test above.
    while (failures.recent.size() > max_failures) failures.recent.pop_front();
    return failures.locked && !was_locked;
}

void LoginThrottle::record_success(const std::string& address) { by_address_.erase(address); }

void LoginThrottle::forget_stale(Clock::time_point now) {
    for (auto it = by_address_.begin(); it != by_address_.end();) {
        if (now - it->second.recent.back() >= window)
            it = by_address_.erase(it);
        else
            ++it;
    }
}

}  // namespace kitbay
