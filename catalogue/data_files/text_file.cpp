/*
 * Converts text between the page's line breaks and those kept on disk, and checks that incoming
 * bytes are UTF-8. The two readers run that check before building their string, so malformed input
 * throws and no partial text comes back.
 */
#include "catalogue/data_files/text_file.h"

#include <stdexcept>

#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

void require_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = utf8_character_size(bytes, at);
        if (size == 0) throw std::runtime_error("文件不是 UTF-8 文本（第 " + std::to_string(at) + " 字节）");
        at += size;
    }
}

}  // namespace

std::string text_for_disk(std::string_view text) {
    std::string stored;
    stored.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    return stored;
}

std::string text_from_disk(std::string_view bytes) {
    require_utf8(bytes);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != '\r') {
            text += bytes[at];
            continue;
        }
        text += '\n';
        // Steps over the LF of a CR LF pair so that the pair yields one break: "a\r\nb" becomes
        // "a\nb".
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
    }
    return text;
}

std::string imported_text(std::string_view bytes) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // Dropped before the check, so the byte position in an error counts from after the mark.
    if (bytes.substr(0, bom.size()) == bom) bytes.remove_prefix(bom.size());
    require_utf8(bytes);
    return std::string(bytes);
}

}  // namespace kitbay
