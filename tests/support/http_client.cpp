#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <array>
#include <functional>
#include <chrono>
#include <stdexcept>

#include "server/http/url_text.h"

namespace kitbay::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr auto io_limit = std::chrono::seconds(30);

// Port 0 lets the system pick the local port; binding before connecting is what makes the server
// see `source` as the peer address. Failures throw.
tcp::socket connect_from(asio::io_context& ioc, const std::string& source, unsigned short port) {
    tcp::socket socket(ioc);
    socket.open(tcp::v4());
    socket.bind({asio::ip::make_address_v4(source), 0});
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    return socket;
}

// Writes `bytes`, then reads until the server closes the connection, `enough`
// holds for the answer so far, or `limit` passes: in silence (the timer starts
// again at every read) or in all.
std::string exchange(unsigned short port, const std::string& bytes, std::chrono::milliseconds limit,
                     bool limit_is_silence, const std::function<bool(const std::string&)>& enough) {
    asio::io_context ioc;
    tcp::socket socket = connect_from(ioc, "127.0.0.1", port);
    std::string out;
    std::array<char, 4096> chunk{};
    asio::steady_timer timer(ioc);
    // Setting a new expiry cancels the pending wait, whose handler then gets an error and leaves
    // the socket alone. A wait that runs out closes the socket, which ends the pending read.
    auto start_timer = [&] {
        timer.expires_after(limit);
        timer.async_wait([&](beast::error_code e) {
            if (!e) socket.close();
        });
    };
    std::function<void()> read_more = [&] {
        socket.async_read_some(asio::buffer(chunk), [&](beast::error_code e, std::size_t n) {
            out.append(chunk.data(), n);
            // The server's close, a failed read and a close by the timer all arrive here as an
            // error. Without the cancel, ioc.run() would go on until the timer expired.
            if (e || enough(out)) {
                timer.cancel();
                return;
            }
            if (limit_is_silence) start_timer();
            read_more();
        });
    };
    start_timer();
    // A failed write is not reported: reading starts regardless, so an answer sent before the
    // server closed can still be returned.
    asio::async_write(socket, asio::buffer(bytes), [&](beast::error_code, std::size_t) { read_more(); });
    ioc.run();
    return out;
}

}  // namespace

std::string HttpResult::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : std::string(it->value());
}

std::vector<std::string> HttpResult::set_cookies() const {
    std::vector<std::string> out;
    // Beast keeps fields of the same name next to each other, so the first one with another name
    // ends the list.
    for (auto it = headers.find(http::field::set_cookie); it != headers.end() && it->name() == http::field::set_cookie; ++it)
        out.emplace_back(it->value());
    return out;
}

HttpClient::HttpClient(unsigned short port, std::string source_address)
    : port_(port), source_(std::move(source_address)) {}

HttpResult HttpClient::request(http::verb method, const std::string& target, const RequestOptions& options) {
    asio::io_context ioc;
    beast::tcp_stream stream(connect_from(ioc, source_, port_));

    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    if (!options.content_type.empty()) req.set(http::field::content_type, options.content_type);
    if (!session_token.empty()) req.set(http::field::cookie, "session_token=" + session_token);
    // These come after the headers above and set() replaces, so a test can override Host,
    // Content-Type or Cookie.
    for (const auto& [name, value] : options.headers) req.set(name, value);
    req.body() = options.body;
    req.keep_alive(false);
    // Derives Content-Length from the body, so it must follow the assignment of the body.
    req.prepare_payload();

    beast::error_code ec;
    http::response<http::string_body> res;
    beast::flat_buffer buffer;
    stream.expires_after(io_limit);
    http::async_write(stream, req, [&](beast::error_code e, std::size_t) {
        if (e) { ec = e; return; }
        stream.expires_after(io_limit);
        // The parser must outlive this handler; the read handler's copy of the pointer keeps it
        // alive until the answer is complete.
        auto p = std::make_shared<http::response_parser<http::string_body>>();
        // Raises Beast's default body limit to 4 GiB, so that large downloads can be read.
        p->body_limit(1ull << 32);
        // An answer to HEAD may carry a Content-Length but has no body; without the skip the
        // parser would wait for one.
        if (method == http::verb::head) p->skip(true);
        http::async_read(stream, buffer, *p, [&, p](beast::error_code e2, std::size_t) {
            ec = e2;
            if (!e2) res = p->release();
        });
    });
    ioc.run();
    if (ec) throw std::runtime_error("HTTP request failed: " + ec.message());

    HttpResult result;
    result.status = static_cast<int>(res.result_int());
    result.body = std::move(res.body());
    result.headers = std::move(res.base());
    // The attributes are cut off first: "session_token=abc; Path=/" is looked up as
    // "session_token=abc". With several such cookies the last one found wins.
    for (const auto& cookie : result.set_cookies()) {
        auto value = cookie_value(cookie.substr(0, cookie.find(';')), "session_token");
        if (value) session_token = *value;
    }
    return result;
}

HttpResult HttpClient::post_json(const std::string& target, const ordered_json& body) {
    return request(http::verb::post, target, {single_line_text(body), "application/json", {}});
}

std::string raw_exchange(unsigned short port, const std::string& bytes, int wait_ms) {
    return exchange(port, bytes, std::chrono::milliseconds(wait_ms), /*limit_is_silence=*/true,
                    [](const std::string&) { return false; });
}

std::string raw_exchange_until(unsigned short port, const std::string& bytes, const std::string& expected_text,
                               std::chrono::milliseconds max_wait) {
    return exchange(port, bytes, max_wait, /*limit_is_silence=*/false, [&](const std::string& answer) {
        return answer.find(expected_text) != std::string::npos || holds_complete_response(answer);
    });
}

// An answer whose body ends only when the connection closes is never complete here, as the parser
// is not told of an end of input.
bool holds_complete_response(const std::string& bytes) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(1ull << 32);
    // Without eager parsing, put() would stop after the header and leave the body for a further
    // call.
    parser.eager(true);
    std::size_t used = 0;
    while (!parser.is_done() && used < bytes.size()) {
        beast::error_code ec;
        std::size_t n = parser.put(asio::buffer(bytes.data() + used, bytes.size() - used), ec);
        if (ec || n == 0) return false;  // more to come, or not a response at all
        used += n;
    }
    return parser.is_done();
}

// ioc_ is declared before socket_, so it exists when the socket is made and is destroyed after it.
SilentConnection::SilentConnection(unsigned short port, const std::string& bytes)
    : socket_(connect_from(ioc_, "127.0.0.1", port)) {
    asio::write(socket_, asio::buffer(bytes));
}

bool port_accepts(unsigned short port) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    beast::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    return !ec;
}

}  // namespace kitbay::test
