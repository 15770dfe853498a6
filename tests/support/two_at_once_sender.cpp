/*
 * Sends file pieces over sockets while letting only two be outstanding across every connection
 * made from one owner. Each Sender turns a request into a Piece and submits it; the owner starts
 * it or queues it, and each completion starts the next in the queue. Every change of state is
 * recorded under a mutex for the test to read, while the queue and the count have no lock and rely
 * on running on one thread.
 */
#include "support/two_at_once_sender.h"

#include <boost/asio/write.hpp>
#include <string>

namespace kitbay::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// As TransmitFile's pieces in the program.
constexpr std::uint64_t piece_size = 1024 * 1024;

// Holds the socket and the file by reference: both must live until `done` has been called, even
// while the piece is still queued.
struct TwoAtOnceSender::Piece {
    tcp::socket& socket;
    const OpenFile& file;
    std::uint64_t offset;
    std::uint64_t length;
    SendDone done;
    unsigned short client_port;
};

class TwoAtOnceSender::Sender : public FilePieceSender {
public:
    Sender(TwoAtOnceSender& owner, tcp::socket& socket, const OpenFile& file)
        : owner_(owner), socket_(socket), file_(file) {
        boost::system::error_code ec;
        // If the client has already gone, the error is ignored and the port is 0.
        client_port_ = socket.remote_endpoint(ec).port();
        // A piece must not fit into the buffers of the two ends, or a client
        // that never reads would let it end.
        socket.set_option(asio::socket_base::send_buffer_size(32 * 1024), ec);
    }

    void send(std::uint64_t offset, std::uint64_t length, std::function<void()> sending, SendDone done) override {
        // The system takes the piece at once: its deadline runs while it waits.
        sending();
        // A request for 3 MiB sends only the first 1 MiB; `done` reports the bytes sent, and the
        // caller asks for the rest.
        owner_.submit(std::make_shared<Piece>(
            Piece{socket_, file_, offset, std::min(length, piece_size), std::move(done), client_port_}));
    }

private:
    TwoAtOnceSender& owner_;
    tcp::socket& socket_;
    const OpenFile& file_;
    unsigned short client_port_ = 0;
};

FileSenderMaker TwoAtOnceSender::maker() {
    return [this](tcp::socket& socket, const OpenFile& file) -> std::unique_ptr<FilePieceSender> {
        return std::make_unique<Sender>(*this, socket, file);
    };
}

void TwoAtOnceSender::submit(std::shared_ptr<Piece> piece) {
    record(piece->client_port, Event::queued);
    if (outstanding_ < outstanding_limit) return start(std::move(piece));
    queue_.push_back(std::move(piece));
}

void TwoAtOnceSender::start(std::shared_ptr<Piece> piece) {
    ++outstanding_;
    record(piece->client_port, Event::started);
    auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(piece->length), '\0');
    std::size_t got = 0;
    try {
        // A failed read leaves `got` at 0. The write of the empty buffer then ends with nothing
        // sent, which is recorded as failed and reported as eof.
        got = piece->file.read_at(piece->offset, bytes->data(), bytes->size());
    } catch (...) {
    }
    bytes->resize(got);
    // The handler's copies of `piece` and `bytes` keep both alive until the write ends.
    asio::async_write(piece->socket, asio::buffer(*bytes), [this, piece, bytes](const boost::system::error_code& ec, std::size_t sent) {
        --outstanding_;
        record(piece->client_port, ec || sent == 0 ? Event::failed : Event::ended);
        // The queue is served before `done`, which may submit this client's next piece. With A and
        // B out and C waiting, A's end starts C, and A's next piece queues behind it instead of
        // taking the free slot.
        if (!queue_.empty()) {
            auto next = std::move(queue_.front());
            queue_.pop_front();
            start(std::move(next));
        }
        piece->done(ec ? ec : sent == 0 ? asio::error::make_error_code(asio::error::eof) : ec, sent);
    });
}

void TwoAtOnceSender::record(unsigned short client_port, Event event) {
    std::lock_guard<std::mutex> lock(records_mutex_);
    records_.push_back({client_port, event});
}

std::vector<TwoAtOnceSender::Record> TwoAtOnceSender::records() const {
    std::lock_guard<std::mutex> lock(records_mutex_);
    return records_;
}

std::size_t TwoAtOnceSender::started(unsigned short client_port) const {
    std::size_t count = 0;
    // Counts over a copy, so the lock is not held during the loop.
    for (const Record& r : records())
        if (r.client_port == client_port && r.event == Event::started) ++count;
    return count;
}

}  // namespace kitbay::test
