/*
 * Sizes an answer's read buffers by how many answers run and how much of the budget is held, with
 * two atomic counters in place of a lock. take() adds to both and hands out a Lease, which
 * subtracts the same amounts when it is destroyed or assigned over.
 */
#include "server/http/read_buffer_budget.h"

#include <algorithm>
#include <utility>

namespace kitbay {

std::size_t read_piece_for(std::size_t running, std::uint64_t in_use, std::uint64_t budget) {
    std::size_t piece = largest_read_piece;
    // With 9 running, tiers 4 and 8 are passed: 1 MiB becomes 512 KiB, then 256 KiB.
    for (std::size_t tier = 4; running > tier && piece > smallest_read_piece; tier *= 2) piece /= 2;
    // Smallest pieces are granted even past the budget, so in_use can exceed it, and a plain
    // unsigned subtraction would wrap round.
    const std::uint64_t left = in_use < budget ? budget - in_use : 0;
    while (piece > smallest_read_piece && 2 * std::uint64_t{piece} > left) piece /= 2;
    return piece;
}

ReadBufferBudget::Lease ReadBufferBudget::take(std::uint64_t answer_length) {
    const std::size_t running = running_.fetch_add(1) + 1;
    std::uint64_t in_use = in_use_.load();
    for (;;) {
        std::size_t piece = read_piece_for(running, in_use, budget_);
        std::uint64_t bytes = 2 * std::uint64_t{piece};
        if (answer_length <= piece) {
            piece = static_cast<std::size_t>(std::max<std::uint64_t>(answer_length, 1));
            bytes = piece;
        }
        // A failed exchange reloads in_use, so the next round sizes the piece afresh against what
        // other threads took.
        if (in_use_.compare_exchange_weak(in_use, in_use + bytes)) return Lease(this, piece, bytes);
    }
}

ReadBufferBudget::Lease::Lease(Lease&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), piece_(other.piece_), bytes_(other.bytes_) {}

ReadBufferBudget::Lease& ReadBufferBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        give_back();
        owner_ = std::exchange(other.owner_, nullptr);
        piece_ = other.piece_;
        bytes_ = other.bytes_;
    }
    return *this;
}

ReadBufferBudget::Lease::~Lease() { give_back(); }

void ReadBufferBudget::Lease::give_back() {
    if (!owner_) return;
    owner_->in_use_.fetch_sub(bytes_);
    owner_->running_.fetch_sub(1);
    owner_ = nullptr;
}

ReadBufferBudget& process_read_buffers() {
    static ReadBufferBudget budget(read_buffer_budget);
    return budget;
}

}  // namespace kitbay
