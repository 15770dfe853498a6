// fuzz-sources: server/json/json_text.cpp server/json/json_parse.cpp tests/support/json_texts.cpp
// Our parser must read every text as ordered_json::parse reads it (the same
// value, types and member order included, or the same error), unless the text
// passes one of our limits; and whatever parses must come back the same from
// both text layouts we write.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/json/json_text.h"
#include "tests/support/json_texts.h"

namespace {

using kitbay::ordered_json;
using kitbay::test::same_value;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s\ntext (%zu bytes): %.*s\n", what, text.size(), static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

// Counts what the limits count, independently of the parser under test: the
// deepest nesting, the most keys of one object (repeats included), all values,
// all objects and arrays.
class LimitCounter {
public:
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(ordered_json::number_integer_t) { return value(); }
    bool number_unsigned(ordered_json::number_unsigned_t) { return value(); }
    bool number_float(ordered_json::number_float_t, const std::string&) { return value(); }
    bool string(std::string&) { return value(); }
    bool binary(ordered_json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string&) {
        if (++keys_.back() > most_keys) most_keys = keys_.back();
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

    std::size_t deepest = 0;
    std::size_t most_keys = 0;
    std::size_t values = 0;
    std::size_t containers = 0;

private:
    bool value() { return ++values, true; }
    bool open() {
        value();
        ++containers;
        keys_.push_back(0);
        if (keys_.size() > deepest) deepest = keys_.size();
        return true;
    }
    bool close() { return keys_.pop_back(), true; }
    std::vector<std::size_t> keys_;
};

bool passes_a_limit(std::string_view text) {
    LimitCounter counter;
    ordered_json::sax_parse(text.begin(), text.end(), &counter);
    return counter.deepest > static_cast<std::size_t>(kitbay::max_json_depth) ||
           counter.most_keys > kitbay::max_json_object_members || counter.values > kitbay::max_json_values ||
           counter.containers > kitbay::max_json_containers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    ordered_json value;
    try {
        value = kitbay::parse_json_text(text);
    } catch (const kitbay::JsonLimitError&) {
        // The library may fail later in the text, or read it whole: then it must pass a limit.
        try {
            static_cast<void>(ordered_json::parse(text.begin(), text.end()));
        } catch (const ordered_json::exception&) {
            return 0;
        }
        if (!passes_a_limit(text)) fail("refused for a limit it does not pass", text);
        return 0;
    } catch (const ordered_json::exception& ours) {
        try {
            static_cast<void>(ordered_json::parse(text.begin(), text.end()));
        } catch (const ordered_json::exception& theirs) {
            if (std::string_view(ours.what()) != theirs.what()) fail("another error text than the library's", text);
            return 0;
        }
        fail("refused what the library reads", text);
    } catch (const std::exception&) {
        // Only a NUL byte is refused otherwise.
        if (text.find('\0') == std::string_view::npos) fail("refused without a NUL byte", text);
        return 0;
    }
    if (text.find('\0') != std::string_view::npos) fail("accepted a NUL byte", text);
    ordered_json library;
    try {
        library = ordered_json::parse(text.begin(), text.end());
    } catch (const ordered_json::exception&) {
        fail("read what the library refuses", text);
    }
    if (!same_value(value, library)) fail("read otherwise than the library", text);

    if (value.is_object()) {
        // Laid out member by member, the text must read as the whole value laid out.
        kitbay::ArrayMemberEdit edit;
        edit.member = "software";
        if (kitbay::relay_object_text(text, edit) != kitbay::document_text(value)) fail("relaid otherwise", text);
    }
    for (const std::string& written : {kitbay::single_line_text(value), kitbay::document_text(value)}) {
        // An exception here escapes on purpose: what we wrote must parse. Equal,
        // not the same: -0 is read as a signed integer and written as 0, unsigned.
        if (kitbay::parse_json_text(written) != value) {
            std::fprintf(stderr, "written:\n%s\nreads back differently\n", written.c_str());
            std::abort();
        }
    }
    return 0;
}
