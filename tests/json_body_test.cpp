/*
 * Checks how a request body becomes a JSON object and which values count as empty. One table of
 * bodies drives two tests: a plain read by read_json_body, and a read of the value that
 * parse_json_body_ahead left in the request context, both held to the same expected result. A
 * second table feeds is_empty_value; the empty values it shares with the first table are bodies
 * that read as {}.
 */
#include "server/http/json_body.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/case_names.h"

namespace kitbay {
namespace {

// One request and its outcome. The row's name labels the generated test and is also looked up by
// ReadsTheSameWhenParsedAhead, so renaming a row can change what that test expects.
struct BodyCase : test::CaseRow {
    const char* content_type;
    const char* body;
    const char* expected;  // single-line object, or nullptr when reading must fail
};

class JsonBodyRule : public ::testing::TestWithParam<BodyCase> {};

TEST_P(JsonBodyRule, ReadsTheBodyAsAnObject) {
    StringRequest request{http::verb::post, "/api/login", 11};
    // An empty content_type in the row leaves the header out altogether instead of sending it
    // empty.
    if (*GetParam().content_type) request.set(http::field::content_type, GetParam().content_type);
    request.body() = GetParam().body;
    RequestContext ctx{request, "127.0.0.1"};
    if (GetParam().expected) {
        EXPECT_EQ(single_line_text(read_json_body(ctx)), GetParam().expected);
    } else {
        EXPECT_THROW(read_json_body(ctx), std::exception);
    }
}

// A body large enough to be parsed before its handler runs reads the same,
// and a second read of it (the first took the parsed value) too.
TEST_P(JsonBodyRule, ReadsTheSameWhenParsedAhead) {
    // Padded as below, an empty body would be spaces alone, which is a different case from the
    // empty body that reads as {}.
    if (!*GetParam().body) GTEST_SKIP() << "an empty body is not parsed";
    StringRequest request{http::verb::post, "/api/login", 11};
    if (*GetParam().content_type) request.set(http::field::content_type, GetParam().content_type);
    // Spaces after a JSON value are legal, so the padding takes the body past the size threshold
    // without changing its value: {"a": 1} and its spaces still read as {"a": 1}.
    request.body() = GetParam().body + std::string(json_parse_off_service_thread, ' ');
    RequestContext ctx{request, "127.0.0.1"};
    // Matched by row name: a new row whose type is not JSON has to be listed here, or the
    // assertion below fails for it.
    const std::set<std::string> undeclared = {"text_plain", "no_type", "similar_type"};
    ASSERT_EQ(parses_json_body_ahead(request), !undeclared.count(GetParam().name))
        << "a large body is parsed ahead exactly when it is declared JSON";
    if (undeclared.count(GetParam().name)) return;
    // Parsing ahead must not throw, even for the truncated row: the fault is kept in the context
    // and comes out at the read, the second time as well as the first.
    ctx.parsed_body = parse_json_body_ahead(request);
    for (const char* read : {"first read", "second read"}) {
        if (GetParam().expected) {
            EXPECT_EQ(single_line_text(read_json_body(ctx)), GetParam().expected) << read;
        } else {
            EXPECT_THROW(read_json_body(ctx), std::exception) << read;
        }
    }
}

// A body not declared as JSON reads as {}, and so does a declared one holding an empty value.
// Other values that are not objects throw, so [] gives {} while [1] fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonBodyRule,
    ::testing::Values(
        BodyCase{"json_object", "application/json", R"({"username": "li"})", R"({"username": "li"})"},
        BodyCase{"upper_case_type_with_charset", "APPLICATION/JSON; charset=UTF-8", R"({"a": 1})", R"({"a": 1})"},
        BodyCase{"spaced_type", " application/json ;charset=utf-8", R"({"a": 1})", R"({"a": 1})"},
        BodyCase{"text_plain", "text/plain", R"({"a": 1})", "{}"}, BodyCase{"no_type", "", R"({"a": 1})", "{}"},
        BodyCase{"similar_type", "application/jsonx", R"({"a": 1})", "{}"},
        BodyCase{"empty_body", "application/json", "", "{}"}, BodyCase{"null_value", "application/json", "null", "{}"},
        BodyCase{"false_value", "application/json", "false", "{}"}, BodyCase{"zero", "application/json", "0", "{}"},
        BodyCase{"zero_float", "application/json", "0.0", "{}"},
        BodyCase{"empty_string", "application/json", "\"\"", "{}"},
        BodyCase{"empty_array", "application/json", "[]", "{}"},
        BodyCase{"truncated", "application/json", "{", nullptr},
        BodyCase{"non_empty_array", "application/json", "[1]", nullptr},
        BodyCase{"true_value", "application/json", "true", nullptr},
        BodyCase{"number", "application/json", "7", nullptr},
        BodyCase{"text", "application/json", "\"text\"", nullptr}),
    test::CaseName());

struct EmptinessCase : test::CaseRow {
    const char* json;  // nullptr: the member is missing
    bool empty;
};

class FieldEmptiness : public ::testing::TestWithParam<EmptinessCase> {};

TEST_P(FieldEmptiness, CountsTheUsualEmptyValues) {
    if (!GetParam().json) {
        EXPECT_TRUE(is_empty_value(nullptr));
        return;
    }
    ordered_json value = parse_json_text(GetParam().json);
    EXPECT_EQ(is_empty_value(&value), GetParam().empty) << GetParam().json;
}

// Emptiness is judged on the value itself, not on what it holds: [0] and {"a": null} contain only
// empty values and still count as filled. A string of one space is not trimmed, so it is filled
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldEmptiness,
    ::testing::Values(EmptinessCase{"missing", nullptr, true}, EmptinessCase{"null_value", "null", true},
                      EmptinessCase{"false_value", "false", true}, EmptinessCase{"zero", "0", true},
                      EmptinessCase{"zero_float", "0.0", true}, EmptinessCase{"empty_string", "\"\"", true},
                      EmptinessCase{"empty_array", "[]", true}, EmptinessCase{"empty_object", "{}", true},
                      EmptinessCase{"true_value", "true", false}, EmptinessCase{"negative", "-1", false},
                      EmptinessCase{"fraction", "0.5", false}, EmptinessCase{"space_string", "\" \"", false},
                      EmptinessCase{"array_with_zero", "[0]", false},
                      EmptinessCase{"object_with_null", "{\"a\": null}", false}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
