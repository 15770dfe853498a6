#pragma once
// One client connection driven byte by byte, for what a well-behaved client
// never does: half-sent requests, trickled bodies, bodies cut off.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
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

    // Whether the server closes the connection within `limit` (what arrives meanwhile is kept).
    bool closed_within(std::chrono::milliseconds limit);

    const std::string& received() const { return received_; }
    void close();

private:
    // One read with a time limit; false when the limit passed first.
    bool read_once(std::chrono::steady_clock::time_point deadline);

    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
    std::string received_;
    bool closed_ = false;
};

}  // namespace kitbay::test
