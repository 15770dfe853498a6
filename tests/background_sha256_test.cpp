// The digest taken on a worker: the same digest as in place, the receiver
// held back while blocks wait and woken once when they are hashed.
#include "server/system/background_sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "support/manual_workers.h"

namespace kitbay::test {
namespace {

// The i / 7 term keeps the pattern from repeating every 256 bytes: it repeats only after 896.
// Blocks that were swapped, dropped or hashed twice would therefore normally give another digest.
std::string bytes_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
    return bytes;
}

// The reference digest, taken by a plain Sha256 in one call on the calling thread. The tests
// compare against it instead of a fixed hex string, so the block size may change freely.
std::string in_place_hex(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return digest_hex(hash.finish());
}

constexpr std::size_t block = BackgroundSha256::block_size;

// ManualWorkers holds jobs until told to run them: run_queued plays the worker, run_posted the
// service thread. That makes each hand-over between the two visible.
TEST(BackgroundSha256, HoldsTheReceiverBackWhileBlocksWaitAndWakesItOnce) {
    ManualWorkers workers;
    BackgroundSha256 hash(workers.runner());
    // Enough full blocks to reach the waiting limit, plus 1000 bytes that fill no block and stay
    // behind until busy is asked with true.
    const std::string bytes = bytes_of(BackgroundSha256::blocks_waiting * block + 1000);
    // Given in uneven pieces, as a socket hands them over.
    for (std::size_t at = 0; at < bytes.size(); at += 70000) hash.update(std::string_view(bytes).substr(at, 70000));
    EXPECT_EQ(workers.queued.size(), 1u) << "one worker drains the blocks in order";

    int woken = 0;
    EXPECT_TRUE(hash.busy(false, [&] { ++woken; }));
    workers.run_queued();
    EXPECT_EQ(woken, 0) << "woken on the service thread, not the worker's";
    workers.run_posted();
    EXPECT_EQ(woken, 1);
    // With nothing waiting the answer is false and the callback is dropped; the later count of 2
    // would be 3 had it been kept.
    EXPECT_FALSE(hash.busy(false, [&] { ++woken; }));

    // The last partial block goes to a worker before the digest is read.
    EXPECT_TRUE(hash.busy(true, [&] { ++woken; }));
    workers.run_queued();
    workers.run_posted();
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(hash.busy(true, [&] { ++woken; }));
    EXPECT_EQ(digest_hex(hash.finish()), in_place_hex(bytes));
}

TEST(BackgroundSha256, FewBlocksDoNotHoldTheReceiverBack) {
    ManualWorkers workers;
    BackgroundSha256 hash(workers.runner());
    hash.update(bytes_of(2 * block));
    EXPECT_FALSE(hash.busy(false, [] { ADD_FAILURE() << "woken without having waited"; }));
    workers.run_queued();
    workers.run_posted();
}

// An empty runner means there is no worker to wait for, so even the 3 bytes beyond the ninth block
// leave busy(true) false.
TEST(BackgroundSha256, WithoutWorkersHashesInPlace) {
    BackgroundSha256 hash({});
    const std::string bytes = bytes_of(9 * block + 3);
    hash.update(bytes);
    EXPECT_FALSE(hash.busy(true, [] { ADD_FAILURE() << "woken without having waited"; }));
    EXPECT_EQ(digest_hex(hash.finish()), in_place_hex(bytes));
}

TEST(BackgroundSha256, AnEmptyStreamHasTheEmptyDigest) {
    ManualWorkers workers;
    BackgroundSha256 hash(workers.runner());
    EXPECT_FALSE(hash.busy(true, [] {}));
    EXPECT_EQ(digest_hex(hash.finish()), in_place_hex(""));
}

TEST(BackgroundSha256, AReceiverThatWentAwayIsNotWoken) {
    ManualWorkers workers;
    {
        // The inner scope destroys the hash while its job is still queued. The job runs
        // afterwards, so it must neither need the destroyed object nor call the callback it was
        // given.
        BackgroundSha256 hash(workers.runner());
        hash.update(bytes_of((BackgroundSha256::blocks_waiting + 1) * block));
        EXPECT_TRUE(hash.busy(false, [] { ADD_FAILURE() << "a dropped upload's connection was woken"; }));
    }
    workers.run_queued();
    workers.run_posted();
}

TEST(BackgroundSha256, TheDigestIsRefusedWhileAWorkerHashes) {
    ManualWorkers workers;
    BackgroundSha256 hash(workers.runner());
    hash.update(bytes_of(block));
    // The block is queued but not yet hashed, so finish throws instead of giving a digest that
    // lacks it.
    EXPECT_THROW(hash.finish(), std::logic_error);
    workers.run_queued();
}

}  // namespace
}  // namespace kitbay::test
