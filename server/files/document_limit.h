#pragma once
// The largest document the server takes or reads whole: a save route's JSON
// body, a data file or JSON document read from disk, a file the page
// imports. One figure, so whatever a save stored can be read back.
#include <cstdint>

namespace kitbay {

inline constexpr std::uint64_t document_limit = 64ull * 1024 * 1024;

}  // namespace kitbay
