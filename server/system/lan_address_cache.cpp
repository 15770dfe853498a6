/*
 * Returns the kept address while it is fresh, else probes again.
 */
#include "server/system/lan_address_cache.h"

namespace kitbay {

LanAddressCache::LanAddressCache(Probe probe, Clock::duration keep)
    : probe_(std::move(probe)), keep_(keep) {}

const std::string& LanAddressCache::address(Clock::time_point now) {
    if (!probed_at_ || now - *probed_at_ >= keep_ || now < *probed_at_) {
        address_ = probe_();
        // Set after the probe returns: one that throws is tried again on the next call.
        probed_at_ = now;
    }
    return address_;
}

}  // namespace kitbay
