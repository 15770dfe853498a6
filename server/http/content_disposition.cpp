/*
 * Builds the download header from a UTF-8 name. A plain name is simply quoted; any other is walked
 * character by character, filling an ASCII fallback and a percent-encoded exact form side by side.
 */
#include "server/http/content_disposition.h"

#include "server/text/ascii_text.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_attr_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_safe_ascii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// A percent sign is printable but still counts as not plain, so such a name also gets the encoded
// form.
bool is_plain(std::string_view name) {
    for (char c : name)
        if (!is_safe_ascii(static_cast<unsigned char>(c)) || c == '%') return false;
    return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (is_attr_char(byte)) {
            out += c;
        } else {
            out += '%';
            append_upper_hex(out, byte);
        }
    }
}

}  // namespace

std::string attachment_disposition(std::string_view utf8_name) {
    if (utf8_name.empty()) return "attachment; filename=\"download\"";
    if (is_plain(utf8_name)) return "attachment; filename=\"" + std::string(utf8_name) + "\"";
    std::string fallback;
    std::string encoded;
    for (std::size_t at = 0; at < utf8_name.size();) {
        std::size_t size = utf8_character_size(utf8_name, at);
        auto lead = static_cast<unsigned char>(utf8_name[at]);
        // One underscore replaces a whole character, not each of its bytes: for é%.txt the
        // fallback is _%.txt and the encoded form %C3%A9%25.txt.
        fallback += size == 1 && is_safe_ascii(lead) ? static_cast<char>(lead) : '_';
        append_percent_encoded(encoded, size == 0 ? replacement_character : utf8_name.substr(at, size));
        // Size 0 marks an invalid byte; stepping over just that byte keeps the loop moving and
        // lets the next one be read afresh.
        at += size == 0 ? 1 : size;
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace kitbay
