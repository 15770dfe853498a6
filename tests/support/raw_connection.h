#pragma once
// One client connection driven byte by byte, for what a well-behaved client
// never does: half-sent requests, trickled bodies, bodies cut off.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <string>

namespace kitbay::test {

class RawConnection {
public:
    explicit RawConnection(unsigned short port, const std::string& source_address = "127.0.0.1");

    // Sends all of bytes; false when the server has closed or reset the connection.
    bool send(const std::string& bytes);

    // Reads until `text` has arrived, the server closes, or `limit` passes;
    // returns everything received so far.
    std::string read_until(const std::string& text,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Reads until at least `count` bytes have arrived in all, the server
    // closes, or `limit` passes; returns everything received so far.
    std::string read_at_least(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Whether the server closes the connection within `limit` (what arrives meanwhile is kept).
    bool closed_within(std::chrono::milliseconds limit);

    const std::string& received() const { return received_; }
    void close();
    // Says the client will send nothing more (a FIN); reading goes on.
    void stop_sending();
    // Closes with a reset (SO_LINGER 0), as a client that is killed or loses its network.
    void reset();

private:
    // One read with a time limit; false when the limit passed first.
    bool read_once(std::chrono::steady_clock::time_point deadline);
    // Reads while `wanted` holds, until the server closes or `limit` passes.
    void read_while(const std::function<bool()>& wanted, std::chrono::milliseconds limit);

    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
    std::string received_;
    bool closed_ = false;
};

}  // namespace kitbay::test
