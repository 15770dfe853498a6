#pragma once
// Dispatch by method and path through one route table. Admission (route,
// cross-site check, guard) runs on the request's header alone, before any of
// its body is read; the handler runs under the one catch-all once the body is in.
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/http/body_policy.h"
#include "server/http/http_types.h"

namespace kitbay {

enum class Guard { none, login, admin, local_admin };

// Whether a route changes what the server keeps or does: such routes are
// refused to cross-site requests whatever their method.
enum class Effect { reads, changes };

// What a failure escaping the handler (or its body sink) becomes, given the
// error's text: the failure envelope, a prefixed envelope, an HTML page, the
// server's own 500...
using FailureAnswer = std::function<Response(const std::string& error_text)>;

using Handler = std::function<Response(RequestContext&)>;

// A module's handler bound to the state it works on, which must outlive the
// route table: each handler is handed its own module's state and nothing else.
template <class State, class Function>
Handler on(State& state, Function handler) {
    return [&state, handler](RequestContext& ctx) { return handler(state, ctx); };
}

struct Route {
    std::vector<http::verb> methods;
    std::string path;
    Guard guard = Guard::none;
    FailureAnswer on_failure;
    Handler handler;
    BodyPolicy body;
    Effect effect = Effect::reads;
    // Matches every path that starts with `path` and has at least one more character.
    bool prefix = false;
};

// Thrown by a handler, its body's sink or its work when the request is to
// get this answer rather than the route's failure answer (a protocol's own
// status, a refusal that comes before the body).
class RequestRefusal : public std::runtime_error {
public:
    explicit RequestRefusal(StringResponse answer)
        : std::runtime_error("request refused"), answer_(std::move(answer)) {}
    const StringResponse& answer() const { return answer_; }

private:
    StringResponse answer_;
};

// The failure answers shared by most routes.
Response envelope_failure(const std::string& error_text);
Response server_error_failure(const std::string& error_text);

// Returns a refusal answer, or nothing when the request is admitted. Asked of
// every routed request, Guard::none too, so that it sees each session's use.
using GuardCheck = std::function<std::optional<Response>(Guard, RequestContext&)>;

// Runs after the route lookup and before the guard; returns an answer to
// refuse the request outright.
using RequestFilter = std::function<std::optional<Response>(const Route&, RequestContext&)>;

// The outcome of admission: the route to run, or the answer that ends the request.
struct Admission {
    const Route* route = nullptr;
    std::optional<Response> refusal;
};

class Router {
public:
    Router(std::vector<Route> routes, GuardCheck guard_check, RequestFilter filter = {});

    // Route lookup (404, 405), the filter and the guard; reads no body.
    Admission admit(RequestContext& ctx) const;

    // The handler under the catch-all.
    Response run(const Route& route, RequestContext& ctx) const;

    // The route's failure answer for an error raised on its behalf.
    static Response failure(const Route& route, std::exception_ptr error);

    const std::vector<Route>& routes() const { return routes_; }

private:
    std::vector<Route> routes_;
    GuardCheck guard_check_;
    RequestFilter filter_;
};

}  // namespace kitbay
