// fuzz-sources: server/http/url_text.cpp server/text/ascii_text.cpp
// The input is a name, a newline, then a target or header text: no crash on
// any of them, and what we encode ourselves must decode back exactly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/url_text.h"

namespace {

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Escapes even plain letters, so no '&', '=' or '+' of the input can act as query syntax: "b&"
// becomes "%62%26".
std::string percent_encode_all(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would otherwise give a negative index into
        // digits.
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string without(std::string_view text, std::string_view unwanted) {
    std::string out;
    for (char c : text)
        if (unwanted.find(c) == std::string_view::npos) out += c;
    return out;
}

std::string trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Blank text must leave here, since substr throws when it starts at npos.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t newline = input.find('\n');
    // Without a newline the whole input is the name and the text is empty.
    const std::string_view name = input.substr(0, newline);
    const std::string_view text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const std::string_view path = kitbay::target_path(text);
    check(path == text.substr(0, path.size()) && path.find('?') == std::string_view::npos,
          "target_path is not the target up to its '?'");
    check(kitbay::percent_decode(text).size() <= text.size(), "percent_decode grew the text");
    (void)kitbay::query_parameter(text, name);
    (void)kitbay::cookie_value(text, name);

    // The name appears twice, so the check also holds the reader to the first value: name "a" and
    // text "b" give "/api/x?%61=%62&%61=second", which must yield "b".
    const std::string target = "/api/x?" + percent_encode_all(name) + "=" + percent_encode_all(text) + "&" +
                               percent_encode_all(name) + "=second";
    check(kitbay::query_parameter(target, name) == std::optional<std::string>(text),
          "an encoded query parameter does not decode back");

    // Cookie text is not escaped here, so the delimiters are taken out instead. The value may keep
    // '=', as only the first one ends the name.
    const std::string cookie_name = trimmed(without(name, ";="));
    std::string cookie = trimmed(without(text, ";"));
    if (!cookie_name.empty()) {
        const std::string header = cookie_name + "=" + cookie + "; " + cookie_name + "=second";
        // The header already holds the quotes; the expected value loses one surrounding pair. A
        // lone quote stays, which the size test ensures, and blanks inside the quotes are kept.
        if (cookie.size() >= 2 && cookie.front() == '"' && cookie.back() == '"')
            cookie = cookie.substr(1, cookie.size() - 2);
        check(kitbay::cookie_value(header, cookie_name) == std::optional<std::string>(cookie),
              "a cookie value does not come back");
    }
    return 0;
}
