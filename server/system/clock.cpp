#include "server/system/clock.h"

#include <chrono>
#include <ctime>

namespace kitbay {
namespace {

std::string format_now(const char* format) {
    std::time_t now = std::time(nullptr);
    // Only the service thread formats times, so the shared buffer of localtime is safe.
    std::tm local = *std::localtime(&now);
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

}  // namespace

std::string now_text() { return format_now("%Y-%m-%d %H:%M:%S"); }

std::string now_compact() { return format_now("%Y%m%d-%H%M%S"); }

std::string today_text() { return format_now("%Y-%m-%d"); }

std::int64_t unix_milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kitbay
