#pragma once
#include <cstddef>
#include <exception>
#include <memory>

#include "server/http/http_types.h"
#include "server/json/json_text.h"

namespace kitbay {

// A JSON body above this size is parsed on a worker thread before its handler
// runs: up to the largest document body, parsing is tens of milliseconds to
// seconds of work that would hold every other client. Below it the handler
// parses in well under a millisecond.
constexpr std::size_t json_parse_off_service_thread = 8 * 1024;

// The outcome of parsing a request's body, kept with the request until its
// handler has run: a large one is then freed where it was parsed, since
// freeing a value of many members costs milliseconds too.
struct ParsedJsonBody {
    ordered_json value;
    std::exception_ptr error;  // the parse failed: read_json_body throws it
};

// Whether the request's body is one that read_json_body would parse and is
// large enough to be parsed off the service thread.
bool parses_json_body_ahead(const StringRequest& request);

// Parses the request's body; callable on any thread (it touches only the request).
std::shared_ptr<ParsedJsonBody> parse_json_body_ahead(const StringRequest& request);

// Whether a field counts as empty: missing, null, false, 0, "", [] or {}.
bool is_empty_value(const ordered_json* value);

// The request's JSON body as an object. A body that is not declared
// application/json, is empty, or holds an empty value (null, false, 0, "", [])
// gives an empty object; one that does not parse, or holds any other
// non-object value, throws (the catch-all answers it). The value is parsed
// once per request (ahead of the handler when large) and lives as long as
// the request.
const ordered_json& read_json_body(const RequestContext& ctx);

}  // namespace kitbay
