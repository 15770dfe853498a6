#pragma once
// Generated JSON texts of a given size, in the single-line layout (", " and
// ": "), for tests of the parser's limits; and a strict comparison of values.
#include <cstddef>
#include <string>

#include "server/json/json_text.h"

namespace kitbay::test {

// An object of `count` members "<prefix>0" to "<prefix><count-1>", each 0.
std::string object_of_keys(std::size_t count, const std::string& prefix = "k");

// An object of `count` members all named "a", valued 0 to count-1.
std::string object_of_one_repeated_key(std::size_t count);

// An array of `count` copies of `element`.
std::string array_of(std::size_t count, const std::string& element);

// `depth` arrays, each inside the one before: [[[]]].
std::string nested_arrays(std::size_t depth);

// Whether both hold the same types and values throughout, member order
// included; operator== would take 1, 1u and 1.0 for equal.
bool same_value(const ordered_json& a, const ordered_json& b);

}  // namespace kitbay::test
