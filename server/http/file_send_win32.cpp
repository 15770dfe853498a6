#include "server/http/file_send.h"

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>
#include <versionhelpers.h>

#include <boost/asio/post.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <boost/asio/windows/random_access_handle.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <optional>
#include <string>

#include "server/http/read_ahead_sender.h"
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
    asio::windows::overlapped_ptr overlapped(socket.get_executor(), [done](const error_code& ec, std::size_t n) {
        // Past the file's end TransmitFile sends nothing and succeeds: a file
        // that shrank under its answer would be asked again and again.
        if (!ec && n == 0) return done(asio::error::make_error_code(asio::error::eof), 0);
        done(ec, n);
    });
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

// The file's reads on the service's completion port, through a duplicate of
// the file's own handle, made at the first send and kept with the file.
class OverlappedReads : public FileReads {
public:
    explicit OverlappedReads(std::shared_ptr<asio::windows::random_access_handle> handle) : handle_(std::move(handle)) {}

    void read_at(std::uint64_t offset, asio::mutable_buffer into, ReadDone done) override {
        handle_->async_read_some_at(offset, into, std::move(done));
    }

    void cancel() override {
        error_code ignored;
        handle_->cancel(ignored);
    }

private:
    std::shared_ptr<asio::windows::random_access_handle> handle_;
};

std::shared_ptr<FileReads> overlapped_reads(tcp::socket& socket, const OpenFile& file) {
    auto& kept = file.async_reader();
    if (!kept) {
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
    }
    return std::make_shared<OverlappedReads>(std::static_pointer_cast<asio::windows::random_access_handle>(kept));
}

template <class Sender>
FileSenderMaker maker() {
    return [](tcp::socket& socket, const OpenFile& file) -> std::unique_ptr<FilePieceSender> {
        return std::make_unique<Sender>(socket, file);
    };
}

FileSendMethod chosen_method() {
    const FileSendMethod transmit_file{"transmit_file", maker<TransmitSender>()};
    const FileSendMethod overlapped{"overlapped_reads", read_ahead_sender({overlapped_reads})};
    const std::optional<std::string> forced = environment_variable("KITBAY_FILE_SENDER");
    if (forced && *forced == transmit_file.name) return transmit_file;
    if (forced && *forced == overlapped.name) return overlapped;
    // Client editions run at most two TransmitFile calls at once, system-wide.
    return IsWindowsServer() ? transmit_file : overlapped;
}

}  // namespace

const FileSendMethod& system_file_send_method() {
    static const FileSendMethod method = chosen_method();
    return method;
}

}  // namespace kitbay
