/*
 * Decides whether a request's Transfer-Encoding gives its body an end the server can find. Both
 * entry points gather the header's lines into one Codings tally and derive the status from it; the
 * second also recovers the line at which the parser stopped, which is not among the parsed fields.
 */
#include "server/http/transfer_coding.h"

#include <limits>
#include <string>

#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

// A running tally over all Transfer-Encoding lines; count includes unknown codings but not empty
// list elements.
struct Codings {
    bool present = false;
    bool unknown = false;  // a coding other than chunked
    std::size_t count = 0;
};

void add_codings(Codings& codings, std::string_view value) {
    codings.present = true;
    while (true) {
        const std::size_t comma = value.find(',');
        // When no comma is left, find gives npos and substr takes the whole rest. "gzip, ,
        // chunked" thus counts 2 and sets unknown.
        const std::string_view coding = trim_ows(value.substr(0, comma));
        if (!coding.empty()) {
            ++codings.count;
            if (!equals_ignoring_ascii_case(coding, "chunked")) codings.unknown = true;
        }
        if (comma == std::string_view::npos) return;
        value.remove_prefix(comma + 1);
    }
}

Codings codings_of(const http::fields& header) {
    Codings codings;
    const auto lines = header.equal_range(http::field::transfer_encoding);
    // The header may be repeated, and its lines together form one list, so two lines of "chunked"
    // count as 2.
    for (auto line = lines.first; line != lines.second; ++line) add_codings(codings, line->value());
    return codings;
}

// The first field of `lines`, read by Beast's own rules (folded lines and
// all) with nothing before it to conflict with.
std::optional<std::string> first_transfer_coding_line(std::string_view lines) {
    http::request_parser<http::empty_body> parser;
    // The limit is lifted so that a long line is not cut off by the parser's default header limit.
    parser.header_limit(std::numeric_limits<std::uint32_t>::max());
    // The parser expects a request line before any field, so a made-up one goes in front.
    const std::string request = "GET / HTTP/1.1\r\n" + std::string(lines);
    boost::beast::error_code ec;
    // The error is ignored on purpose: later lines may be incomplete or conflict again, but a
    // first field already parsed stays in the message.
    parser.put(boost::asio::buffer(request), ec);
    const auto& fields = parser.get();
    if (fields.begin() == fields.end() || fields.begin()->name() != http::field::transfer_encoding) return std::nullopt;
    return std::string(fields.begin()->value());
}

}  // namespace

std::optional<http::status> transfer_coding_refusal(const http::fields& header) {
    const Codings codings = codings_of(header);
    if (!codings.present) return std::nullopt;
    // Tested before the count, so "gzip, chunked" gets 501 rather than 400.
    if (codings.unknown) return http::status::not_implemented;
    // Catches "chunked, chunked" and also a header that is present but names nothing, where the
    // count is 0.
    if (codings.count != 1) return http::status::bad_request;
    return std::nullopt;
}

http::status conflicting_transfer_coding_refusal(const http::fields& parsed, std::string_view rest) {
    Codings codings = codings_of(parsed);
    // Without a readable line the earlier ones decide alone; as the parser has already refused the
    // header, the result is still a refusal.
    if (std::optional<std::string> line = first_transfer_coding_line(rest)) add_codings(codings, *line);
    return codings.unknown ? http::status::not_implemented : http::status::bad_request;
}

}  // namespace kitbay
