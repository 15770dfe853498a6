/*
 * Converts between UTF-8 and UTF-16 by bit arithmetic alone. Neither direction fails: what cannot
 * be read becomes U+FFFD and the conversion goes on behind it.
 */
#include "server/text/utf16_text.h"

#include "server/text/unicode_text.h"

namespace kitbay {

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string units;
    // Enough for any input: a character takes no more units than it had bytes, at most two units
    // for four bytes.
    units.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t size = utf8_character_size(text, at);
        if (size == 0) {
            units += u'\xFFFD';
            // Only one byte is passed over, so a valid character right behind a bad byte is still
            // read.
            ++at;
            continue;
        }
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
        // utf8_character_size has already checked length, continuation bytes and range, so the
        // bits are put together without further tests.
        char32_t code = size == 1 ? byte(0) : byte(0) & (0x7F >> size);
        for (std::size_t i = 1; i < size; ++i) code = (code << 6) | (byte(i) & 0x3F);
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits are 0x3D and the lower 0x200, giving D83D
            // DE00.
            code -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (code >> 10));
            units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
        at += size;
    }
    return units;
}

namespace {

// Writes surrogates as they come, so the caller must replace them first. U+20AC takes the
// three-byte branch: E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf8_from_utf16(std::u16string_view units) {
    std::string text;
    text.reserve(units.size());
    for (std::size_t at = 0; at < units.size(); ++at) {
        const char16_t unit = units[at];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (is_high_surrogate(unit) && at + 1 < units.size() && is_low_surrogate(units[at + 1])) {
            append_utf8(text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[at + 1]) - 0xDC00));
            // Passes the low half; the loop's own step passes the high one.
            ++at;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(text, 0xFFFD);
        } else {
            append_utf8(text, unit);
        }
    }
    return text;
}

}  // namespace kitbay
