#pragma once
// The reads of a file as a share gives them, for the read path's seam: at
// once, or, for an answer told to, its first read held: for a while (a slow
// share), or until the sender gives up on it (a share that stopped answering).
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "server/http/read_ahead_sender.h"

namespace kitbay::test {

class ShareReads {
public:
    // The maker for the sender; this object must outlive the server.
    FileReadsMaker maker();

    // The next answer to start holds its first read for `hold`, or, without
    // one, until the sender cancels it.
    void hold_next_answer(std::optional<std::chrono::milliseconds> hold = std::nullopt);

    // Reads held so far, and how many of them the sender cancelled.
    std::size_t held() const { return held_; }
    std::size_t cancelled() const { return cancelled_; }

private:
    class Reads;

    std::mutex mutex_;
    bool hold_next_ = false;
    std::optional<std::chrono::milliseconds> hold_for_;
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> cancelled_{0};
};

}  // namespace kitbay::test
