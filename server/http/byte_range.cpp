#include "server/http/byte_range.h"

#include <limits>
#include <optional>

#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string_view without_leading_zeros(std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return digits;
}

// Compares two decimal numbers of any length exactly, so that "last < first"
// holds even when both are far beyond 64 bits.
bool decimal_less(std::string_view a, std::string_view b) {
    a = without_leading_zeros(a);
    b = without_leading_zeros(b);
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The value, or the largest 64-bit value when it does not fit: a position
// that large lies beyond any file, a length that large covers any file.
std::uint64_t saturating_value(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max_u64 - digit) / 10) return max_u64;
        value = value * 10 + digit;
    }
    return value;
}

bool unit_is_bytes(std::string_view unit) {
    return equals_ignoring_ascii_case(unit, "bytes");
}

// The one non-empty element of the list of ranges, or nothing when there are
// none or several. Empty elements ("bytes=0-1,") are ignored as list rules ask.
std::optional<std::string_view> only_range(std::string_view list) {
    std::optional<std::string_view> found;
    int count = 0;
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view element = trim_ows(list.substr(0, comma));
        if (!element.empty()) {
            found = element;
            ++count;
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    if (count != 1) return std::nullopt;
    return found;
}

ByteRange whole() { return {}; }
ByteRange unsatisfiable() { return {ByteRange::Kind::unsatisfiable, 0, 0}; }
ByteRange partial(std::uint64_t offset, std::uint64_t length) {
    return {ByteRange::Kind::partial, offset, length};
}

ByteRange suffix_range(std::string_view suffix, std::uint64_t size) {
    std::uint64_t length = saturating_value(suffix);
    if (length == 0 || size == 0) return unsatisfiable();
    if (length > size) length = size;
    return partial(size - length, length);
}

ByteRange int_range(std::string_view first_digits, std::string_view last_digits, std::uint64_t size) {
    if (!last_digits.empty() && decimal_less(last_digits, first_digits)) return whole();  // invalid
    std::uint64_t first = saturating_value(first_digits);
    if (first >= size) return unsatisfiable();
    std::uint64_t last = last_digits.empty() ? size - 1 : saturating_value(last_digits);
    if (last > size - 1) last = size - 1;
    return partial(first, last - first + 1);
}

}  // namespace

ByteRange parse_byte_range(std::string_view range_header, std::uint64_t size) {
    std::string_view header = trim_ows(range_header);
    std::size_t eq = header.find('=');
    if (eq == std::string_view::npos || !unit_is_bytes(header.substr(0, eq))) return whole();
    std::optional<std::string_view> range = only_range(header.substr(eq + 1));
    if (!range) return whole();
    std::size_t dash = range->find('-');
    if (dash == std::string_view::npos) return whole();
    std::string_view first = range->substr(0, dash);
    std::string_view last = range->substr(dash + 1);
    if (first.empty()) return is_digits(last) ? suffix_range(last, size) : whole();
    if (!is_digits(first) || (!last.empty() && !is_digits(last))) return whole();
    return int_range(first, last, size);
}

}  // namespace kitbay
