#pragma once
// HTTP-dates: the Date and Last-Modified a server writes, and the dates of
// If-Modified-Since and If-Range it reads. The calendar is done here by hand
// because gmtime is neither thread-safe nor defined before 1970 on Windows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kitbay {

// The time as an IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT". Times before
// year 0000 or after 9999 are clamped to the first or last second that form holds.
std::string http_date(std::int64_t unix_seconds);

// Reads an HTTP-date in any of its three forms (IMF-fixdate, RFC 850 and
// asctime) and rejects anything else, out-of-range fields included. A
// two-digit RFC 850 year is read as the nearest one that is not more than
// 50 years after `now_unix_seconds` (the current time by default).
std::optional<std::int64_t> parse_http_date(std::string_view text);
std::optional<std::int64_t> parse_http_date(std::string_view text, std::int64_t now_unix_seconds);

}  // namespace kitbay
