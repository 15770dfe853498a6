// A download over a slow link through the HTTP core: the stall limit counts
// time without progress, never the time one piece of the file takes to go out.
#include "server/http/http_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <random>
#include <thread>

#include "server/http/file_answer.h"
#include "support/core_server.h"
#include "support/temp_dir.h"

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

std::string random_bytes(std::size_t size) {
    std::mt19937 random(3);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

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
    const std::string content = random_bytes(file_size);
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

}  // namespace
}  // namespace kitbay::test
