/*
 * Tests how read buffers are shared out among answers running at once. The table checks the pure
 * sizing function, read_piece_for; the later tests take leases from a ReadBufferBudget, which
 * feeds its running count and bytes in use back into the sizes it grants. An answer longer than
 * one piece holds a pair of buffers, so its share is twice its piece.
 */
#include "server/http/read_buffer_budget.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_names.h"

namespace kitbay {
namespace {

constexpr std::size_t kib = 1024;
constexpr std::uint64_t mib = 1024 * 1024;

struct PieceCase : test::CaseRow {
    // Counts the answer now asking, while in_use covers only the others: the fourth finds three
    // pairs of 1 MiB, 6 MiB.
    std::size_t running;
    std::uint64_t in_use;
    std::size_t piece;
};

class ReadPieceFor : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ReadPieceFor, SizesThePairByTheRunningAnswersAndWhatIsLeft) {
    const PieceCase& c = GetParam();
    EXPECT_EQ(read_piece_for(c.running, c.in_use, read_buffer_budget), c.piece)
        << c.running << " running, " << c.in_use << " bytes in use";
}

// The piece halves after the 4th, 8th and 16th answer, and in_use adds up the earlier pairs: the
// ninth finds 4 * 2 MiB + 4 * 1 MiB = 12 MiB. In the two Halved rows the space left decides
// instead: at 23 MiB a pair of 1 MiB pieces no longer fits, a pair of 512 KiB does.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPieceFor,
    ::testing::Values(PieceCase{"TheOnlyOne", 1, 0, 1024 * kib},
                      PieceCase{"TheFourth", 4, 6 * mib, 1024 * kib},
                      PieceCase{"TheFifth", 5, 8 * mib, 512 * kib},
                      PieceCase{"TheEighth", 8, 11 * mib, 512 * kib},
                      PieceCase{"TheNinth", 9, 12 * mib, 256 * kib},
                      PieceCase{"TheSixteenth", 16, 15 * mib, 256 * kib},
                      PieceCase{"TheSeventeenth", 17, 16 * mib, 128 * kib},
                      PieceCase{"TheThirtyThird", 33, 20 * mib, 64 * kib},
                      PieceCase{"TheSixtyFourth", 64, 24 * mib - 128 * kib, 64 * kib},
                      PieceCase{"PastTheBudgetTheSmallest", 65, 24 * mib, 64 * kib},
                      PieceCase{"FarPastTheBudgetTheSmallest", 500, 40 * mib, 64 * kib},
                      // Long downloads that started alone keep their pieces: a new one gets what is left.
                      PieceCase{"HalvedToWhatIsLeft", 2, 23 * mib, 512 * kib},
                      PieceCase{"HalvedToTheSmallest", 3, 24 * mib - 100 * kib, 64 * kib}),
    test::CaseName());

TEST(ReadBufferBudget, SixtyFourAnswersAtOnceHoldNoMoreThanTheBudget) {
    // Declared before the leases, so it is destroyed after them; they give their shares back to
    // it.
    ReadBufferBudget budget(read_buffer_budget);
    std::vector<ReadBufferBudget::Lease> leases;
    for (int i = 0; i < 64; ++i) leases.push_back(budget.take(256 * mib));
    EXPECT_LE(budget.in_use(), read_buffer_budget);
    EXPECT_EQ(leases.front().piece(), largest_read_piece);
    EXPECT_EQ(leases.back().piece(), smallest_read_piece);
    for (const auto& lease : leases) EXPECT_EQ(lease.bytes(), 2 * std::uint64_t{lease.piece()});
}

TEST(ReadBufferBudget, PastTheBudgetOnlyTheSmallestPairsAreAdded) {
    ReadBufferBudget budget(read_buffer_budget);
    std::vector<ReadBufferBudget::Lease> leases;
    for (int i = 0; i < 100; ++i) leases.push_back(budget.take(256 * mib));
    // 36 is the 100 answers less the 64 that fit, each adding one smallest pair.
    EXPECT_LE(budget.in_use(), read_buffer_budget + 36 * 2 * smallest_read_piece);
    EXPECT_EQ(budget.running(), 100u);
}

TEST(ReadBufferBudget, AnEndedAnswerGivesItsShareBack) {
    ReadBufferBudget budget(read_buffer_budget);
    {
        std::vector<ReadBufferBudget::Lease> leases;
        for (int i = 0; i < 40; ++i) leases.push_back(budget.take(256 * mib));
        // The moved-from lease stays in the vector and is destroyed by clear(). It must give
        // nothing back, or the 2 MiB pair now held by moved would be released twice.
        ReadBufferBudget::Lease moved = std::move(leases.front());
        leases.clear();
        EXPECT_EQ(budget.running(), 1u);
        EXPECT_EQ(budget.in_use(), 2 * mib);
    }
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_EQ(budget.running(), 0u);
    EXPECT_EQ(budget.take(256 * mib).piece(), largest_read_piece);
}

TEST(ReadBufferBudget, AnAnswerOfOnePieceTakesOneBufferOfItsLength) {
    ReadBufferBudget budget(read_buffer_budget);
    const auto icon = budget.take(5000);
    EXPECT_EQ(icon.piece(), 5000u);
    EXPECT_EQ(icon.bytes(), 5000u);
    // One byte over a piece already needs the full pair, not a second buffer of one byte.
    const auto two_pieces = budget.take(largest_read_piece + 1);
    EXPECT_EQ(two_pieces.piece(), largest_read_piece);
    EXPECT_EQ(two_pieces.bytes(), 2 * std::uint64_t{largest_read_piece});
}

}  // namespace
}  // namespace kitbay
