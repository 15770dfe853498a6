// The one owner of handles: every open handle is released exactly once, by
// its closer, whether it goes out of scope, is moved, closed early or given away.
#include "server/system/owned_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace kitbay::test {
namespace {

constexpr int failed = -1;  // a maker's failure value besides zero

struct RecordClose {
    std::vector<int>* closed = nullptr;
    bool works = true;
    static bool is_open(int handle) { return handle != failed; }
    bool operator()(int handle) const {
        closed->push_back(handle);
        return works;
    }
};

using Owned = OwnedHandle<int, RecordClose>;

TEST(OwnedHandle, ReleasedOnceAtScopeEndAndNeverWhenNone) {
    std::vector<int> closed;
    {
        Owned open(5, {&closed});
        Owned zero(0, {&closed});
        Owned failure(failed, {&closed});
        EXPECT_TRUE(open);
        EXPECT_FALSE(zero);
        EXPECT_FALSE(failure);
    }
    EXPECT_EQ(closed, std::vector<int>{5});
}

TEST(OwnedHandle, MoveCarriesTheHandleAndAssignmentReleasesTheOldOne) {
    std::vector<int> closed;
    {
        Owned first(5, {&closed});
        Owned second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), 5);
        Owned third(6, {&closed});
        third = std::move(second);
        EXPECT_EQ(closed, std::vector<int>{6});
        EXPECT_EQ(third.get(), 5);
    }
    EXPECT_EQ(closed, (std::vector<int>{6, 5}));
}

TEST(OwnedHandle, CloseTellsTheOutcomeOnceAndReleaseGivesTheHandleAway) {
    std::vector<int> closed;
    {
        Owned refused(5, {&closed, false});
        EXPECT_FALSE(refused.close());
        EXPECT_TRUE(refused.close());  // nothing left to close
        Owned given(6, {&closed});
        EXPECT_EQ(given.release(), 6);
        EXPECT_FALSE(given);
    }
    EXPECT_EQ(closed, std::vector<int>{5});
}

}  // namespace
}  // namespace kitbay::test
