#include "desktop/desktop_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kitbay {

// The same thread and queue as on Windows, woken by a condition variable.
struct DesktopThread::Loop {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what it held goes before the next one starts
            lock.lock();
        }
    }
};

DesktopThread::DesktopThread() : loop_(std::make_unique<Loop>()) {
    loop_->thread = std::thread([loop = loop_.get()] { loop->run(); });
}

DesktopThread::~DesktopThread() { stop(); }

void DesktopThread::stop() {
    if (!loop_->thread.joinable()) return;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(loop_->mutex);
        loop_->stopping = true;
        dropped.swap(loop_->jobs);
    }
    loop_->changed.notify_all();
    loop_->thread.join();
}

void DesktopThread::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(loop_->mutex);
        if (loop_->stopping) return;
        loop_->jobs.push_back(std::move(job));
    }
    loop_->changed.notify_all();
}

Handle desktop_thread_window() { return 0; }

}  // namespace kitbay
