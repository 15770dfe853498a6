#include "server/http/file_send.h"

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

#include <boost/asio/post.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <vector>

// GCC 12 inlines Asio's IOCP bookkeeping of overlapped_ptr here and reports
// a write into "a region of size 0" inside mingw's interlocked intrinsics: a
// false alarm about system code, not about this file.
#pragma GCC diagnostic ignored "-Wstringop-overflow"

namespace kitbay {
namespace {

using error_code = boost::system::error_code;

// TransmitFile reports only when its whole piece has gone out, and the stall
// timeout is renewed per piece: a piece must go out well within that timeout
// even on a slow link (1 MiB in 120 s is 9 KB/s), so that the timeout means
// no progress rather than a slow client.
constexpr std::uint64_t transmit_piece = 1024 * 1024;

bool transmit_unsupported(DWORD error) {
    return error == WSAEOPNOTSUPP || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED ||
           error == ERROR_INVALID_FUNCTION;
}

}  // namespace

void async_send_file_piece(boost::asio::ip::tcp::socket& socket, const OpenFile& file, std::uint64_t offset,
                           std::uint64_t length, SendDone done) {
    const auto piece = static_cast<DWORD>(std::min(length, transmit_piece));
    boost::asio::windows::overlapped_ptr overlapped(
        socket.get_executor(), [done](const error_code& ec, std::size_t n) { done(ec, n); });
    OVERLAPPED* at = overlapped.get();
    at->Offset = static_cast<DWORD>(offset);
    at->OffsetHigh = static_cast<DWORD>(offset >> 32);
    BOOL ok = ::TransmitFile(socket.native_handle(), reinterpret_cast<HANDLE>(file.native()), piece, 0, at,
                             nullptr, 0);
    DWORD error = ::WSAGetLastError();
    if (ok || error == WSA_IO_PENDING) {
        overlapped.release();
        return;
    }
    if (transmit_unsupported(error)) {
        // The completion handler must not run: hand the piece to plain reads.
        overlapped.reset();
        return send_file_by_reading(socket, file, offset, length, std::move(done));
    }
    overlapped.complete(error_code(static_cast<int>(error), boost::asio::error::get_system_category()), 0);
}

}  // namespace kitbay
