#include "server/system/clock.h"

#include <chrono>
#include <ctime>

namespace kitbay {
namespace {

std::string format_time(std::time_t at, const char* format) {
    // Only the service thread formats times, so the shared buffer of localtime is safe.
    std::tm local = *std::localtime(&at);
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

std::string format_now(const char* format) { return format_time(std::time(nullptr), format); }

}  // namespace

std::string now_text() {
    // A burst of logged downloads asks for the same second thousands of
    // times; the time zone's rules are looked up once for it.
    thread_local std::time_t last = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != last) {
        text = format_time(now, "%Y-%m-%d %H:%M:%S");
        last = now;
    }
    return text;
}

std::string now_compact() { return format_now("%Y%m%d-%H%M%S"); }

std::string today_text() { return format_now("%Y-%m-%d"); }

std::int64_t unix_milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kitbay
