#include "app/service.h"

#include "accounts/cross_site.h"
#include "accounts/guards.h"
#include "app/route_table.h"
#include "catalogue/fact_computation.h"

namespace kitbay {

Service::Service(boost::asio::io_context& ioc, App& app, const boost::asio::ip::tcp::endpoint& endpoint,
                 ServerLimits limits)
    : flush_log_{app.accounts.log_lane},
      router_(route_table(app), guard_check(app.accounts.sessions), refuse_cross_site),
      server_(ioc, endpoint, router_, limits) {
    app.catalogue.background = [this](BackgroundWork work) { server_.run_in_background(std::move(work)); };
    app.accounts.log_lane.run_on(app.catalogue.background);
    app.accounts.users_writes.run_on(app.catalogue.background);
    app.catalogue.document_writes.run_on(app.catalogue.background);
    app.catalogue.facts.write_on(app.catalogue.background);
    // What the catalogue gained while the server was not running.
    compute_missing_facts(app.catalogue);
}

}  // namespace kitbay
