/*
 * Drives one client socket whose reads get their time limits from an io_context that runs only
 * inside read_once. The public reads loop through read_while, each with its own condition, and
 * share received_, which only grows, so a later call also sees what earlier ones took in.
 */
#include "support/raw_connection.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <functional>

namespace kitbay::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

RawConnection::RawConnection(unsigned short port, const std::string& source_address) : socket_(ioc_) {
    socket_.open(tcp::v4());
    // Port 0 lets the system choose; binding before connecting fixes the address the server sees
    // as the client's.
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
    // A context that has run out of work stays stopped, and run_until would return at once without
    // this.
    ioc_.restart();
    ioc_.run_until(deadline);
    // The handler refers to chunk and done in this stack frame, so it must have run before the
    // function returns.
    if (!done) {
        socket_.cancel();
        ioc_.restart();
        ioc_.run();
    }
    return done;
}

void RawConnection::read_while(const std::function<bool()>& wanted, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (wanted() && !closed_) {
        if (!read_once(deadline)) break;
    }
}

std::string RawConnection::read_until(const std::string& text, std::chrono::milliseconds limit) {
    // Searches everything received, so a text split over two reads is found.
    read_while([&] { return received_.find(text) == std::string::npos; }, limit);
    return received_;
}

std::string RawConnection::read_at_least(std::size_t count, std::chrono::milliseconds limit) {
    read_while([&] { return received_.size() < count; }, limit);
    return received_;
}

bool RawConnection::closed_within(std::chrono::milliseconds limit) {
    read_while([] { return true; }, limit);
    return closed_;
}

void RawConnection::close() {
    boost::system::error_code ec;
    socket_.close(ec);
}

void RawConnection::stop_sending() {
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
}

void RawConnection::reset() {
    boost::system::error_code ec;
    socket_.set_option(asio::socket_base::linger(true, 0), ec);
    socket_.close(ec);
}

}  // namespace kitbay::test
