#include "app/service.h"

#include "accounts/cross_site.h"
#include "accounts/guards.h"
#include "app/route_table.h"

namespace kitbay {

Service::Service(boost::asio::io_context& ioc, App& app, const boost::asio::ip::tcp::endpoint& endpoint,
                 ServerLimits limits)
    : app_(app),
      router_(route_table(), check_guard, refuse_cross_site),
      server_(
          ioc, endpoint, router_,
          [this](const StringRequest& request, const std::string& peer) {
              return RequestContext{request, peer, app_, app_, nullptr};
          },
          limits) {}

}  // namespace kitbay
