#pragma once
// The HTTP service of the program: the route table, bound to the
// application's state, served on one endpoint.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/app.h"
#include "server/http/http_server.h"
#include "server/http/router.h"

namespace kitbay {

class Service {
public:
    // Binds at once; throws when the endpoint cannot be bound.
    Service(boost::asio::io_context& ioc, App& app, const boost::asio::ip::tcp::endpoint& endpoint,
            ServerLimits limits = {});

    unsigned short port() const { return server_.port(); }

private:
    // Removes the resumable uploads whose time is up, now and then.
    void sweep_uploads_later();

    // Destroyed after the server, whose workers are gone by then: what the
    // log's lane still holds is written on this thread.
    struct FlushLogAtEnd {
        LogLane& lane;
        ~FlushLogAtEnd() { lane.flush(); }
    };

    FlushLogAtEnd flush_log_;
    Router router_;
    HttpServer server_;
    Catalogue& catalogue_;
    boost::asio::steady_timer upload_sweep_;
};

}  // namespace kitbay
