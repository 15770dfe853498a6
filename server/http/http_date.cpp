/*
 * Converts between Unix seconds and the text of HTTP-dates, by way of a count of days from
 * 1970-01-01. Writing clamps the time, splits it into a day and a second of that day, and turns
 * the day into a calendar date. Reading tries one textual form after another, each filling a
 * DateFields, and then does the arithmetic in reverse. The form readers check only the shape of
 * the text, so their fields count as a date only once seconds_of has checked the ranges.
 */
#include "server/http/http_date.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

constexpr std::int64_t seconds_per_day = 86400;
constexpr const char* day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* long_day_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---- Calendar: proleptic Gregorian days since 1970-01-01.

struct CivilDate {
    std::int64_t year;
    int month;  // 1..12
    int day;    // 1..31
};

// Rounds down where C++ division rounds towards zero, so times before 1970 fall in the right day:
// -1 / 86400 gives -1, not 0. The same holds for eras before year 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Counts years from March, so that a leap day is the last day of its year and shifts no month
// after it. An era is 400 years, always 146097 days. 1970-01-01 counts as year 1969, era 4, year
// of era 369, day of year 306: 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(CivilDate date) {
    std::int64_t year = date.year - (date.month <= 2);
    std::int64_t era = floor_div(year, 400);
    std::int64_t year_of_era = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 61 for May.
    std::int64_t day_of_year = (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The inverse of days_from_civil, and it must keep the same March-based year and the same offset.
// Day 0 becomes 719468, era 4, day of era 135080, year of era 369 and day of year 306, which is
// shifted month 10, day 1: January 1970.
CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    std::int64_t era = floor_div(days, 146097);
    std::int64_t day_of_era = days - era * 146097;
    // Takes out the leap days before dividing by 365; the last term keeps the final day of an era
    // in year 399 instead of starting a year 400.
    std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    return {year_of_era + era * 400 + (month <= 2), month, day};
}

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must be 1 to 12, as it indexes the table; take_name gives no other value for a month it
// has read.
int days_in_month(std::int64_t year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

const std::int64_t first_printable_second = days_from_civil({0, 1, 1}) * seconds_per_day;
const std::int64_t last_printable_second = days_from_civil({9999, 12, 31}) * seconds_per_day + seconds_per_day - 1;

// ---- Reading dates: each step takes a piece off the front of the text.

bool take_literal(std::string_view& in, std::string_view literal) {
    if (in.substr(0, literal.size()) != literal) return false;
    in.remove_prefix(literal.size());
    return true;
}

// Takes exactly `count` digits, with no sign or space. On failure the text is untouched, but
// `value` may already have changed.
bool take_digits(std::string_view& in, std::size_t count, int& value) {
    if (in.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        value = value * 10 + (in[i] - '0');
    }
    in.remove_prefix(count);
    return true;
}

// Names are compared with case, as HTTP-date asks.
template <std::size_t N>
bool take_name(std::string_view& in, const char* const (&names)[N], int& index) {
    for (std::size_t i = 0; i < N; ++i) {
        if (take_literal(in, names[i])) {
            // Counted from 1, to suit the months; the weekday readers ignore the number.
            index = static_cast<int>(i) + 1;
            return true;
        }
    }
    return false;
}

struct DateFields {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool take_time_of_day(std::string_view& in, DateFields& f) {
    return take_digits(in, 2, f.hour) && take_literal(in, ":") && take_digits(in, 2, f.minute) &&
           take_literal(in, ":") && take_digits(in, 2, f.second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool read_imf_fixdate(std::string_view in, DateFields& f) {
    int weekday = 0, year = 0;
    bool ok = take_name(in, day_names, weekday) && take_literal(in, ", ") && take_digits(in, 2, f.day) &&
              take_literal(in, " ") && take_name(in, month_names, f.month) && take_literal(in, " ") &&
              take_digits(in, 4, year) && take_literal(in, " ") && take_time_of_day(in, f) &&
              take_literal(in, " GMT") && in.empty();
    f.year = year;
    return ok;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; the century comes from the caller.
bool read_rfc850_date(std::string_view in, DateFields& f, int& two_digit_year) {
    int weekday = 0;
    return take_name(in, long_day_names, weekday) && take_literal(in, ", ") && take_digits(in, 2, f.day) &&
           take_literal(in, "-") && take_name(in, month_names, f.month) && take_literal(in, "-") &&
           take_digits(in, 2, two_digit_year) && take_literal(in, " ") && take_time_of_day(in, f) &&
           take_literal(in, " GMT") && in.empty();
}

// "Sun Nov  6 08:49:37 1994"
bool read_asctime_date(std::string_view in, DateFields& f) {
    int weekday = 0, year = 0;
    // The day is two digits or a space and one digit. For " 6" take_digits fails without consuming
    // anything, so the second reading starts at that space.
    bool ok = take_name(in, day_names, weekday) && take_literal(in, " ") && take_name(in, month_names, f.month) &&
              take_literal(in, " ") && (take_digits(in, 2, f.day) || (take_literal(in, " ") && take_digits(in, 1, f.day))) &&
              take_literal(in, " ") && take_time_of_day(in, f) && take_literal(in, " ") && take_digits(in, 4, year) &&
              in.empty();
    f.year = year;
    return ok;
}

// The year ending in those two digits that lies between 49 years before and
// 50 years after the current one. A clock set outside years 0049-9949 is
// pulled into them, so every date read can be written as an IMF-fixdate.
std::int64_t year_near(std::int64_t current_year, int two_digits) {
    current_year = std::clamp<std::int64_t>(current_year, 49, 9949);
    // Starts in the current century and moves at most one century. In 2024, 94 gives 2094, past
    // 2074, so 1994; 74 stays 2074. In 1980, 10 gives 1910, before 1931, so 2010.
    std::int64_t year = current_year - ((current_year % 100) + 100) % 100 + two_digits;
    if (year > current_year + 50) year -= 100;
    if (year < current_year - 49) year += 100;
    return year;
}

// Refuses dates that have the right shape but do not exist, such as 30 Feb or hour 24. The month
// needs no check, since it came from a name.
std::optional<std::int64_t> seconds_of(const DateFields& f) {
    if (f.day < 1 || f.day > days_in_month(f.year, f.month) || f.hour > 23 || f.minute > 59 || f.second > 60)
        return std::nullopt;
    // A leap second is read as the second before it, so every date read can be written back.
    int second = f.second == 60 ? 59 : f.second;
    return days_from_civil({f.year, f.month, f.day}) * seconds_per_day + f.hour * 3600 + f.minute * 60 + second;
}

}  // namespace

std::string http_date(std::int64_t unix_seconds) {
    // Clamping comes first: it keeps the year at four digits, so the text has its fixed 29
    // characters and fits the buffer.
    if (unix_seconds < first_printable_second) unix_seconds = first_printable_second;
    if (unix_seconds > last_printable_second) unix_seconds = last_printable_second;
    std::int64_t days = floor_div(unix_seconds, seconds_per_day);
    std::int64_t second_of_day = unix_seconds - days * seconds_per_day;
    CivilDate date = civil_from_days(days);
    // The remainder is -6 to 6, and adding 11 makes it positive before the second modulo. Day 0
    // gives 4, "Thu"; day -1 gives 3, "Wed".
    int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", day_names[weekday], date.day,
                  month_names[date.month - 1], static_cast<int>(date.year), static_cast<int>(second_of_day / 3600),
                  static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
    return text;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    return parse_http_date(text, static_cast<std::int64_t>(std::time(nullptr)));
}

// The day name is not checked against the date: a sender's wrong weekday
// does not make its timestamp any less clear.
std::optional<std::int64_t> parse_http_date(std::string_view text, std::int64_t now_unix_seconds) {
    text = trim_ows(text);
    DateFields fields;
    int two_digit_year = 0;
    // These two forms carry a four-digit year and do not depend on the clock. A failed first
    // attempt may leave fields behind, but a successful second one overwrites them all.
    if (read_imf_fixdate(text, fields) || read_asctime_date(text, fields)) return seconds_of(fields);
    fields = DateFields{};
    if (!read_rfc850_date(text, fields, two_digit_year)) return std::nullopt;
    // Only the current year in UTC is used, so the same text can be read as another century once
    // that year changes.
    fields.year = year_near(civil_from_days(floor_div(now_unix_seconds, seconds_per_day)).year, two_digit_year);
    return seconds_of(fields);
}

}  // namespace kitbay
