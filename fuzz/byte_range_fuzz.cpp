// fuzz-sources: server/http/byte_range.cpp server/http/conditional_request.cpp server/http/content_disposition.cpp server/http/http_date.cpp server/text/ascii_text.cpp server/text/unicode_text.cpp
// The header readers of a file answer against arbitrary input: the first 8
// bytes are a file size (and a clock), the rest a header value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/byte_range.h"
#include "server/http/conditional_request.h"
#include "server/http/content_disposition.h"
#include "server/http/http_date.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_attr_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Subtracting avoids the wrap that offset + length could have at 64 bits, and size - offset cannot
// underflow because offset < size is tested first. With size 100 and offset 90, a length of at
// most 10 passes.
void check_partial_inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    require(length >= 1 && offset < size && length <= size - offset);
}

void check_range(std::string_view header, std::uint64_t size) {
    kitbay::ByteRange range = kitbay::parse_byte_range(header, size);
    if (range.kind == kitbay::ByteRange::Kind::partial) check_partial_inside(range.offset, range.length, size);
    if (size == 0) require(range.kind != kitbay::ByteRange::Kind::partial);

    // One text stands in all three headers, so each input tries it as a range, as a range
    // condition and as an entity tag; a partial decision must meet the same bounds as the bare
    // parse.
    kitbay::FileRequestHeaders headers;
    headers.range = std::string(header);
    headers.if_range = std::string(header);
    headers.if_none_match = std::string(header);
    kitbay::FileDecision decision = kitbay::decide_file_answer(headers, size, kitbay::make_etag(size, 0), 0);
    if (decision.kind == kitbay::FileDecision::Kind::partial) check_partial_inside(decision.offset, decision.length, size);
}

void check_disposition(std::string_view name) {
    const std::string header = kitbay::attachment_disposition(name);
    // A line break or NUL here would let a file name end the header early.
    for (char c : header) require(c != '\r' && c != '\n' && c != '\0');
    const std::string_view start = "attachment; filename=\"";
    require(header.compare(0, start.size(), start) == 0);
    std::size_t close = header.find('"', start.size());
    require(close != std::string::npos);
    // A backslash escapes the next character in a quoted string, so one before the quote found
    // above could mean that quote is not the real end.
    require(header.find('\\') == std::string::npos || header.find('\\') > close);
    std::string_view rest = std::string_view(header).substr(close + 1);
    // The extended parameter is optional, but nothing else may follow the closing quote.
    if (rest.empty()) return;
    const std::string_view marker = "; filename*=UTF-8''";
    require(rest.substr(0, marker.size()) == marker);
    std::string_view encoded = rest.substr(marker.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (is_attr_char(encoded[i])) continue;
        // '%' is not an attr char, so each one must open a whole upper-case escape. "%C3" passes,
        // as index 2 is below size 3; a cut-off "%C" aborts.
        require(encoded[i] == '%' && i + 2 < encoded.size() && is_hex_digit(encoded[i + 1]) &&
                is_hex_digit(encoded[i + 2]));
        i += 2;
    }
}

void check_date(std::string_view text, std::int64_t now) {
    std::optional<std::int64_t> seconds = kitbay::parse_http_date(text, now);
    if (!seconds) return;
    std::string printed = kitbay::http_date(*seconds);
    // Both parses get the same clock, so only the text can change the result. A printed date that
    // fails to parse gives an empty optional, which also differs from seconds.
    require(kitbay::parse_http_date(printed, now) == seconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs before the length test, so inputs under 8 bytes still exercise the disposition.
    check_disposition(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size < 8) return 0;
    std::uint64_t file_size = 0;
    std::memcpy(&file_size, data, sizeof file_size);
    std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);
    check_range(header, file_size);
    check_date(header, static_cast<std::int64_t>(file_size));
    return 0;
}
