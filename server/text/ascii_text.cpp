/*
 * Trims, compares, lower-cases and hex-encodes text by plain character ranges, so no locale plays
 * a part. Both trims share one template and both hex forms one helper, which differ only in the
 * predicate or digit table passed in.
 */
#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Narrows the view without copying, so the result lives only as long as the caller's text. Text
// made up of white space ends empty.
template <class IsSpace>
std::string_view trim(std::string_view text, IsSpace is_space) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The table holds sixteen digits and the literal's null. 0xAF appends digits[10], then digits[15]:
// "af" or "AF".
void append_hex(std::string& out, unsigned char byte, const char (&digits)[17]) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

}  // namespace

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view text) { return trim(text, is_ows); }

std::string_view trim_ascii_space(std::string_view text) { return trim(text, is_ascii_space); }

char lower_case_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_case_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = lower_case_ascii(c);
    return lower;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Equal sizes also let the loop index b by a's positions.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_case_ascii(a[i]) != lower_case_ascii(b[i])) return false;
    return true;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_lower_hex(std::string& out, unsigned char byte) { append_hex(out, byte, "0123456789abcdef"); }

void append_upper_hex(std::string& out, unsigned char byte) { append_hex(out, byte, "0123456789ABCDEF"); }

}  // namespace kitbay
