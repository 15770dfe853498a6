/*
 * Carries received bytes from the service thread to the file: write() fills a block, hand_over()
 * queues it, and a single drain() at a time takes the queue in order. mutex_ guards the queue, its
 * flags and the callbacks, while sync_mutex_ guards the durable mark and the state of the flush
 * started by sync_beside(). Results and wake-ups go back through on_service_thread. A failure
 * empties the queue and makes the lane drop later pieces.
 */
#include "server/files/received_file_lane.h"

#include <utility>

#include "server/system/error_text.h"
#include "server/system/growing_file.h"

namespace kitbay {

std::shared_ptr<ReceivedFileLane> ReceivedFileLane::make(BackgroundRunner runner, std::filesystem::path file,
                                                         std::uint64_t durable, std::optional<Sha256> hash,
                                                         Events events) {
    return std::make_shared<ReceivedFileLane>(std::move(runner), std::move(file), durable, std::move(hash),
                                              std::move(events));
}

ReceivedFileLane::ReceivedFileLane(BackgroundRunner runner, std::filesystem::path file, std::uint64_t durable,
                                   std::optional<Sha256> hash, Events events)
    : runner_(std::move(runner)),
      path_(std::move(file)),
      events_(std::move(events)),
      written_(durable),
      hash_(std::move(hash)),
      durable_(durable) {
    // The hash may arrive with earlier bytes in it, but the CRC has no such state to start from. A
    // lane resumed with durable above 0 therefore has no CRC, and digest() returns nothing.
    if (hash_ && durable == 0) crc_.emplace();
}

void ReceivedFileLane::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (block_.capacity() < block_size) block_.reserve(block_size);
        // With 100 KiB in the block, 50 KiB more fills the last 28 KiB, hands the block over and
        // leaves 22 KiB in the next one.
        const std::size_t taken = std::min(bytes.size(), block_size - block_.size());
        block_.append(bytes.data(), taken);
        bytes.remove_prefix(taken);
        if (block_.size() == block_size) hand_over(false);
    }
}

void ReceivedFileLane::commit() { hand_over(true); }

void ReceivedFileLane::hand_over(bool commit) {
    bool start = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // After a failure the waiting pieces are gone, so writing a later one would leave a gap in
        // the file.
        if (failed_) {
            block_.clear();
            return;
        }
        waiting_.push_back({std::move(block_), commit});
        block_ = std::string();
        // After a commit no spare is taken, because the upload may now pause and should hold no
        // block meanwhile.
        if (!commit && !spare_.empty()) {
            block_ = std::move(spare_.back());
            spare_.pop_back();
        }
        // Exchanged under the lock, so just one caller starts a drain; one that is already running
        // finds the new piece in its loop.
        start = !std::exchange(draining_, true);
    }
    if (!start) return;
    // Held by the work itself, so the lane outlives a receiver that lets go of it before the
    // worker is done.
    auto self = shared_from_this();
    if (!runner_) {
        const std::atomic<bool> never{false};
        return drain(never, [](std::function<void()> work) { work(); });
    }
    runner_([self](const std::atomic<bool>& stopping, const ServiceThreadPost& on_service_thread) {
        self->drain(stopping, on_service_thread);
    });
}

// Waits until no sync runs on another worker; throws what the last one failed with.
void ReceivedFileLane::wait_for_sync() {
    std::unique_lock<std::mutex> lock(sync_mutex_);
    sync_done_.wait(lock, [this] { return !syncing_; });
    if (!sync_error_.empty()) throw std::runtime_error(sync_error_);
}

// The bytes written so far are made durable on another worker while this one
// writes on: the disk's flush and the network's bytes overlap.
void ReceivedFileLane::sync_beside(std::uint64_t mark, const ServiceThreadPost& on_service_thread) {
    auto self = shared_from_this();
    // file_ belongs to the draining worker, so the flush takes its own shared_ptr instead of
    // reading the member.
    auto sync = [self, file = file_, mark](const ServiceThreadPost& post) {
        std::string error;
        try {
            file->sync();
            // Called before durable_ moves: if saving the state beside the file throws, the mark
            // stays where it was and the flush counts as failed.
            if (self->events_.synced) self->events_.synced(mark);
        } catch (const std::exception& e) {
            error = error_text(e);
        }
        {
            const std::lock_guard<std::mutex> lock(self->sync_mutex_);
            self->syncing_ = false;
            if (error.empty()) self->durable_ = mark;
            self->sync_error_ = error;
        }
        // A failure is told by the writer, which stops at its next piece.
        if (error.empty()) post([self, mark] {
                if (self->events_.committed) self->events_.committed(mark, "");
            });
        self->sync_done_.notify_all();
    };
    {
        const std::lock_guard<std::mutex> lock(sync_mutex_);
        // Set before the flush is handed to the runner, so a wait_for_sync() that follows at once
        // cannot miss it.
        syncing_ = true;
    }
    if (!runner_) return sync(on_service_thread);
    runner_([sync](const std::atomic<bool>&, const ServiceThreadPost& post) { sync(post); });
}

