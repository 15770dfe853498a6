/*
 * Quotes every field, so commas and line breaks inside one need no special case.
 */
#include "server/text/csv_text.h"

namespace kitbay {

std::string csv_field(std::string_view text) {
    std::string field = "\"";
    // The apostrophe goes inside the quotes: =1 becomes "'=1". Only the first character matters.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) field += '\'';
    for (char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    field += '"';
    return field;
}

void append_csv_row(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) out += ',';
        out += csv_field(field);
        first = false;
    }
    out += "\r\n";
}

}  // namespace kitbay
