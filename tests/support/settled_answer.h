#pragma once
// A route's answer once its deferred work and its steps on the service thread
// have run, here and one after another, as the server runs them (whatever
// thread the work names): for tests that call a handler or the router directly.
#include "server/http/http_types.h"
#include "server/http/router.h"

namespace kitbay::test {

// What the work throws becomes the route's failure answer, as in the server.
Response settled_answer(const Route& route, Response answer, RequestContext& ctx);

// For a handler called without its route: what the work throws escapes.
Response settled_answer(Response answer, RequestContext& ctx);

}  // namespace kitbay::test
