/*
 * Runs an HttpServer on a thread of its own inside the test process. The constructor builds the
 * server before that thread starts, and the destructor stops and joins it before the members it
 * uses are destroyed.
 */
#include "support/core_server.h"

#include <boost/asio/post.hpp>
#include <future>

#include "server/system/platform.h"

namespace kitbay::test {

CoreServer::CoreServer(std::vector<Route> routes, ServerLimits limits, FileSenderMaker file_sender, AwakeSwitch awake)
    : router_(std::move(routes), [](Guard, RequestContext&) { return std::optional<Response>(); }) {
    // As the program does at start: a client that leaves mid-answer must not end the tests.
    platform::ignore_broken_pipe_signal();
    // Port 0 lets the system pick a free port.
    server_ = std::make_unique<HttpServer>(
        ioc_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0), router_, limits,
        std::move(file_sender), std::move(awake));
    thread_ = std::thread([this] { ioc_.run(); });
}

CoreServer::~CoreServer() {
    ioc_.stop();
    thread_.join();
}

void CoreServer::post_and_wait(std::function<void()> f) {
    std::promise<void> done;
    // The references stay valid because the caller blocks until set_value. Called on the service
    // thread itself, this would wait forever.
    boost::asio::post(ioc_, [&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace kitbay::test
