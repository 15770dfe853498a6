/*
 * Checks the JSON reader and the two text layouts written from its values. The parameterized
 * suites take named rows: a row's text goes through parse_json_text, and the outcome is written
 * back, compared or expected to throw. The layout rows also check that texts made separately for
 * elements and members join into the same bytes as the whole value laid out at once. Refusals are
 * checked at three strengths: some std::exception, JsonLimitError in particular, or the very
 * message of ordered_json::parse. That library parser is also the reference for how accepted texts
 * are read.
 */
#include "server/json/json_text.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/json_texts.h"

namespace kitbay {
namespace {

// One value in three spellings, so a row fixes both layouts byte for byte: `document` breaks lines
// with CRLF and indents two spaces a level, `single_line` puts one space after each colon and
// comma.
struct LayoutCase : test::CaseRow {
    const char* input;
    const char* document;
    const char* single_line;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The rows are instantiated once but run through every TEST_P of this suite, so a new row must
// also hold for the compacting and joining tests below.
class JsonLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(JsonLayout, WritesBothLayouts) {
    ordered_json value = parse_json_text(GetParam().input);
    EXPECT_EQ(document_text(value), GetParam().document);
    EXPECT_EQ(single_line_text(value), GetParam().single_line);
}

// Empty containers stay closed up as [] or {} even in the document layout. In LargeNumbers,
// 9007199254740993 is 2^53 + 1, which a double would round to ...992, and the other two integers
// are the ends of the signed and unsigned 64-bit ranges, so the row fails if integers pass through
// floating point. 3.0 must keep its fraction to stay a float when read again.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonLayout,
    ::testing::Values(
        LayoutCase{"EmptyArrayMember", R"({"items": []})", "{\r\n  \"items\": []\r\n}", R"({"items": []})"},
        LayoutCase{"EmptyObject", R"({})", "{}", "{}"},
        LayoutCase{"EmptyArray", R"([])", "[]", "[]"},
        LayoutCase{"NestedMembersKeepOrder", R"({"b": 1, "a": {"c": [1, 2.5]}})",
                   "{\r\n  \"b\": 1,\r\n  \"a\": {\r\n    \"c\": [\r\n      1,\r\n      2.5\r\n    ]\r\n  }\r\n}",
                   R"({"b": 1, "a": {"c": [1, 2.5]}})"},
        LayoutCase{"ChineseText", R"({"remark": "系统管理员"})", "{\r\n  \"remark\": \"系统管理员\"\r\n}",
                   R"({"remark": "系统管理员"})"},
        LayoutCase{"EscapedCharacters", R"({"path": "C:\\Program Files", "q": "say \"hi\"\n"})",
                   "{\r\n  \"path\": \"C:\\\\Program Files\",\r\n  \"q\": \"say \\\"hi\\\"\\n\"\r\n}",
                   R"({"path": "C:\\Program Files", "q": "say \"hi\"\n"})"},
        LayoutCase{"LargeNumbers", R"({"big": 9007199254740993, "neg": -9223372036854775808, "f": 3.0, "u": 18446744073709551615})",
                   "{\r\n  \"big\": 9007199254740993,\r\n  \"neg\": -9223372036854775808,\r\n  \"f\": 3.0,\r\n  "
                   "\"u\": 18446744073709551615\r\n}",
                   R"({"big": 9007199254740993, "neg": -9223372036854775808, "f": 3.0, "u": 18446744073709551615})"}),
    test::CaseName());

// The document layout, its spaces and line breaks left out, is the value dumped on one line.
TEST_P(JsonLayout, CompactedDocumentTextIsTheDump) {
    const ordered_json value = parse_json_text(GetParam().input);
    // Only spaces and breaks between tokens may go: the space in "C:\\Program Files" belongs to a
    // string and has to survive, as it does in dump().
    EXPECT_EQ(compact_json_text(document_text(value)), value.dump());
    EXPECT_EQ(compact_json_text(document_element_text(value)), value.dump());
}

// An array joined from its elements' texts reads exactly as the whole array laid out at once.
TEST_P(JsonLayout, ElementTextsJoinIntoTheDocumentLayout) {
    const ordered_json value = parse_json_text(GetParam().input);
    const ordered_json array = ordered_json::array({value, value});
    // None, one and two elements cover the empty array, an array without a separator and one with
    // a separator.
    for (const ordered_json& sample : {ordered_json::array(), ordered_json::array({value}), array}) {
        std::deque<std::string> texts;
        for (const ordered_json& element : sample) texts.push_back(document_element_text(element));
        // The text already there shows that the call appends to its target and does not overwrite
        // it; the same prefix does this for objects below.
        std::string joined = "kept ";
        append_document_array(texts, joined);
        EXPECT_EQ(joined, "kept " + document_text(sample)) << sample.size() << " elements";
    }
}

