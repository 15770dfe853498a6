/*
 * Wires the server to the router: each request gets its own context, passes the cross-site filter
 * and is dispatched through the route table.
 */
#include "server/service.h"

#include "accounts/cross_site.h"
#include "accounts/guards.h"
#include "server/route_table.h"

namespace kitbay {

// The request callback captures this, so the Service must not move.
Service::Service(boost::asio::io_context& ioc, App& app, const boost::asio::ip::tcp::endpoint& endpoint)
    : app_(app),
      router_(route_table(), check_guard, refuse_cross_site),
      server_(ioc, endpoint, [this](const StringRequest& request, const std::string& peer) {
          RequestContext ctx{request, peer, app_};
          return router_.dispatch(ctx);
      }) {}

}  // namespace kitbay
