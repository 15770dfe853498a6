#pragma once
// The SHA-256 of a stream, and its CRC-32 in the same pass, taken on a worker thread, so that the service
// thread receiving an upload only copies the bytes: hashing a gigabyte costs
// about half a second of CPU, which would otherwise slow every upload and
// every other client with it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/system/background_work.h"
#include "server/system/crc32.h"
#include "server/system/sha256.h"

namespace kitbay {

class BackgroundSha256 {
public:
    // Bytes handed to a worker at a time, and how many such blocks may wait:
    // the memory an upload holds beyond its socket buffer.
    static constexpr std::size_t block_size = 128 * 1024;
    static constexpr std::size_t blocks_waiting = 4;

    // Without a runner, every byte is hashed in place.
    explicit BackgroundSha256(BackgroundRunner runner);
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    void update(std::string_view bytes);

    // Whether the caller must wait before giving more bytes (enough blocks
    // wait already) or, when `finishing`, before finish() (some are not yet
    // hashed). While it answers true, `resume` is later called once on the
    // service thread; after false it is never called.
    bool busy(bool finishing, std::function<void()> resume);

    // The digest of every byte given; only once busy(true, ...) answered false.
    Sha256Digest finish();
    // The CRC-32 of every byte given, once finish() was called.
    std::uint32_t crc32() const { return crc32_; }

private:
    struct Lane;
    void hand_over_block();

    BackgroundRunner runner_;
    std::shared_ptr<Lane> lane_;
    std::string block_;
    std::uint32_t crc32_ = 0;
};

}  // namespace kitbay