// The same for an object joined from its members' texts.
TEST_P(JsonLayout, MemberTextsJoinIntoTheDocumentLayout) {
    const ordered_json value = parse_json_text(GetParam().input);
    // The second key holds backslashes, quotes and Chinese text. It is passed raw to
    // document_member_text, which therefore has to quote and escape it just as the whole object's
    // layout does.
    for (const std::vector<std::string>& keys : std::vector<std::vector<std::string>>{{}, {"C:\\软件\\a \"b\".exe"}, {"x", "y"}}) {
        // Made an object explicitly because a default ordered_json is null: with no keys the
        // expected text would be null instead of {}.
        ordered_json sample = ordered_json::object();
        std::deque<std::string> texts;
        for (const std::string& key : keys) {
            sample[key] = value;
            texts.push_back(document_member_text(key, value));
        }
        std::string joined = "kept ";
        append_document_object(texts, joined);
        EXPECT_EQ(joined, "kept " + document_text(sample)) << keys.size() << " members";
    }
}

// New members go to the end and an erased one leaves the rest in order: z, a, m becomes z, a, m, b
// and then z, m, b.
TEST(JsonText, KeepsMemberOrderWhenMembersAreAddedAndRemoved) {
    ordered_json value = parse_json_text(R"({"z": 1, "a": 2, "m": 3})");
    value["b"] = 4;
    value.erase("a");
    EXPECT_EQ(single_line_text(value), R"({"z": 1, "m": 3, "b": 4})");
}

TEST(JsonText, RefusesNestingBeyondTheLimitWithoutRecursing) {
    // A parser that used a stack frame per bracket could run out of stack here instead of
    // throwing. The text is also unclosed, so the throw alone says nothing about the limit; the
    // two balanced texts below pin it, max_json_depth levels being read and one more refused.
    std::string deep(100000, '[');
    EXPECT_THROW(parse_json_text(deep), std::exception);
    std::string ok = std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
    EXPECT_NO_THROW(parse_json_text(ok));
    std::string one_more = "[" + ok + "]";
    EXPECT_THROW(parse_json_text(one_more), std::exception);
}

TEST(JsonText, BracketsInsideStringsDoNotCountAsNesting) {
    // The escaped quote in the middle is the trap: a depth count that took it for the end of the
    // string would go on to count the 1000 braces after it. The value read has 1000 + 1 + 1000 =
    // 2001 characters, the escape giving a single quote.
    std::string text = "\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"";
    EXPECT_EQ(parse_json_text(text).get<std::string>().size(), 2001u);
}

struct RefusedCase : test::CaseRow {
    // A std::string, not a const char*, because rows carry NUL bytes that would end a C string
    // early.
    std::string text;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class JsonRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(JsonRefused, Throws) { EXPECT_THROW(parse_json_text(GetParam().text), std::exception); }

using namespace std::string_literals;

// The s suffix keeps a literal's full length: without it "\0[1]" would become an empty text and
// only repeat the last row. In the rows with a NUL after a complete value, the part before it is
// valid JSON by itself, so a reader that stopped at the NUL would wrongly accept them.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRefused,
    ::testing::Values(RefusedCase{"NulAfterObject", R"({"username":"a","password":"b"})"s + '\0' + "garbage"},
                      RefusedCase{"NulAfterObjectAlone", R"({"username":"a","password":"b"})"s + '\0'},
                      RefusedCase{"NulBeforeText", "\0[1]"s},
                      RefusedCase{"NulInsideString", "[\"a\0b\"]"s},
                      RefusedCase{"NulAfterDeepBrackets", "[[1]]"s + '\0' + std::string(300, '[')},
                      RefusedCase{"TrailingGarbage", R"({"a": 1} x)"s},
                      RefusedCase{"Unclosed", R"({"a": 1)"s},
                      RefusedCase{"Empty", ""s}),
    test::CaseName());

// Texts that stop at a limit, and texts just inside one, which must read as
// they are written: the generated texts use the single-line layout.
struct LimitCase : test::CaseRow {
    std::string text;
    // True demands JsonLimitError itself; another exception, such as one for bad syntax, fails the
    // row.
    bool refused;
    std::string read_back;  // the value written on one line when it differs from the text
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// row type.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class JsonLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(JsonLimits, RefusesOnlyBeyondTheLimit) {
    const LimitCase& c = GetParam();
    if (c.refused) {
        EXPECT_THROW(parse_json_text(c.text), JsonLimitError);
        return;
    }
    const std::string written = single_line_text(parse_json_text(c.text));
    // Compared inside EXPECT_TRUE so that a failure shows the length and the first 200 bytes,
    // where EXPECT_EQ would print both texts whole.
    EXPECT_TRUE(written == (c.read_back.empty() ? c.text : c.read_back))
        << written.size() << " bytes written: " << written.substr(0, 200);
}

