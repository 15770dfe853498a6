// Answers of an exact length told first, made of pieces from memory and
// ranges of files (a kit's zip): the pieces in order, the connection kept for
// the next request, and pieces that break the length ending the connection.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "server/http/http_server.h"
#include "server/http/responses.h"
#include "support/core_server.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

using namespace std::chrono_literals;

const std::string file_bytes = "0123456789abcdefghij";

// "<" + bytes 10-19 of the file + "|" + bytes 0-4 + ">", in three pieces; `short_by` bytes fewer than promised.
Route pieced_route(const std::string& path, const std::filesystem::path& file, std::size_t short_by, std::atomic<int>& made) {
    return Route{{http::verb::get, http::verb::head}, path, Guard::none, envelope_failure,
                 [file, short_by, &made](RequestContext&) -> Response {
                     PiecedResponse answer;
                     answer.header.result(http::status::ok);
                     answer.header.version(11);
                     answer.length = 1 + 10 + 1 + 5 + 1;
                     auto opened = std::make_shared<OpenFile>(std::move(*OpenFile::open_regular(file.string())));
                     answer.next = [opened, short_by, &made, at = 0](AnswerPiece& piece, const std::atomic<bool>&) mutable {
                         ++made;
                         ++at;
                         if (at == 1) piece = {"<", opened.get(), 10, 10};
                         if (at == 2) piece = {"|", opened.get(), 0, 5 - short_by};
                         if (at == 3) piece.bytes = ">";
                         return at < 3;
                     };
                     return answer;
                 },
                 no_body()};
}

Route quick_route() {
    return Route{{http::verb::get}, "/quick", Guard::none, envelope_failure,
                 [](RequestContext&) -> Response { return message_answer(true, "quick"); }, no_body()};
}

std::string ask(const char* method, const std::string& path) {
    return std::string(method) + " " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

class ServerPiecedAnswer : public ::testing::Test {
protected:
    ServerPiecedAnswer() { write_file(folder.path() / "member.bin", file_bytes); }

    TempDir folder{"kitbay-pieced"};
    std::atomic<int> made{0};
    std::atomic<int> short_made{0};
    CoreServer server{{pieced_route("/pieced", folder.path() / "member.bin", 0, made),
                       pieced_route("/short", folder.path() / "member.bin", 2, short_made), quick_route()}};
};

TEST_F(ServerPiecedAnswer, SendsMemoryAndFileRangesInOrderUnderItsLengthAndServesTheNextRequest) {
    RawConnection connection(server.port());
    connection.send(ask("GET", "/pieced") + ask("GET", "/quick"));
    const std::string answers = connection.read_until("\"quick\"");
    EXPECT_NE(answers.find("Content-Length: 18\r\n"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\r\n\r\n<abcdefghij|01234>HTTP/1.1 200"), std::string::npos) << answers;
}

TEST_F(ServerPiecedAnswer, HeadMakesNoPiece) {
    RawConnection connection(server.port());
    connection.send(ask("HEAD", "/pieced") + ask("GET", "/quick"));
    const std::string answers = connection.read_until("\"quick\"");
    EXPECT_NE(answers.find("Content-Length: 18\r\n"), std::string::npos) << answers;
    EXPECT_EQ(answers.find('<'), std::string::npos) << answers;
    EXPECT_EQ(made, 0);
}

// A short body followed by the next answer would have the client read that answer as the body's end.
TEST_F(ServerPiecedAnswer, PiecesShortOfTheLengthEndTheConnection) {
    RawConnection connection(server.port());
    connection.send(ask("GET", "/short") + ask("GET", "/quick"));
    EXPECT_TRUE(connection.closed_within(5s));
    EXPECT_EQ(connection.received().find("quick"), std::string::npos) << connection.received();
}

}  // namespace
}  // namespace kitbay::test
