#include "server/http/file_send.h"

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>
#include <versionhelpers.h>

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <boost/asio/windows/random_access_handle.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "server/http/read_buffer_budget.h"
#include "server/system/environment.h"

// GCC 12 inlines Asio's IOCP bookkeeping of overlapped_ptr here and reports
// a write into "a region of size 0" inside mingw's interlocked intrinsics: a
// false alarm about system code, not about this file.
#pragma GCC diagnostic ignored "-Wstringop-overflow"

namespace kitbay {
namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;
using tcp = asio::ip::tcp;

// --- TransmitFile, where the system is a server edition. ---

// TransmitFile reports only when its whole piece has gone out, and the stall
// timeout is renewed per piece: a piece must go out well within that timeout
// even on a slow link (1 MiB in 120 s is 9 KB/s), so that the timeout means
// no progress rather than a slow client.
constexpr std::uint64_t transmit_piece = 1024 * 1024;

bool transmit_unsupported(DWORD error) {
    return error == WSAEOPNOTSUPP || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED ||
           error == ERROR_INVALID_FUNCTION;
}

void transmit(tcp::socket& socket, const OpenFile& file, std::uint64_t offset, std::uint64_t length, SendDone done) {
    const auto piece = static_cast<DWORD>(std::min(length, transmit_piece));
    asio::windows::overlapped_ptr overlapped(socket.get_executor(),
                                             [done](const error_code& ec, std::size_t n) { done(ec, n); });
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
    overlapped.complete(error_code(static_cast<int>(error), asio::error::get_system_category()), 0);
}

class TransmitSender : public FilePieceSender {
public:
    TransmitSender(tcp::socket& socket, const OpenFile& file) : socket_(socket), file_(file) {}

    // The system queues the piece at once, so its deadline runs from here.
    void send(std::uint64_t offset, std::uint64_t length, std::function<void()> sending, SendDone done) override {
        sending();
        transmit(socket_, file_, offset, length, std::move(done));
    }

private:
    tcp::socket& socket_;
    const OpenFile& file_;
};

// --- Overlapped reads, everywhere else. ---

// A read that takes this long (a share that stopped answering) ends the
// download; it is not the client's stall, which is not counted meanwhile.
constexpr auto read_timeout = std::chrono::seconds(60);

// The file's handle as the service's completion port knows it: a duplicate
// of the file's own, made at the first send and kept with the file.
std::shared_ptr<asio::windows::random_access_handle> async_handle(tcp::socket& socket, const OpenFile& file) {
    auto& kept = file.async_reader();
    if (kept) return std::static_pointer_cast<asio::windows::random_access_handle>(kept);
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(file.native()), ::GetCurrentProcess(),
                           &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    auto handle = std::make_shared<asio::windows::random_access_handle>(socket.get_executor());
    error_code ec;
    handle->assign(duplicate, ec);
    if (ec) {
        ::CloseHandle(duplicate);
        return nullptr;
    }
    kept = handle;
    return handle;
}

// Reads piece n+1 while piece n is written: one read at a time, into
// whichever of the two buffers is not being written.
class ReadAhead : public std::enable_shared_from_this<ReadAhead> {
public:
    // The buffers' size comes from the process's budget, held until the last piece's read or write is in.
    ReadAhead(tcp::socket& socket, std::shared_ptr<asio::windows::random_access_handle> handle,
              ReadBufferBudget::Lease buffers)
        : socket_(socket), handle_(std::move(handle)), timer_(socket.get_executor()), lease_(std::move(buffers)) {}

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
        // completion port, so `done` never comes from within this call; a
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
        timer_.expires_after(read_timeout);
        timer_.async_wait([self = shared_from_this(), serial](const error_code& ec) {
            if (ec || serial != self->read_serial_ || !self->reading()) return;
            self->timed_out_ = true;
            error_code ignored;
            self->handle_->cancel(ignored);
        });
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, lease_.piece()));
        handle_->async_read_some_at(offset, asio::buffer(buffer.bytes.get(), wanted),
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
    std::shared_ptr<asio::windows::random_access_handle> handle_;
    asio::steady_timer timer_;
    ReadBufferBudget::Lease lease_;
    std::array<Buffer, 2> buffers_;
    unsigned read_serial_ = 0;
    bool timed_out_ = false;
};

class ReadSender : public FilePieceSender {
public:
    ReadSender(tcp::socket& socket, const OpenFile& file) : socket_(socket), file_(file) {}

    void send(std::uint64_t offset, std::uint64_t length, std::function<void()> sending, SendDone done) override {
        if (!ahead_) {
            auto handle = async_handle(socket_, file_);
            // A handle that cannot read overlapped still sends, by plain reads.
            if (!handle) {
                sending();
                return send_file_by_reading(socket_, file_, offset, length, std::move(done));
            }
            ahead_ = std::make_shared<ReadAhead>(socket_, std::move(handle), process_read_buffers().take(length));
        }
        ahead_->send(offset, length, std::move(sending), std::move(done));
    }

private:
    tcp::socket& socket_;
    const OpenFile& file_;
    std::shared_ptr<ReadAhead> ahead_;
};

template <class Sender>
FileSenderMaker maker() {
    return [](tcp::socket& socket, const OpenFile& file) -> std::unique_ptr<FilePieceSender> {
        return std::make_unique<Sender>(socket, file);
    };
}

FileSendMethod chosen_method() {
    const FileSendMethod transmit_file{"transmit_file", maker<TransmitSender>()};
    const FileSendMethod overlapped_reads{"overlapped_reads", maker<ReadSender>()};
    const std::optional<std::string> forced = environment_variable("KITBAY_FILE_SENDER");
    if (forced && *forced == transmit_file.name) return transmit_file;
    if (forced && *forced == overlapped_reads.name) return overlapped_reads;
    // Client editions run at most two TransmitFile calls at once, system-wide.
    return IsWindowsServer() ? transmit_file : overlapped_reads;
}

}  // namespace

const FileSendMethod& system_file_send_method() {
    static const FileSendMethod method = chosen_method();
    return method;
}

}  // namespace kitbay
