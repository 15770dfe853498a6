#pragma once
// The two JSON text layouts the program writes, and the one guarded parser it reads with.
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kitbay {

using ordered_json = nlohmann::ordered_json;

// Deeper nesting than this is refused before parsing: no document or body of
// ours comes near it, and it keeps hostile input from exhausting the stack.
constexpr int max_json_depth = 256;

// Parses UTF-8 JSON text; throws on invalid text or on nesting deeper than max_json_depth.
ordered_json parse_json_text(std::string_view text);

// Document file layout: two-space indent, CR LF line ends, non-ASCII kept as is,
// no line break after the closing bracket.
std::string document_text(const ordered_json& value);

// A long array in the document layout, built from its elements' texts, so
// that an element is laid out once rather than at every write: the element
// indented one level (no comma), and the array that joins them.
std::string document_element_text(const ordered_json& element);
void append_document_array(const std::deque<std::string>& element_texts, std::string& out);

// Answer body layout: one line, ", " between members and elements, ": " after keys.
std::string single_line_text(const ordered_json& value);

// The same layout with every character outside ASCII written as a "\\uXXXX" escape
// (a UTF-16 pair beyond the basic plane): for answers read as bytes, not as JSON.
std::string single_line_ascii_text(const ordered_json& value);

}  // namespace kitbay
