#include "server/system/background_sha256.h"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace kitbay {

// Shared with the worker, which may still run after the upload was dropped.
struct BackgroundSha256::Lane {
    std::mutex mutex;
    std::deque<std::string> waiting;
    std::deque<std::string> spare;  // hashed blocks, reused so an upload allocates a few only
    bool hashing = false;           // a worker drains `waiting`
    std::function<void()> resume;
    bool resume_when_drained = false;
    // Only the draining worker touches them, or finish() once drained.
    Sha256 hash;
    Crc32 crc;

    void digest(std::string_view bytes) {
        hash.update(bytes);
        crc.update(bytes);
    }

    bool may_resume() const {
        return resume_when_drained ? waiting.empty() && !hashing : waiting.size() < blocks_waiting;
    }

    // Hashes blocks until none waits, handing the receiver its turn back as
    // soon as there is room again.
    void drain(const std::atomic<bool>& stopping, const ServiceThreadPost& on_service_thread) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!waiting.empty() && !stopping) {
            std::string block = std::move(waiting.front());
            waiting.pop_front();
            lock.unlock();
            digest(block);
            block.clear();
            lock.lock();
            spare.push_back(std::move(block));
            if (waiting.empty()) hashing = false;
            if (resume && may_resume()) on_service_thread(std::exchange(resume, nullptr));
        }
        hashing = false;
    }
};

BackgroundSha256::BackgroundSha256(BackgroundRunner runner)
    : runner_(std::move(runner)), lane_(std::make_shared<Lane>()) {}

// A receiver that went away must not be woken: its connection has moved on.
BackgroundSha256::~BackgroundSha256() {
    const std::lock_guard<std::mutex> lock(lane_->mutex);
    lane_->resume = nullptr;
}

void BackgroundSha256::update(std::string_view bytes) {
    if (!runner_) return lane_->digest(bytes);
    while (!bytes.empty()) {
        if (block_.capacity() < block_size) block_.reserve(block_size);
        const std::size_t taken = std::min(bytes.size(), block_size - block_.size());
        block_.append(bytes.data(), taken);
        bytes.remove_prefix(taken);
        if (block_.size() == block_size) hand_over_block();
    }
}

void BackgroundSha256::hand_over_block() {
    bool start = false;
    {
        const std::lock_guard<std::mutex> lock(lane_->mutex);
        lane_->waiting.push_back(std::move(block_));
        block_.clear();
        if (!lane_->spare.empty()) {
            block_ = std::move(lane_->spare.front());
            lane_->spare.pop_front();
        }
        start = !std::exchange(lane_->hashing, true);
    }
    if (start) {
        runner_([lane = lane_](const std::atomic<bool>& stopping, const ServiceThreadPost& on_service_thread) {
            lane->drain(stopping, on_service_thread);
        });
    }
}

bool BackgroundSha256::busy(bool finishing, std::function<void()> resume) {
    if (!runner_) return false;
    if (finishing && !block_.empty()) hand_over_block();
    const std::lock_guard<std::mutex> lock(lane_->mutex);
    lane_->resume_when_drained = finishing;
    if (lane_->may_resume()) return false;
    lane_->resume = std::move(resume);
    return true;
}

Sha256Digest BackgroundSha256::finish() {
    const std::lock_guard<std::mutex> lock(lane_->mutex);
    if (lane_->hashing) throw std::logic_error("the digest was asked for while blocks were being hashed");
    // Blocks a stopping server left behind; the digest must still cover them.
    for (const std::string& block : lane_->waiting) lane_->digest(block);
    lane_->waiting.clear();
    lane_->digest(block_);
    block_.clear();
    crc32_ = lane_->crc.value();
    return lane_->hash.finish();
}

}  // namespace kitbay
