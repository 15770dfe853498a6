/*
 * Builds the short JSON answer of a success flag followed by a message.
 */
#include "accounts/answers.h"

#include "server/responses.h"

namespace kitbay {

Response message_answer(bool success, const std::string& message) {
    ordered_json data;
    data["success"] = success;
    data["message"] = message;
    return json_resp(data);
}

}  // namespace kitbay
