#include "server/http/read_ahead_sender.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <utility>

namespace kitbay {
namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;
using tcp = asio::ip::tcp;

// Reads piece n+1 while piece n is written: one read at a time, into
// whichever of the two buffers is not being written.
class ReadAhead : public std::enable_shared_from_this<ReadAhead> {
public:
    // The buffers' size comes from the budget, held until the last piece's read or write is in.
    ReadAhead(tcp::socket& socket, std::shared_ptr<FileReads> reads, ReadBufferBudget::Lease buffers,
              std::chrono::milliseconds read_timeout)
        : socket_(socket),
          reads_(std::move(reads)),
          timer_(socket.get_executor()),
          read_timeout_(read_timeout),
          lease_(std::move(buffers)) {}

    void send(std::uint64_t offset, std::uint64_t length, std::function<void()> sending, SendDone done) {
        Buffer* buffer = nullptr;
        for (Buffer& candidate : buffers_)
            if ((candidate.reading || candidate.ready) && candidate.offset == offset) buffer = &candidate;
        if (!buffer) {
            // A read ahead of some other piece: its result is dropped once it is in.
            if (Buffer* other = reading()) {
                other->then = [self = shared_from_this(), offset, length, sending, done] {
                    self->send(offset, length, sending, done);
                };
                return;
            }
            buffer = &buffers_[0];
            buffer->ready = false;
            buffers_[1].ready = false;
            read(*buffer, offset, length);
        }
        auto write = [self = shared_from_this(), buffer, length, sending, done] {
            self->write(*buffer, length, sending, done);
        };
        if (buffer->reading) {
            buffer->then = std::move(write);
            return;
        }
        // The piece read ahead goes out at once: the write reports through the
        // socket's executor, so `done` never comes from within this call; a
        // failed read must be reported later.
        if (!buffer->ec && buffer->got > 0) return write();
        asio::post(socket_.get_executor(), std::move(write));
    }

private:
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::uint64_t offset = 0;
        std::size_t got = 0;
        error_code ec;
        bool reading = false;
        bool ready = false;  // got and ec hold a finished read of offset
        std::function<void()> then;  // waits for the read
    };

    Buffer* reading() {
        for (Buffer& buffer : buffers_)
            if (buffer.reading) return &buffer;
        return nullptr;
    }

    void read(Buffer& buffer, std::uint64_t offset, std::uint64_t length) {
        if (!buffer.bytes) buffer.bytes = std::make_unique<char[]>(lease_.piece());
        buffer.offset = offset;
        buffer.reading = true;
        buffer.ready = false;
        const unsigned serial = ++read_serial_;
        timer_.expires_after(read_timeout_);
        timer_.async_wait([self = shared_from_this(), serial](const error_code& ec) {
            if (ec || serial != self->read_serial_ || !self->reading()) return;
            self->timed_out_ = true;
            self->reads_->cancel();
        });
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, lease_.piece()));
        reads_->read_at(offset, asio::buffer(buffer.bytes.get(), wanted),
                        [self = shared_from_this(), &buffer](const error_code& ec, std::size_t got) {
                            self->timer_.cancel();
                            buffer.reading = false;
                            buffer.ready = true;
                            buffer.got = got;
                            buffer.ec = self->timed_out_ ? error_code(asio::error::timed_out) : ec;
                            self->timed_out_ = false;
                            if (auto then = std::move(buffer.then)) {
                                buffer.then = nullptr;
                                then();
                            }
                        });
    }

    void write(Buffer& buffer, std::uint64_t length, const std::function<void()>& sending, const SendDone& done) {
        buffer.ready = false;
        if (buffer.ec || buffer.got == 0) {
            // A file that shrank under us can no longer keep the promised length.
            return done(buffer.ec ? buffer.ec : asio::error::make_error_code(asio::error::eof), 0);
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.got, length));
        Buffer& next = &buffer == &buffers_[0] ? buffers_[1] : buffers_[0];
        if (length > n && !next.reading) read(next, buffer.offset + n, length - n);
        sending();
        asio::async_write(socket_, asio::buffer(buffer.bytes.get(), n),
                          [self = shared_from_this(), done](const error_code& ec, std::size_t sent) { done(ec, sent); });
    }

    tcp::socket& socket_;
    std::shared_ptr<FileReads> reads_;
    asio::steady_timer timer_;
    const std::chrono::milliseconds read_timeout_;
    ReadBufferBudget::Lease lease_;
    std::array<Buffer, 2> buffers_;
    unsigned read_serial_ = 0;
    bool timed_out_ = false;
};

class ReadSender : public FilePieceSender {
public:
    ReadSender(tcp::socket& socket, const OpenFile& file, std::shared_ptr<const ReadPathSettings> settings)
        : socket_(socket), file_(file), settings_(std::move(settings)) {}

    void send(std::uint64_t offset, std::uint64_t length, std::function<void()> sending, SendDone done) override {
        if (!ahead_) {
            auto reads = settings_->reads(socket_, file_);
            // A file that cannot be read so still sends, by plain reads.
            if (!reads) {
                sending();
                return send_file_by_reading(socket_, file_, offset, length, std::move(done));
            }
            ahead_ = std::make_shared<ReadAhead>(socket_, std::move(reads), settings_->buffers->take(length),
                                                 settings_->read_timeout);
        }
        ahead_->send(offset, length, std::move(sending), std::move(done));
    }

private:
    tcp::socket& socket_;
    const OpenFile& file_;
    std::shared_ptr<const ReadPathSettings> settings_;
    std::shared_ptr<ReadAhead> ahead_;
};

}  // namespace

FileSenderMaker read_ahead_sender(ReadPathSettings settings) {
    auto kept = std::make_shared<const ReadPathSettings>(std::move(settings));
    return [kept](tcp::socket& socket, const OpenFile& file) -> std::unique_ptr<FilePieceSender> {
        return std::make_unique<ReadSender>(socket, file, kept);
    };
}

}  // namespace kitbay
