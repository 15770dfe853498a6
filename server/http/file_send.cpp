/*
 * Sends one piece of a file by a blocking read into memory and an asynchronous write of what was
 * read. A piece may be shorter than asked, so the caller moves its offset by the count given to
 * `done` and calls again.
 */
#include "server/http/file_send.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <system_error>
#include <vector>

namespace kitbay {

void send_file_by_reading(boost::asio::ip::tcp::socket& socket, const OpenFile& file, std::uint64_t offset,
                          std::uint64_t length, SendDone done) {
    using error_code = boost::system::error_code;
    // Shared with the write's handler, which keeps the bytes alive until the write ends. A
    // `length` of 1 MiB gets a buffer of 256 KiB.
    auto buffer = std::make_shared<std::vector<char>>(std::min<std::uint64_t>(length, file_read_piece));
    std::size_t got = 0;
    try {
        got = file.read_at(offset, buffer->data(), buffer->size());
    } catch (const std::system_error& error) {
        const auto& category = error.code().category() == std::generic_category() ? boost::system::generic_category()
                                                                                  : boost::system::system_category();
        // Posted rather than called, so that `done` does not run inside this call.
        return boost::asio::post(socket.get_executor(),
                                 [done, ec = error_code(error.code().value(), category)] { done(ec, 0); });
    }
    if (got == 0) {
        // The file shrank under us: the promised length can no longer be kept.
        return boost::asio::post(socket.get_executor(),
                                 [done] { done(boost::asio::error::make_error_code(boost::asio::error::eof), 0); });
    }
    boost::asio::async_write(socket, boost::asio::buffer(buffer->data(), got),
                             [buffer, done](const error_code& ec, std::size_t n) { done(ec, n); });
}

}  // namespace kitbay
