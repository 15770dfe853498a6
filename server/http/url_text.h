#pragma once
// Pieces of request targets and headers.
#include <optional>
#include <string>
#include <string_view>

namespace kitbay {

// The target without its query string.
std::string_view target_path(std::string_view target);

// Decodes %XX escapes, and '+' as a blank (form encoding).
std::string percent_decode(std::string_view text);

// The decoded value of the first query parameter of that name in the target.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name);

// The value of the first cookie of that name in a Cookie header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

}  // namespace kitbay
