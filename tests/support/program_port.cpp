#include "support/program_port.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "server/system/lan_address.h"

namespace kitbay::test {
namespace {

namespace asio = boost::asio;

// Binds the port as the program does; a listener that never accepts would
// stall a connection attempt, but not this. The error when it cannot.
boost::system::error_code bind_error() {
    asio::io_context ioc;
    asio::ip::tcp::acceptor acceptor(ioc);
    boost::system::error_code ec;
    acceptor.open(asio::ip::tcp::v4(), ec);
    // Connections of earlier tests may linger in TIME_WAIT; only a live socket on the port counts.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind({asio::ip::address_v4::any(), PORT}, ec);
    return ec;
}

}  // namespace

std::string program_port_problem() {
    auto ec = bind_error();
    if (!ec) return {};
    return "port " + std::to_string(PORT) + " is taken by another program (a running kitbay server?): " + ec.message() +
           "; the tests that start kitbay need it free";
}

void wait_until_program_port_free() {
    for (int i = 0; i < 500 && bind_error(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace kitbay::test
