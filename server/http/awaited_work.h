#pragma once
// Work on the workers, one piece at a time in the order given, whose end an
// answer waits for: the writes of a document each of whose changes is
// answered (the accounts file), so that no such write holds the service
// thread and a client that has the answer finds the change on disk.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/http/http_types.h"
#include "server/system/background_work.h"

namespace kitbay {

class AwaitedWork {
public:
    // A piece of work: "" when it succeeded, else what failed.
    using Piece = std::function<std::string()>;

    // A piece given: an answer waits for it, then reads how it ended.
    class Done final : public AnswerHold {
    public:
        void when_done(std::function<void()> then) override;
        bool failed() const { return !error_.empty(); }
        const std::string& error() const { return error_; }
        // Throws again what the piece threw, if it threw: for an answer that
        // fails as the route fails.
        void rethrow_failure() const {
            if (exception_) std::rethrow_exception(exception_);
        }

    private:
        friend class AwaitedWork;
        void finish(std::string error, std::exception_ptr exception);
        bool done_ = false;
        std::string error_;
        std::exception_ptr exception_;
        std::vector<std::function<void()>> waiting_;
    };

    // Where the pieces run from now on: the service's workers. Without a
    // runner (a module's tests), each runs within start().
    void run_on(BackgroundRunner runner) { runner_ = std::move(runner); }

    // What waits until the pieces given so far are done; null when none is.
    std::shared_ptr<AnswerHold> unfinished() const { return last_ && !last_->done_ ? last_ : nullptr; }

    // Runs `piece` once those given before it are done.
    std::shared_ptr<Done> start(Piece piece);

private:
    void run(std::shared_ptr<Done> done, Piece piece);

    BackgroundRunner runner_;
    std::shared_ptr<Done> last_;
};

}  // namespace kitbay
