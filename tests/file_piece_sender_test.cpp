// The system's sender on its own, over a loopback pair: the pieces asked for
// are the bytes sent, whatever order they are asked in (an answer that sends
// ranges of files, a zip's members say, asks past or behind the read ahead).
#include "server/http/file_send.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <random>
#include <vector>

#include "server/http/read_ahead_sender.h"
#include "support/case_names.h"
#include "support/share_reads.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::uint64_t file_size = 3 * 1024 * 1024 + 17;

struct Ask {
    std::uint64_t offset;
    std::uint64_t length;  // sent piece by piece until all of it is out
    bool first_piece_only = false;  // or left after its first piece
};

struct SenderCase : CaseRow {
    std::vector<Ask> asks;
    // Each ask with a sender of its own, as one-off pieces are sent.
    bool sender_per_ask = false;
    // Each piece's sender destroyed as soon as the piece is asked for, as a
    // connection's may be while a piece is on its way: the piece still goes out.
    bool sender_dropped_at_once = false;
};

// The server's end of a loopback connection, and the client's.
struct LoopbackPair {
    LoopbackPair() : acceptor(ioc, {asio::ip::make_address_v4("127.0.0.1"), 0}), client(ioc), server(ioc) {
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
    }

    asio::io_context ioc;
    tcp::acceptor acceptor;
    tcp::socket client;
    tcp::socket server;
};

// Sends the case's asks through senders of `make`, checking each piece's bytes.
void send_asks(const SenderCase& c, const FileSenderMaker& make) {
    TempDir folder("kitbay-分段发送");
    std::string content(file_size, '\0');
    std::mt19937 random(7);
    for (char& byte : content) byte = static_cast<char>(random());
    write_file(folder.path() / "piece.bin", content);
    std::optional<OpenFile> file = OpenFile::open_for_download(folder.utf8() + "/piece.bin");
    ASSERT_TRUE(file);

    LoopbackPair pair;
    asio::io_context& ioc = pair.ioc;

    std::unique_ptr<FilePieceSender> sender;
    for (const Ask& ask : c.asks) {
        if (c.sender_per_ask) sender.reset();
        std::uint64_t at = ask.offset;
        while (at < ask.offset + ask.length) {
            if (!sender) sender = make(pair.server, *file);
            boost::system::error_code result;
            std::uint64_t sent = 0;
            bool done = false;
            bool sending = false;
            sender->send(at, ask.offset + ask.length - at, [&] { sending = true; },
                         [&](const boost::system::error_code& ec, std::uint64_t n) {
                             result = ec;
                             sent = n;
                             done = true;
                         });
            if (c.sender_dropped_at_once) sender.reset();
            ioc.restart();
            while (!done && ioc.run_one() > 0) {
            }
            ASSERT_TRUE(done);
            ASSERT_FALSE(result) << result.message() << " at " << at;
            ASSERT_GT(sent, 0u);
            EXPECT_TRUE(sending);
            std::string got(sent, '\0');
            asio::read(pair.client, asio::buffer(got));
            ASSERT_TRUE(got == content.substr(at, sent)) << "the bytes at " << at << " are not the file's";
            at += sent;
            if (ask.first_piece_only) break;
        }
    }
}

class FilePieceSenderOrder : public ::testing::TestWithParam<SenderCase> {};

TEST_P(FilePieceSenderOrder, SendsTheBytesAskedFor) { send_asks(GetParam(), system_file_send_method().make); }

// The read path on every system, through reads that a share gives at once:
// what a client edition of Windows sends with, the same read ahead.
class FilePieceSenderReadAheadOrder : public ::testing::TestWithParam<SenderCase> {};

TEST_P(FilePieceSenderReadAheadOrder, SendsTheBytesAskedFor) {
    ShareReads reads;
    ReadBufferBudget buffers(read_buffer_budget);
    send_asks(GetParam(), read_ahead_sender({reads.maker(), std::chrono::seconds(60), &buffers}));
    EXPECT_EQ(buffers.running(), 0u);
}

TEST(FilePieceSender, APiecePastTheEndIsAnError) {
    TempDir folder("kitbay-分段发送");
    write_file(folder.path() / "short.bin", "twelve bytes");
    std::optional<OpenFile> file = OpenFile::open_for_download(folder.utf8() + "/short.bin");
    ASSERT_TRUE(file);
    LoopbackPair pair;
    bool done = false;
    boost::system::error_code result;
    auto sender = system_file_send_method().make(pair.server, *file);
    // As when the file shrank after its answer's length was set.
    sender->send(12, 100, [] {}, [&](const boost::system::error_code& ec, std::uint64_t) {
        result = ec;
        done = true;
    });
    while (!done && pair.ioc.run_one() > 0) {
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(result);
}

constexpr std::uint64_t mib = 1024 * 1024;

const auto sender_cases = ::testing::Values(SenderCase{{"whole_file_in_order"}, {{0, file_size}}},
                      SenderCase{{"a_range_then_one_further_on"}, {{5, mib}, {2 * mib + 3, 300000}}},
                      SenderCase{{"a_range_then_one_before_it"}, {{2 * mib, 500000}, {1, 200000}}},
                      SenderCase{{"a_range_left_after_one_piece_then_another"}, {{0, mib, true}, {2 * mib, 300000}}},
                      SenderCase{{"a_range_left_after_one_piece_then_the_next"}, {{0, mib, true}, {mib, 300000}}},
                      SenderCase{{"ranges_that_end_inside_a_piece"}, {{0, 1000}, {1000, 70000}, {71000, 5}}},
                      SenderCase{{"one_sender_per_range_of_one_file"}, {{0, 300000}, {300000, 300000}}, true},
                      SenderCase{{"each_piece_from_a_sender_dropped_once_it_is_asked_for"},
                                 {{0, mib}, {2 * mib, 300000}}, false, true});

INSTANTIATE_TEST_SUITE_P(Cases, FilePieceSenderOrder, sender_cases, CaseName{});
INSTANTIATE_TEST_SUITE_P(Cases, FilePieceSenderReadAheadOrder, sender_cases, CaseName{});

}  // namespace
}  // namespace kitbay::test
