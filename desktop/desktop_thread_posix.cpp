#include "desktop/desktop_thread.h"

#include "desktop/desktop_thread_loop.h"

namespace kitbay {
namespace {

// The same thread and queue as on Windows, without the window.
class PosixLoop final : public DesktopLoop {
public:
    // The queue's own wait wakes the thread.
    void wake() override {}

    void run() {
        while (std::function<void()> job = jobs.wait()) job();  // what it held goes before the next one starts
    }
};

}  // namespace

std::unique_ptr<DesktopLoop> start_desktop_loop() {
    auto loop = std::make_unique<PosixLoop>();
    loop->thread = std::thread([loop = loop.get()] { loop->run(); });
    return loop;
}

Handle desktop_thread_window() { return 0; }

}  // namespace kitbay