// Limits are exact, so rows come in pairs one step apart. An array of max_json_values - 1 zeros
// makes max_json_values values with the array itself. A repeated key counts each time though it
// leaves one member, while the member count starts afresh in each object. In the last row neither
// array is over by itself, but for an even limit the zeros, two arrays and the object come to
// max_json_values + 3. Accepted rows must fit all limits at once: lowering max_json_values below
// max_json_containers would break containers_at_limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonLimits,
    ::testing::Values(
        LimitCase{"members_at_limit", test::object_of_keys(max_json_object_members), false, ""},
        LimitCase{"members_over_limit", test::object_of_keys(max_json_object_members + 1), true, ""},
        LimitCase{"repeated_key_within_limit", test::object_of_one_repeated_key(max_json_object_members), false,
                  "{\"a\": " + std::to_string(max_json_object_members - 1) + "}"},
        LimitCase{"repeated_key_counts_every_time", test::object_of_one_repeated_key(max_json_object_members + 1),
                  true, ""},
        LimitCase{"members_counted_per_object",
                  "[" + test::object_of_keys(max_json_object_members) + ", " +
                      test::object_of_keys(max_json_object_members) + "]",
                  false, ""},
        LimitCase{"nested_object_over_limit", "{\"x\": " + test::object_of_keys(max_json_object_members + 1) + "}",
                  true, ""},
        LimitCase{"depth_at_limit", test::nested_arrays(max_json_depth), false, ""},
        LimitCase{"depth_over_limit", test::nested_arrays(max_json_depth + 1), true, ""},
        LimitCase{"objects_over_depth",
                  std::string(max_json_depth + 1, '[') + "{}" + std::string(max_json_depth + 1, ']'), true, ""},
        // The array itself is a value too.
        LimitCase{"values_at_limit", test::array_of(max_json_values - 1, "0"), false, ""},
        LimitCase{"values_over_limit", test::array_of(max_json_values, "0"), true, ""},
        // The outer array is one of the objects and arrays too.
        LimitCase{"containers_at_limit", test::array_of(max_json_containers - 1, "[]"), false, ""},
        LimitCase{"containers_over_limit", test::array_of(max_json_containers, "[]"), true, ""},
        LimitCase{"objects_count_as_containers", test::array_of(max_json_containers, "{}"), true, ""},
        LimitCase{"values_counted_in_members",
                  "{\"a\": " + test::array_of(max_json_values / 2, "0") + ", \"b\": " +
                      test::array_of(max_json_values / 2, "0") + "}",
                  true, ""}),
    test::CaseName());

// Repeated keys, escapes and numbers read exactly as ordered_json::parse reads
// them: the same members in the same places, the same number types.
struct SemanticsCase : test::CaseRow {
    std::string text;
    std::string read_back;  // the value written on one line
};

void PrintTo(const SemanticsCase& c, std::ostream* os) { *os << c.name; }

class JsonSemantics : public ::testing::TestWithParam<SemanticsCase> {};

// The text alone cannot tell how a number is stored, since a signed and an unsigned 5 are both
// written 5; the comparison with the library's own value covers that.
TEST_P(JsonSemantics, ReadsAsTheLibraryReads) {
    const ordered_json value = parse_json_text(GetParam().text);
    EXPECT_EQ(single_line_text(value), GetParam().read_back);
    EXPECT_TRUE(test::same_value(value, ordered_json::parse(GetParam().text))) << value.dump();
}

// Past 16 members an object looks its keys up through an index: keys after
// these twenty fillers ("f0": 0 to "f19": 0) are found there.
const std::string fillers = test::object_of_keys(20, "f").substr(1, test::object_of_keys(20, "f").size() - 2);

