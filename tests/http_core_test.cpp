// The server core over real sockets: routing, the page, the body rule, the
// envelopes, limits and malformed requests.
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <filesystem>
#include <vector>

#include "support/case_names.h"
#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

// Gives each test its own running server and a client for it. The client is declared after the
// server, so it is destroyed first, while the server still stands.
class HttpCore : public ::testing::Test {
protected:
    void SetUp() override {
        server = start_test_server();
        // The port is known only once the server has started, so this order cannot be swapped.
        client = std::make_unique<HttpClient>(server->port());
    }
    std::unique_ptr<TestServer> server;
    std::unique_ptr<HttpClient> client;
};

// Holds for the /api answers, errors included: the tests below apply it to 200 and to 401 alike.
// The strings are compared whole, so a reordered method list fails too.
void expect_cors(const HttpResult& res) {
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(res.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(res.header("Access-Control-Allow-Headers"), "Content-Type");
}

// A missing header reads as the empty string, which is how the last line proves that the page
// carries no CORS header.
TEST_F(HttpCore, ServesThePageWithoutCorsHeaders) {
    auto res = client->get("/");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, read_file(source_page()));
    EXPECT_NE(res.header("Content-Type").find("text/html"), std::string::npos);
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "");
}

// The file is removed while the server runs, so the answer reflects what lies on disk at the
// request, not at the start. The status stays 200: only the body tells that the page is missing.
TEST_F(HttpCore, AnswersTheMissingPageTextWhenThePageVanished) {
    std::filesystem::remove(server->app_dir() / "resources" / "kitbay.html");
    auto res = client->get("/");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "Error: HTML file not found");
}

// Content-Length must be the size that a GET would deliver, although no body follows it.
TEST_F(HttpCore, HeadOnAGetRouteSendsTheHeaderOnly) {
    auto res = client->request(http::verb::head, "/");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.header("Content-Length"), std::to_string(read_file(source_page()).size()));
}

TEST_F(HttpCore, ReportsTheDataPathAndMakesTheFolderAgain) {
    auto first = client->post_json("/api/get_data_path", {});
    ASSERT_EQ(first.status, 200);
    auto data_dir = first.json()["data_dir"].get<std::string>();
    // Compared as text, because parsing would hide the spaces after the colons and commas. Dumping
    // the path quotes and escapes it as the server must: a backslash in a Windows path is doubled
    // on both sides.
    EXPECT_EQ(first.body, "{\"success\": true, \"data_dir\": " + ordered_json(data_dir).dump() + "}");
    expect_cors(first);
    // kitbay.exe under Wine answers a Windows path, which a Linux path does not split.
    const std::size_t last_separator = data_dir.find_last_of("/\\");
    ASSERT_NE(last_separator, std::string::npos) << data_dir;
    EXPECT_EQ(data_dir.substr(last_separator + 1), "data");

    // The folder goes while the server runs. The second request must name the same path and leave
    // the folder standing again, without a restart.
    std::filesystem::remove_all(server->data_dir());
    auto second = client->get("/api/get_data_path");
    EXPECT_EQ(second.json()["data_dir"], data_dir);
    EXPECT_TRUE(std::filesystem::is_directory(server->data_dir()));
}

// Two of the three paths lead to no known route or are deeper than one, yet preflight answers 200
// with an empty body. It does not depend on whether the path is served.
TEST_F(HttpCore, AnswersPreflightOnEveryPathUnderApi) {
    for (const char* path : {"/api/user/add", "/api/a/b/c/d", "/api/nothing"}) {
        auto res = client->request(http::verb::options, path);
        EXPECT_EQ(res.status, 200) << path;
        EXPECT_EQ(res.body, "") << path;
        expect_cors(res);
    }
}

struct RoutingCase : CaseRow {
    http::verb method;
    const char* path;
    int status;
};

class HttpRouting : public HttpCore, public ::testing::WithParamInterface<RoutingCase> {};

// Status codes only; the Allow header has its own test below.
TEST_P(HttpRouting, AnswersUnservedPathsAndMethodsItself) {
    auto res = client->request(GetParam().method, GetParam().path);
    EXPECT_EQ(res.status, GetParam().status) << GetParam().path;
}

