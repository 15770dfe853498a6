#pragma once
// The Content-Disposition header that makes a browser save a download under its name.
#include <string>
#include <string_view>

namespace kitbay {

// "attachment; filename=\"<fallback>\"; filename*=UTF-8''<percent-encoded name>".
// The fallback is the name with every non-ASCII character (and every byte
// that is not valid UTF-8), '"', '\\' and every control character replaced
// by '_'; "download" for an empty name. filename* carries the exact name
// (an invalid byte as U+FFFD) and is left out when the name is printable
// ASCII without '"', '\\' or '%'. No quote, backslash, CR, LF or NUL from
// the name ever reaches the header.
std::string attachment_disposition(std::string_view utf8_name);

}  // namespace kitbay
