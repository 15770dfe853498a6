#pragma once
// The HTTP/1.1 listener. Socket I/O is asynchronous, so a slow or idle client
// never holds up the others. Each request is admitted on its header alone
// (route, cross-site check, guard) before any of its body is read; its
// handler runs on the io_context's thread, one request at a time, once the
// body is complete. A handler may hand back a deferred answer: its work runs
// on one of the server's worker threads meanwhile (see DeferredResponse).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "server/http/file_send.h"
#include "server/http/http_types.h"
#include "server/http/router.h"
#include "server/system/keep_awake.h"

namespace kitbay {

struct ServerLimits {
    // Bytes of a request's header block, request line and empty line included,
    // however many reads it arrives in; a larger one is answered 431.
    std::size_t header_limit = 32 * 1024;
    // The whole time allowed for a request's header, counted from the moment
    // the server waits for it (an idle keep-alive connection included).
    std::chrono::milliseconds header_timeout = std::chrono::seconds(30);
    // The whole time allowed for a body held in memory (JSON).
    std::chrono::milliseconds body_timeout = std::chrono::seconds(120);
    // Time allowed without progress while a streamed body is received or an
    // answer is sent: a 2 GB download over Wi-Fi may take many minutes.
    std::chrono::milliseconds stall_timeout = std::chrono::seconds(120);
    // After an answer that leaves a body unread, the time the rest of it is
    // read and dropped, so that the client sees the answer rather than a reset.
    std::chrono::milliseconds linger_timeout = std::chrono::seconds(5);
    // Connections held open at once. When a new one would pass it, the
    // connection idle for longest (waiting for a request, no byte of it
    // received yet) is closed to make room; only when every connection is
    // busy is the new one closed as soon as it is accepted. The program sets
    // it from the descriptors the system allows (raise_connection_capacity).
    std::size_t max_connections = 1024;
};

// Threads for deferred answers. A file on a share that does not answer holds
// one until the network gives up (tens of seconds), so there are enough that
// a few such requests, and a long scan, leave every other download served.
constexpr std::size_t deferred_workers = 16;

// The system's own switch (platform::keep_system_awake).
AwakeSwitch platform_awake_switch();

class HttpServer {
public:
    // Binds and listens at once (throws when the port cannot be bound); accepts
    // connections once the io_context runs. The router must outlive the server,
    // and the io_context must not run on another thread while it is destroyed.
    // File answers go out through `file_sender`, the system's method when empty.
    // `awake` is asked to keep the system awake while any file answer is sent
    // or streamed body received, and told when the last one ends; it is called
    // on the service thread only.
    HttpServer(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint, const Router& router,
               ServerLimits limits = {}, FileSenderMaker file_sender = {},
               AwakeSwitch awake = platform_awake_switch());
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    unsigned short port() const;

    // Runs the work on a worker thread; what it posts runs on this server's
    // service thread unless the server stopped meanwhile. What it throws ends it.
    void run_in_background(BackgroundWork work);

private:
    struct Listener;
    std::shared_ptr<Listener> listener_;
    boost::asio::io_context& ioc_;
    std::unique_ptr<boost::asio::thread_pool> workers_;
};

}  // namespace kitbay
