#pragma once
// The memory of the read path's buffers, one budget for the whole process.
// Each file answer sent by reads takes its pair of buffers when it starts and
// gives them back when it ends: while few downloads run, large pieces (fewer
// reads and writes a second); while many do, small ones, so that 64 at once
// hold no more than the budget. Only answers that get the smallest pieces
// ever pass it, by those pieces.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kitbay {

inline constexpr std::size_t smallest_read_piece = 64 * 1024;
inline constexpr std::size_t largest_read_piece = 1024 * 1024;
// What 64 answers that start at once take by read_piece_for: 4 pairs of
// 1 MiB, 4 of 512 KiB, 8 of 256 KiB, 16 of 128 KiB and 32 of 64 KiB.
inline constexpr std::uint64_t read_buffer_budget = 24 * 1024 * 1024;

// The piece (bytes per read, two buffers of it) of an answer that starts as
// the `running`-th one (itself counted) while `in_use` bytes of `budget` are
// held: halved from the largest for each doubling of the running answers past
// four, then halved until a pair fits in what is left, never below the smallest.
std::size_t read_piece_for(std::size_t running, std::uint64_t in_use, std::uint64_t budget);

class ReadBufferBudget {
public:
    explicit ReadBufferBudget(std::uint64_t budget) : budget_(budget) {}
    ReadBufferBudget(const ReadBufferBudget&) = delete;
    ReadBufferBudget& operator=(const ReadBufferBudget&) = delete;

    // One answer's share, given back when it is destroyed; the budget must outlive it.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        // Bytes per read.
        std::size_t piece() const { return piece_; }
        // Bytes the answer holds of the budget.
        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class ReadBufferBudget;
        Lease(ReadBufferBudget* owner, std::size_t piece, std::uint64_t bytes)
            : owner_(owner), piece_(piece), bytes_(bytes) {}
        void give_back();
        ReadBufferBudget* owner_ = nullptr;
        std::size_t piece_ = 0;
        std::uint64_t bytes_ = 0;
    };

    // The share of an answer of `answer_length` bytes: no piece larger than
    // the answer, and one buffer when one piece carries all of it. Safe from
    // any thread.
    Lease take(std::uint64_t answer_length);

    std::uint64_t in_use() const { return in_use_.load(); }
    std::size_t running() const { return running_.load(); }

private:
    const std::uint64_t budget_;
    std::atomic<std::uint64_t> in_use_{0};
    std::atomic<std::size_t> running_{0};
};

// The process's budget of read_buffer_budget bytes.
ReadBufferBudget& process_read_buffers();

}  // namespace kitbay