// Writes what waits, one piece after another; the file is open only while a
// request's pieces are being written, so idle uploads hold no descriptor.
void ReceivedFileLane::drain(const std::atomic<bool>& stopping, const ServiceThreadPost& on_service_thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!waiting_.empty() && !stopping) {
        Piece piece = std::move(waiting_.front());
        waiting_.pop_front();
        // The disk work runs unlocked, so the service thread can go on queueing pieces.
        lock.unlock();
        bool synced = false;
        std::string error;
        std::uint64_t durable = 0;
        try {
            if (!file_) file_ = std::make_shared<GrowingFile>(path_, written_);
            if (!piece.bytes.empty()) {
                file_->write(piece.bytes);
                if (hash_) hash_->update(piece.bytes);
                if (crc_) crc_->update(piece.bytes);
                written_ += piece.bytes.size();
                unsynced_ += piece.bytes.size();
            }
            if (piece.commit) {
                // The flush beside must end first. It reports a lower mark through events_.synced,
                // which would otherwise arrive after this commit's mark, and its error has to fail
                // the commit.
                wait_for_sync();
                file_->sync();
                if (events_.synced) events_.synced(written_);
                {
                    const std::lock_guard<std::mutex> sync_lock(sync_mutex_);
                    durable_ = written_;
                }
                unsynced_ = 0;
                synced = true;
                file_.reset();
            } else if (unsynced_ >= sync_every) {
                // At most one flush runs beside the writes: the next 64 MiB waits for it.
                wait_for_sync();
                sync_beside(written_, on_service_thread);
                unsynced_ = 0;
            }
        } catch (const std::exception& e) {
            error = error_text(e);
            // A flush still running may yet raise durable_, so it is awaited before the mark is
            // read. Its own error is dropped, since one is already being reported.
            try {
                wait_for_sync();
            } catch (const std::exception&) {
            }
            file_.reset();
        }
        {
            const std::lock_guard<std::mutex> sync_lock(sync_mutex_);
            durable = durable_;
        }
        piece.bytes.clear();
        lock.lock();
        // The digests have seen bytes that may not be on the disk, so they are given up, and the
        // count falls back to the durable mark.
        if (!error.empty()) {
            failed_ = true;
            waiting_.clear();
            hash_.reset();
            crc_.reset();
            written_ = durable;
        } else if (!piece.commit && spare_.size() < blocks_waiting) {
            spare_.push_back(std::move(piece.bytes));
        }
        if (piece.commit) spare_.clear();  // between requests an upload holds no blocks
        std::function<void()> resume;
        // A writer is woken as soon as a place in the queue is free, a finishing caller when
        // nothing waits. The exchange makes the wake-up happen once.
        if (resume_ && (resume_when_idle_ ? waiting_.empty() : waiting_.size() < blocks_waiting))
            resume = std::exchange(resume_, nullptr);
        if (synced || !error.empty() || resume) {
            on_service_thread([self = shared_from_this(), synced, error, durable, resume] {
                if ((synced || !error.empty()) && self->events_.committed) self->events_.committed(durable, error);
                if (resume) resume();
            });
        }
    }
    // Cleared under the same lock that saw the queue empty: a piece queued before this was seen by
    // the loop, and one queued after it starts a new drain.
    draining_ = false;
    std::vector<std::function<void()>> waiters = std::move(idle_waiters_);
    idle_waiters_.clear();
    // A resume can still be here when `stopping` ended the loop early; it is called so that its
    // owner does not wait on.
    std::function<void()> resume = std::exchange(resume_, nullptr);
    lock.unlock();
    if (waiters.empty() && !resume) return;
    on_service_thread([waiters = std::move(waiters), resume] {
        for (const auto& then : waiters) then();
        if (resume) resume();
    });
}

bool ReceivedFileLane::busy(bool finishing, std::function<void()> resume) {
    // The last block is usually not full, and idleness looks at the queue alone, so the rest must
    // be queued before the check.
    if (finishing && !block_.empty()) hand_over(false);
    const std::lock_guard<std::mutex> lock(mutex_);
    resume_when_idle_ = finishing;
    // The check and the storing of `resume` share one lock, so the drain cannot finish between
    // them and leave the caller asleep.
    if (finishing ? idle_locked() : waiting_.size() < blocks_waiting) return false;
    resume_ = std::move(resume);
    return true;
}

void ReceivedFileLane::forget_resume() {
    const std::lock_guard<std::mutex> lock(mutex_);
    resume_ = nullptr;
}

void ReceivedFileLane::when_idle(std::function<void()> then) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_locked()) {
            idle_waiters_.push_back(std::move(then));
            return;
        }
    }
    // Called with mutex_ released, so `then` may call the lane again.
    then();
}

std::optional<ReceivedDigests> ReceivedFileLane::digest() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // While a piece waits or is being written, the digests cover less than what was handed over.
    if (!hash_ || !crc_ || !idle_locked()) return std::nullopt;
    ReceivedDigests result{hash_->finish(), crc_->value()};
    hash_.reset();
    crc_.reset();
    return result;
}

}  // namespace kitbay
