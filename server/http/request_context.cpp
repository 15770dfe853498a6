/*
 * Lets handlers ask for the path, a query parameter or a cookie by passing views of the request's
 * own text to the url_text functions; the results are copies that may outlive the request.
 */
#include "server/http/http_types.h"
#include "server/http/url_text.h"

namespace kitbay {

std::string RequestContext::path() const {
    return std::string(target_path(std::string_view(request.target().data(), request.target().size())));
}

std::optional<std::string> RequestContext::query(const std::string& name) const {
    return query_parameter(std::string_view(request.target().data(), request.target().size()), name);
}

std::optional<std::string> RequestContext::cookie(const std::string& name) const {
    // An absent header reads as empty; of several Cookie lines, the first is searched.
    auto header = request[http::field::cookie];
    if (header.empty()) return std::nullopt;
    return cookie_value(std::string_view(header.data(), header.size()), name);
}

}  // namespace kitbay
