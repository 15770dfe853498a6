/*
 * Joins the application to a running server: the route table goes into the router, the router into
 * the server, and the server's background runner then goes back to the accounts and the catalogue
 * for their deferred work.
 */
#include "app/service.h"

#include "accounts/cross_site.h"
#include "accounts/guards.h"
#include "app/route_table.h"
#include "catalogue/routes.h"
#include "catalogue/fact_computation.h"

namespace kitbay {

Service::Service(boost::asio::io_context& ioc, App& app, const boost::asio::ip::tcp::endpoint& endpoint,
                 ServerLimits limits)
    : flush_log_{app.accounts.log_lane},
      router_(route_table(app), guard_check(app.accounts.sessions), refuse_cross_site),
      server_(ioc, endpoint, router_, limits),
      catalogue_(app.catalogue),
      upload_sweep_(ioc) {
    // Must come first, as the four lines below pass this function on. It captures this, so it must
    // not be called after the Service is gone.
    app.catalogue.background = [this](BackgroundWork work) { server_.run_in_background(std::move(work)); };
    app.accounts.log_lane.run_on(app.catalogue.background);
    app.accounts.users_writes.run_on(app.catalogue.background);
    app.catalogue.document_writes.run_on(app.catalogue.background);
    app.catalogue.facts.write_on(app.catalogue.background);
    // What the catalogue gained while the server was not running.
    compute_missing_facts(app.catalogue);
    sweep_uploads_later();
}

void Service::sweep_uploads_later() {
    upload_sweep_.expires_after(std::chrono::minutes(10));
    upload_sweep_.async_wait([this](const boost::system::error_code& ec) {
        // A cancelled or destroyed timer reports an error here, which ends the chain of sweeps
        // before the Service is touched.
        if (ec) return;
        remove_expired_uploads(catalogue_);
        sweep_uploads_later();
    });
}

}  // namespace kitbay
