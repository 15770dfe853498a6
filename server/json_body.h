#pragma once
#include "server/http_types.h"
#include "server/json_text.h"

namespace kitbay {

// Whether a field counts as empty: missing, null, false, 0, "", [] or {}.
bool is_empty_value(const ordered_json* value);

// The request's JSON body as an object. A body that is not declared
// application/json, is empty, or holds an empty value (null, false, 0, "", [])
// gives an empty object; one that does not parse, or holds any other
// non-object value, throws (the catch-all answers it).
ordered_json read_json_body(const RequestContext& ctx);

}  // namespace kitbay
