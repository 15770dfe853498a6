/*
 * Reads a file on behalf of the sender and posts each result to the socket's executor. maker()
 * hands the pending hold to one new reader, which parks its first read's callback until either the
 * timer or cancel() takes it. Whoever takes the callback empties `held_`, so it runs once.
 */
#include "support/share_reads.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kitbay::test {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

class ShareReads::Reads : public FileReads, public std::enable_shared_from_this<Reads> {
public:
    Reads(ShareReads& owner, asio::ip::tcp::socket& socket, const OpenFile& file, bool hold,
          std::optional<std::chrono::milliseconds> hold_for)
        : owner_(owner), socket_(socket), file_(file), hold_(hold), hold_for_(hold_for), timer_(socket.get_executor()) {}

    void read_at(std::uint64_t offset, asio::mutable_buffer into, ReadDone done) override {
        // The exchange clears the flag, so later reads of this answer go straight through.
        if (!std::exchange(hold_, false)) return read_now(offset, into, std::move(done));
        ++owner_.held_;
        held_ = std::move(done);
        // With no duration set, only cancel() completes the read.
        if (!hold_for_) return;
        timer_.expires_after(*hold_for_);
        timer_.async_wait([self = shared_from_this(), offset, into](const error_code& ec) {
            // cancel() may come when the timer has expired but this handler still waits to run:
            // `ec` is then clear, and the empty `held_` is what stops a second completion.
            if (ec || !self->held_) return;
            self->read_now(offset, into, std::exchange(self->held_, nullptr));
        });
    }

    void cancel() override {
        if (!held_) return;
        ++owner_.cancelled_;
        timer_.cancel();
        // Posted, so the callback runs after cancel() has returned, not inside it.
        asio::post(socket_.get_executor(), [done = std::exchange(held_, nullptr)] {
            done(asio::error::operation_aborted, 0);
        });
    }

private:
    void read_now(std::uint64_t offset, asio::mutable_buffer into, ReadDone done) {
        error_code ec;
        std::size_t got = 0;
        try {
            got = file_.read_at(offset, static_cast<char*>(into.data()), into.size());
        } catch (const std::exception&) {
            ec = asio::error::fault;
        }
        asio::post(socket_.get_executor(), [done = std::move(done), ec, got] { done(ec, got); });
    }

    ShareReads& owner_;
    asio::ip::tcp::socket& socket_;
    const OpenFile& file_;
    bool hold_;
    std::optional<std::chrono::milliseconds> hold_for_;
    asio::steady_timer timer_;
    ReadDone held_;
};

FileReadsMaker ShareReads::maker() {
    return [this](asio::ip::tcp::socket& socket, const OpenFile& file) -> std::shared_ptr<FileReads> {
        std::lock_guard<std::mutex> lock(mutex_);
        // One call of hold_next_answer() serves one answer; a leftover `hold_for_` has no effect
        // while `hold` is false.
        const bool hold = std::exchange(hold_next_, false);
        return std::make_shared<Reads>(*this, socket, file, hold, hold_for_);
    };
}

void ShareReads::hold_next_answer(std::optional<std::chrono::milliseconds> hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_next_ = true;
    hold_for_ = hold;
}

}  // namespace kitbay::test
