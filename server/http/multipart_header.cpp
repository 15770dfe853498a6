/*
 * Reads the text headers of a multipart/form-data upload: the boundary from the request's content
 * type, and the name, filename and content type from a part's header block. Both entry points rely
 * on parse_header_value, which consumes a view from the front and copies what it keeps, so results
 * do not point into the input. A part header that cannot be used throws MultipartError, while an
 * unusable request content type gives nullopt.
 */
#include "server/http/multipart_header.h"

#include <utility>
#include <vector>

#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

constexpr std::size_t max_boundary_size = 70;

// A header value of the `type; name=value; name="quoted"` form.
struct HeaderValue {
    std::string type;                                             // lower case
    std::vector<std::pair<std::string, std::string>> parameters;  // names lower case, values unquoted

    // With a repeated parameter the first one wins. The pointer is into this object and is valid
    // only while it lives.
    const std::string* parameter(std::string_view name) const {
        for (const auto& [key, value] : parameters)
            if (key == name) return &value;
        return nullptr;
    }
};

// Reads a quoted-string whose opening quote is already taken. A backslash
// escapes only a quote or a backslash (as curl writes them); before anything
// else it is itself, because browsers send raw Windows paths such as
// "C:\kits\x.exe" unescaped. Nullopt when the closing quote is missing.
std::optional<std::string> take_quoted(std::string_view& rest) {
    std::string value;
    while (!rest.empty()) {
        char c = rest.front();
        rest.remove_prefix(1);
        if (c == '"') return value;
        // Raw `C:\kits` keeps its backslash because `k` follows it, while `a\"b` gives `a"b`. A
        // backslash that ends the input is kept too, but the missing quote then makes the result
        // nullopt.
        if (c == '\\' && !rest.empty() && (rest.front() == '"' || rest.front() == '\\')) {
            c = rest.front();
            rest.remove_prefix(1);
        }
        value += c;
    }
    return std::nullopt;
}

// Nullopt when a quoted value is unterminated or followed by anything but the
// next parameter. A parameter without '=' carries nothing and is passed over.
std::optional<HeaderValue> parse_header_value(std::string_view text) {
    HeaderValue value;
    std::size_t end = text.find(';');
    value.type = lower_case_ascii(trim_ows(text.substr(0, end)));
    std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!(rest = trim_ows(rest)).empty()) {
        // Whichever comes first decides: in `a; b=c` the ';' precedes the '=', so `a` is dropped
        // as having no value and `b` is read on the next pass.
        std::size_t stop = rest.find_first_of("=;");
        if (stop == std::string_view::npos || rest[stop] == ';') {
            rest.remove_prefix(stop == std::string_view::npos ? rest.size() : stop + 1);
            continue;
        }
        std::string name = lower_case_ascii(trim_ows(rest.substr(0, stop)));
        rest = trim_ows(rest.substr(stop + 1));
        if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            // Advances `rest` past the closing quote, so a ';' inside the quotes, as in
            // `name="a;b"`, belongs to the value and does not start a new parameter.
            auto quoted = take_quoted(rest);
            rest = trim_ows(rest);
            if (!quoted || (!rest.empty() && rest.front() != ';')) return std::nullopt;
            value.parameters.emplace_back(std::move(name), std::move(*quoted));
        } else {
            std::size_t next = rest.find(';');
            value.parameters.emplace_back(std::move(name), std::string(trim_ows(rest.substr(0, next))));
            rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
        }
        // Both branches leave `rest` either empty or at the ';' that ended the value, so exactly
        // one separator is removed here.
        if (!rest.empty()) rest.remove_prefix(1);  // the ';'
    }
    return value;
}

