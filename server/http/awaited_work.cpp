/*
 * Runs pieces of work one after another by chaining each to the one given before it. A new piece
 * starts at once if its predecessor is done, otherwise as a callback on that predecessor's Done.
 * With a runner the piece runs there, and its result is posted back to the service thread, where
 * finish launches whatever waited.
 */
#include "server/http/awaited_work.h"

#include <exception>
#include <utility>

namespace kitbay {

void AwaitedWork::Done::when_done(std::function<void()> then) {
    if (done_) return then();
    waiting_.push_back(std::move(then));
}

void AwaitedWork::Done::finish(std::string error, std::exception_ptr exception) {
    done_ = true;
    error_ = std::move(error);
    exception_ = std::move(exception);
    // With done_ already set and the list moved out, a callback that calls when_done again runs at
    // once and cannot disturb this loop.
    std::vector<std::function<void()>> waiting = std::move(waiting_);
    for (const auto& then : waiting) then();
}

std::shared_ptr<AwaitedWork::Done> AwaitedWork::start(Piece piece) {
    auto done = std::make_shared<Done>();
    std::shared_ptr<Done> before = last_;
    last_ = done;
    if (before && !before->done_) {
        // With A running, B waits on A and C on B. The lambda keeps this, so the object must
        // outlive its waiting pieces.
        before->when_done([this, done, piece = std::move(piece)]() mutable { run(done, std::move(piece)); });
    } else {
        run(done, std::move(piece));
    }
    return done;
}

namespace {

struct Ending {
    std::string error;
    std::exception_ptr exception;
};

Ending attempt(const AwaitedWork::Piece& piece) {
    try {
        return {piece(), nullptr};
    } catch (const std::exception& error) {
        // An empty error means success, so an exception without text must still be recorded as
        // something.
        return {error.what()[0] ? error.what() : "failed", std::current_exception()};
    } catch (...) {
        return {"failed", std::current_exception()};
    }
}

}  // namespace

void AwaitedWork::run(std::shared_ptr<Done> done, Piece piece) {
    if (!runner_) {
        Ending ending = attempt(piece);
        return done->finish(std::move(ending.error), ending.exception);
    }
    runner_([done, piece = std::move(piece)](const std::atomic<bool>&, const ServiceThreadPost& on_service_thread) {
        Ending ending = attempt(piece);
        on_service_thread([done, ending = std::move(ending)]() mutable {
            done->finish(std::move(ending.error), ending.exception);
        });
    });
}

}  // namespace kitbay
