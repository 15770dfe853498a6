/*
 * Builds the string answers, which come in two families: JSON envelopes, which all pass through
 * json_text_resp for their content type and CORS headers, and plain-text status answers without
 * CORS headers. Content-Length is not set here, so the sender must call prepare_payload.
 */
#include "server/http/responses.h"

namespace kitbay {

void set_cors_headers(http::fields& fields) {
    fields.set("Access-Control-Allow-Origin", "*");
    fields.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    fields.set("Access-Control-Allow-Headers", "Content-Type");
}

StringResponse json_resp(const ordered_json& data, http::status status) {
    return json_text_resp(single_line_text(data), status);
}

StringResponse json_text_resp(std::string text, http::status status) {
    // 11 is Beast's notation for HTTP/1.1.
    StringResponse res{status, 11};
    res.set(http::field::content_type, "application/json; charset=utf-8");
    set_cors_headers(res.base());
    res.body() = std::move(text);
    return res;
}

StringResponse message_answer(bool success, const std::string& message) {
    ordered_json data;
    data["success"] = success;
    data["message"] = message;
    return json_resp(data);
}

StringResponse failure_envelope(const std::string& message) { return message_answer(false, message); }

StringResponse server_answer(http::status status) {
    StringResponse res{status, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    // The body repeats the status line's number and standard reason, such as "404 Not Found".
    res.body() = std::to_string(static_cast<unsigned>(status)) + " " +
                 std::string(http::obsolete_reason(status));
    return res;
}

}  // namespace kitbay
