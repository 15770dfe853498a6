/*
 * Plays the server's part in finishing an answer: it runs deferred work or a step, puts the result
 * in its place and repeats until neither is left. One result may itself be deferred, hence the
 * loops.
 */
#include "support/settled_answer.h"

#include <atomic>
#include <exception>

namespace kitbay::test {
namespace {

// One step further: the work's or the step's answer; nothing for a final answer.
bool settle_once(Response& answer, RequestContext& ctx) {
    // Work run here is never told to stop.
    static const std::atomic<bool> not_stopping{false};
    if (auto* deferred = std::get_if<DeferredResponse>(&answer)) {
        Response next = deferred->work(not_stopping);
        answer = std::move(next);
        return true;
    }
    if (auto* step = std::get_if<ServiceStep>(&answer)) {
        Response next = step->run(ctx);
        answer = std::move(next);
        return true;
    }
    return false;
}

}  // namespace

Response settled_answer(const Route& route, Response answer, RequestContext& ctx) {
    for (;;) {
        try {
            if (!settle_once(answer, ctx)) return answer;
        } catch (...) {
            // A throw leaves `answer` as it was; without this replacement the loop would run the
            // same work again.
            answer = Router::failure(route, std::current_exception());
        }
    }
}

Response settled_answer(Response answer, RequestContext& ctx) {
    while (settle_once(answer, ctx)) {
    }
    return answer;
}

}  // namespace kitbay::test
