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
// of proportion. A value costs up to about 80 bytes of memory (an empty
// string and its place in a list).
constexpr int max_json_depth = 256;
constexpr std::size_t max_json_object_members = 10000;  // keys of one object, repeats included
constexpr std::size_t max_json_values = 250000;          // values of the whole text, containers included
// Objects and arrays cost the most of all values (each is made, then freed apart).
constexpr std::size_t max_json_containers = 100000;

// A request body is at most 1 MiB of a few fields (a form, a list of paths;
// a document comes as the text of a field), and is held while its handler
// runs: its values are bounded to a fifth, a few MiB of memory at worst.
constexpr std::size_t max_request_json_values = 50000;
constexpr std::size_t max_request_json_containers = 20000;

struct JsonLimits {
    int depth;
    std::size_t object_members;
    std::size_t values;
    std::size_t containers;
};
constexpr JsonLimits document_json_limits{max_json_depth, max_json_object_members, max_json_values,
                                          max_json_containers};
constexpr JsonLimits request_json_limits{max_json_depth, max_json_object_members, max_request_json_values,
                                         max_request_json_containers};

// A text refused for passing one of the limits above; its message says which.
class JsonLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 JSON text as nlohmann's ordered_json::parse does (member order,
// a repeated key keeps its first place and takes its last value), in time
// linear in the text. Throws nlohmann's parse errors on invalid text, and
// JsonLimitError as soon as the text passes a limit.
ordered_json parse_json_text(std::string_view text, const JsonLimits& limits = document_json_limits);

// Parses a JSON object a member at a time: each member's key and value go to
// `visit` as soon as the value is complete, and are freed before the next, so
// that an object of any number of members costs the memory of its largest.
// The limits above count each member's value on its own. Throws as
// parse_json_text does, and when the text is not an object; the members
// visited before the fault stay visited.
using JsonMemberVisitor = std::function<void(std::string key, ordered_json value)>;
void parse_json_members(std::string_view text, const JsonMemberVisitor& visit);

// Thrown by relay_object_text when the edit's member is there and not an array.
class MemberNotAnArray : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One array member of an object's top level, taken an element at a time by
// relay_object_text.
struct ArrayMemberEdit {
    std::string member;
    // Called with each element, a value of its own, which it may change; may be empty.
    std::function<void(ordered_json& element)> each;
    // Put after the last element; the member is added last when the object has none.
    std::vector<ordered_json> append;
    // False when only `each` matters: nothing is laid out, the answer is empty.
    bool lay_out = true;
    // The texts thrown when the text is not an object, or the member not an array.
    std::string not_an_object = "JSON text is not an object";
    std::string not_an_array = "JSON member is not an array";
};

// Reads a JSON object as parse_json_text does and returns it in the document
// layout, as document_text of the value (with the edit made) would, while
// holding one top-level member at a time and of edit.member one element at a
// time: a document of many thousand entries costs the memory of its text, not
// of its value. The limits count each member, or element, on its own. Throws
// as parse_json_text does, and with the edit's texts.
std::string relay_object_text(std::string_view text, const ArrayMemberEdit& edit);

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
// The same at any depth: every line after two spaces per level.
std::string document_element_text(const ordered_json& element, std::size_t depth);
void append_document_array(const std::deque<std::string>& element_texts, std::string& out);

// The same for an object of many members: each member's text ("key": value,
// indented one level), and the object that joins them. Writing thousands of
// members this way holds their text, not a value of them all.
std::string document_member_text(const std::string& key, const ordered_json& value);
void append_document_object(const std::deque<std::string>& member_texts, std::string& out);
void append_document_object(const std::vector<std::string_view>& member_texts, std::string& out);

// The same value in the layout of dump() without an indent: every space and
// line break between the tokens of a laid-out text left out, none within its
// strings. The text must be JSON as dump() lays it out.
std::string compact_json_text(std::string_view laid_out);

// Answer body layout: one line, ", " between members and elements, ": " after keys.
std::string single_line_text(const ordered_json& value);

// The same layout with every character outside ASCII written as a "\\uXXXX" escape
// (a UTF-16 pair beyond the basic plane): for answers read as bytes, not as JSON.
std::string single_line_ascii_text(const ordered_json& value);

}  // namespace kitbay
