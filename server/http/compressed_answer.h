#pragma once
// Answers sent gzip-compressed to the clients that accept it: the big JSON
// answers every page load asks for, which a slow link feels.
#include <cstddef>

#include "server/http/router.h"

namespace kitbay {

// Smaller answers go as they are: their gzip member saves less than a round trip.
inline constexpr std::size_t gzip_threshold = 4096;

// The handler, its in-memory answers offered compressed: each says
// Vary: Accept-Encoding, and one of gzip_threshold bytes or more goes to a
// client that accepts gzip compressed on a worker thread, so that a big
// answer does not hold the service thread.
Handler compressed(Handler handler);

}  // namespace kitbay
