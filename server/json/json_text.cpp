/*
 * Turns JSON values into text, either over several lines with CR LF and two-space indents or on a
 * single line. Strings, numbers and keys go through nlohmann's dump, so quoting, escaping and the
 * replacement of invalid UTF-8 stay the same in both layouts, and the code here only places
 * brackets, commas and whitespace. Long arrays and objects can be made in two steps: the text of
 * each element or member first, indented but without a comma, then a join that adds separators and
 * brackets.
 */
#include "server/json/json_text.h"

namespace kitbay {
namespace {

// Appends the dump's lines with CR LF between them, each after `indent`.
// Line breaks only occur between tokens: inside strings they are escaped.
void append_crlf_lines(std::string_view lf, std::string_view indent, std::string& out) {
    out.reserve(out.size() + lf.size() + lf.size() / 8);
    std::size_t start = 0;
    for (;;) {
        out += indent;
        const std::size_t end = lf.find('\n', start);
        // The last line has no LF after it, so it leaves the loop with its indent already written
        // and is added below without a line end. With a two-space indent, "[\n  1\n]" becomes "
        // [\r\n    1\r\n  ]".
        if (end == std::string_view::npos) break;
        out += lf.substr(start, end - start);
        out += "\r\n";
        start = end + 1;
    }
    out += lf.substr(start);
}

std::string scalar_text(const ordered_json& value, bool ascii_only) {
    // Invalid UTF-8 (an OS error text in a legacy code page, say) is replaced
    // rather than failing the whole answer.
    return value.dump(-1, ' ', ascii_only, ordered_json::error_handler_t::replace);
}

void append_single_line(const ordered_json& value, bool ascii_only, std::string& out) {
    // Recurses once per nesting level, so the depth of the value sets the stack used.
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += scalar_text(ordered_json(key), ascii_only);
            out += ": ";
            append_single_line(member, ascii_only, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            append_single_line(element, ascii_only, out);
        }
        out += ']';
    } else {
        out += scalar_text(value, ascii_only);
    }
}

}  // namespace

std::string document_text(const ordered_json& value) {
    std::string out;
    append_crlf_lines(value.dump(2, ' ', false, ordered_json::error_handler_t::replace), "", out);
    return out;
}

std::string document_element_text(const ordered_json& element) { return document_element_text(element, 1); }

std::string document_element_text(const ordered_json& element, std::size_t depth) {
    std::string out;
    append_crlf_lines(element.dump(2, ' ', false, ordered_json::error_handler_t::replace), std::string(2 * depth, ' '),
                      out);
    return out;
}

namespace {

template <class Texts>
void append_document_container(const Texts& texts, char open, char close, std::string& out) {
    out += open;
    // An empty container stays "[]" or "{}" with no line break inside, just as dump writes it.
    if (!texts.empty()) {
        out += "\r\n";
        bool first = true;
        for (const auto& text : texts) {
            if (!first) out += ",\r\n";
            first = false;
            out += text;
        }
        out += "\r\n";
    }
    out += close;
}

}  // namespace

void append_document_array(const std::deque<std::string>& element_texts, std::string& out) {
    append_document_container(element_texts, '[', ']', out);
}

std::string document_member_text(const std::string& key, const ordered_json& value) {
    // The value laid out as an element, its first line's indent then taken by the key.
    const std::string element = document_element_text(value);
    // For key "a" and value [1] the element text is "  [\r\n    1\r\n  ]"; dropping its first two
    // characters gives "  \"a\": [\r\n    1\r\n  ]", with the closing bracket in line with the
    // key.
    return "  " + scalar_text(ordered_json(key), false) + ": " + element.substr(2);
}

void append_document_object(const std::deque<std::string>& member_texts, std::string& out) {
    append_document_container(member_texts, '{', '}', out);
}

void append_document_object(const std::vector<std::string_view>& member_texts, std::string& out) {
    append_document_container(member_texts, '{', '}', out);
}

std::string compact_json_text(std::string_view laid_out) {
    std::string out;
    out.reserve(laid_out.size());
    bool in_string = false;
    bool escaped = false;
    for (const char c : laid_out) {
        if (in_string) {
            out += c;
            // The character after a backslash is copied without being looked at: \" stays inside
            // the string, while in \\" the second backslash is used up and the quote ends it.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '"') in_string = true;
        out += c;
    }
    return out;
}

std::string single_line_text(const ordered_json& value) {
    std::string out;
    append_single_line(value, false, out);
    return out;
}

std::string single_line_ascii_text(const ordered_json& value) {
    std::string out;
    append_single_line(value, true, out);
    return out;
}

void append_new_member(ordered_json& object, std::string key, ordered_json value) {
    if (object.is_null()) object = ordered_json::object();
    // Appends with no check for duplicates, so a repeated key would leave two members of that
    // name. The append may move the members, which invalidates references to them; a value neither
    // null nor an object makes get_ref throw.
    object.get_ref<ordered_json::object_t&>().emplace_back(std::move(key), std::move(value));
}

}  // namespace kitbay
