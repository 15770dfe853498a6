#include "server/text/shortened_text.h"

#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

// The bytes of the character at `at`; a byte that begins no well-formed
// character counts as one of its own, so a cut never splits a real one.
std::size_t character_bytes(std::string_view text, std::size_t at) {
    const std::size_t size = utf8_character_size(text, at);
    return size == 0 ? 1 : size;
}

std::string marked(std::string_view kept) {
    std::string out;
    out.reserve(kept.size() + left_out_mark.size());
    out.append(kept);
    out.append(left_out_mark);
    return out;
}

}  // namespace

std::string shortened_to_characters(std::string_view text, std::size_t max_characters) {
    std::size_t end = 0;
    for (std::size_t kept = 0; kept < max_characters && end < text.size(); ++kept) end += character_bytes(text, end);
    if (end >= text.size()) return std::string(text);
    return marked(text.substr(0, end));
}

std::string shortened_to_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    const std::size_t room = max_bytes > left_out_mark.size() ? max_bytes - left_out_mark.size() : 0;
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t size = character_bytes(text, end);
        if (end + size > room) break;
        end += size;
    }
    return marked(text.substr(0, end));
}

}  // namespace kitbay
