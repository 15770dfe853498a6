/*
 * Decodes UTF-8 one character at a time and writes UTF-16, skipping malformed bytes singly so that
 * the text after them survives.
 */
#include "desktop/utf16_text.h"

#include "server/unicode_text.h"

namespace kitbay {

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t size = utf8_character_size(text, at);
        if (size == 0) {
            units += u'\xFFFD';
            ++at;
            continue;
        }
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
        // Keeps the lead byte's payload bits: size 3 gives 0x7F >> 3 = 0x0F.
        char32_t code = size == 1 ? byte(0) : byte(0) & (0x7F >> size);
        for (std::size_t i = 1; i < size; ++i) code = (code << 6) | (byte(i) & 0x3F);
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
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

}  // namespace kitbay
