#pragma once
// Sends pieces of an open file on a socket. How is chosen once per process:
// sendfile on Linux; on Windows TransmitFile where the system is a server
// edition, and elsewhere overlapped reads into two buffers, the next piece
// read while one is written (a client edition lets only two TransmitFile
// calls run at once in the whole system, so two clients that stop reading
// would hold every other download still).
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "server/system/open_file.h"

namespace kitbay {

using SendDone = std::function<void(const boost::system::error_code&, std::uint64_t bytes_sent)>;

// Sends one open file's pieces on one socket, one piece at a time, in order
// or not (a later piece than the one read ahead only costs the read ahead).
// It may be destroyed while a piece is on its way: that piece's `done` still
// comes (with an error once the socket is closed).
class FilePieceSender {
public:
    virtual ~FilePieceSender() = default;
    // Starts sending at most `length` bytes from `offset`; calls `done` on
    // the socket's executor, never from within this call, with the bytes sent
    // (more than 0 unless it reports an error). `sending` is called, once,
    // when the piece's bytes are handed to the system for the socket: until
    // then the sender is waiting for the file, under a deadline of its own.
    virtual void send(std::uint64_t offset, std::uint64_t length, std::function<void()> sending, SendDone done) = 0;
};

// Makes the sender of one file on one socket; both must outlive it.
using FileSenderMaker =
    std::function<std::unique_ptr<FilePieceSender>(boost::asio::ip::tcp::socket& socket, const OpenFile& file)>;

struct FileSendMethod {
    // "sendfile", "transmit_file" or "overlapped_reads".
    std::string_view name;
    FileSenderMaker make;
};

// The method of this process, chosen at the first call. On Windows the
// variable KITBAY_FILE_SENDER, read then, may name "transmit_file" or
// "overlapped_reads" to force one (for the benchmark); anything else, or
// nothing, leaves the choice to the system's edition.
const FileSendMethod& system_file_send_method();

// Bytes moved per read when the system copy cannot serve.
inline constexpr std::size_t file_read_piece = 256 * 1024;

// The fallback of both systems: one read of at most file_read_piece bytes,
// then an ordinary asynchronous write.
void send_file_by_reading(boost::asio::ip::tcp::socket& socket, const OpenFile& file, std::uint64_t offset,
                          std::uint64_t length, SendDone done);

}  // namespace kitbay
