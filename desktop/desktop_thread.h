#pragma once
// The desktop's own thread. Every desktop call that may wait for a person or
// a program (the shell with its consent prompts, the clipboard, other
// programs' windows, optical drives) runs here, one job at a time, never on
// the service thread. On Windows it is a single-threaded COM apartment with a
// message loop and a message-only window, which also owns the clipboard.
#include <functional>
#include <memory>

#include "desktop/desktop_calls.h"

namespace kitbay {

class DesktopLoop;

class DesktopThread {
public:
    // Starts the thread and waits until it takes jobs; throws when it cannot.
    DesktopThread();
    // As stop().
    ~DesktopThread();
    DesktopThread(const DesktopThread&) = delete;
    DesktopThread& operator=(const DesktopThread&) = delete;

    // Runs the job on the thread after those posted before it; never within
    // this call. After stop, the job is dropped.
    void post(std::function<void()> job);

    // Ends the thread: jobs not yet begun are dropped, the one running is
    // finished first. What the jobs hold goes before this returns.
    void stop();

private:
    std::unique_ptr<DesktopLoop> loop_;
};

// The desktop thread's message-only window when called on that thread (the
// clipboard's owner); 0 on any other thread and where there are no windows.
Handle desktop_thread_window();

}  // namespace kitbay
