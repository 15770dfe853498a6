#include "app/service.h"

#include "accounts/cross_site.h"
#include "accounts/guards.h"
#include "app/route_table.h"

namespace kitbay {

Service::Service(boost::asio::io_context& ioc, App& app, const boost::asio::ip::tcp::endpoint& endpoint,
                 ServerLimits limits)
    : router_(route_table(app), guard_check(app.accounts.sessions), refuse_cross_site),
      server_(ioc, endpoint, router_, limits) {}

}  // namespace kitbay