// Paths are compared with their case: /API/INFO is 404. Below /api/ a path with no GET route, such
// as /api/info/, answers 405 instead of 404, while OPTIONS on the bare /api/ is 404 and so falls
// outside the preflight rule.
INSTANTIATE_TEST_SUITE_P(Cases, HttpRouting,
                         ::testing::Values(RoutingCase{"options_api_root", http::verb::options, "/api/", 404},
                                           RoutingCase{"options_page", http::verb::options, "/", 405},
                                           RoutingCase{"get_login", http::verb::get, "/api/login", 405},
                                           RoutingCase{"get_copy_file", http::verb::get, "/api/copy_file", 405},
                                           RoutingCase{"post_page", http::verb::post, "/", 405},
                                           RoutingCase{"get_unknown_path", http::verb::get, "/nowhere", 404},
                                           RoutingCase{"get_info_trailing_slash", http::verb::get, "/api/info/", 405},
                                           RoutingCase{"put_shutdown", http::verb::put, "/api/shutdown", 405},
                                           RoutingCase{"upper_case_path", http::verb::get, "/API/INFO", 404}),
                         CaseName());

// The order of the list is part of the expectation. HEAD appears where GET is served, so the login
// route, which takes POST alone, does not list it.
TEST_F(HttpCore, MethodNotAllowedListsTheAllowedMethods) {
    auto res = client->get("/api/login");
    EXPECT_EQ(res.status, 405);
    EXPECT_EQ(res.header("Allow"), "POST, OPTIONS");
    EXPECT_EQ(client->request(http::verb::delete_, "/api/get_data_path").header("Allow"), "GET, POST, OPTIONS, HEAD");
}

// Shutting down needs an administrator (see the guard tests for the admitted case).
TEST_F(HttpCore, ShutdownRefusesACallerWithoutASession) {
    HttpClient remote(server->port(), "127.0.0.2");
    auto res = remote.post_json("/api/shutdown", {});
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, R"({"success": false, "message": "未登录", "code": 401})");
    expect_cors(res);
    // A 401 could still be followed by a stop, so a further request from the other client proves
    // that the server is running.
    EXPECT_EQ(client->get("/api/get_data_path").status, 200);
}

TEST_F(HttpCore, ChineseMessagesTravelAsUtf8Bytes) {
    auto res = client->post_json("/api/users", {});
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, "{\"success\": false, \"message\": \"\xE6\x9C\xAA\xE7\x99\xBB\xE5\xBD\x95\", \"code\": 401}");
    EXPECT_EQ(res.header("Content-Type"), "application/json; charset=utf-8");
    expect_cors(res);
}

// Both requests go out in one piece, so the second is already waiting when the first is answered.
// It asks for Connection: close, which lets the exchange end after two answers.
TEST_F(HttpCore, KeepsAConnectionAliveBetweenRequests) {
    std::string two = "GET /api/get_data_path HTTP/1.1\r\nHost: x\r\n\r\n"
                      "GET /api/get_data_path HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string answer = raw_exchange(server->port(), two);
    std::size_t first = answer.find("HTTP/1.1 200");
    ASSERT_NE(first, std::string::npos);
    // Searching from one past the first match finds a second status line, or nothing if the
    // connection ended early.
    EXPECT_NE(answer.find("HTTP/1.1 200", first + 1), std::string::npos);
}

// A request the server cannot read, or whose body it cannot tell from what
// follows, gets one answer and the connection ends: the bytes after its
// header are never taken for a request of their own.
struct MalformedCase : CaseRow {
    // A std::string, unlike the other rows' C strings, because most requests are put together at
    // run time.
    std::string request;
    int status;
};

