/*
 * Queues jobs and hands them, first in first out, to one loop thread. Posting pushes under the
 * mutex and then wakes the loop; stopping closes the queue, wakes the loop so that it notices, and
 * joins it.
 */
#include "desktop/desktop_thread.h"

#include "desktop/desktop_thread_loop.h"

namespace kitbay {

bool DesktopJobQueue::push(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
    return true;
}

std::function<void()> DesktopJobQueue::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || jobs_.empty()) return nullptr;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

std::function<void()> DesktopJobQueue::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested under the lock before sleeping, so a job pushed or a close made
    // before this call is not missed, and a spurious wakeup sleeps again.
    changed_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
    if (closed_) return nullptr;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

bool DesktopJobQueue::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::deque<std::function<void()>> DesktopJobQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(jobs_);
    }
    changed_.notify_all();
    return dropped;
}

DesktopThread::DesktopThread() : loop_(start_desktop_loop()) {}

DesktopThread::~DesktopThread() { stop(); }

void DesktopThread::stop() {
    // After a first stop the thread is no longer joinable, so the destructor's stop does nothing.
    if (!loop_->thread.joinable()) return;
    // Declared before the join and destroyed at return, so unstarted jobs release their captures
    // only after the running job has ended.
    std::deque<std::function<void()>> dropped = loop_->jobs.close();
    loop_->wake();
    loop_->thread.join();
}

void DesktopThread::post(std::function<void()> job) {
    if (loop_->jobs.push(std::move(job))) loop_->wake();
}

}  // namespace kitbay
