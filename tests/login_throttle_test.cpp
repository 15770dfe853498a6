/*
 * Drives a LoginThrottle with times set by hand, so that minutes of failures and blocks pass
 * without waiting. The fixture's `now` is the one clock: fail() records at `now` and then moves it
 * on, and the tests ask blocked() or read what record_failure() returns. gtest builds a new
 * fixture for each test, so no count carries over.
 */
#include "accounts/login_throttle.h"

#include <gtest/gtest.h>

namespace kitbay {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

class LoginThrottleTest : public ::testing::Test {
protected:
    // Afterwards `now` stands one step past the last failure, not on it.
    void fail(const std::string& address, int times, LoginThrottle::Clock::duration step = seconds(1)) {
        for (int i = 0; i < times; ++i) {
            throttle.record_failure(address, now);
            now += step;
        }
    }
    LoginThrottle throttle;
    LoginThrottle::Clock::time_point now{};
};

TEST_F(LoginThrottleTest, TenFailuresWithinTheWindowBlockTheAddress) {
    fail("10.0.0.5", 9);
    EXPECT_FALSE(throttle.blocked("10.0.0.5", now));
    fail("10.0.0.5", 1);
    EXPECT_TRUE(throttle.blocked("10.0.0.5", now));
    EXPECT_FALSE(throttle.blocked("10.0.0.6", now));
}

TEST_F(LoginThrottleTest, TheBlockLastsFifteenMinutesFromTheLastFailure) {
    fail("10.0.0.5", 10, minutes(1));
    // Takes back the step fail() added last. The block still holds 14:59 after this moment and is
    // over at exactly 15:00.
    const auto last_failure = now - minutes(1);
    EXPECT_TRUE(throttle.blocked("10.0.0.5", last_failure + minutes(15) - seconds(1)));
    EXPECT_FALSE(throttle.blocked("10.0.0.5", last_failure + minutes(15)));
}

// Failures two minutes apart fit at most eight into fifteen minutes (0, 2 ... 14).
TEST_F(LoginThrottleTest, FailuresSpreadWiderThanTheWindowDoNotAddUp) {
    fail("10.0.0.5", 30, minutes(2));  // never ten within any fifteen minutes
    EXPECT_FALSE(throttle.blocked("10.0.0.5", now));
}

TEST_F(LoginThrottleTest, AfterTheBlockEndsTheCountStartsAfresh) {
    fail("10.0.0.5", 10);
    now += minutes(16);
    fail("10.0.0.5", 9);
    EXPECT_FALSE(throttle.blocked("10.0.0.5", now));
}

TEST_F(LoginThrottleTest, OnlyTheFailureThatReachesTheLimitReportsTheBlock) {
    for (int i = 1; i < 10; ++i) EXPECT_FALSE(throttle.record_failure("10.0.0.5", now)) << "failure " << i;
    EXPECT_TRUE(throttle.record_failure("10.0.0.5", now));
    // Failures counted while blocked (none are, by the login route) report no new block.
    EXPECT_FALSE(throttle.record_failure("10.0.0.5", now));
    // Once the block has run out, reaching the limit again is a new block.
    now += minutes(16);
    fail("10.0.0.5", 9);
    EXPECT_TRUE(throttle.record_failure("10.0.0.5", now));
}

TEST_F(LoginThrottleTest, ASuccessForgetsTheFailures) {
    fail("10.0.0.5", 9);
    // Without this the second nine would make eighteen failures within seconds, well over the ten
    // that block.
    throttle.record_success("10.0.0.5");
    fail("10.0.0.5", 9);
    EXPECT_FALSE(throttle.blocked("10.0.0.5", now));
}

}  // namespace
}  // namespace kitbay
