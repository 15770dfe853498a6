/*
 * Builds JSON texts by joining generated pieces between brackets, and compares parsed values
 * recursively. The keys and elements are inserted as they stand, without escaping, so callers pass
 * text that is already valid JSON; a count of 0 gives "{}" or "[]".
 */
#include "json_texts.h"

namespace kitbay::test {
namespace {

// Joins `count` pieces made by `piece(i)` between `open` and `close`.
template <class Piece>
std::string joined(char open, char close, std::size_t count, Piece piece) {
    std::string text(1, open);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += piece(i);
    }
    text += close;
    return text;
}

}  // namespace

std::string object_of_keys(std::size_t count, const std::string& prefix) {
    return joined('{', '}', count, [&](std::size_t i) { return "\"" + prefix + std::to_string(i) + "\": 0"; });
}

std::string object_of_one_repeated_key(std::size_t count) {
    return joined('{', '}', count, [](std::size_t i) { return "\"a\": " + std::to_string(i); });
}

std::string array_of(std::size_t count, const std::string& element) {
    return joined('[', ']', count, [&](std::size_t) { return element; });
}

bool same_value(const ordered_json& a, const ordered_json& b) {
    // Equal sizes are what allow the loops below to walk both values while checking the end of one
    // alone.
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !same_value(x.value(), y.value())) return false;
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i])) return false;
        return true;
    }
    // The texts are compared as well because 0.0 == -0.0 holds, while they dump as "0.0" and
    // "-0.0".
    return a == b && a.dump() == b.dump();
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace kitbay::test
