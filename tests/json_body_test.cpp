#include "server/json_body.h"

#include <gtest/gtest.h>

#include "app/app.h"

namespace kitbay {
namespace {

struct BodyCase {
    const char* content_type;
    const char* body;
    const char* expected;  // single-line object, or nullptr when reading must fail
};

class JsonBodyRule : public ::testing::TestWithParam<BodyCase> {};

TEST_P(JsonBodyRule, ReadsTheBodyAsAnObject) {
    App app;
    StringRequest request{http::verb::post, "/api/login", 11};
    if (*GetParam().content_type) request.set(http::field::content_type, GetParam().content_type);
    request.body() = GetParam().body;
    RequestContext ctx{request, "127.0.0.1", app, app};
    if (GetParam().expected) {
        EXPECT_EQ(single_line_text(read_json_body(ctx)), GetParam().expected);
    } else {
        EXPECT_THROW(read_json_body(ctx), std::exception);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonBodyRule,
    ::testing::Values(BodyCase{"application/json", R"({"username": "li"})", R"({"username": "li"})"},
                      BodyCase{"APPLICATION/JSON; charset=UTF-8", R"({"a": 1})", R"({"a": 1})"},
                      BodyCase{" application/json ;charset=utf-8", R"({"a": 1})", R"({"a": 1})"},
                      BodyCase{"text/plain", R"({"a": 1})", "{}"},
                      BodyCase{"", R"({"a": 1})", "{}"},
                      BodyCase{"application/jsonx", R"({"a": 1})", "{}"},
                      BodyCase{"application/json", "", "{}"},
                      BodyCase{"application/json", "null", "{}"},
                      BodyCase{"application/json", "false", "{}"},
                      BodyCase{"application/json", "0", "{}"},
                      BodyCase{"application/json", "0.0", "{}"},
                      BodyCase{"application/json", "\"\"", "{}"},
                      BodyCase{"application/json", "[]", "{}"},
                      BodyCase{"application/json", "{", nullptr},
                      BodyCase{"application/json", "[1]", nullptr},
                      BodyCase{"application/json", "true", nullptr},
                      BodyCase{"application/json", "7", nullptr},
                      BodyCase{"application/json", "\"text\"", nullptr}));

struct EmptinessCase {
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

INSTANTIATE_TEST_SUITE_P(Cases, FieldEmptiness,
                         ::testing::Values(EmptinessCase{nullptr, true}, EmptinessCase{"null", true},
                                           EmptinessCase{"false", true}, EmptinessCase{"0", true},
                                           EmptinessCase{"0.0", true}, EmptinessCase{"\"\"", true},
                                           EmptinessCase{"[]", true}, EmptinessCase{"{}", true},
                                           EmptinessCase{"true", false}, EmptinessCase{"-1", false},
                                           EmptinessCase{"0.5", false}, EmptinessCase{"\" \"", false},
                                           EmptinessCase{"[0]", false}, EmptinessCase{"{\"a\": null}", false}));

}  // namespace
}  // namespace kitbay