class HttpMalformedRequest : public HttpCore, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(HttpMalformedRequest, IsAnsweredOnceAndTheConnectionCloses) {
    const MalformedCase& c = GetParam();
    RawConnection connection(server->port());
    connection.send(c.request);
    // The wait for the close comes before received() is examined: only then is it certain that no
    // second answer is still on its way.
    EXPECT_TRUE(connection.closed_within(std::chrono::seconds(10)));
    const std::string& answer = connection.received();
    // rfind with position 0 is a starts-with test: it gives 0 on a match at the front and npos
    // otherwise.
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << answer;
    // Starting at 1 skips the status line just checked, so any hit is another answer.
    EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << "more than one answer: " << answer;
    // The server goes on serving.
    EXPECT_EQ(client->get("/api/get_data_path").status, 200);
}

const std::string smuggled_request = "GET /api/get_data_path HTTP/1.1\r\nHost: x\r\n\r\n";

// A login whose body, framed by `framing` (header lines), is a whole second request.
std::string login_carrying_a_request(const std::string& framing) {
    // The lines in framing each end in CR LF, and the "\r\n" added here closes the header. A
    // server that ignored the framing and took the body as empty would read the GET as the next
    // request and answer twice.
    return "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + framing + "\r\n" +
           smuggled_request;
}

// A coding other than chunked gives 501 wherever it stands: alone, before or after chunked, on
// another line, or beside a Content-Length that fits the body exactly (44 bytes). Chunked named
// twice, in any case and on one line or two, gives 400, as does a list without a coding.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpMalformedRequest,
    ::testing::Values(
        MalformedCase{"garbage", "GARBAGE\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        MalformedCase{"request_smuggled_in_an_identity_body", login_carrying_a_request("Transfer-Encoding: identity\r\n"), 501},
        MalformedCase{"unknown_coding", login_carrying_a_request("Transfer-Encoding: xchunked\r\n"), 501},
        MalformedCase{"unknown_coding_after_chunked", login_carrying_a_request("Transfer-Encoding: chunked, identity\r\n"), 501},
        MalformedCase{"unknown_coding_on_an_earlier_line",
                      login_carrying_a_request("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"), 501},
        MalformedCase{"unknown_coding_on_a_later_line",
                      login_carrying_a_request("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n"), 501},
        MalformedCase{"unknown_coding_beside_a_length",
                      login_carrying_a_request("Content-Length: " + std::to_string(smuggled_request.size()) +
                                               "\r\nTransfer-Encoding: identity\r\n"),
                      501},
        MalformedCase{"chunked_twice_in_any_case", login_carrying_a_request("Transfer-Encoding: CHUNKED ,\tChunked\r\n"), 400},
        MalformedCase{"chunked_on_two_lines",
                      login_carrying_a_request("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"), 400},
        MalformedCase{"no_coding_at_all", login_carrying_a_request("Transfer-Encoding: ,\r\n"), 400}),
    CaseName());

TEST_F(HttpCore, OversizedBodyGets413BeforeItIsRead) {
    std::string big_declared = "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                               "Content-Length: 99999999999\r\n\r\n{}";
    // Two body bytes are sent where 99999999999 are declared, so a server that waited for the body
    // would have nothing to answer yet.
    EXPECT_EQ(raw_exchange_until(server->port(), big_declared, "HTTP/1.1 413").rfind("HTTP/1.1 413", 0), 0u);
    // Login takes a small body: 2 MiB is refused on its header alone.
    RawConnection declared(server->port());
    // The Expect header makes an invitation visible: a 100 Continue would arrive first, and the
    // answer would then not begin with 413.
    declared.send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Content-Length: 2097152\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(declared.read_until("\r\n\r\n").rfind("HTTP/1.1 413", 0), 0u) << declared.received();
}

TEST_F(HttpCore, OversizedChunkedBodyGets413) {
    RawConnection chunked(server->port());
    chunked.send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n");
    // The size line is hexadecimal: 10000 is 65536 bytes, so each chunk carries 64 KiB of blanks.
    // Up to 24 of them make 1.5 MiB. The closing zero chunk is not sent, so the 413 has to come
    // from the running total and not from a finished body.
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    // The answer may come while chunks are still going out.
    for (int i = 0; i < 24 && chunked.send(chunk); ++i) {
    }
    // Only the beginning is printed on failure, to keep the log readable.
    EXPECT_EQ(chunked.read_until("\r\n\r\n").rfind("HTTP/1.1 413", 0), 0u) << chunked.received().substr(0, 200);
}

