#include "support/raw_connection.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

namespace kitbay::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

RawConnection::RawConnection(unsigned short port, const std::string& source_address) : socket_(ioc_) {
    socket_.open(tcp::v4());
    socket_.bind({asio::ip::make_address_v4(source_address), 0});
    socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
}

bool RawConnection::send(const std::string& bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    return !ec;
}

bool RawConnection::read_once(std::chrono::steady_clock::time_point deadline) {
    std::array<char, 64 * 1024> chunk{};
    bool done = false;
    socket_.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
        received_.append(chunk.data(), n);
        if (ec == asio::error::operation_aborted) return;
        if (ec) closed_ = true;
        done = true;
    });
    ioc_.restart();
    ioc_.run_until(deadline);
    if (!done) {
        socket_.cancel();
        ioc_.restart();
        ioc_.run();
    }
    return done;
}

std::string RawConnection::read_until(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received_.find(text) == std::string::npos && !closed_) {
        if (!read_once(deadline)) break;
    }
    return received_;
}

bool RawConnection::closed_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!closed_) {
        if (!read_once(deadline)) break;
    }
    return closed_;
}

void RawConnection::close() {
    boost::system::error_code ec;
    socket_.close(ec);
}

}  // namespace kitbay::test
