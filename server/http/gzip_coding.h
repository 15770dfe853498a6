#pragma once
// The gzip content coding: what a client accepts and the coding itself.
#include <string>
#include <string_view>

#include "server/http/http_types.h"

namespace kitbay {

// Whether the request's Accept-Encoding admits gzip: listed (or "*" when gzip
// is not listed) with a q-value above 0.
bool accepts_gzip(const StringRequest& request);

// The bytes as one gzip member (RFC 1952). Throws std::runtime_error when zlib fails.
std::string gzip_compress(std::string_view bytes);

}  // namespace kitbay
