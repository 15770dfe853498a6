#pragma once
// The request a handler sees and the answers it may give.
#include <boost/beast/http.hpp>
#include <optional>
#include <string>
#include <variant>

namespace kitbay {

namespace http = boost::beast::http;

using StringRequest = http::request<http::string_body>;
using StringResponse = http::response<http::string_body>;
using FileResponse = http::response<http::file_body>;
using Response = std::variant<StringResponse, FileResponse>;

struct App;

// Everything a handler may look at: the parsed request, the peer address as
// the socket reports it, and the application's state.
struct RequestContext {
    const StringRequest& request;
    std::string peer;  // "" when the socket reported no address
    App& app;

    std::string path() const;
    // The decoded value of a query parameter, if present.
    std::optional<std::string> query(const std::string& name) const;
    // The value of a request cookie, if present.
    std::optional<std::string> cookie(const std::string& name) const;
};

}  // namespace kitbay
