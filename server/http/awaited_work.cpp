#include "server/http/awaited_work.h"

#include <exception>
#include <utility>

namespace kitbay {

void AwaitedWork::Done::when_done(std::function<void()> then) {
    if (done_) return then();
    waiting_.push_back(std::move(then));
}

void AwaitedWork::Done::finish(std::string error) {
    done_ = true;
    error_ = std::move(error);
    std::vector<std::function<void()>> waiting = std::move(waiting_);
    for (const auto& then : waiting) then();
}

std::shared_ptr<AwaitedWork::Done> AwaitedWork::start(Piece piece) {
    auto done = std::make_shared<Done>();
    std::shared_ptr<Done> before = last_;
    last_ = done;
    if (before && !before->done_) {
        before->when_done([this, done, piece = std::move(piece)]() mutable { run(done, std::move(piece)); });
    } else {
        run(done, std::move(piece));
    }
    return done;
}

void AwaitedWork::run(std::shared_ptr<Done> done, Piece piece) {
    const auto attempt = [](const Piece& work) -> std::string {
        try {
            std::string error = work();
            return error;
        } catch (const std::exception& error) {
            return error.what()[0] ? error.what() : "failed";
        } catch (...) {
            return "failed";
        }
    };
    if (!runner_) return done->finish(attempt(piece));
    runner_([done, piece = std::move(piece), attempt](const std::atomic<bool>&, const ServiceThreadPost& on_service_thread) {
        std::string error = attempt(piece);
        on_service_thread([done, error = std::move(error)]() mutable { done->finish(std::move(error)); });
    });
}

}  // namespace kitbay
