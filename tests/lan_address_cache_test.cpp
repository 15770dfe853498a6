#include "server/system/lan_address_cache.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay {
namespace {

using namespace std::chrono_literals;

// A probe that counts its calls and finds the network changed each time.
struct CountingProbe {
    int calls = 0;
    LanAddressCache::Probe probe() {
        return [this] { return "192.168.1." + std::to_string(++calls); };
    }
};

struct LaterCall : test::CaseRow {
    std::chrono::milliseconds after;
    int probes;  // in all, after the first call and this one
};

class LanAddressKept : public ::testing::TestWithParam<LaterCall> {};

TEST_P(LanAddressKept, ForFiveSecondsThenProbedAgain) {
    const LaterCall& row = GetParam();
    CountingProbe counting;
    LanAddressCache cache(counting.probe());
    const auto start = LanAddressCache::Clock::now();
    EXPECT_EQ(cache.address(start), "192.168.1.1");
    EXPECT_EQ(cache.address(start + row.after), "192.168.1." + std::to_string(row.probes));
    EXPECT_EQ(counting.calls, row.probes);
}

INSTANTIATE_TEST_SUITE_P(Cases, LanAddressKept,
                         ::testing::Values(LaterCall{"at_once", 0ms, 1}, LaterCall{"just_inside", 4999ms, 1},
                                           LaterCall{"at_five_seconds", 5000ms, 2},
                                           LaterCall{"a_minute_later", 60s, 2}),
                         test::CaseName());

// A new probe starts a new window: the changed address is kept in its turn.
TEST(LanAddressCache, KeepsTheNewAddressForItsOwnWindow) {
    CountingProbe counting;
    LanAddressCache cache(counting.probe(), 2s);
    const auto start = LanAddressCache::Clock::now();
    cache.address(start);
    EXPECT_EQ(cache.address(start + 3s), "192.168.1.2");
    EXPECT_EQ(cache.address(start + 4s), "192.168.1.2");
    EXPECT_EQ(cache.address(start + 5s), "192.168.1.3");
    EXPECT_EQ(counting.calls, 3);
}

}  // namespace
}  // namespace kitbay