struct HeaderBlockCase : CaseRow {
    std::string request;  // the whole header block, empty line included
    int status;
};

class HttpHeaderLimit : public HttpCore, public ::testing::WithParamInterface<HeaderBlockCase> {};

// Every header block over 32 KiB is refused, however its lines fall.
TEST_P(HttpHeaderLimit, RefusesEveryHeaderBlockOverTheLimit) {
    const HeaderBlockCase& c = GetParam();
    RawConnection connection(server->port());
    connection.send(c.request);
    // The end of the answer's header is enough, as only the status is judged; the connection may
    // stay open after a 200.
    const std::string answer = connection.read_until("\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << answer.substr(0, 100);
}

// The largest size still accepted: 32768 bytes pass and 32769 are refused. The limit counts the
// request line, the header lines and the closing empty line together.
constexpr std::size_t header_limit = 32 * 1024;

// Each line must bring its own CR LF, since nothing is put between the copies.
std::string repeated_lines(const std::string& line, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += line;
    return lines;
}

// The "\r\n" at the end is the empty line that closes the header, so extra_lines may be empty or
// must end in CR LF itself.
std::string data_path_request(const std::string& extra_lines) {
    return "GET /api/get_data_path HTTP/1.1\r\nHost: x\r\n" + extra_lines + "\r\n";
}

// /api/info as a browser on the server's machine asks for it, with more header lines.
std::string info_request(const std::string& host, const std::string& extra_lines) {
    return "GET /api/info HTTP/1.1\r\nHost: " + host + "\r\n" + extra_lines + "\r\n";
}

// /api/info with one X-Pad line that makes the header block exactly `size` bytes.
std::string info_request_of_size(std::size_t size) {
    // The request is first measured with an empty X-Pad value, 57 bytes, and the rest is filled
    // up: for 32768 that is 32711 letters. A size below 57 would wrap around in the unsigned
    // subtraction.
    const std::size_t bare = info_request("127.0.0.1:5823", "X-Pad: \r\n").size();
    return info_request("127.0.0.1:5823", "X-Pad: " + std::string(size - bare, 'p') + "\r\n");
}

// /api/info whose Host alone makes the header block exactly `size` bytes.
std::string info_request_with_host_of_size(std::size_t size) {
    // Without a host the block takes 34 bytes, so a size of 32768 needs a Host of 32734 letters.
    // Sizes below 34 would wrap around.
    const std::size_t bare = info_request("", "").size();
    return info_request(std::string(size - bare, 'h'), "");
}

// The blocks exceed the limit in different ways: many short lines, the same lines shifted by one
// of another kind, one long line, a long Host. The two X-Big rows near the edge add 53 bytes to
// their padding: "within" is 30720 + 53 = 30773 bytes, "just_over" is 32768 + 53 = 32821.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpHeaderLimit,
    ::testing::Values(
        HeaderBlockCase{"info_with_10000_short_lines", info_request("127.0.0.1:5823", repeated_lines("X-A: b\r\n", 10000)), 431},
        HeaderBlockCase{"info_with_20000_short_lines", info_request("127.0.0.1:5823", repeated_lines("X-A: b\r\n", 20000)), 431},
        HeaderBlockCase{"info_with_30000_short_lines", info_request("127.0.0.1:5823", repeated_lines("X-A: b\r\n", 30000)), 431},
        HeaderBlockCase{"exactly_the_limit", info_request_of_size(header_limit), 200},
        HeaderBlockCase{"one_byte_over", info_request_of_size(header_limit + 1), 431},
        HeaderBlockCase{"long_host_at_the_limit", info_request_with_host_of_size(header_limit), 200},
        HeaderBlockCase{"long_host_one_byte_over", info_request_with_host_of_size(header_limit + 1), 431},
        HeaderBlockCase{"many_short_lines_80k", data_path_request(repeated_lines("X-A: b\r\n", 10000)), 431},
        HeaderBlockCase{"many_short_lines_shifted", data_path_request(repeated_lines("X-A: b\r\n", 10000) + "X: abc\r\n"), 431},
        HeaderBlockCase{"short_lines_220k", data_path_request(repeated_lines("X-Abc: d\r\n", 22000)), 431},
        HeaderBlockCase{"one_long_line", data_path_request("X-Big: " + std::string(100 * 1024, 'a') + "\r\n"), 431},
        HeaderBlockCase{"just_over", data_path_request("X-Big: " + std::string(32 * 1024, 'a') + "\r\n"), 431},
        HeaderBlockCase{"within", data_path_request("X-Big: " + std::string(30 * 1024, 'a') + "\r\n"), 200}),
    CaseName());

