#pragma once
// The LAN address as the routes show it, kept for a few seconds: the page asks
// /api/info on every load, and each probe costs a socket and its system calls
// (without a default route, a read of the hosts file too).
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "server/system/lan_address.h"

namespace kitbay {

class LanAddressCache {
public:
    using Clock = std::chrono::steady_clock;
    using Probe = std::function<std::string()>;

    // Short enough that a change of network shows at once to a person who
    // reloads the page.
    static constexpr std::chrono::seconds default_keep{5};

    // `probe` works the address out afresh.
    explicit LanAddressCache(Probe probe = get_local_ip, Clock::duration keep = default_keep);

    // The address probed less than `keep` before `now`, else a fresh probe's.
    const std::string& address(Clock::time_point now);

private:
    Probe probe_;
    Clock::duration keep_;
    std::optional<Clock::time_point> probed_at_;
    std::string address_;
};

}  // namespace kitbay
