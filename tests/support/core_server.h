#pragma once
// The HTTP core alone, in this process on an ephemeral port, serving a route
// table of the test's own with the limits it chooses: for what the real
// routes cannot show (streamed bodies, deadlines, the connection cap).
#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "server/http/http_server.h"
#include "server/http/router.h"

namespace kitbay::test {

class CoreServer {
public:
    // File answers go out through `file_sender`, the system's method when empty.
    explicit CoreServer(std::vector<Route> routes, ServerLimits limits = {}, FileSenderMaker file_sender = {},
                        AwakeSwitch awake = platform_awake_switch());
    ~CoreServer();
    CoreServer(const CoreServer&) = delete;
    CoreServer& operator=(const CoreServer&) = delete;

    unsigned short port() const { return server_->port(); }

    void run_in_background(BackgroundWork work) { server_->run_in_background(std::move(work)); }

    // Runs f on the service thread and waits for it: the state handlers see
    // is only read there.
    template <class F>
    auto on_service_thread(F f) -> decltype(f());

private:
    void post_and_wait(std::function<void()> f);

    Router router_;
    boost::asio::io_context ioc_;
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
};

template <class F>
auto CoreServer::on_service_thread(F f) -> decltype(f()) {
    if constexpr (std::is_void_v<decltype(f())>) {
        post_and_wait(f);
    } else {
        decltype(f()) result{};
        post_and_wait([&] { result = f(); });
        return result;
    }
}

}  // namespace kitbay::test
