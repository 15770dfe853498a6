#pragma once
// A small HTTP client for tests, over real sockets. Each request opens its
// own connection unless a Connection is used.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "server/json/json_text.h"

namespace kitbay::test {

namespace http = boost::beast::http;

struct HttpResult {
    int status = 0;
    std::string body;
    http::fields headers;

    ordered_json json() const { return parse_json_text(body); }
    std::string header(const std::string& name) const;
    // Every Set-Cookie header, in order.
    std::vector<std::string> set_cookies() const;
};

struct RequestOptions {
    std::string body;
    std::string content_type;
    std::map<std::string, std::string> headers;
};

class HttpClient {
public:
    // `source_address` is the client's own address: bind to 127.0.0.2 to be a
    // peer that is not "127.0.0.1".
    explicit HttpClient(unsigned short port, std::string source_address = "127.0.0.1");

    HttpResult request(http::verb method, const std::string& target, const RequestOptions& options = {});
    HttpResult get(const std::string& target) { return request(http::verb::get, target); }
    HttpResult post_json(const std::string& target, const ordered_json& body);

    // The session cookie this client sends; filled from Set-Cookie answers.
    std::string session_token;

    unsigned short port() const { return port_; }
    const std::string& source_address() const { return source_; }

private:
    unsigned short port_;
    std::string source_;
};

// Sends raw bytes on a new connection and returns everything the server
// writes back until it closes the connection or `wait_ms` pass in silence:
// for tests that must prove nothing more comes.
std::string raw_exchange(unsigned short port, const std::string& bytes, int wait_ms = 3000);

// Sends raw bytes on a new connection and returns what the server has written
// back as soon as it holds `expected_text` or a complete response (a wrong
// answer comes back at once, for the test to show), or the server closed the
// connection; after `max_wait` at the most.
std::string raw_exchange_until(unsigned short port, const std::string& bytes, const std::string& expected_text,
                               std::chrono::milliseconds max_wait = std::chrono::seconds(10));

// Whether `bytes` begin with a whole HTTP response; an interim (1xx) one counts.
bool holds_complete_response(const std::string& bytes);

// A connection that has sent `bytes` and then says nothing until it is destroyed.
class SilentConnection {
public:
    SilentConnection(unsigned short port, const std::string& bytes);

private:
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
};

// Whether something accepts connections on 127.0.0.1:port.
bool port_accepts(unsigned short port);

}  // namespace kitbay::test
