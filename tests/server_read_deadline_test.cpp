// The read path's own deadline, through a double of the file's reads: a share
// that stops answering ends its download after the read deadline, while the
// server answers the others; a slow read is not the client's stall.
#include "server/http/read_ahead_sender.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/http/file_answer.h"
#include "server/http/http_server.h"
#include "server/http/responses.h"
#include "support/core_server.h"
#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/share_reads.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Several pieces of the largest size, so that the answer takes more than one read.
constexpr std::size_t file_size = 3 * 1024 * 1024 + 7;

std::vector<Route> routes(const std::string& utf8_path) {
    return {Route{{http::verb::get}, "/file", Guard::none, envelope_failure,
                  [utf8_path](RequestContext& ctx) -> Response {
                      return *file_answer(utf8_path, ctx.request, FileDisposition::download("share.bin"));
                  },
                  no_body()},
            Route{{http::verb::get}, "/api/info", Guard::none, envelope_failure,
                  [](RequestContext&) -> Response { return json_resp({{"version", "test"}}); }, no_body()}};
}

ServerLimits with_stall_limit(std::chrono::milliseconds stall) {
    ServerLimits limits;
    limits.stall_timeout = stall;
    return limits;
}

struct ReadDeadline : ::testing::Test {
    ReadDeadline() { write_file(folder.path() / "share.bin", content); }

    FileSenderMaker sender(std::chrono::milliseconds read_timeout) {
        return read_ahead_sender({reads.maker(), read_timeout, &buffers});
    }

    TempDir folder{"kitbay-共享读取"};
    const std::string content = random_bytes(file_size, 5);
    ShareReads reads;
    ReadBufferBudget buffers{read_buffer_budget};
};

template <class Condition>
void wait_until(Condition condition) {
    const auto give_up = Clock::now() + 30s;
    while (!condition() && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
}

// The stall limit is far past what the test waits: only the read deadline can end the held download.
TEST_F(ReadDeadline, AShareThatStopsAnsweringEndsItsDownloadWhileOthersAreServed) {
    CoreServer server(routes(folder.utf8() + "/share.bin"), with_stall_limit(120s), sender(2s));
    reads.hold_next_answer();
    RawConnection held(server.port());
    ASSERT_TRUE(held.send("GET /file HTTP/1.1\r\nHost: x\r\n\r\n"));
    wait_until([&] { return reads.held() == 1; });
    ASSERT_EQ(reads.held(), 1u);

    HttpClient other(server.port());
    const HttpResult info = other.get("/api/info");
    EXPECT_EQ(info.status, 200);
    const HttpResult download = other.get("/file");
    EXPECT_EQ(download.status, 200);
    EXPECT_TRUE(download.body == content) << download.body.size() << " of " << content.size() << " bytes";

    EXPECT_TRUE(held.closed_within(60s));
    EXPECT_EQ(reads.cancelled(), 1u);
    EXPECT_EQ(held.received().rfind("HTTP/1.1 200 OK", 0), 0u) << held.received().substr(0, 200);
    EXPECT_LT(held.received().size(), content.size());
    // Its buffers go back to the budget once the connection is gone.
    wait_until([&] { return buffers.running() == 0; });
    EXPECT_EQ(buffers.running(), 0u);
    EXPECT_EQ(buffers.in_use(), 0u);
}

// A read that takes many times the stall limit: the client reads all along,
// so the download waits for the share and then goes on to the end.
TEST_F(ReadDeadline, AReadSlowerThanTheStallLimitIsNotTheClientsStall) {
    // A stall limit long enough that a loaded machine's pauses are not stalls.
    CoreServer server(routes(folder.utf8() + "/share.bin"), with_stall_limit(1500ms), sender(60s));
    reads.hold_next_answer(5s);
    HttpClient client(server.port());
    const HttpResult download = client.get("/file");
    EXPECT_EQ(reads.held(), 1u);
    EXPECT_EQ(reads.cancelled(), 0u);
    EXPECT_EQ(download.status, 200);
    EXPECT_TRUE(download.body == content) << download.body.size() << " of " << content.size() << " bytes";
}

}  // namespace
}  // namespace kitbay::test
