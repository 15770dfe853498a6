#pragma once
#include <cstdint>
#include <string>

namespace kitbay {

// Local time as "%Y-%m-%d %H:%M:%S", the form of every timestamp the program stores.
std::string now_text();

// Local time as "%Y%m%d-%H%M%S", for file names.
std::string now_compact();

// Today's local date as "%Y-%m-%d".
std::string today_text();

// Whole milliseconds since the Unix epoch.
std::int64_t unix_milliseconds();

}  // namespace kitbay
