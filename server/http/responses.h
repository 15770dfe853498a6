#pragma once
// The answers every handler builds on: result envelopes and the server's own answers.
#include <string>

#include "server/http/http_types.h"
#include "server/json/json_text.h"

namespace kitbay {

// The three CORS headers that every result envelope and the pre-flight answer carry.
void set_cors_headers(http::fields& fields);

// A result envelope as a single-line JSON body with the JSON content type and
// the CORS headers; status 200 unless another is given.
StringResponse json_resp(const ordered_json& data, http::status status = http::status::ok);
// The same for an answer already written in that layout (single_line_text),
// for answers too long to hold as a value first.
StringResponse json_text_resp(std::string text, http::status status = http::status::ok);

// The answer of most routes: success, then the message for the user.
StringResponse message_answer(bool success, const std::string& message);

// The catch-all's answer: success false and the error's text.
StringResponse failure_envelope(const std::string& message);

// The HTTP server's own answers (not found, bad request and the like): a short plain text.
StringResponse server_answer(http::status status);

}  // namespace kitbay
