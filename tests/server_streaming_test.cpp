// The HTTP core with routes of the test's own: streamed bodies into sinks,
// the per-route failure answer, deadlines, a big JSON body beside busy
// clients, the connection cap.
#include "server/http/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/http/responses.h"
#include "support/core_server.h"
#include "support/http_client.h"
#include "support/random_bytes.h"
#include "support/raw_connection.h"

namespace kitbay::test {
namespace {

using namespace std::chrono_literals;

// What the sinks of one server saw; read on the service thread only.
struct SinkRecord {
    std::string data;
    int finished = 0;
    int destroyed = 0;
    int handled = 0;
};

enum class SinkFault { none, storage, malformed };

class RecordingSink : public BodySink {
public:
    RecordingSink(SinkRecord& record, SinkFault fault) : record_(record), fault_(fault) {}
    ~RecordingSink() override { ++record_.destroyed; }
    void write(std::string_view piece) override {
        if (fault_ == SinkFault::storage) throw std::runtime_error("磁盘已满");
        if (fault_ == SinkFault::malformed) throw MalformedBody("no boundary");
        record_.data.append(piece);
        size_ += piece.size();
    }
    void finish() override { ++record_.finished; }
    std::size_t size() const { return size_; }

private:
    SinkRecord& record_;
    SinkFault fault_;
    std::size_t size_ = 0;
};

Route stream_route(const std::string& path, SinkRecord& record, SinkFault fault) {
    return Route{{http::verb::post},
                 path,
                 Guard::none,
                 [](const std::string& text) -> Response { return failure_envelope("上传失败：" + text); },
                 [&record](RequestContext& ctx) -> Response {
                     ++record.handled;
                     auto& sink = dynamic_cast<RecordingSink&>(*ctx.body_sink);
                     return message_answer(true, "got " + std::to_string(sink.size()));
                 },
                 streamed_body([&record, fault](RequestContext&) {
                     return std::make_unique<RecordingSink>(record, fault);
                 })};
}

Route json_route() {
    return Route{{http::verb::post}, "/json", Guard::none, envelope_failure,
                 [](RequestContext& ctx) -> Response {
                     return message_answer(true, std::to_string(ctx.request.body().size()));
                 },
                 json_body(1024)};
}

Route plain_route() {
    return Route{{http::verb::get}, "/plain", Guard::none, envelope_failure,
                 [](RequestContext&) -> Response { return message_answer(true, "plain"); }, no_body()};
}

std::string random_bytes(std::size_t size) { return kitbay::test::random_bytes(size, 7); }

std::string post_header(const std::string& path, const std::string& length_or_chunked) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + length_or_chunked + "\r\n";
}

class ServerStreaming : public ::testing::Test {
protected:
    explicit ServerStreaming(ServerLimits limits = {})
        : server({stream_route("/stream", record, SinkFault::none), stream_route("/full", record, SinkFault::storage),
                  stream_route("/bad", record, SinkFault::malformed), json_route(), plain_route()},
                 limits) {}

    SinkRecord seen() {
        return server.on_service_thread([this] { return record; });
    }

    // Waits until the server has dropped `count` sinks.
    SinkRecord seen_after_drops(int count) {
        SinkRecord now;
        for (int i = 0; i < 500 && (now = seen()).destroyed < count; ++i) std::this_thread::sleep_for(10ms);
        return now;
    }

