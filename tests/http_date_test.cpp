// Every answer carries the Date header, whoever makes it: handlers, file
// answers, the server's own refusals.
#include <gtest/gtest.h>

#include <ctime>

#include "server/http/http_date.h"
#include "support/case_names.h"
#include "support/raw_connection.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

// Sends one raw request per row to a running server and checks the Date header of the answer,
// refusals included. Each row pairs the bytes to send with the status expected back. The test
// waits for the connection to close, checks the status line first, so that a row reaching some
// other answer fails there, then takes the header out with header_values and passes it through
// parse_http_date and http_date.
struct DateCase : CaseRow {
    std::string request;
    int status;
};

class HttpDate : public ::testing::TestWithParam<DateCase> {
protected:
    void SetUp() override { server = start_test_server(); }
    std::unique_ptr<TestServer> server;
};

// The values of every header field called `name` in an answer's header block.
std::vector<std::string> header_values(const std::string& answer, const std::string& name) {
    std::vector<std::string> values;
    const std::string block = answer.substr(0, answer.find("\r\n\r\n"));
    // The leading line break ties the match to the start of a header line, so X-Date does not
    // count as Date.
    const std::string start = "\r\n" + name + ": ";
    for (std::size_t at = block.find(start); at != std::string::npos; at = block.find(start, at + 1)) {
        const std::size_t value = at + start.size();
        // The block was cut before the blank line, so its last header has no line break after it:
        // find gives npos and substr stops at the end of the block.
        values.push_back(block.substr(value, block.find("\r\n", value) - value));
    }
    return values;
}

TEST_P(HttpDate, EveryAnswerCarriesTheCurrentDate) {
    const DateCase& c = GetParam();
    RawConnection connection(server->port());
    connection.send(c.request);
    // The whole answer is read: a client that leaves a file answer half-read is another matter.
    connection.closed_within(std::chrono::seconds(10));
    const std::string& answer = connection.received();
    ASSERT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << answer.substr(0, 200);
    const auto dates = header_values(answer, "Date");
    // Two Date headers fail here just as none does, and dates[0] is read only past this point.
    ASSERT_EQ(dates.size(), 1u) << answer.substr(0, answer.find("\r\n\r\n"));
    // Written back unchanged: an IMF-fixdate, weekday and all.
    const auto seconds = parse_http_date(dates[0]);
    ASSERT_TRUE(seconds) << dates[0];
    EXPECT_EQ(http_date(*seconds), dates[0]);
    EXPECT_NEAR(static_cast<double>(*seconds), static_cast<double>(std::time(nullptr)), 10.0) << dates[0];
}

// Each line passed in headers must bring its own line break, because the one added last is the
// blank line that ends the request head.
std::string get(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
}

// The body_too_large row announces 99999999999 bytes and sends none, so its 413 has to come from
// the announced length alone.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDate,
    ::testing::Values(
        DateCase{"envelope", get("/api/info"), 200},
        DateCase{"page_file", get("/"), 200},
        DateCase{"page_head", "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 200},
        DateCase{"page_not_modified", get("/", "If-None-Match: *\r\n"), 304},
        DateCase{"page_range_not_satisfiable", get("/", "Range: bytes=999999999-\r\n"), 416},
        DateCase{"preflight", "OPTIONS /api/user/add HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 200},
        DateCase{"guard_refusal", "POST /api/users HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 401},
        DateCase{"download_refusal", get("/api/download?path=x"), 401},
        DateCase{"not_found", get("/nowhere"), 404},
        DateCase{"method_not_allowed", get("/api/login"), 405},
        DateCase{"malformed", "GARBAGE\r\n\r\n", 400},
        DateCase{"body_too_large",
                 "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 99999999999\r\n\r\n",
                 413},
        DateCase{"header_too_large", get("/api/info", "X-Big: " + std::string(40 * 1024, 'a') + "\r\n"), 431}),
    CaseName());

}  // namespace
}  // namespace kitbay::test