// `text` with its member `key` valued `value` instead of 0.
std::string with_member(std::string text, const std::string& key, const std::string& value) {
    // The closing quote keeps "f1" from matching "f10". The member must still be 0: if it is not
    // found, replace throws std::out_of_range. Calls can be nested for different keys, as the
    // first leaves the other members at 0.
    const std::string member = "\"" + key + "\": 0";
    text.replace(text.find(member), member.size(), "\"" + key + "\": " + value);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonSemantics,
    ::testing::Values(
        SemanticsCase{"repeat_keeps_first_place_takes_last_value", R"({"a": 1, "b": 2, "a": 3})",
                      R"({"a": 3, "b": 2})"},
        SemanticsCase{"repeat_replaces_a_container", R"({"a": {"x": 1}, "b": 0, "a": [2]})", R"({"a": [2], "b": 0})"},
        SemanticsCase{"repeat_past_the_index", "{" + fillers + R"(, "f3": "again", "g": 1, "f19": null})",
                      "{" + with_member(with_member(fillers, "f3", "\"again\""), "f19", "null") + ", \"g\": 1}"},
        SemanticsCase{"escaped_key_is_the_same_key", R"({"a": 1, "\u0061": 2})", R"({"a": 2})"},
        SemanticsCase{"escaped_key_past_the_index", "{" + fillers + R"(, "\u0066\u0031": "f1"})",
                      "{" + with_member(fillers, "f1", "\"f1\"") + "}"},
        SemanticsCase{"escaped_nul_keys_are_distinct", "{" + fillers + R"(, "a\u0000": 1, "a": 2, "a\u0000b": 3})",
                      "{" + fillers + R"(, "a\u0000": 1, "a": 2, "a\u0000b": 3})"},
        SemanticsCase{"empty_key_repeated", R"({"": 1, "": 2})", R"({"": 2})"},
        SemanticsCase{"repeat_in_nested_objects", R"([{"a": 1, "a": 2}, {"b": {"c": 1, "c": {"d": 1, "d": 2}}}])",
                      R"([{"a": 2}, {"b": {"c": {"d": 2}}}])"},
        SemanticsCase{"surrogate_pair", R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]"},
        SemanticsCase{"negative_integer", "-5", "-5"},
        SemanticsCase{"negative_zero", "-0", "0"},
        SemanticsCase{"unsigned_integer", "5", "5"},
        SemanticsCase{"largest_unsigned", "18446744073709551615", "18446744073709551615"},
        SemanticsCase{"past_unsigned_is_a_float", "18446744073709551616", "1.8446744073709552e+19"},
        SemanticsCase{"smallest_integer", "-9223372036854775808", "-9223372036854775808"},
        SemanticsCase{"past_integer_is_a_float", "-9223372036854775809", "-9.223372036854776e+18"},
        SemanticsCase{"fraction_stays_float", "[1.0, -0.0, 1E2, 2.5e-3]", "[1.0, -0.0, 100.0, 0.0025]"},
        SemanticsCase{"literals", R"({"t": true, "f": false, "n": null})", R"({"t": true, "f": false, "n": null})"}),
    test::CaseName());

// Invalid text gets the library's own message, position included.
class JsonSyntaxErrors : public ::testing::TestWithParam<RefusedCase> {};

// The library's message is taken at run time, not written into the rows, so the expectation
// follows the library's wording.
TEST_P(JsonSyntaxErrors, SayWhatTheLibrarySays) {
    std::string expected;
    try {
        const ordered_json accepted = ordered_json::parse(GetParam().text);
        ADD_FAILURE() << "the library reads it: " << accepted.dump();
    } catch (const ordered_json::exception& error) {
        expected = error.what();
    }
    // Without a message from the library there is nothing to compare with, so the test stops here.
    ASSERT_FALSE(expected.empty());
    try {
        parse_json_text(GetParam().text);
        ADD_FAILURE() << "accepted";
    } catch (const ordered_json::exception& error) {
        // Only the library's exception type is caught: an error of another kind escapes and fails
        // the test.
        EXPECT_EQ(std::string(error.what()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonSyntaxErrors,
                         ::testing::Values(RefusedCase{"trailing_garbage", R"({"a": 1} x)"s},
                                           RefusedCase{"unclosed", R"({"a": 1)"s}, RefusedCase{"empty", ""s},
                                           RefusedCase{"missing_colon", R"({"a" 1})"s},
                                           RefusedCase{"number_overflow", "[1e400]"s},
                                           RefusedCase{"lone_surrogate", R"(["\ud800"])"s},
                                           RefusedCase{"bad_utf8", "[\"\xFF\"]"s},
                                           RefusedCase{"raw_control_byte", "[\"\x01\"]"s}),
                         test::CaseName());

TEST(JsonText, InvalidUtf8InAStringIsReplacedNotThrown) {
    // Built directly because the parser refuses such bytes. \xC3 opens a two-byte UTF-8 sequence
    // and the space after it cannot complete one; a plain dump() would throw on this string.
    ordered_json value = {{"message", std::string("bad \xC3 byte")}};
    EXPECT_NO_THROW(single_line_text(value));
    EXPECT_NO_THROW(document_text(value));
}

}  // namespace
}  // namespace kitbay
