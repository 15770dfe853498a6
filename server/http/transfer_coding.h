#pragma once
// The framing a request's Transfer-Encoding gives its body. The server
// decodes chunked alone: a body in any other coding, or chunked not once and
// last, has no end we could find, and its bytes would be read as the next
// request.
#include <optional>
#include <string_view>

#include "server/http/http_types.h"

namespace kitbay {

// The answer a request earns by its Transfer-Encoding lines, read as one
// list (codings without regard to case, elements split on commas, empty ones
// ignored): 501 when it names any coding but chunked, else 400 unless it is
// chunked alone. Nothing for a request without the header, or chunked alone.
std::optional<http::status> transfer_coding_refusal(const http::fields& header);

// The same for a header the parser refused at a Transfer-Encoding line that
// conflicts with one before it (a line after one ending in chunked, or a line
// after Content-Length): `parsed` holds the lines before it, `rest` the bytes
// from that line on. 501 when the codings name one we do not know, else 400.
http::status conflicting_transfer_coding_refusal(const http::fields& parsed, std::string_view rest);

}  // namespace kitbay
