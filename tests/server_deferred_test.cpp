// Deferred answers of the HTTP core: work on a worker thread while the
// service thread serves others, the answer then sent on its connection in
// order, failures through the route's failure answer, and no harm when the
// client leaves or the server stops meanwhile.
#include "server/http/http_server.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "server/http/responses.h"
#include "support/case_names.h"
#include "support/core_server.h"
#include "support/raw_connection.h"

namespace kitbay::test {
namespace {

// What the deferred work of one test waits for and tells.
struct Gate {
    std::promise<void> started;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::promise<bool> stop_seen;
};

Route deferred_route(const std::string& path, Gate& gate) {
    return Route{{http::verb::get}, path, Guard::none, envelope_failure,
                 [&gate](RequestContext&) -> Response {
                     return DeferredResponse{[&gate](const std::atomic<bool>&) -> Response {
                         gate.started.set_value();
                         gate.opened.wait();
                         return message_answer(true, "deferred");
                     }};
                 },
                 no_body()};
}

Route failing_route() {
    return Route{{http::verb::get}, "/fails", Guard::none,
                 [](const std::string& text) -> Response { return failure_envelope("扫描失败：" + text); },
                 [](RequestContext&) -> Response {
                     return DeferredResponse{[](const std::atomic<bool>&) -> Response {
                         throw std::runtime_error("磁盘坏了");
                     }};
                 },
                 no_body()};
}

// Waits until it is told to stop (the server stops, or with `ends_with_client`
// the client leaves), then tells whether it saw the stop.
Route until_stop_route(Gate& gate, const std::string& path = "/until_stop", bool ends_with_client = false) {
    return Route{{http::verb::get}, path, Guard::none, envelope_failure,
                 [&gate, ends_with_client](RequestContext&) -> Response {
                     return DeferredResponse{[&gate](const std::atomic<bool>& stopping) -> Response {
                         gate.started.set_value();
                         while (!stopping) std::this_thread::yield();
                         gate.stop_seen.set_value(true);
                         return message_answer(true, "too late");
                     }, ends_with_client};
                 },
                 no_body()};
}

// Work that ends with its client, answering once the test opens the gate.
Route client_bound_route(Gate& gate) {
    return Route{{http::verb::get}, "/client_bound", Guard::none, envelope_failure,
                 [&gate](RequestContext&) -> Response {
                     return DeferredResponse{[&gate](const std::atomic<bool>&) -> Response {
                         gate.started.set_value();
                         gate.opened.wait();
                         return message_answer(true, "bound");
                     }, /*ends_with_client=*/true};
                 },
                 no_body()};
}

// The work hands back a step that tells where it ran and what the request was.
Route step_route(const std::string& path, Gate& gate, std::thread::id& ran_on) {
    return Route{{http::verb::get}, path, Guard::none,
                 [](const std::string& text) -> Response { return failure_envelope("步骤失败：" + text); },
                 [&gate, &ran_on](RequestContext&) -> Response {
                     return DeferredResponse{[&gate, &ran_on](const std::atomic<bool>&) -> Response {
                         gate.started.set_value();
                         gate.opened.wait();
                         const std::string found = "found on a worker";
                         return ServiceStep{[found, &ran_on](RequestContext& ctx) -> Response {
                             ran_on = std::this_thread::get_id();
                             if (ctx.path() == "/step_fails") throw std::runtime_error("状态坏了");
                             return message_answer(true, found + ", finished for " + ctx.path());
                         }};
                     }};
                 },
                 no_body()};
}

Route quick_route(const std::string& path = "/quick", const std::string& message = "quick") {
    return Route{{http::verb::get}, path, Guard::none, envelope_failure,
                 [message](RequestContext&) -> Response { return message_answer(true, message); }, no_body()};
}

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

// Opens the gate when the test ends, before the server stops: a test that
// failed half-way must not leave the work waiting for ever.
struct OpenAtEnd {
    Gate& gate;
    ~OpenAtEnd() {
        try {
            gate.open.set_value();
        } catch (const std::future_error&) {
        }
    }
};

class ServerDeferred : public ::testing::Test {
protected:
    Gate gate;
    CoreServer server{{deferred_route("/deferred", gate), failing_route(), quick_route()}};
    OpenAtEnd open_at_end{gate};
};

TEST_F(ServerDeferred, OtherConnectionsAreServedWhileTheWorkRuns) {
    RawConnection waiting(server.port());
    waiting.send(get("/deferred"));
    gate.started.get_future().wait();

    RawConnection other(server.port());
    other.send(get("/quick"));
    EXPECT_NE(other.read_until("\"quick\"").find("\"quick\""), std::string::npos) << other.received();

    gate.open.set_value();
    const std::string answer = waiting.read_until("\"deferred\"");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"({"success": true, "message": "deferred"})"), std::string::npos) << answer;
}

