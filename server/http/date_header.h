#pragma once
// The value of the Date header that every answer carries. Answers go out far
// more often than the clock's seconds change, so the text is made at most
// once a second and reused.
#include <cstdint>
#include <limits>
#include <string>

namespace kitbay {

class DateHeader {
public:
    // The current time as an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT").
    // Not thread-safe: each server keeps its own, used on its service thread.
    const std::string& now();

private:
    std::int64_t second_ = std::numeric_limits<std::int64_t>::min();
    std::string text_;
};

}  // namespace kitbay
