#pragma once
// A file received in pieces over many requests (a resumable upload), written
// on the workers: the service thread only copies the bytes into blocks, a
// worker appends them and digests them, and they are made durable at each
// commit and every 64 MiB (then beside the writes, on another worker), after
// which the lane says how much is durable. What the server
// states of the file is never beyond what a crash leaves on the disk.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/system/background_work.h"
#include "server/system/crc32.h"
#include "server/system/sha256.h"

namespace kitbay {

class GrowingFile;

// What the bytes said of themselves as they went through.
struct ReceivedDigests {
    Sha256Digest sha256;
    std::uint32_t crc32 = 0;
};

class ReceivedFileLane : public std::enable_shared_from_this<ReceivedFileLane> {
public:
    // Bytes handed to a worker at a time, and how many such blocks may wait:
    // the memory one upload holds beyond its socket buffer.
    static constexpr std::size_t block_size = 128 * 1024;
    static constexpr std::size_t blocks_waiting = 4;
    static constexpr std::uint64_t sync_every = 64u << 20;

    struct Events {
        // On the worker, once the file's first `durable` bytes are on the disk:
        // where the state kept beside the file is written.
        std::function<void(std::uint64_t durable)> synced;
        // On the service thread after `synced`; `error` is not empty when a
        // write failed, and the lane then takes nothing more.
        std::function<void(std::uint64_t durable, const std::string& error)> committed;
    };

    // The file holds `durable` bytes that stay; `hash` has seen exactly
    // those, or is nothing when they are not all known (the digest is then
    // made from the file at the end). Without a runner each piece is written
    // within the call (a module's tests).
    static std::shared_ptr<ReceivedFileLane> make(BackgroundRunner runner, std::filesystem::path file,
                                                  std::uint64_t durable, std::optional<Sha256> hash, Events events);

    // Service thread: the next bytes of the file.
    void write(std::string_view bytes);
    // Service thread: the bytes given so far are to be made durable, and the
    // file closed until more come.
    void commit();
    // As BackgroundSha256::busy: whether the caller must wait before writing
    // more or, when `finishing`, until everything given is written and
    // committed; `resume` is then called once on the service thread.
    bool busy(bool finishing, std::function<void()> resume);
    // The receiver went away: it must not be woken.
    void forget_resume();
    // Runs `then` on the service thread once every piece given is done: at once when none waits.
    void when_idle(std::function<void()> then);
    // Once idle: the digests of the whole file if every byte went through
    // this lane (or the hash it was given at its start); nothing otherwise.
    // Spends the hash.
    std::optional<ReceivedDigests> digest();

    ReceivedFileLane(BackgroundRunner runner, std::filesystem::path file, std::uint64_t durable,
                     std::optional<Sha256> hash, Events events);

private:
    struct Piece {
        std::string bytes;
        bool commit = false;
    };

    void hand_over(bool commit);
    void drain(const std::atomic<bool>& stopping, const ServiceThreadPost& on_service_thread);
    void wait_for_sync();
    void sync_beside(std::uint64_t mark, const ServiceThreadPost& on_service_thread);
    bool idle_locked() const { return waiting_.empty() && !draining_; }

    BackgroundRunner runner_;
    std::filesystem::path path_;
    Events events_;
    std::string block_;  // service thread only

    std::mutex mutex_;
    std::deque<Piece> waiting_;
    std::vector<std::string> spare_;
    bool draining_ = false;
    bool failed_ = false;
    bool resume_when_idle_ = false;
    std::function<void()> resume_;
    std::vector<std::function<void()>> idle_waiters_;

    // The draining worker's alone (or digest() once idle).
    std::shared_ptr<GrowingFile> file_;
    std::uint64_t written_ = 0;
    std::uint64_t unsynced_ = 0;
    std::optional<Sha256> hash_;
    // Beside the hash, from the file's first byte only: a zip names its members by it.
    std::optional<Crc32> crc_;

    // The flush that runs beside the writes, at most one at a time.
    std::mutex sync_mutex_;
    std::condition_variable sync_done_;
    bool syncing_ = false;
    std::string sync_error_;
    std::uint64_t durable_ = 0;
};

}  // namespace kitbay