    SinkRecord record;
    CoreServer server;
};

TEST_F(ServerStreaming, HandsTheWholeBodyToTheSinkBeforeTheHandlerRuns) {
    const std::string body = random_bytes(3 * 1024 * 1024 + 17);
    RawConnection connection(server.port());
    connection.send(post_header("/stream", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
    EXPECT_NE(connection.read_until("}").find("\"got 3145745\""), std::string::npos) << connection.received();
    SinkRecord after = seen_after_drops(1);
    EXPECT_TRUE(after.data == body) << "received " << after.data.size() << " of " << body.size() << " bytes";
    EXPECT_EQ(after.finished, 1);
    EXPECT_EQ(after.handled, 1);
}

TEST_F(ServerStreaming, TakesAChunkedBodyAndKeepsTheConnection) {
    RawConnection connection(server.port());
    connection.send(post_header("/stream", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n3\r\n--x\r\n0\r\n\r\n");
    EXPECT_NE(connection.read_until("}").find("\"got 8\""), std::string::npos) << connection.received();
    connection.send("GET /plain HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(connection.read_until("\"plain\"").find("\"plain\""), std::string::npos);
    EXPECT_EQ(seen().data, "hello--x");
}

// A body of known length is read past its header without the parser: not a
// byte of the request behind it may go into the sink.
TEST_F(ServerStreaming, TakesABodyOfKnownLengthAndThePipelinedRequestBehindIt) {
    const std::string body = random_bytes(300 * 1024);
    RawConnection connection(server.port());
    connection.send(post_header("/stream", "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                    body.substr(0, 1000));
    connection.send(body.substr(1000) + "GET /plain HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(connection.read_until("\"plain\"").find("\"got 307200\""), std::string::npos) << connection.received();
    SinkRecord after = seen();
    EXPECT_TRUE(after.data == body) << "received " << after.data.size() << " of " << body.size() << " bytes";
    EXPECT_EQ(after.finished, 1);
}

TEST_F(ServerStreaming, ASinkThatCannotStoreGetsTheRoutesFailureAnswer) {
    const std::string body = random_bytes(1024 * 1024);
    RawConnection connection(server.port());
    connection.send(post_header("/full", "Content-Length: " + std::to_string(body.size()) + "\r\n"));
    connection.send(body);
    const std::string answer = connection.read_until("}");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"({"success": false, "message": "上传失败：磁盘已满"})"), std::string::npos) << answer;
    SinkRecord after = seen_after_drops(1);
    EXPECT_EQ(after.finished, 0);
    EXPECT_EQ(after.handled, 0);
}

TEST_F(ServerStreaming, AMalformedStreamedBodyGets400) {
    RawConnection connection(server.port());
    connection.send(post_header("/bad", "Content-Length: 10\r\n") + "0123456789");
    EXPECT_EQ(connection.read_until("\r\n").rfind("HTTP/1.1 400", 0), 0u) << connection.received();
    EXPECT_EQ(seen_after_drops(1).handled, 0);
}

TEST_F(ServerStreaming, ABodyCutOffReachesNoHandlerAndItsSinkIsDropped) {
    RawConnection connection(server.port());
    connection.send(post_header("/stream", "Content-Length: 10000000\r\n") + random_bytes(1024 * 1024));
    connection.close();
    SinkRecord after = seen_after_drops(1);
    EXPECT_EQ(after.destroyed, 1);
    EXPECT_EQ(after.finished, 0);
    EXPECT_EQ(after.handled, 0);
}

TEST_F(ServerStreaming, TwoBodiesStreamAtTheSameTime) {
    RawConnection first(server.port());
    RawConnection second(server.port());
    first.send(post_header("/stream", "Content-Length: 6\r\n") + "aaa");
    second.send(post_header("/stream", "Content-Length: 6\r\n") + "bbb");
    second.send("bbb");
    EXPECT_NE(second.read_until("}").find("\"got 6\""), std::string::npos) << second.received();
    first.send("aaa");
    EXPECT_NE(first.read_until("}").find("\"got 6\""), std::string::npos) << first.received();
}

TEST_F(ServerStreaming, AJsonBodyOverTheRoutesLimitIsRefusedOnItsHeader) {
    RawConnection connection(server.port());
    connection.send(post_header("/json", "Content-Length: 2048\r\nExpect: 100-continue\r\n"));
    const std::string answer = connection.read_until("\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
}

// While the client is still sending a body the server will not read, the
// answer must reach it rather than be lost in a connection reset.
TEST_F(ServerStreaming, ARefusedClientStillSendingReadsTheAnswer) {
    RawConnection connection(server.port());
    connection.send(post_header("/json", "Content-Length: 8388608\r\n"));
    std::thread sender([&] {
        const std::string piece(64 * 1024, 'x');
        for (int i = 0; i < 128 && connection.send(piece); ++i) {
        }
    });
    const std::string answer = connection.read_until("\r\n\r\n");
    sender.join();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 100);
}

ServerLimits short_limits() {
    ServerLimits limits;
    limits.header_timeout = 400ms;
    limits.body_timeout = 400ms;
    // Long enough for a byte every 100 ms on a busy machine.
    limits.stall_timeout = 1000ms;
    limits.linger_timeout = 200ms;
    return limits;
}

ServerLimits three_connections() {
    ServerLimits limits;
    limits.max_connections = 3;
    return limits;
}

class ServerDeadlines : public ServerStreaming {
protected:
    ServerDeadlines() : ServerStreaming(short_limits()) {}

    // Sends bytes one at a time, 100 ms apart; false once the server has closed.
    static bool trickle(RawConnection& connection, const std::string& bytes) {
        for (char c : bytes) {
            if (!connection.send(std::string(1, c)) || connection.closed_within(100ms)) return false;
        }
        return true;
    }
};

// Progress does not buy time for a header or a JSON body: a byte every 100 ms
// would otherwise hold a connection for ever.
TEST_F(ServerDeadlines, AHeaderTrickledByteByByteMeetsItsDeadline) {
    RawConnection connection(server.port());
    EXPECT_FALSE(trickle(connection, "GET /plain HTTP/1.1\r\nHost: somewhere.example\r\nX-Slow: 1\r\n\r\n"));
    EXPECT_EQ(connection.received(), "");
}

TEST_F(ServerDeadlines, AJsonBodyTrickledByteByByteMeetsItsDeadline) {
    RawConnection connection(server.port());
    connection.send(post_header("/json", "Content-Length: 60\r\nContent-Type: application/json\r\n"));
    EXPECT_FALSE(trickle(connection, "{\"a\": \"" + std::string(50, 'x') + "\"}  "));
}

TEST_F(ServerDeadlines, AStreamedBodyLivesAsLongAsItProgresses) {
    RawConnection connection(server.port());
    connection.send(post_header("/stream", "Content-Length: 20\r\n"));
    // Two seconds in all, far over the stall limit, but never silent for long.
    EXPECT_TRUE(trickle(connection, std::string(20, 's')));
    EXPECT_NE(connection.read_until("}").find("\"got 20\""), std::string::npos) << connection.received();
}

TEST_F(ServerDeadlines, AStalledStreamIsClosedAndItsSinkDropped) {
    RawConnection connection(server.port());
    connection.send(post_header("/stream", "Content-Length: 20\r\n") + "abc");
    EXPECT_TRUE(connection.closed_within(5s));
    EXPECT_EQ(seen_after_drops(1).handled, 0);
}

// A handler that keeps the service thread busy for a few milliseconds, as
// adding an account does (it rewrites two documents).
Route busy_route() {
    return Route{{http::verb::get}, "/busy", Guard::none, envelope_failure,
                 [](RequestContext&) -> Response {
                     const auto until = std::chrono::steady_clock::now() + 5ms;
                     while (std::chrono::steady_clock::now() < until) {
                     }
                     return message_answer(true, "busy");
                 },
                 no_body()};
}

Route big_json_route() {
    return Route{{http::verb::post}, "/big_json", Guard::none, envelope_failure,
                 [](RequestContext& ctx) -> Response {
                     return message_answer(true, std::to_string(ctx.request.body().size()));
                 },
                 json_body(4 * 1024 * 1024)};
}

ServerLimits short_body_deadline() {
    ServerLimits limits;
    limits.body_timeout = 10s;
    return limits;
}

// Clients that ask for `path` back to back, each on a new connection, until destroyed.
class BackToBackClients {
public:
    BackToBackClients(unsigned short port, const std::string& path, int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, port, path] {
                HttpClient client(port);
                while (!stop_) {
                    try {
                        if (client.get(path).status == 200) ++answered_;
                    } catch (const std::exception&) {
                        // a refused connection: the next try counts
                    }
                }
            });
        }
    }
    ~BackToBackClients() {
        stop_ = true;
        for (auto& thread : threads_) thread.join();
    }
    int answered() const { return answered_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::vector<std::thread> threads_;
};

// Every read of a body waits its turn behind the other clients' handlers, so
// a body read in small pieces (512 bytes a call) would take many times its deadline.
TEST(ServerUnderLoad, ABigJsonBodyArrivesWhileOtherClientsKeepTheServerBusy) {
    CoreServer server({busy_route(), big_json_route()}, short_body_deadline());
    BackToBackClients others(server.port(), "/busy", 2);
    while (others.answered() < 4) std::this_thread::sleep_for(10ms);

    const std::string body = "{\"catalogue\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    RawConnection poster(server.port());
    poster.send(post_header("/big_json", "Content-Type: application/json\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\n") +
                body);
    const std::string answer = poster.read_until("}", 30s);
    EXPECT_NE(answer.find("\"" + std::to_string(body.size()) + "\""), std::string::npos) << answer.substr(0, 200);
}

class ServerCap : public ServerStreaming {
protected:
    ServerCap() : ServerStreaming(three_connections()) {}
};

const std::string plain_request = "GET /plain HTTP/1.1\r\nHost: x\r\n\r\n";

// Whether a request sent on `connection` is answered.
bool serves(RawConnection& connection) {
    return connection.send(plain_request) &&
           connection.read_until("\"plain\"", 5s).find("\"plain\"") != std::string::npos;
}

// Connections that each made a request and keep the connection open, as browsers do.
std::vector<std::unique_ptr<RawConnection>> idle_connections(unsigned short port, int count) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < count; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
        if (!serves(*held.back())) ADD_FAILURE() << "connection " << i << " was not served";
    }
    return held;
}

