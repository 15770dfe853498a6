#pragma once
// The HTTP/1.1 listener. Socket I/O is asynchronous, so a slow or idle client
// never holds up the others; the request handler runs on the io_context's
// thread, one request at a time.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "server/http_types.h"

namespace kitbay {

struct ServerLimits {
    std::size_t header_limit = 32 * 1024;
    // The whole catalogue travels in one JSON body.
    std::uint64_t body_limit = 64ull * 1024 * 1024;
    // Time allowed for a request's header, and for an idle keep-alive connection.
    std::chrono::milliseconds header_timeout = std::chrono::seconds(30);
    // Time allowed without progress while a body is received or an answer sent.
    std::chrono::milliseconds transfer_timeout = std::chrono::seconds(120);
};

using RequestHandler = std::function<Response(const StringRequest&, const std::string& peer)>;

class HttpServer {
public:
    // Binds and listens at once (throws when the port cannot be bound); accepts
    // connections once the io_context runs.
    HttpServer(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint,
               RequestHandler handler, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    unsigned short port() const;

private:
    struct Listener;
    std::shared_ptr<Listener> listener_;
};

}  // namespace kitbay
