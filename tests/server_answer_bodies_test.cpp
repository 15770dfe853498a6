// Answers whose body is not a string of their own: bytes shared by every
// connection that sends them, and bodies made piece by piece while they are
// sent, each piece made only once the one before has gone out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "server/http/http_server.h"
#include "server/http/responses.h"
#include "support/core_server.h"
#include "support/raw_connection.h"

namespace kitbay::test {
namespace {

using namespace std::chrono_literals;

http::response_header<> ok_header(const char* type) {
    http::response_header<> header;
    header.result(http::status::ok);
    header.version(11);
    header.set(http::field::content_type, type);
    return header;
}

// Pieces "piece-1" to "piece-<count>"; throws before piece `fail_at` when not 0.
struct Pieces {
    int count = 3;
    int fail_at = 0;
    std::atomic<int> made{0};
};

Route streamed_route(const std::string& path, Pieces& pieces) {
    return Route{{http::verb::get, http::verb::head}, path, Guard::none, envelope_failure,
                 [&pieces](RequestContext&) -> Response {
                     StreamedResponse answer{ok_header("text/plain"), {}};
                     answer.next = [&pieces, at = 0](std::string& piece, const std::atomic<bool>&) mutable {
                         ++at;
                         if (at == pieces.fail_at) throw std::runtime_error("the archive went away");
                         ++pieces.made;
                         piece = "piece-" + std::to_string(at) + ";";
                         return at < pieces.count;
                     };
                     return answer;
                 },
                 no_body()};
}

// 64 KiB pieces without end, counted as they are made.
Route endless_route(std::atomic<int>& made) {
    return Route{{http::verb::get}, "/endless", Guard::none, envelope_failure,
                 [&made](RequestContext&) -> Response {
                     StreamedResponse answer{ok_header("text/plain"), {}};
                     answer.next = [&made](std::string& piece, const std::atomic<bool>&) {
                         ++made;
                         piece.assign(64 * 1024, 'x');
                         return true;
                     };
                     return answer;
                 },
                 no_body()};
}

Route shared_route(std::shared_ptr<const std::string> body) {
    return Route{{http::verb::get, http::verb::head}, "/shared", Guard::none, envelope_failure,
                 [body](RequestContext&) -> Response { return SharedResponse{ok_header("image/x-icon"), body}; },
                 no_body()};
}

Route quick_route() {
    return Route{{http::verb::get}, "/quick", Guard::none, envelope_failure,
                 [](RequestContext&) -> Response { return message_answer(true, "quick"); }, no_body()};
}

std::string ask(const char* method, const std::string& path, const char* version = "1.1") {
    return std::string(method) + " " + path + " HTTP/" + version + "\r\nHost: x\r\n\r\n";
}

// The value of a header in a raw answer, "" when absent.
std::string header_value(const std::string& answer, const std::string& name) {
    const std::size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 4;
    return answer.substr(start, answer.find("\r\n", start) - start);
}

// More than the socket buffers of a connection hold, so that one that reads
// nothing still has most of it to send.
constexpr std::size_t shared_size = 16u << 20;

class ServerAnswerBodies : public ::testing::Test {
protected:
    Pieces pieces;
    Pieces failing{3, 2};
    std::atomic<int> endless_made{0};
    std::shared_ptr<const std::string> icon = std::make_shared<const std::string>(std::string(shared_size, 'i'));
    CoreServer server{{streamed_route("/streamed", pieces), streamed_route("/fails", failing),
                       endless_route(endless_made), shared_route(icon), quick_route()}};
};

TEST_F(ServerAnswerBodies, AStreamedBodyGoesInChunksAndTheConnectionServesTheNextRequest) {
    RawConnection connection(server.port());
    connection.send(ask("GET", "/streamed") + ask("GET", "/quick"));
    const std::string answers = connection.read_until("\"quick\"");
    const std::string first = answers.substr(0, answers.find("HTTP/1.1", 1));
    EXPECT_EQ(header_value(first, "Transfer-Encoding"), "chunked") << answers;
    EXPECT_EQ(header_value(first, "Content-Length"), "") << answers;
    EXPECT_NE(answers.find("\r\n\r\n8\r\npiece-1;\r\n8\r\npiece-2;\r\n8\r\npiece-3;\r\n0\r\n\r\nHTTP/1.1 200"),
              std::string::npos)
        << answers;
}

TEST_F(ServerAnswerBodies, ToHttp10AStreamedBodyEndsWithTheConnection) {
    RawConnection connection(server.port());
    connection.send(ask("GET", "/streamed", "1.0"));
    EXPECT_TRUE(connection.closed_within(5s));
    const std::string& answer = connection.received();
    EXPECT_EQ(header_value(answer, "Transfer-Encoding"), "") << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "piece-1;piece-2;piece-3;");
}

TEST_F(ServerAnswerBodies, HeadOfAStreamedAnswerMakesNoPiece) {
    RawConnection connection(server.port());
    connection.send(ask("HEAD", "/streamed") + ask("GET", "/quick"));
    const std::string answers = connection.read_until("\"quick\"");
    EXPECT_EQ(header_value(answers, "Transfer-Encoding"), "chunked") << answers;
    EXPECT_EQ(answers.find("piece"), std::string::npos) << answers;
    EXPECT_EQ(pieces.made, 0);
}

TEST_F(ServerAnswerBodies, APieceThatFailsEndsTheConnectionWithoutTheLastChunk) {
    RawConnection connection(server.port());
    connection.send(ask("GET", "/fails"));
    EXPECT_TRUE(connection.closed_within(5s));
    const std::string& answer = connection.received();
    EXPECT_NE(answer.find("piece-1;"), std::string::npos) << answer;
    // Without the last chunk the client knows the body was cut off.
    EXPECT_EQ(answer.find("\r\n0\r\n\r\n"), std::string::npos) << answer;
}

TEST_F(ServerAnswerBodies, AClientThatReadsNothingHoldsAFewPiecesNotTheWholeBody) {
    {
        RawConnection stalled(server.port());
        stalled.send(ask("GET", "/endless"));
        // Until the socket's buffers are full and the server waits to send.
        int seen = -1;
        while (seen != endless_made) {
            seen = endless_made;
            std::this_thread::sleep_for(200ms);
        }
        // Some MiB of socket buffers on both ends; made without waiting, it would be thousands.
        EXPECT_LT(endless_made, 200);
    }
    RawConnection next(server.port());
    next.send(ask("GET", "/quick"));
    EXPECT_NE(next.read_until("\"quick\"").find("\"quick\""), std::string::npos);
}

TEST_F(ServerAnswerBodies, SharedBytesAreSentWholeAndHeldByTheConnectionsSendingThem) {
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 5; ++i) {
        readers.push_back(std::make_unique<RawConnection>(server.port()));
        readers.back()->send(ask("GET", "/shared"));
    }
    // Each connection that has not sent all of it holds the one copy: the
    // test's, the route's and one for each of them, and no more.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (icon.use_count() < 2 + 5 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(icon.use_count(), 2 + 5);
    for (auto& reader : readers) {
        const std::string answer = reader->read_at_least(shared_size + 100);
        EXPECT_EQ(header_value(answer, "Content-Length"), std::to_string(shared_size)) << answer.substr(0, 200);
        EXPECT_TRUE(answer.substr(answer.find("\r\n\r\n") + 4) == *icon);
    }
}

TEST_F(ServerAnswerBodies, HeadOfSharedBytesGivesTheirLengthAlone) {
    RawConnection connection(server.port());
    connection.send(ask("HEAD", "/shared") + ask("GET", "/quick"));
    const std::string answers = connection.read_until("\"quick\"");
    EXPECT_EQ(header_value(answers, "Content-Length"), std::to_string(shared_size)) << answers;
    EXPECT_EQ(answers.find("iii"), std::string::npos);
}

}  // namespace
}  // namespace kitbay::test
