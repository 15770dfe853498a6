#include "server/json_text.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay {
namespace {

struct LayoutCase : test::CaseRow {
    const char* input;
    const char* document;
    const char* single_line;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class JsonLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(JsonLayout, WritesBothLayouts) {
    ordered_json value = parse_json_text(GetParam().input);
    EXPECT_EQ(document_text(value), GetParam().document);
    EXPECT_EQ(single_line_text(value), GetParam().single_line);
}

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

// An array joined from its elements' texts reads exactly as the whole array laid out at once.
TEST_P(JsonLayout, ElementTextsJoinIntoTheDocumentLayout) {
    const ordered_json value = parse_json_text(GetParam().input);
    const ordered_json array = ordered_json::array({value, value});
    for (const ordered_json& sample : {ordered_json::array(), ordered_json::array({value}), array}) {
        std::deque<std::string> texts;
        for (const ordered_json& element : sample) texts.push_back(document_element_text(element));
        std::string joined = "kept ";
        append_document_array(texts, joined);
        EXPECT_EQ(joined, "kept " + document_text(sample)) << sample.size() << " elements";
    }
}

TEST(JsonText, KeepsMemberOrderWhenMembersAreAddedAndRemoved) {
    ordered_json value = parse_json_text(R"({"z": 1, "a": 2, "m": 3})");
    value["b"] = 4;
    value.erase("a");
    EXPECT_EQ(single_line_text(value), R"({"z": 1, "m": 3, "b": 4})");
}

TEST(JsonText, RefusesNestingBeyondTheLimitWithoutRecursing) {
    std::string deep(100000, '[');
    EXPECT_THROW(parse_json_text(deep), std::exception);
    std::string ok = std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
    EXPECT_NO_THROW(parse_json_text(ok));
    std::string one_more = "[" + ok + "]";
    EXPECT_THROW(parse_json_text(one_more), std::exception);
}

TEST(JsonText, BracketsInsideStringsDoNotCountAsNesting) {
    std::string text = "\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"";
    EXPECT_EQ(parse_json_text(text).get<std::string>().size(), 2001u);
}

struct RefusedCase : test::CaseRow {
    std::string text;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class JsonRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(JsonRefused, Throws) { EXPECT_THROW(parse_json_text(GetParam().text), std::exception); }

using namespace std::string_literals;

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

TEST(JsonText, InvalidUtf8InAStringIsReplacedNotThrown) {
    ordered_json value = {{"message", std::string("bad \xC3 byte")}};
    EXPECT_NO_THROW(single_line_text(value));
    EXPECT_NO_THROW(document_text(value));
}

}  // namespace
}  // namespace kitbay
