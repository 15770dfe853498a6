/*
 * Finds the route for a request and runs its handler, turning whatever the handler throws into an
 * answer. admit() comes first and yields either a route or a refusal; run() then takes that route,
 * and failure() can also be called directly for errors raised outside the handler. The router's
 * own state is not changed by either step.
 */
#include "server/http/router.h"

#include <algorithm>

#include "server/http/responses.h"
#include "server/system/error_text.h"

namespace kitbay {
namespace {

bool matches(const Route& route, const std::string& path) {
    // A prefix route "/files/" takes "/files/a" but not "/files/" itself, which needs a route of
    // its own.
    if (route.prefix) return path.size() > route.path.size() && path.compare(0, route.path.size(), route.path) == 0;
    return path == route.path;
}

bool lists(const Route& route, http::verb method) {
    return std::find(route.methods.begin(), route.methods.end(), method) != route.methods.end();
}

// Collects the methods of all routes on this path, without duplicates, since several routes may
// share a path and the Allow header must name them together.
StringResponse method_not_allowed(const std::vector<const Route*>& matched) {
    std::vector<http::verb> allowed;
    for (const Route* route : matched)
        for (http::verb method : route->methods)
            if (std::find(allowed.begin(), allowed.end(), method) == allowed.end()) allowed.push_back(method);
    // admit() answers HEAD through a GET route, so HEAD is listed wherever GET is: a lone GET
    // route gives "GET, HEAD".
    if (std::find(allowed.begin(), allowed.end(), http::verb::get) != allowed.end() &&
        std::find(allowed.begin(), allowed.end(), http::verb::head) == allowed.end())
        allowed.push_back(http::verb::head);
    std::string allow;
    for (http::verb method : allowed) {
        if (!allow.empty()) allow += ", ";
        allow += std::string(http::to_string(method));
    }
    StringResponse res = server_answer(http::status::method_not_allowed);
    res.set(http::field::allow, allow);
    return res;
}

}  // namespace

Response envelope_failure(const std::string& error_text) { return failure_envelope(error_text); }

Response server_error_failure(const std::string&) { return server_answer(http::status::internal_server_error); }

Router::Router(std::vector<Route> routes, GuardCheck guard_check, RequestFilter filter)
    : routes_(std::move(routes)), guard_check_(std::move(guard_check)), filter_(std::move(filter)) {}

Admission Router::admit(RequestContext& ctx) const {
    const std::string path = ctx.path();
    const http::verb method = ctx.request.method();

    // Path and method are matched separately so that an unknown path gets 404 and a known path
    // with the wrong method 405. Among matches, the earlier route in the table wins.
    std::vector<const Route*> matched;
    for (const Route& route : routes_)
        if (matches(route, path)) matched.push_back(&route);
    if (matched.empty()) return {nullptr, server_answer(http::status::not_found)};

    auto found = std::find_if(matched.begin(), matched.end(), [&](const Route* r) { return lists(*r, method); });
    // HEAD is answered as GET unless a route answers it itself; the connection drops the body.
    if (found == matched.end() && method == http::verb::head)
        found = std::find_if(matched.begin(), matched.end(), [&](const Route* r) { return lists(*r, http::verb::get); });
    if (found == matched.end()) return {nullptr, method_not_allowed(matched)};
    const Route& route = **found;

    // The filter may refuse before the guard is asked, so a request it turns away never reaches
    // the guard check.
    if (filter_) {
        if (auto refusal = filter_(route, ctx)) return {nullptr, std::move(refusal)};
    }
    if (guard_check_) {
        if (auto refusal = guard_check_(route.guard, ctx)) return {nullptr, std::move(refusal)};
    }
    // The pointer leads into routes_, so the admission must not outlive the router.
    return {&route, std::nullopt};
}

Response Router::run(const Route& route, RequestContext& ctx) const {
    try {
        return route.handler(ctx);
    } catch (...) {
        return failure(route, std::current_exception());
    }
}

// The one catch-all: whatever failed, the route decides what the client sees.
Response Router::failure(const Route& route, std::exception_ptr error) {
    // Stays as the text when the thrown object is not a std::exception.
    std::string text = "unknown error";
    try {
        // Rethrowing lets the catch clauses sort the error by type. RequestRefusal derives from
        // std::exception, so its clause must stay first or its own answer would be lost to
        // on_failure.
        std::rethrow_exception(error);
    } catch (const RequestRefusal& refusal) {
        return refusal.answer();
    } catch (const std::exception& e) {
        text = error_text(e);
    } catch (...) {
    }
    if (!route.on_failure) return server_answer(http::status::internal_server_error);
    return route.on_failure(text);
}

}  // namespace kitbay
