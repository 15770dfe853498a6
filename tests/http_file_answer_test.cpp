// File answers over real sockets, through the page route: ranges,
// validators, conditional requests, HEAD, and large files sent whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>

#include "support/random_bytes.h"
#include "support/case_names.h"
#include "support/http_client.h"
#include "support/random_bytes.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

// Starts a real server for each test and checks how it answers GET and HEAD for the page at "/".
// The set-up reads the page's file from disk, and tests compare what comes over the socket with
// those bytes. Two table-driven suites share the fixture, one for conditional requests and one for
// byte ranges. The last two tests overwrite the file under the running server, so they compare
// with their own bytes and not with content.
class HttpFileAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        server = start_test_server();
        client = std::make_unique<HttpClient>(server->port());
        page = server->app_dir() / "resources" / "kitbay.html";
        content = read_file(page);
    }

    std::unique_ptr<TestServer> server;
    std::unique_ptr<HttpClient> client;
    std::filesystem::path page;
    std::string content;
};

TEST_F(HttpFileAnswer, AWholeAnswerCarriesItsValidators) {
    auto res = client->get("/");
    EXPECT_EQ(res.status, 200);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole pages on a mismatch.
    EXPECT_TRUE(res.body == content);
    EXPECT_EQ(res.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(res.header("ETag").front(), '"');
    EXPECT_NE(res.header("Last-Modified").find(" GMT"), std::string::npos);
    EXPECT_EQ(res.header("Content-Length"), std::to_string(content.size()));
}

struct ConditionalCase : CaseRow {
    // Header name and value; "<etag>" and "<date>" stand for the page's own validators.
    const char* header;
    const char* value;
    int status;
};

class HttpFileConditions : public HttpFileAnswer, public ::testing::WithParamInterface<ConditionalCase> {};

TEST_P(HttpFileConditions, AnswerTheValidatorsTheClientHolds) {
    const ConditionalCase& c = GetParam();
    auto first = client->get("/");
    std::string value = c.value;
    // The real validators are known only once the server has answered, so the table holds
    // placeholders; other text, such as * or yesterday, is sent as it stands.
    if (value == "<etag>") value = first.header("ETag");
    if (value == "<date>") value = first.header("Last-Modified");
    auto res = client->request(http::verb::get, "/", {"", "", {{c.header, value}}});
    EXPECT_EQ(res.status, c.status);
    // A 304 has no body but repeats the ETag; the 200 rows, the unreadable date included, must get
    // the full page.
    if (c.status == 304) {
        EXPECT_EQ(res.body, "");
        EXPECT_EQ(res.header("ETag"), first.header("ETag"));
    } else {
        EXPECT_TRUE(res.body == content) << res.body.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpFileConditions,
    ::testing::Values(ConditionalCase{"if_none_match_same", "If-None-Match", "<etag>", 304},
                      ConditionalCase{"if_none_match_star", "If-None-Match", "*", 304},
                      ConditionalCase{"if_none_match_other", "If-None-Match", "\"other\"", 200},
                      ConditionalCase{"if_modified_since_same", "If-Modified-Since", "<date>", 304},
                      ConditionalCase{"if_modified_since_long_ago", "If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT", 200},
                      ConditionalCase{"if_modified_since_garbage", "If-Modified-Since", "yesterday", 200}),
    CaseName());

struct RangeCase : CaseRow {
    const char* range;
    const char* if_range;  // "<etag>" for the page's own, "" for none
    int status;
    // SIZE_MAX in one of these two means that the value depends on the page's length. A row must
    // not use it in both, since first is then worked out from count.
    std::size_t first;  // of the bytes expected, when 206
    std::size_t count;
};

class HttpFileRanges : public HttpFileAnswer, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(HttpFileRanges, SendTheBytesAsked) {
    const RangeCase& c = GetParam();
    std::map<std::string, std::string> headers{{"Range", c.range}};
    if (std::string(c.if_range) == "<etag>") headers["If-Range"] = client->get("/").header("ETag");
    else if (*c.if_range) headers["If-Range"] = c.if_range;
    auto res = client->request(http::verb::get, "/", {"", "", headers});
    ASSERT_EQ(res.status, c.status) << res.body.substr(0, 100);
    const std::string size = std::to_string(content.size());
    if (c.status == 206) {
        // SIZE_MAX: counted from the end (first) or running to the end (count).
        const std::size_t first = c.first == SIZE_MAX ? content.size() - c.count : c.first;
        // The last_seven row gives first = size - 7 and count 7; from_five_on_to_the_end gives
        // first 5 and count = size - 5.
        const std::size_t count = c.count == SIZE_MAX ? content.size() - first : c.count;
        EXPECT_TRUE(res.body == content.substr(first, count));
        // Content-Range names the last byte itself, not the one after it, hence the - 1: first 0
        // and count 10 give "bytes 0-9/" and the size.
        EXPECT_EQ(res.header("Content-Range"),
                  "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/" + size);
    } else if (c.status == 416) {
        EXPECT_EQ(res.header("Content-Range"), "bytes */" + size);
    } else {
        EXPECT_TRUE(res.body == content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpFileRanges,
    ::testing::Values(RangeCase{"first_ten", "bytes=0-9", "", 206, 0, 10},
                      RangeCase{"from_five_on_to_the_end", "bytes=5-", "", 206, 5, SIZE_MAX},
                      RangeCase{"last_seven", "bytes=-7", "", 206, SIZE_MAX, 7},
                      RangeCase{"beyond_the_end", "bytes=99999999-", "", 416, 0, 0},
                      RangeCase{"two_ranges_get_the_whole", "bytes=0-1,5-6", "", 200, 0, 0},
                      RangeCase{"if_range_matches", "bytes=0-9", "<etag>", 206, 0, 10},
                      RangeCase{"if_range_stale", "bytes=0-9", "\"stale\"", 200, 0, 0}),
    CaseName());

TEST_F(HttpFileAnswer, HeadOfARangeSendsTheHeaderOnly) {
    auto res = client->request(http::verb::head, "/", {"", "", {{"Range", "bytes=0-9"}}});
    EXPECT_EQ(res.status, 206);
    EXPECT_EQ(res.body, "");
    // Both ends of a range count, so 0-9 is 10 bytes: the length the matching GET would send, not
    // that of the empty body.
    EXPECT_EQ(res.header("Content-Length"), "10");
}

// Many pieces of the system's file-to-socket copy, and keep-alive after it.
TEST_F(HttpFileAnswer, SendsALargeFileByteForByteAndServesTheNextRequest) {
    const std::string big = random_bytes(24 * 1024 * 1024 + 3, 11);
    write_file(page, big);
    auto res = client->get("/");
    ASSERT_EQ(res.status, 200);
    EXPECT_TRUE(res.body == big) << "received " << res.body.size() << " of " << big.size() << " bytes";

    RawConnection connection(server->port());
    // Both requests leave in one send, so the second does not wait for the answer to the first.
    connection.send("GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=20000000-20000009\r\n\r\n"
                    "GET /api/get_data_path HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string answers = connection.read_until("\"data_dir\"");
    // The ten bytes must sit directly between the blank line and the next status line; one byte
    // too many or too few in the first body would break the match.
    EXPECT_NE(answers.find("\r\n\r\n" + big.substr(20000000, 10) + "HTTP/1.1 200 OK"), std::string::npos);
}

// A download in progress must not stop an administrator from deleting or
// replacing the file (Windows refuses both unless the reader shares delete).
TEST_F(HttpFileAnswer, AFileBeingSentCanBeDeleted) {
    const std::string big = random_bytes(16 * 1024 * 1024, 5);
    write_file(page, big);
    RawConnection slow(server->port());
    slow.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waits only for the end of the header, so that the delete below falls while the body is still
    // being sent.
    ASSERT_NE(slow.read_until("\r\n\r\n").find("200 OK"), std::string::npos);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::remove(page, ec)) << ec.message();
    // What was opened is still sent whole.
    std::string all = slow.read_until(big.substr(big.size() - 64), std::chrono::seconds(30));
    // Takes off the header and the 4 bytes of the blank line. This counts on read_until returning
    // the header again together with what came after it.
    EXPECT_EQ(all.size() - all.find("\r\n\r\n") - 4, big.size());
}

}  // namespace
}  // namespace kitbay::test
