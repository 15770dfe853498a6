#pragma once
// The read path of file answers: the file read into two buffers, piece n+1
// read while piece n is written, the reads through a seam of their own (on
// Windows overlapped reads on the service's completion port; in the tests a
// double, such as a share that stops answering).
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "server/http/file_send.h"
#include "server/http/read_buffer_budget.h"
#include "server/system/open_file.h"

namespace kitbay {

// The reads of one open file.
class FileReads {
public:
    using ReadDone = std::function<void(const boost::system::error_code&, std::size_t got)>;
    virtual ~FileReads() = default;
    // Reads at most `into`'s size at `offset` (0 bytes at the end of the file);
    // calls `done` on the socket's executor, never from within this call.
    virtual void read_at(std::uint64_t offset, boost::asio::mutable_buffer into, ReadDone done) = 0;
    // Ends the read on its way, if any: its `done` still comes.
    virtual void cancel() = 0;
};

// The reads of a file for a sender on a socket; none when the file cannot be
// read so (the answer is then sent by plain reads).
using FileReadsMaker = std::function<std::shared_ptr<FileReads>(boost::asio::ip::tcp::socket&, const OpenFile&)>;

struct ReadPathSettings {
    FileReadsMaker reads;
    // A read that takes this long (a share that stopped answering) ends the
    // download; it is not the client's stall, which is not counted meanwhile.
    std::chrono::milliseconds read_timeout = std::chrono::seconds(60);
    // Where each answer's buffers come from; it must outlive the senders.
    ReadBufferBudget* buffers = &process_read_buffers();
};

FileSenderMaker read_ahead_sender(ReadPathSettings settings);

}  // namespace kitbay
