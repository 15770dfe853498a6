#pragma once
#include <string>

#include "server/http_types.h"

namespace kitbay {

// The answer of most account routes: success, then the message for the user.
Response message_answer(bool success, const std::string& message);

}  // namespace kitbay
