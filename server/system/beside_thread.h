#pragma once
// A thread that runs one piece of work at a time beside the thread that owns
// it, for two computations over the same bytes (a file's CRC-32 beside its
// SHA-256): start() hands a piece over, wait() returns once it is done. The
// owner waits for each piece before the next and before the bytes change.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kitbay {

class BesideThread {
public:
    BesideThread();
    // Waits for the piece under way, then ends the thread.
    ~BesideThread();
    BesideThread(const BesideThread&) = delete;
    BesideThread& operator=(const BesideThread&) = delete;

    // At most one piece at a time: wait() for one before starting the next.
    void start(std::function<void()> piece);
    void wait();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> piece_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace kitbay
