#pragma once
// Which download answers write a `download` log entry. Only answers that
// send the file's bytes count, and a download manager that fetches one file
// in several ranges, or a browser that resumes a download, is one download:
// otherwise a client repeating HEAD requests could push every other entry
// out of the log.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

namespace kitbay {

// What an answer of the download route sends.
struct DownloadAnswer {
    bool head = false;
    unsigned status = 200;  // 200, 206, 304, 416, the failure page's 500...
    // Where a 206 starts in the file.
    std::uint64_t first_byte = 0;
};

class DownloadLogRule {
public:
    using Clock = std::chrono::steady_clock;

    // How long a logged download covers the ranges that continue it.
    static constexpr std::chrono::minutes window{10};

    // Whether the answer writes an entry: never for a HEAD, a 304 or a 416
    // (nothing of the file is sent); for a range that starts past byte 0, only
    // when the same session has no entry for the same path within the window;
    // always otherwise. An answer that writes one is remembered.
    bool logs(const std::string& session_token, const std::string& path, const DownloadAnswer& answer,
              Clock::time_point now);

    // How many records are held: one per (session, path) pair the window
    // covers, however often each was logged, no more.
    std::size_t remembered() const { return order_.size(); }

private:
    using Key = std::pair<std::string, std::string>;  // session token, path
    struct Record {
        Key key;
        Clock::time_point when;
    };

    // Forgets entries that are a window old, so the memory holds only what the
    // window covers.
    void forget_stale(Clock::time_point now);

    // Oldest first, one per pair: a pair logged again moves to the end, so a
    // busy office's downloads of the same files hold no more than its pairs.
    std::list<Record> order_;
    std::map<Key, std::list<Record>::iterator> logged_;
};

}  // namespace kitbay
