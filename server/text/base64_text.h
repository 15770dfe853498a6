#pragma once
// Base64 text (RFC 4648, with padding), as HTTP headers carry binary values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kitbay {

// The bytes the text encodes; nothing when it is not base64 (a stray
// character, a wrong length or padding).
std::optional<std::string> base64_decoded(std::string_view text);

}  // namespace kitbay