TEST_F(ServerDeferred, APipelinedRequestIsAnsweredAfterTheDeferredOne) {
    RawConnection connection(server.port());
    connection.send(get("/deferred") + get("/quick"));
    gate.started.get_future().wait();
    // A round trip on another connection: had the next request been read, its answer would be here by now.
    RawConnection other(server.port());
    other.send(get("/quick"));
    other.read_until("\"quick\"");
    gate.open.set_value();

    const std::string both = connection.read_until("\"quick\"");
    const std::size_t deferred_at = both.find("\"deferred\"");
    ASSERT_NE(deferred_at, std::string::npos) << both;
    EXPECT_GT(both.find("\"quick\""), deferred_at) << both;
}

TEST_F(ServerDeferred, AFailureInTheWorkGetsTheRoutesFailureAnswer) {
    RawConnection connection(server.port());
    connection.send(get("/fails") + get("/quick"));
    const std::string answers = connection.read_until("\"quick\"");
    EXPECT_EQ(answers.rfind("HTTP/1.1 200", 0), 0u) << answers;
    EXPECT_NE(answers.find(R"({"success": false, "message": "扫描失败：磁盘坏了"})"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"quick\""), std::string::npos) << answers;
}

TEST_F(ServerDeferred, AClientThatLeftMeanwhileHarmsNothing) {
    {
        RawConnection leaving(server.port());
        leaving.send(get("/deferred"));
        gate.started.get_future().wait();
    }
    gate.open.set_value();
    // The answer for the closed connection goes nowhere; the server goes on.
    RawConnection next(server.port());
    next.send(get("/quick"));
    EXPECT_NE(next.read_until("\"quick\"").find("\"quick\""), std::string::npos) << next.received();
}

class ServerDeferredStep : public ::testing::Test {
protected:
    Gate gate;
    std::thread::id ran_on;
    CoreServer server{{step_route("/step", gate, ran_on), step_route("/step_fails", gate, ran_on), quick_route()}};
    OpenAtEnd open_at_end{gate};
};

TEST_F(ServerDeferredStep, AStepFromTheWorkFinishesTheAnswerOnTheServiceThread) {
    RawConnection connection(server.port());
    connection.send(get("/step"));
    gate.started.get_future().wait();
    gate.open.set_value();
    const std::string answer = connection.read_until("/step\"");
    EXPECT_NE(answer.find(R"({"success": true, "message": "found on a worker, finished for /step"})"), std::string::npos)
        << answer;
    EXPECT_TRUE(server.on_service_thread([this] { return ran_on == std::this_thread::get_id(); }));
}

TEST_F(ServerDeferredStep, AFailingStepGetsTheRoutesFailureAnswer) {
    RawConnection connection(server.port());
    connection.send(get("/step_fails") + get("/quick"));
    gate.started.get_future().wait();
    gate.open.set_value();
    const std::string answers = connection.read_until("\"quick\"");
    EXPECT_NE(answers.find(R"({"success": false, "message": "步骤失败：状态坏了"})"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"quick\""), std::string::npos) << answers;
}

