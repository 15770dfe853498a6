#pragma once
// Dispatch by method and path through one route table, with guards applied
// before handlers and the catch-all around them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/http_types.h"

namespace kitbay {

enum class Guard { none, login, admin, local_admin };

// What a failure escaping the handler becomes: the failure envelope (status
// 200), or the server's own 500 answer for the few routes without catch-all.
enum class OnFailure { envelope, server_error };

using Handler = std::function<Response(RequestContext&)>;

struct Route {
    std::vector<http::verb> methods;
    std::string path;
    Guard guard = Guard::none;
    OnFailure on_failure = OnFailure::envelope;
    Handler handler;
    // Matches every path that starts with `path` and has at least one more character.
    bool prefix = false;
};

// Returns a refusal answer, or nothing when the request is admitted.
using GuardCheck = std::function<std::optional<Response>(Guard, RequestContext&)>;

// Runs before the route lookup; returns an answer to refuse the request outright.
using RequestFilter = std::function<std::optional<Response>(RequestContext&)>;

class Router {
public:
    Router(std::vector<Route> routes, GuardCheck guard_check, RequestFilter filter = {});

    Response dispatch(RequestContext& ctx) const;

    const std::vector<Route>& routes() const { return routes_; }

private:
    std::vector<Route> routes_;
    GuardCheck guard_check_;
    RequestFilter filter_;
};

}  // namespace kitbay
