#pragma once
// Between the desktop thread's platform-free part (desktop_thread.cpp: its
// queue, posting and stopping) and the platform's message pump that runs the
// queue's jobs (desktop_thread_win32.cpp, desktop_thread_posix.cpp).
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kitbay {

// The jobs posted and not yet begun, in order.
class DesktopJobQueue {
public:
    // False, the job dropped, once closed.
    bool push(std::function<void()> job);
    // The next job; none when there is none or once closed.
    std::function<void()> take();
    // Waits for the next job; none once closed.
    std::function<void()> wait();
    bool closed() const;
    // Takes no more jobs; those not begun are handed back, for the caller to
    // drop once the thread has ended.
    std::deque<std::function<void()>> close();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
};

// The platform's thread, running the queue's jobs one at a time.
class DesktopLoop {
public:
    virtual ~DesktopLoop() = default;
    // Called after each job posted and once the queue is closed: the thread
    // runs what the queue holds, and ends once it is closed.
    virtual void wake() = 0;

    DesktopJobQueue jobs;
    std::thread thread;
};

// The platform's loop, its thread started and taking jobs; throws when it cannot.
std::unique_ptr<DesktopLoop> start_desktop_loop();

}  // namespace kitbay
