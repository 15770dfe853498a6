#pragma once
// TransmitFile as a client edition of Windows runs it: at most two pieces
// on their way in the whole system, each reported only once all of it has
// gone out, the others queued in the order they came and sending nothing
// meanwhile. Wine lets any number run, so the tests see the limit here.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/http/file_send.h"

namespace kitbay::test {

class TwoAtOnceSender {
public:
    // What happened to a piece, named by the client's port.
    enum class Event { queued, started, ended, failed };
    struct Record {
        unsigned short client_port;
        Event event;
    };

    // The maker for the server; this object must outlive the server.
    FileSenderMaker maker();

    // Everything so far, in order; safe from any thread.
    std::vector<Record> records() const;
    // How many pieces have started for this client.
    std::size_t started(unsigned short client_port) const;

private:
    struct Piece;
    class Sender;
    void submit(std::shared_ptr<Piece> piece);
    void start(std::shared_ptr<Piece> piece);
    void record(unsigned short client_port, Event event);

    static constexpr std::size_t outstanding_limit = 2;
    std::size_t outstanding_ = 0;  // service thread only
    std::deque<std::shared_ptr<Piece>> queue_;
    mutable std::mutex records_mutex_;
    std::vector<Record> records_;
};

}  // namespace kitbay::test
