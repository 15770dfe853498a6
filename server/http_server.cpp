/*
 * Accepts connections and serves the requests on each one after another. A connection goes from
 * header to body to handler to writing the answer, then back to the header if it is kept alive,
 * and closes otherwise. Each asynchronous step holds a shared_ptr to its connection, so the object
 * lives as long as an operation is pending. The handler runs inside a completion handler and
 * occupies that io_context thread until it returns.
 */
#include "server/http_server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>

#include "server/platform.h"
#include "server/responses.h"

namespace kitbay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Handler and limits are shared by the listener and its connections, so a connection still running
// after the HttpServer is destroyed keeps them alive.
struct Shared {
    RequestHandler handler;
    ServerLimits limits;
};

// One client's socket and the request being served on it. It must be owned by a shared_ptr before
// start() is called, because the steps use shared_from_this(), which does not work in the
// constructor.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<const Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared)) {
        // The client may already be gone, so the error is taken as a code and peer_ stays empty
        // instead of an exception leaving the constructor.
        error_code ec;
        auto endpoint = stream_.socket().remote_endpoint(ec);
        if (!ec) peer_ = endpoint.address().to_string();
    }

    void start() { read_header(); }

private:
    // Keeps a message and its serializer together on the heap until the last piece is written.
    template <class Body>
    struct Pending {
        explicit Pending(http::response<Body>&& m) : message(std::move(m)), serializer(message) {}
        // Must be declared before the serializer, which refers to it and is constructed from it.
        http::response<Body> message;
        http::response_serializer<Body> serializer;
    };

    void read_header() {
        // A Beast parser serves one message, so each request on the connection gets a new one.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.header_limit));
        parser_->body_limit(shared_->limits.body_limit);
        // On a kept-alive connection this also bounds the idle wait for the next request.
        stream_.expires_after(shared_->limits.header_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(error_code ec) {
        if (ec) return refuse_or_close(ec);
        auto& req = parser_->get();
        // A declared length over the limit is refused before the client is told to go on. A
        // chunked body has no declared length and is caught by the parser's body_limit as it
        // arrives.
        if (auto length = parser_->content_length(); length && *length > shared_->limits.body_limit)
            return refuse(http::status::payload_too_large);
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            // curl waits for this before sending a large body.
            auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            stream_.expires_after(shared_->limits.transfer_timeout);
            http::async_write(stream_, *go_on, [self = shared_from_this(), go_on](error_code write_ec, std::size_t) {
                if (write_ec) return self->close();
                self->read_body();
            });
            return;
        }
        read_body();
    }

    void read_body() {
        // True at once for a request without a body, otherwise after the read that completes it.
        if (parser_->is_done()) return handle();
        // Set anew for each piece, so a slow upload may go on as long as bytes keep coming.
        stream_.expires_after(shared_->limits.transfer_timeout);
        http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->refuse_or_close(ec);
            self->read_body();
        });
    }

    // A malformed request gets 400, an oversized one 413; a connection that
    // closed, stalled or failed is just closed.
    void refuse_or_close(error_code ec) {
        if (ec == http::error::body_limit || ec == http::error::header_limit)
            return refuse(http::status::payload_too_large);
        // Parse errors carry Beast's HTTP category, unlike socket errors and timeouts.
        // end_of_stream and partial_message share that category but mean that the client closed,
        // so they are excluded by name.
        const bool parse_error = ec.category() == http::make_error_code(http::error::bad_method).category();
        if (!parse_error || ec == http::error::end_of_stream || ec == http::error::partial_message)
            return close();
        refuse(http::status::bad_request);
    }

    // Answers a request that will not be served and closes the connection.
    void refuse(http::status status) {
        StringResponse res = server_answer(status);
        // Part of the request may be unread, and its bytes could be taken for the next request if
        // the connection were kept.
        res.keep_alive(false);
        res.prepare_payload();
        send(std::move(res), false);
    }

    void handle() {
        // Moves the request out of the parser; it stays in this frame while the handler and the
        // code below use it.
        StringRequest req = parser_->release();
        const bool keep_alive = req.keep_alive();
        const bool head = req.method() == http::verb::head;
        Response res = answer(req);
        std::visit(
            [&](auto& message) {
                // The version comes first because keep_alive and prepare_payload choose their
                // headers by it: HTTP/1.1 persists by default, while HTTP/1.0 has to say so.
                message.version(req.version());
                message.keep_alive(keep_alive);
                message.prepare_payload();
                if (head) {
                    // Same header, Content-Length included, and no body.
                    http::response<http::empty_body> header_only{std::move(message.base())};
                    // The header is moved after prepare_payload has set the length for the real
                    // body; calling it on the empty message would replace that length.
                    send(std::move(header_only), keep_alive);
                } else {
                    send(std::move(message), keep_alive);
                }
            },
            res);
    }

    // Nothing a handler throws may escape into the io_context: that would end the service.
    Response answer(const StringRequest& req) {
        try {
            return shared_->handler(req, peer_);
        } catch (...) {
            return server_answer(http::status::internal_server_error);
        }
    }

    template <class Body>
    void send(http::response<Body>&& message, bool keep_alive) {
        auto pending = std::make_shared<Pending<Body>>(std::move(message));
        write_some(std::move(pending), keep_alive);
    }

    // Writes piece by piece so that the timeout measures a stall, not the
    // whole transfer: a 2 GB download over Wi-Fi may take many minutes.
    template <class P>
    void write_some(std::shared_ptr<P> pending, bool keep_alive) {
        stream_.expires_after(shared_->limits.transfer_timeout);
        http::async_write_some(stream_, pending->serializer,
                               [self = shared_from_this(), pending, keep_alive](error_code ec, std::size_t) {
                                   if (ec) return self->close();
                                   if (!pending->serializer.is_done()) return self->write_some(pending, keep_alive);
                                   // The next request is read only after this answer is fully
                                   // written, so answers go out in request order.
                                   if (keep_alive) return self->read_header();
                                   self->close();
                               });
    }

    void close() {
        error_code ec;
        // Tells the client that no more data follows. Errors are ignored, as the connection may be
        // gone already.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    // Outlives the single request: bytes read past its end belong to the next one and are parsed
    // from here.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<const Shared> shared_;
    std::string peer_;
};

}  // namespace

