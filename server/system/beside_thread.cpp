#include "server/system/beside_thread.h"

#include <utility>

namespace kitbay {

BesideThread::BesideThread() : thread_([this] { run(); }) {}

BesideThread::~BesideThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BesideThread::start(std::function<void()> piece) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        piece_ = std::move(piece);
    }
    changed_.notify_all();
}

void BesideThread::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !piece_; });
}

void BesideThread::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return piece_ || quit_; });
        if (!piece_) return;
        lock.unlock();
        // A piece that throws would end the process from this thread: the owner's pieces do not throw.
        piece_();
        lock.lock();
        piece_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace kitbay