// Guards the rows above against a change in the builders: if the sizes drifted, the rows on the
// edge would quietly stop testing it.
TEST(HeaderLimitRows, AreAsLongAsTheirNamesSay) {
    // 10000 lines of 8 bytes plus the 48 bytes of the bare request.
    EXPECT_EQ(info_request("127.0.0.1:5823", repeated_lines("X-A: b\r\n", 10000)).size(), 80048u);
    EXPECT_EQ(info_request_of_size(header_limit).size(), header_limit);
    EXPECT_EQ(info_request_with_host_of_size(header_limit + 1).size(), header_limit + 1);
}

// Admission runs on the header: a refused upload is never invited to send its body.
TEST_F(HttpCore, AnAnonymousUploadGets401AndNeverAContinue) {
    RawConnection upload(server->port(), "127.0.0.2");
    upload.send("POST /api/upload_installer HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                "Content-Type: multipart/form-data; boundary=xyz\r\nContent-Length: 2000000000\r\n\r\n");
    // The marker ends the JSON body, so the whole answer is in hand before it is searched.
    const std::string answer = upload.read_until("\"code\": 401}");
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
    // The body was never read, so the connection ends after the answer.
    EXPECT_TRUE(upload.closed_within(std::chrono::seconds(10)));
    // Searched again after the close, since a late 100 Continue could have followed the answer.
    EXPECT_EQ(upload.received().find("100 Continue"), std::string::npos);
}

// The counterpart of the refused upload: with the same Expect header, a request that is admitted
// does get its invitation.
TEST_F(HttpCore, AnswersExpectContinueBeforeTheBody) {
    std::string header = "POST /api/get_data_path HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                         "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n";
    // No body is sent: the interim answer must come before it.
    std::string answer = raw_exchange_until(server->port(), header, "HTTP/1.1 100 Continue");
    EXPECT_EQ(answer.rfind("HTTP/1.1 100 Continue", 0), 0u) << answer;
}

// An office of browsers, each in the middle of a request: far more than a
// few hundred connections fit before anyone is turned away.
TEST_F(HttpCore, ServesANewClientBesideAThousandBusyConnections) {
    boost::asio::io_context ioc;
    // Declared after ioc, so the sockets are destroyed before the context that they belong to.
    std::vector<boost::asio::ip::tcp::socket> busy;
    for (int i = 0; i < 1000; ++i) {
        busy.emplace_back(ioc);
        busy.back().connect({boost::asio::ip::make_address_v4("127.0.0.1"), server->port()});
        // Only the request line is sent, without the empty line that ends a header, so each
        // connection stays busy waiting for more.
        boost::asio::write(busy.back(), boost::asio::buffer(std::string("GET /api/info HTTP/1.1\r\n")));
    }
    RawConnection newcomer(server->port());
    newcomer.send("GET /api/get_data_path HTTP/1.1\r\nHost: x\r\n\r\n");
    // The time allowed is generous: the test asks whether the newcomer is served at all, not how
    // fast.
    EXPECT_EQ(newcomer.read_until("\r\n\r\n", std::chrono::seconds(30)).rfind("HTTP/1.1 200", 0), 0u)
        << newcomer.received();
}

TEST_F(HttpCore, AStalledClientDoesNotHoldUpOthers) {
    // Connected first, and stalled in its header for as long as the other client is served.
    SilentConnection stalled(server->port(), "POST /api/get_data_path HTTP/1.1\r\nHost: x\r\n");
    EXPECT_EQ(client->get("/api/get_data_path").status, 200);
}

}  // namespace
}  // namespace kitbay::test
