/*
 * Trims, validates and counts UTF-8 text. Trimming and validation both rest on decode, which
 * accepts a sequence only in its one correct form; counting looks at single bytes and relies on
 * the text being well formed.
 */
#include "server/text/unicode_text.h"

#include <cstdint>

namespace kitbay {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Above every code point, so it cannot be mistaken for a decoded character or for white space.
constexpr char32_t malformed = 0xFFFFFFFF;

// The length a lead byte announces, or 0 for a continuation byte or an impossible lead.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 0;
}

// Decodes the code point of exactly `size` bytes starting at `at`, or gives
// `malformed`: a wrong length, a missing continuation byte, an overlong form
// (C0 A0 is not a space), a surrogate or a value beyond U+10FFFF.
char32_t decode(std::string_view text, std::size_t at, std::size_t size) {
    // Indexed by size: the lowest code point that needs that many bytes. C0 A0 decodes to 0x20,
    // below 0x80, and is refused as overlong.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    auto lead = static_cast<unsigned char>(text[at]);
    if (size == 0 || sequence_length(lead) != size || at + size > text.size()) return malformed;
    // The mask strips the length marks from the lead byte: size 3 keeps its low four bits. E3 80
    // 80 gives 3, then 0xC0, then 0x3000, the ideographic space.
    char32_t c = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
        auto byte = static_cast<unsigned char>(text[at + i]);
        if (!is_continuation(byte)) return malformed;
        c = (c << 6) | (byte & 0x3F);
    }
    if (c < smallest[size] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return malformed;
    return c;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
    // A malformed sequence is not white space, so it stops the trimming.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t size = sequence_length(static_cast<unsigned char>(text[begin]));
        if (!is_white_space(decode(text, begin, size))) break;
        begin += size;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over at most three continuation bytes to a possible lead byte. decode then
        // insists that the lead announces exactly this many bytes, so stray continuation bytes
        // stop the trimming.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        if (!is_white_space(decode(text, start, end - start))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::size_t utf8_character_size(std::string_view text, std::size_t at) {
    std::size_t size = sequence_length(static_cast<unsigned char>(text[at]));
    return decode(text, at, size) == malformed ? 0 : size;
}

bool is_well_formed_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = utf8_character_size(text, at);
        if (size == 0) return false;
        at += size;
    }
    return true;
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    // Each character has just one byte that is not a continuation byte: the four bytes 41 E4 B8 AD
    // count as two.
    for (char byte : text)
        if (!is_continuation(static_cast<unsigned char>(byte))) ++count;
    return count;
}

}  // namespace kitbay
