/*
 * Checks the reading of request targets and cookie headers: the path before the query, decoded
 * query parameters, and cookies by name.
 */
#include "server/http/url_text.h"

#include <gtest/gtest.h>

namespace kitbay {
namespace {

TEST(UrlText, SplitsPathFromQuery) {
    EXPECT_EQ(target_path("/api/logs?page=2"), "/api/logs");
    EXPECT_EQ(target_path("/"), "/");
}

TEST(UrlText, DecodesQueryParameters) {
    const char* target = "/api/download?path=C%3A%5C%E5%AE%89%E8%A3%85+%E5%8C%85.exe&page=&x=1";
    // "+" becomes a space and %3A a colon. A parameter present without a value gives an empty
    // string, a missing one gives nothing.
    EXPECT_EQ(query_parameter(target, "path"), std::optional<std::string>("C:\\安装 包.exe"));
    EXPECT_EQ(query_parameter(target, "page"), std::optional<std::string>(""));
    EXPECT_EQ(query_parameter(target, "missing"), std::nullopt);
    EXPECT_EQ(query_parameter("/api/logs", "page"), std::nullopt);
    // An incomplete or non-hex escape is kept as it was written.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

TEST(UrlText, FindsCookies) {
    EXPECT_EQ(cookie_value("a=1; session_token=abc-123; b=2", "session_token"), std::optional<std::string>("abc-123"));
    EXPECT_EQ(cookie_value("session_token=", "session_token"), std::optional<std::string>(""));
    // The whole cookie name must match, not just its ending.
    EXPECT_EQ(cookie_value("xsession_token=1", "session_token"), std::nullopt);
    EXPECT_EQ(cookie_value("", "session_token"), std::nullopt);
}

}  // namespace
}  // namespace kitbay
