/*
 * Decides whether a request's body counts as JSON and gives its handler an object. Large and small
 * bodies go through the same parse_json_body_ahead, which holds a failure in the ParsedJsonBody
 * instead of throwing it. The context's parsed_body keeps that outcome, so read_json_body parses
 * only when nothing is there yet, and throws a held failure at each call.
 */
#include "server/http/json_body.h"

#include <stdexcept>

#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

// Parameters are cut off before comparing, so "application/json; charset=utf-8" counts as JSON.
bool declares_json(std::string_view content_type) {
    const std::string_view media = trim_ascii_space(content_type.substr(0, content_type.find(';')));
    return equals_ignoring_ascii_case(media, "application/json");
}

}  // namespace

bool is_empty_value(const ordered_json* value) {
    if (!value || value->is_null()) return true;
    if (value->is_boolean()) return !value->get<bool>();
    if (value->is_number_integer()) return value->get<std::int64_t>() == 0;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() == 0;
    if (value->is_number_float()) return value->get<double>() == 0.0;
    if (value->is_string()) return value->get_ref<const std::string&>().empty();
    return value->empty();  // arrays and objects
}

bool parses_json_body_ahead(const StringRequest& request) {
    return request.body().size() > json_parse_off_service_thread && declares_json(request[http::field::content_type]);
}

std::shared_ptr<ParsedJsonBody> parse_json_body_ahead(const StringRequest& request) {
    auto parsed = std::make_shared<ParsedJsonBody>();
    try {
        parsed->value = parse_json_text(request.body(), request_json_limits);
    } catch (...) {
        parsed->error = std::current_exception();
    }
    return parsed;
}

const ordered_json& read_json_body(const RequestContext& ctx) {
    // Static because a reference to it is returned and must outlive the call.
    static const ordered_json empty_object = ordered_json::object();
    const auto& req = ctx.request;
    if (req.body().empty() || !declares_json(req[http::field::content_type])) return empty_object;
    if (!ctx.parsed_body) ctx.parsed_body = parse_json_body_ahead(req);
    const ParsedJsonBody& parsed = *ctx.parsed_body;
    // Checked before the value: a failed parse leaves the value null, which the empty-value case
    // below would pass off as an empty object.
    if (parsed.error) std::rethrow_exception(parsed.error);
    if (parsed.value.is_object()) return parsed.value;
    if (is_empty_value(&parsed.value)) return empty_object;
    throw std::invalid_argument("request body is not a JSON object");
}

}  // namespace kitbay