TEST_F(ServerCap, TheLongestIdleConnectionGivesWayToANewClient) {
    auto held = idle_connections(server.port(), 3);
    RawConnection newcomer(server.port());
    EXPECT_TRUE(serves(newcomer)) << newcomer.received();
    EXPECT_TRUE(held[0]->closed_within(2s));
    // The others stay, and serve again.
    EXPECT_TRUE(serves(*held[2])) << held[2]->received();
    EXPECT_TRUE(serves(*held[1])) << held[1]->received();
}

// A connection that sent nothing yet is idle too: it loses nothing by being closed.
TEST_F(ServerCap, ConnectionsThatSentNothingGiveWayToANewClient) {
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawConnection>(server.port()));
    RawConnection newcomer(server.port());
    EXPECT_TRUE(serves(newcomer)) << newcomer.received();
    EXPECT_TRUE(silent[0]->closed_within(2s));
}

TEST_F(ServerCap, WhenEveryConnectionIsBusyANewOneIsClosedAtOnce) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port()));
        // Half a header: a request has begun.
        held.back()->send("GET /plain HTTP/1.1\r\n");
    }
    std::this_thread::sleep_for(200ms);
    RawConnection over(server.port());
    over.send("GET /plain HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(over.closed_within(2s));
    EXPECT_EQ(over.received(), "");

    held.front()->close();
    // The server notices the closed one; a new connection is served again.
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        RawConnection again(server.port());
        served = serves(again);
    }
    EXPECT_TRUE(served);
    // The busy ones were never closed to make room.
    EXPECT_TRUE(held[1]->send("Host: x\r\n\r\n"));
    EXPECT_NE(held[1]->read_until("\"plain\"").find("\"plain\""), std::string::npos) << held[1]->received();
}

}  // namespace
}  // namespace kitbay::test
