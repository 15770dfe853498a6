#include "server/http/file_send.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <memory>
#include <sys/sendfile.h>
#include <vector>

namespace kitbay {
namespace {

using error_code = boost::system::error_code;

// One sendfile call moves at most this much, so a fast peer cannot keep the
// service thread in one call for long: with eight downloads on loopback a
// request waited behind pieces of 2 MiB three times as long as behind these,
// which still keep a download at the disk cache's speed; much smaller
// pieces cost parallel downloads their speed in calls and wake-ups.
// The socket does not block: a call returns what fitted in its buffer and the
// next waits for room, so the stall timeout, renewed per call, is never spent
// on a piece a slow peer reads slowly.
constexpr std::uint64_t sendfile_piece = 256 * 1024;

void try_sendfile(boost::asio::ip::tcp::socket& socket, const OpenFile& file, std::uint64_t offset,
                  std::uint64_t length, SendDone done) {
    error_code ec;
    // Setting it is a system call; the socket's first asynchronous read has
    // usually done it already.
    if (!socket.native_non_blocking()) socket.native_non_blocking(true, ec);
    if (ec) return send_file_by_reading(socket, file, offset, length, std::move(done));
    off_t at = static_cast<off_t>(offset);
    for (;;) {
        ssize_t n = ::sendfile(socket.native_handle(), static_cast<int>(file.native()), &at,
                               static_cast<std::size_t>(std::min(length, sendfile_piece)));
        if (n > 0) {
            return boost::asio::post(socket.get_executor(),
                                     [done, n] { done(error_code(), static_cast<std::uint64_t>(n)); });
        }
        if (n == 0) {
            return boost::asio::post(socket.get_executor(), [done] {
                done(boost::asio::error::make_error_code(boost::asio::error::eof), 0);
            });
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return socket.async_wait(boost::asio::ip::tcp::socket::wait_write,
                                     [&socket, &file, offset, length, done](const error_code& wait_ec) {
                                         if (wait_ec) return done(wait_ec, 0);
                                         try_sendfile(socket, file, offset, length, done);
                                     });
        }
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return send_file_by_reading(socket, file, offset, length, std::move(done));
        const int code = errno;
        return boost::asio::post(socket.get_executor(),
                                 [done, code] { done(error_code(code, boost::system::generic_category()), 0); });
    }
}

class SendfileSender : public FilePieceSender {
public:
    SendfileSender(boost::asio::ip::tcp::socket& socket, const OpenFile& file) : socket_(socket), file_(file) {}

    void send(std::uint64_t offset, std::uint64_t length, std::function<void()> sending, SendDone done) override {
        sending();
        try_sendfile(socket_, file_, offset, length, std::move(done));
    }

private:
    boost::asio::ip::tcp::socket& socket_;
    const OpenFile& file_;
};

}  // namespace

const FileSendMethod& system_file_send_method() {
    static const FileSendMethod method{"sendfile", [](boost::asio::ip::tcp::socket& socket, const OpenFile& file) {
                                           return std::make_unique<SendfileSender>(socket, file);
                                       }};
    return method;
}

}  // namespace kitbay
