// A large JSON body is parsed away from the service thread: other clients
// are answered meanwhile, and the handler gets the parsed value.
#include <gtest/gtest.h>

#include <string>

#include "server/http/json_body.h"
#include "server/http/responses.h"
#include "support/case_names.h"
#include "support/core_server.h"
#include "support/raw_connection.h"

namespace kitbay::test {
namespace {

using namespace std::chrono_literals;

// Answers whether its body came parsed, and the length of its "content".
Route document_route() {
    return Route{{http::verb::post}, "/document", Guard::none, envelope_failure,
                 [](RequestContext& ctx) -> Response {
                     const bool ahead = ctx.parsed_body != nullptr;
                     const ordered_json& body = read_json_body(ctx);
                     const std::string content = body.value("content", "");
                     return message_answer(true, (ahead ? "ahead " : "here ") + std::to_string(content.size()));
                 },
                 json_body(256 * 1024 * 1024)};
}

Route plain_route() {
    return Route{{http::verb::get}, "/plain", Guard::none, envelope_failure,
                 [](RequestContext&) -> Response { return message_answer(true, "plain"); }, no_body()};
}

std::string document_request(const std::string& body) {
    return "POST /document HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string plain_request = "GET /plain HTTP/1.1\r\nHost: x\r\n\r\n";

struct DocumentCase : CaseRow {
    std::size_t content;
    const char* tail;  // what closes the body
    const char* answer;
};

class ServerJsonBody : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(ServerJsonBody, IsParsedWhereItsSizeSays) {
    CoreServer server({document_route(), plain_route()});
    RawConnection client(server.port());
    const auto& row = GetParam();
    ASSERT_TRUE(client.send(document_request("{\"content\": \"" + std::string(row.content, 'x') + row.tail)));
    const std::string answer = client.read_until("}", 30s);
    EXPECT_NE(answer.find(row.answer), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerJsonBody,
    ::testing::Values(DocumentCase{"small", 100, "\"}", "\"here 100\""},
                      DocumentCase{"large", 1024 * 1024, "\"}", "\"ahead 1048576\""},
                      // The parse failure reaches the route's own failure answer, as for a small body.
                      DocumentCase{"large_malformed", 1024 * 1024, "\"", "\"success\": false"},
                      DocumentCase{"small_malformed", 100, "\"", "\"success\": false"}),
    CaseName());

// Old behaviour: the service thread parsed the body while every other client
// waited, so /plain was answered only after the document.
TEST(ServerJsonBodyParse, OtherClientsAreAnsweredWhileABigBodyIsParsed) {
    CoreServer server({document_route(), plain_route()});
    // Some hundreds of milliseconds of parsing.
    const std::string request = document_request("{\"content\": \"" + std::string(96 * 1024 * 1024, 'x') + "\"}");
    RawConnection poster(server.port());
    RawConnection other(server.port());
    // All of the body but its last byte, and a round trip of the other
    // client, so that the server has taken in what came before.
    ASSERT_TRUE(poster.send(request.substr(0, request.size() - 1)));
    ASSERT_TRUE(other.send(plain_request));
    ASSERT_NE(other.read_until("\"plain\"", 30s).find("\"plain\""), std::string::npos);

    ASSERT_TRUE(poster.send(request.substr(request.size() - 1)));
    RawConnection later(server.port());
    ASSERT_TRUE(later.send(plain_request));
    ASSERT_NE(later.read_until("\"plain\"", 30s).find("\"plain\""), std::string::npos);
    EXPECT_EQ(poster.read_until("}", 20ms), "") << "the document was answered before the other client";
    EXPECT_NE(poster.read_until("}", 60s).find("\"ahead 100663296\""), std::string::npos);
}

}  // namespace
}  // namespace kitbay::test