// Whether the work also ends with its client: a stop reaches it either way.
class ServerDeferredStop : public ::testing::TestWithParam<bool> {};

TEST_P(ServerDeferredStop, StoppingTheServerEndsWorkThatWaitsForTheStop) {
    Gate gate;
    auto server = std::make_unique<CoreServer>(std::vector<Route>{until_stop_route(gate, "/until_stop", GetParam())});
    RawConnection connection(server->port());
    connection.send(get("/until_stop"));
    gate.started.get_future().wait();
    auto stop_seen = gate.stop_seen.get_future();
    server.reset();  // returns only once the work has ended
    EXPECT_EQ(stop_seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(connection.read_until("too late").find("too late"), std::string::npos) << connection.received();
}

INSTANTIATE_TEST_SUITE_P(WorkKinds, ServerDeferredStop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "ends_with_its_client" : "finishes_for_a_client_gone");
                         });

// Work that ends with its client: stopped when the client leaves, answered
// as any other while it stays, and stopped with the server too.
class ServerDeferredClientBound : public ::testing::Test {
protected:
    Gate gate;
    Gate until;
    CoreServer server{{client_bound_route(gate), until_stop_route(until, "/until_client_leaves", true),
                       until_stop_route(until), quick_route(), quick_route("/again", "again")}};
    OpenAtEnd open_at_end{gate};
};

TEST_F(ServerDeferredClientBound, AClientThatStaysGetsTheAnswerAndThenItsPipelinedRequest) {
    RawConnection connection(server.port());
    connection.send(get("/client_bound"));
    gate.started.get_future().wait();
    // Arrives while the work runs: read meanwhile, and answered after it.
    connection.send(get("/quick"));
    RawConnection other(server.port());
    other.send(get("/quick"));
    other.read_until("\"quick\"");
    gate.open.set_value();
    const std::string both = connection.read_until("\"quick\"");
    const std::size_t bound_at = both.find(R"({"success": true, "message": "bound"})");
    ASSERT_NE(bound_at, std::string::npos) << both;
    EXPECT_GT(both.find("\"quick\""), bound_at) << both;
    // And the connection reads on as before.
    connection.send(get("/again"));
    EXPECT_NE(connection.read_until("\"again\"").find("\"again\""), std::string::npos) << connection.received();
}

// How the client leaves, and whether the work stops then.
struct LeavingCase : CaseRow {
    const char* path;
    bool reset;  // with a reset, as a client that is killed; else a plain close
    bool stops;
};

class ServerDeferredClientLeaves : public ServerDeferredClientBound, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(ServerDeferredClientLeaves, StopsOnlyWorkThatEndsWithItsClientAndFreesItsWorker) {
    auto stop_seen = until.stop_seen.get_future();
    {
        RawConnection leaving(server.port());
        leaving.send(get(GetParam().path));
        until.started.get_future().wait();
        if (GetParam().reset) leaving.reset();
    }
    if (GetParam().stops) {
        // Only the stop ends the work: had the client's leaving not reached it, it would run until the server stops.
        ASSERT_EQ(stop_seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    // A round trip on another connection: the server has seen the close by now.
    RawConnection next(server.port());
    next.send(get("/quick"));
    EXPECT_NE(next.read_until("\"quick\"").find("\"quick\""), std::string::npos) << next.received();
    if (!GetParam().stops) {
        EXPECT_EQ(stop_seen.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerDeferredClientLeaves,
                         ::testing::Values(LeavingCase{"closed", "/until_client_leaves", false, true},
                                           LeavingCase{"reset", "/until_client_leaves", true, true},
                                           LeavingCase{"closed_other_work", "/until_stop", false, false}),
                         CaseName());

}  // namespace
}  // namespace kitbay::test
