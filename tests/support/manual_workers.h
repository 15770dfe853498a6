/*
 * Collects background work and the steps it posts, and runs them on the calling thread when the
 * test asks: run_queued() first, then run_posted() for what that work posted. The runner captures
 * this object's address, so the object must outlive it and stay in place.
 */
#pragma once
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "server/system/background_work.h"

namespace kitbay::test {

// A worker pool the test runs by hand, and a service thread it sees.
struct ManualWorkers {
    std::vector<BackgroundWork> queued;
    std::vector<std::function<void()>> posted;

    BackgroundRunner runner() {
        return [this](BackgroundWork work) { queued.push_back(std::move(work)); };
    }
    void run_queued() {
        // The list is taken out first: work queued during the run waits for the next call and
        // cannot disturb the loop.
        std::vector<BackgroundWork> work = std::move(queued);
        queued.clear();
        const std::atomic<bool> stopping{false};
        for (BackgroundWork& one : work)
            one(stopping, [this](std::function<void()> step) { posted.push_back(std::move(step)); });
    }
    void run_posted() {
        std::vector<std::function<void()>> steps = std::move(posted);
        posted.clear();
        for (auto& step : steps) step();
    }
};

}  // namespace kitbay::test
