/*
 * Trims Unicode white space from both ends of UTF-8 text and counts code points. Trimming takes
 * one byte sequence at a time, forwards from the start and then backwards from the end, and stops
 * at the first that does not decode to white space.
 */
#include "accounts/unicode_text.h"

#include <cstdint>

namespace kitbay {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the code point of `size` bytes starting at `at`; a malformed
// sequence decodes as U+FFFD, which is not white space and so stops trimming.
char32_t decode(std::string_view text, std::size_t at, std::size_t size) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t expected = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (expected != size) return 0xFFFD;
    if (size == 1) return lead;
    // The mask keeps the lead byte's payload bits. For E3 80 80 it is 0x7F >> 3 = 0x0F, so c goes
    // 3, 0xC0, 0x3000, the ideographic space.
    char32_t c = lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return c;
}

std::size_t sequence_size_at(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && end - at < 4 && is_continuation(static_cast<unsigned char>(text[end]))) ++end;
    return end - at;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t size = sequence_size_at(text, begin);
        if (!is_white_space(decode(text, begin, size))) break;
        begin += size;
    }
    std::size_t end = text.size();
    // The bound is begin, not 0: text made only of white space leaves both equal and gives an
    // empty string.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        if (!is_white_space(decode(text, start, end - start))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// Counts the bytes that are not continuation bytes, so malformed text is counted too, without an
// error.
std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text)
        if (!is_continuation(static_cast<unsigned char>(byte))) ++count;
    return count;
}

}  // namespace kitbay
