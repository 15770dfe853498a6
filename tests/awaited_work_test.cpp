// Work answers wait for: one piece at a time in the order given, each
// telling its answer how it ended, and an answer released on the service
// thread only.
#include "server/http/awaited_work.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/manual_workers.h"

namespace kitbay::test {
namespace {

// Steps AwaitedWork by hand: run_queued plays the worker and run_posted the service thread, so the
// state between the two can be checked. The helper here gives true only when the hold calls back
// during when_done itself, which means it was already released.
bool released(const std::shared_ptr<AnswerHold>& hold) {
    bool done = false;
    hold->when_done([&] { done = true; });
    return done;
}

TEST(AwaitedWork, PiecesRunOneAtATimeInTheOrderGiven) {
    ManualWorkers workers;
    AwaitedWork work;
    work.run_on(workers.runner());
    std::vector<std::string> ran;
    // The returned string is the outcome: empty for success, otherwise the error text the hold
    // reports.
    const auto first = work.start([&] {
        ran.push_back("first");
        return std::string();
    });
    const auto second = work.start([&] {
        ran.push_back("second");
        return std::string("磁盘已满");
    });
    // With two pieces outstanding this is the one started last, not the one running; it turns null
    // once both have ended.
    EXPECT_EQ(work.unfinished(), second);
    ASSERT_EQ(workers.queued.size(), 1u) << "the second waits for the first";
    workers.run_queued();
    EXPECT_FALSE(released(first)) << "released on the service thread, not by the worker";
    workers.run_posted();
    EXPECT_TRUE(released(first));
    EXPECT_FALSE(first->failed());
    EXPECT_FALSE(released(second));
    // The second piece reached the queue only when the first one's end was posted back.
    workers.run_queued();
    workers.run_posted();
    EXPECT_TRUE(released(second));
    EXPECT_EQ(second->error(), "磁盘已满");
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(work.unfinished(), nullptr);
}

TEST(AwaitedWork, WhatAPieceThrowsIsItsFailure) {
    AwaitedWork work;
    const auto done = work.start([]() -> std::string { throw std::runtime_error("拒绝访问"); });
    EXPECT_TRUE(released(done)) << "without workers a piece runs at once";
    EXPECT_EQ(done->error(), "拒绝访问");
}

}  // namespace
}  // namespace kitbay::test
