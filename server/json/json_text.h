#pragma once
// The two JSON text layouts the program writes, and the one guarded parser it reads with.
#include <cstddef>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kitbay {

using ordered_json = nlohmann::ordered_json;

// What one JSON text may hold, request body or document file alike. Each is
// far beyond anything of ours (a catalogue entry has about ten members, a
// catalogue some thousands of entries, the accounts one member per user) and
// keeps a hostile text from costing more than its length: nesting from
// exhausting the stack, members and values from costing time and memory out
// of proportion. A value costs up to 50 bytes of memory (an empty string), so
// the values of a 1 MiB body stay near 12 MiB.
constexpr int max_json_depth = 256;
constexpr std::size_t max_json_object_members = 10000;  // keys of one object, repeats included
constexpr std::size_t max_json_values = 250000;          // values of the whole text, containers included
// Objects and arrays cost the most of all values (each is made, then freed apart).
constexpr std::size_t max_json_containers = 100000;

// A text refused for passing one of the limits above; its message says which.
class JsonLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 JSON text as nlohmann's ordered_json::parse does (member order,
// a repeated key keeps its first place and takes its last value), in time
// linear in the text. Throws nlohmann's parse errors on invalid text, and
// JsonLimitError as soon as the text passes a limit.
ordered_json parse_json_text(std::string_view text);

// Parses a JSON object a member at a time: each member's key and value go to
// `visit` as soon as the value is complete, and are freed before the next, so
// that an object of any number of members costs the memory of its largest.
// The limits above count each member's value on its own. Throws as
// parse_json_text does, and when the text is not an object; the members
// visited before the fault stay visited.
using JsonMemberVisitor = std::function<void(std::string key, ordered_json value)>;
void parse_json_members(std::string_view text, const JsonMemberVisitor& visit);

// Appends a member the caller knows the object does not have yet, without
// the search through every member that operator[] makes: an object of many
// thousand members built that way costs quadratic time.
void append_new_member(ordered_json& object, std::string key, ordered_json value);

// Document file layout: two-space indent, CR LF line ends, non-ASCII kept as is,
// no line break after the closing bracket.
std::string document_text(const ordered_json& value);

// A long array in the document layout, built from its elements' texts, so
// that an element is laid out once rather than at every write: the element
// indented one level (no comma), and the array that joins them.
std::string document_element_text(const ordered_json& element);
void append_document_array(const std::deque<std::string>& element_texts, std::string& out);

// The same for an object of many members: each member's text ("key": value,
// indented one level), and the object that joins them. Writing thousands of
// members this way holds their text, not a value of them all.
std::string document_member_text(const std::string& key, const ordered_json& value);
void append_document_object(const std::deque<std::string>& member_texts, std::string& out);
void append_document_object(const std::vector<std::string_view>& member_texts, std::string& out);

// Answer body layout: one line, ", " between members and elements, ": " after keys.
std::string single_line_text(const ordered_json& value);

// The same layout with every character outside ASCII written as a "\\uXXXX" escape
// (a UTF-16 pair beyond the basic plane): for answers read as bytes, not as JSON.
std::string single_line_ascii_text(const ordered_json& value);

}  // namespace kitbay
