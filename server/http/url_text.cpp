/*
 * Cuts paths, query parameters and cookies out of raw request text. The searches walk views of the
 * input and copy only what they decode or return. Parameters are split first and decoded
 * afterwards, so an escaped separator stays part of its name or value; cookies are not decoded at
 * all.
 */
#include "server/http/url_text.h"

#include "server/text/ascii_text.h"

namespace kitbay {

std::string_view target_path(std::string_view target) {
    // Without a '?', find gives npos and the whole target is returned.
    return target.substr(0, target.find('?'));
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, which is '/'. The condition above makes sure both
            // digits exist.
            out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            // Malformed escapes are kept as they stand: "100%" and "%zz" come out unchanged.
            out += c;
        }
    }
    return out;
}

std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
    std::size_t mark = target.find('?');
    if (mark == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        std::size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        std::size_t eq = pair.find('=');
        // Names are decoded too, so "a%5Fb=1" is found under "a_b".
        std::string key = percent_decode(pair.substr(0, eq));
        // A parameter without '=' is present with an empty value, while nullopt means it is
        // absent.
        if (key == name)
            return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t end = header.find(';');
        std::string_view pair = trim_ows(header.substr(0, end));
        std::size_t eq = pair.find('=');
        // A piece without '=' is skipped, and names are compared with regard to case.
        if (eq != std::string_view::npos && trim_ows(pair.substr(0, eq)) == name) {
            std::string_view value = trim_ows(pair.substr(eq + 1));
            // The size check keeps a lone quote, which is both front and back, from being stripped
            // as a pair.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace kitbay
