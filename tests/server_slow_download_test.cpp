// A download over a slow link through the HTTP core: the stall limit counts
// time without progress, never the time one piece of the file takes to go out.
#include "server/http/http_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "server/http/file_answer.h"
#include "support/core_server.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "support/two_at_once_sender.h"

namespace kitbay::test {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Short limits make the pace of the reader short too: a piece must go out
// well within the stall limit at this pace, and the whole file takes four
// times as long as that limit. Over 16 MiB, so that no one piece carries it all.
constexpr auto stall_limit = 1500ms;
constexpr std::size_t bytes_per_second = 3 * 1024 * 1024;
constexpr std::size_t file_size = 17 * 1024 * 1024 + 5;

ServerLimits with_short_stall_limit() {
    ServerLimits limits;
    limits.stall_timeout = stall_limit;
    return limits;
}

Route file_route(const std::string& utf8_path) {
    return Route{{http::verb::get}, "/file", Guard::none, envelope_failure,
                 [utf8_path](RequestContext& ctx) -> Response {
                     return *file_answer(utf8_path, ctx.request, FileDisposition::download("slow.bin"));
                 },
                 no_body()};
}

// Takes the answer at a steady pace, never faster, with a small receive
// window so that little of the file waits in buffers on this side; returns
// everything received until the server closes or a body of `body_size` is in.
std::string read_slowly(unsigned short port, std::size_t body_size) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.open(tcp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(32 * 1024));
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    asio::write(socket, asio::buffer(std::string("GET /file HTTP/1.1\r\nHost: x\r\n\r\n")));
    std::string received;
    std::vector<char> piece(16 * 1024);
    const auto start = Clock::now();
    const auto give_up = start + 60s;
    std::size_t header_size = std::string::npos;
    while ((header_size == std::string::npos || received.size() < header_size + body_size) && Clock::now() < give_up) {
        boost::system::error_code ec;
        const std::size_t n = socket.read_some(asio::buffer(piece), ec);
        received.append(piece.data(), n);
        if (ec) break;
        if (header_size == std::string::npos && received.find("\r\n\r\n") != std::string::npos)
            header_size = received.find("\r\n\r\n") + 4;
        std::this_thread::sleep_until(start + std::chrono::microseconds(received.size() * 1000000 / bytes_per_second));
    }
    return received;
}

TEST(ServerSlowDownload, AReaderThatKeepsASteadyPaceGetsTheWholeFile) {
    TempDir folder("kitbay-慢速下载");
    const std::string content = random_bytes(file_size, 3);
    write_file(folder.path() / "slow.bin", content);
    CoreServer server({file_route(folder.utf8() + "/slow.bin")}, with_short_stall_limit());

    const std::string answer = read_slowly(server.port(), file_size);
    const std::size_t body_start = answer.find("\r\n\r\n");
    ASSERT_NE(body_start, std::string::npos) << answer.substr(0, 200);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer.substr(0, 200);
    const std::size_t body_size = answer.size() - body_start - 4;
    EXPECT_EQ(body_size, file_size) << "the server gave up after " << body_size << " bytes";
    EXPECT_TRUE(answer.compare(body_start + 4, std::string::npos, content) == 0);
}

// A download whose client reads only when told to, with a small receive
// window: one that never reads holds its answer in the server's hands.
class Download {
public:
    explicit Download(unsigned short port) : socket_(ioc_) {
        socket_.open(tcp::v4());
        socket_.set_option(asio::socket_base::receive_buffer_size(32 * 1024));
        socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
        asio::write(socket_, asio::buffer(std::string("GET /file HTTP/1.1\r\nHost: x\r\n\r\n")));
    }

    unsigned short port() const { return socket_.local_endpoint().port(); }

    // Waits until the first bytes of the answer have arrived, or the server closed.
    void wait_for_answer() {
        boost::system::error_code ec;
        socket_.wait(tcp::socket::wait_read, ec);
    }

    // Reads until `body_bytes` of the body are in or the server closes; the body's bytes so far.
    std::size_t read(std::size_t body_bytes) {
        std::vector<char> piece(64 * 1024);
        while (body_size() < body_bytes) {
            boost::system::error_code ec;
            const std::size_t n = socket_.read_some(asio::buffer(piece), ec);
            received_.append(piece.data(), n);
            if (ec) break;
        }
        return body_size();
    }

private:
    std::size_t body_size() const {
        const std::size_t end = received_.find("\r\n\r\n");
        return end == std::string::npos ? 0 : received_.size() - end - 4;
    }

    asio::io_context ioc_;
    tcp::socket socket_;
    std::string received_;
};

// Two clients that never read (a paused download, a closed laptop), and then
// one that reads at once.
struct TwoStalledAndOneFast : ::testing::Test {
    TwoStalledAndOneFast() { write_file(folder.path() / "slow.bin", random_bytes(file_size, 3)); }

    TempDir folder{"kitbay-三个下载"};
};

template <class Started>
void wait_until(Started started) {
    const auto give_up = Clock::now() + 60s;
    while (!started() && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
}

// The hazard of TransmitFile on a client edition: the fast client gets
// nothing until the stall limit has closed one of the two that do not read.
TEST_F(TwoStalledAndOneFast, WithTwoPiecesAtOnceTheFastClientWaitsForTheStallLimit) {
    TwoAtOnceSender sender;
    CoreServer server({file_route(folder.utf8() + "/slow.bin")}, with_short_stall_limit(), sender.maker());
    Download stalled_a(server.port());
    wait_until([&] { return sender.started(stalled_a.port()) > 0; });
    Download stalled_b(server.port());
    wait_until([&] { return sender.started(stalled_b.port()) > 0; });
    Download fast(server.port());
    const std::size_t fast_got = fast.read(1);

    using Event = TwoAtOnceSender::Event;
    std::size_t stalled_failures = 0;
    bool fast_started = false;
    for (const auto& record : sender.records()) {
        if (record.event == Event::failed && (record.client_port == stalled_a.port() || record.client_port == stalled_b.port()))
            ++stalled_failures;
        if (record.event == Event::started && record.client_port == fast.port()) {
            fast_started = true;
            EXPECT_GE(stalled_failures, 1u) << "the fast client's first piece started beside two stalled ones";
            break;
        }
    }
    // Or its own deadline, running while its piece waited, cut it off.
    if (!fast_started) {
        EXPECT_EQ(fast_got, 0u);
    }
}

// The program's own sender (on a Windows client edition, overlapped reads):
// the fast client gets the whole file while the other two are still open,
// and they too get theirs once they read.
TEST_F(TwoStalledAndOneFast, TheSystemsSenderServesTheFastClientAtOnce) {
    ServerLimits limits;
    limits.stall_timeout = 30s;
    CoreServer server({file_route(folder.utf8() + "/slow.bin")}, limits);
    Download stalled_a(server.port());
    stalled_a.wait_for_answer();
    Download stalled_b(server.port());
    stalled_b.wait_for_answer();
    Download fast(server.port());
    EXPECT_EQ(fast.read(file_size), file_size);
    EXPECT_EQ(stalled_a.read(file_size), file_size);
    EXPECT_EQ(stalled_b.read(file_size), file_size);
}

}  // namespace
}  // namespace kitbay::test
