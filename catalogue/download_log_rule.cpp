#include "catalogue/download_log_rule.h"

namespace kitbay {

bool DownloadLogRule::logs(const std::string& session_token, const std::string& path, const DownloadAnswer& answer,
                           Clock::time_point now) {
    forget_stale(now);
    if (answer.head || answer.status == 304 || answer.status == 416) return false;
    Key key{session_token, path};
    const bool continues = answer.status == 206 && answer.first_byte > 0;
    if (continues && logged_.count(key)) return false;
    logged_[key] = now;
    order_.emplace_back(now, std::move(key));
    return true;
}

void DownloadLogRule::forget_stale(Clock::time_point now) {
    while (!order_.empty() && now - order_.front().first >= window) {
        auto found = logged_.find(order_.front().second);
        if (found != logged_.end() && found->second == order_.front().first) logged_.erase(found);
        order_.pop_front();
    }
}

}  // namespace kitbay
