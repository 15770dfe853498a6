#pragma once
// Sends a piece of an open file on a socket without copying it through the
// program where the system can: sendfile on Linux, TransmitFile on Windows;
// otherwise reads of 256 KiB.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>

#include "server/system/open_file.h"

namespace kitbay {

using SendDone = std::function<void(const boost::system::error_code&, std::uint64_t bytes_sent)>;

// Starts sending at most `length` bytes of `file` from `offset`; calls `done`
// on the socket's executor, never from within this call, with the bytes sent
// (more than 0 unless it reports an error). The file and socket must outlive
// the operation.
void async_send_file_piece(boost::asio::ip::tcp::socket& socket, const OpenFile& file, std::uint64_t offset,
                           std::uint64_t length, SendDone done);

// Bytes moved per read when the system copy cannot serve.
inline constexpr std::size_t file_read_piece = 256 * 1024;

// The fallback of both systems: one read of at most file_read_piece bytes,
// then an ordinary asynchronous write.
void send_file_by_reading(boost::asio::ip::tcp::socket& socket, const OpenFile& file, std::uint64_t offset,
                          std::uint64_t length, SendDone done);

}  // namespace kitbay