// Held by the pending accept as well as by the server, so it still exists when the aborted accept
// calls back after the server's destruction.
struct HttpServer::Listener : std::enable_shared_from_this<Listener> {
    Listener(asio::io_context& ioc, std::shared_ptr<const Shared> s) : acceptor(ioc), shared(std::move(s)) {}

    void accept() {
        acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
            // Closing the acceptor ends the loop. is_open is checked too, since an accept may have
            // completed just before the close and its callback come after it.
            if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
            // The connection keeps itself alive from here on; the listener holds no list of them.
            if (!ec) std::make_shared<Connection>(std::move(socket), self->shared)->start();
            self->accept();
        });
    }

    tcp::acceptor acceptor;
    std::shared_ptr<const Shared> shared;
};

HttpServer::HttpServer(asio::io_context& ioc, const tcp::endpoint& endpoint, RequestHandler handler,
                       ServerLimits limits)
    : listener_(std::make_shared<Listener>(ioc, std::make_shared<Shared>(Shared{std::move(handler), limits}))) {
    auto& acceptor = listener_->acceptor;
    // These calls take no error code, so a failure such as a port in use leaves the constructor as
    // an exception.
    acceptor.open(endpoint.protocol());
    // Options that bear on the bind must be set after open and before bind, so this call has to
    // stay between them.
    platform::configure_listener(acceptor);
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    listener_->accept();
}

// Stops new connections only; those already accepted run on until they end or the io_context
// stops.
HttpServer::~HttpServer() {
    error_code ec;
    listener_->acceptor.close(ec);
}

// Asks the socket rather than the given endpoint, so binding to port 0 yields the port the system
// chose.
unsigned short HttpServer::port() const { return listener_->acceptor.local_endpoint().port(); }

}  // namespace kitbay