// An RFC 5987 ext-value: charset'language'percent-encoded. Nullopt when it is
// malformed or in a charset other than UTF-8 and ISO-8859-1.
std::optional<std::string> decode_extended_value(std::string_view text) {
    std::size_t charset_end = text.find('\'');
    if (charset_end == std::string_view::npos) return std::nullopt;
    // The language between the two quotes may be empty and is ignored: `UTF-8''a%20b` decodes to
    // `a b`.
    std::size_t language_end = text.find('\'', charset_end + 1);
    if (language_end == std::string_view::npos) return std::nullopt;
    const std::string charset = lower_case_ascii(text.substr(0, charset_end));
    const bool latin1 = charset == "iso-8859-1";
    if (charset != "utf-8" && !latin1) return std::nullopt;

    std::string out;
    for (std::size_t i = language_end + 1; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '%') {
            // Both hex digits must lie inside the text, so a value ending in `%4` is refused, not
            // read past its end.
            if (i + 2 >= text.size() || hex_digit_value(text[i + 1]) < 0 || hex_digit_value(text[i + 2]) < 0)
                return std::nullopt;
            byte = static_cast<unsigned char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        }
        // ISO-8859-1 bytes equal their code points, so those from 0x80 up become two UTF-8 bytes:
        // 0xE9 gives 0xC3 0xA9. Bytes declared as UTF-8 are copied as decoded.
        if (latin1 && byte >= 0x80) {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// Header lines by lower-case name; a line that starts with a blank continues
// the one before it (obsolete folding, still cheap to accept).
std::vector<std::pair<std::string, std::string>> header_fields(std::string_view block) {
    // The block must stop before the empty line that ends a header: a single trailing CRLF is
    // fine, but an empty line has no colon and throws.
    std::vector<std::pair<std::string, std::string>> fields;
    while (!block.empty()) {
        std::size_t end = block.find("\r\n");
        std::string_view line = block.substr(0, end);
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
        // A blank at the start of the very first line has nothing to continue, so that line is
        // parsed as a field of its own.
        if (!line.empty() && is_ows(line.front()) && !fields.empty()) {
            fields.back().second += ' ';
            fields.back().second += trim_ows(line);
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || trim_ows(line.substr(0, colon)).empty())
            throw MultipartError("malformed part header line");
        fields.emplace_back(lower_case_ascii(trim_ows(line.substr(0, colon))),
                            std::string(trim_ows(line.substr(colon + 1))));
    }
    return fields;
}

}  // namespace

// Accepts 1 to 70 characters from letters, digits and the listed punctuation. A space may stand
// inside the boundary but not at its end.
bool is_valid_boundary(std::string_view boundary) {
    static constexpr std::string_view other_bchars = "'()+_,-./:=? ";
    if (boundary.empty() || boundary.size() > max_boundary_size || boundary.back() == ' ') return false;
    for (char c : boundary) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && other_bchars.find(c) == std::string_view::npos) return false;
    }
    return true;
}

PartInfo parse_part_header(std::string_view block) {
    const std::string* disposition_text = nullptr;
    const std::string* content_type = nullptr;
    // Must stay alive through the whole function, as the two pointers above refer to strings
    // inside it.
    const auto fields = header_fields(block);
    for (const auto& [name, value] : fields) {
        // The first field of a name wins; later duplicates are ignored.
        if (name == "content-disposition" && !disposition_text) disposition_text = &value;
        if (name == "content-type" && !content_type) content_type = &value;
    }
    if (!disposition_text) throw MultipartError("part without Content-Disposition");
    auto disposition = parse_header_value(*disposition_text);
    if (!disposition) throw MultipartError("malformed Content-Disposition");
    if (disposition->type != "form-data") throw MultipartError("part is not form-data");
    const std::string* name = disposition->parameter("name");
    if (!name || name->empty()) throw MultipartError("part without a name");

    PartInfo info;
    info.name = *name;
    // The extended form is preferred, as it states its charset. When it cannot be decoded the
    // filename is still unset, so the plain parameter is used instead; with neither, it stays
    // nullopt, which differs from a filename that is present but empty.
    if (const std::string* extended = disposition->parameter("filename*"))
        info.filename = decode_extended_value(*extended);
    if (!info.filename)
        if (const std::string* plain = disposition->parameter("filename")) info.filename = *plain;
    if (content_type) info.content_type = *content_type;
    return info;
}

// Only the type and parameter names are lowered, so the boundary keeps its case, which matters
// when it is matched against the body.
std::optional<std::string> multipart_boundary(std::string_view content_type) {
    auto value = parse_header_value(content_type);
    if (!value || value->type != "multipart/form-data") return std::nullopt;
    const std::string* boundary = value->parameter("boundary");
    if (!boundary || !is_valid_boundary(*boundary)) return std::nullopt;
    return *boundary;
}

}  // namespace kitbay
