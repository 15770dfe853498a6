/*
 * Keeps a time-ordered list and a map of iterators into it in step, so expiry looks only at the
 * front.
 */
#include "catalogue/download_log_rule.h"

namespace kitbay {

bool DownloadLogRule::logs(const std::string& session_token, const std::string& path, const DownloadAnswer& answer,
                           Clock::time_point now) {
    forget_stale(now);
    if (answer.head || answer.status == 304 || answer.status == 416) return false;
    Key key{session_token, path};
    const bool continues = answer.status == 206 && answer.first_byte > 0;
    const auto found = logged_.find(key);
    // The time is left alone here, so answers at minutes 0, 6 and 12, the later two continuing,
    // are logged at 0 and 12.
    if (continues && found != logged_.end()) return false;
    if (found != logged_.end()) {
        found->second->when = now;
        // Splicing moves the node itself, so the iterator held in the map stays valid.
        order_.splice(order_.end(), order_, found->second);
    } else {
        order_.push_back(Record{key, now});
        logged_.emplace(std::move(key), std::prev(order_.end()));
    }
    return true;
}

void DownloadLogRule::forget_stale(Clock::time_point now) {
    while (!order_.empty() && now - order_.front().when >= window) {
        // The map entry goes first, because its key is read from the node that pop_front destroys.
        logged_.erase(order_.front().key);
        order_.pop_front();
    }
}

}  // namespace kitbay
