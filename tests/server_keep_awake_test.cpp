// The PC stays awake while a download (a file, a kit's zip) or upload runs:
// the system is asked once when the first starts and let go once when the
// last ends, however it ends (finished, abandoned by its client, stalled,
// refused).
#include "server/http/http_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "catalogue/files/file_identity.h"
#include "catalogue/kit_zip.h"
#include "server/http/file_answer.h"
#include "server/http/responses.h"
#include "server/system/utf8_path.h"
#include "support/core_server.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

using namespace std::chrono_literals;

// Far more than the socket buffers of both ends hold: a client that stops
// reading holds the download open.
constexpr std::size_t file_size = 48 * 1024 * 1024;

// A body sink that keeps nothing, or refuses the first piece.
class DroppingSink : public BodySink {
public:
    explicit DroppingSink(bool refuses) : refuses_(refuses) {}
    void write(std::string_view) override {
        if (refuses_) throw std::runtime_error("磁盘已满");
    }
    void finish() override {}

private:
    bool refuses_;
};

Route upload_route(const std::string& path, bool refuses) {
    return Route{{http::verb::post}, path, Guard::none, envelope_failure,
                 [](RequestContext&) -> Response { return message_answer(true, "上传成功"); },
                 streamed_body([refuses](RequestContext&) { return std::make_unique<DroppingSink>(refuses); })};
}

std::string upload_header(const std::string& path, std::size_t length) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A kit of the one file, answered as /api/download_kit answers a kit.
Response kit_zip_of(const std::filesystem::path& file, const StringRequest& request) {
    std::optional<OpenFile> opened = OpenFile::open_for_download(path_to_utf8(file));
    if (!opened) throw std::runtime_error("the kit's file did not open");
    KitMember member{path_to_utf8(file), "大文件", "1.0", "", opened->size(), opened->modified_ns(),
                     *identity_of(*opened), 0, ""};
    return kit_zip_answer(make_kit_zip("装机套餐", {member}), request, "装机套餐.zip").answer;
}

const std::string download_request = "GET /file HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kit_request = "GET /kit HTTP/1.1\r\nHost: x\r\n\r\n";

ServerLimits with_stall_limit(std::chrono::milliseconds limit) {
    ServerLimits limits;
    limits.stall_timeout = limit;
    return limits;
}

class ServerKeepAwake : public ::testing::Test {
protected:
    explicit ServerKeepAwake(ServerLimits limits = {})
        : file_(folder_.path() / "big.bin"),
          server_({Route{{http::verb::get}, "/file", Guard::none, envelope_failure,
                         [this](RequestContext& ctx) -> Response {
                             return *file_answer(path_to_utf8(file_), ctx.request, FileDisposition::download("big.bin"));
                         },
                         no_body()},
                   Route{{http::verb::get}, "/kit", Guard::none, envelope_failure,
                         [this](RequestContext& ctx) { return kit_zip_of(file_, ctx.request); }, no_body()},
                   upload_route("/upload", false), upload_route("/refused", true)},
                  limits, {}, [this](bool asked) { switches_.push_back(asked); }) {}

    void SetUp() override {
        write_file(file_, "");
        std::filesystem::resize_file(file_, file_size);
    }

    // What the system was told so far, true for "stay awake"; read on the service thread.
    std::vector<bool> switches() {
        return server_.on_service_thread([this] { return switches_; });
    }

    // Waits until the system has been told `expected`, or a while has passed.
    std::vector<bool> switches_once(const std::vector<bool>& expected) {
        std::vector<bool> now;
        for (int i = 0; i < 1000 && (now = switches()) != expected; ++i) std::this_thread::sleep_for(10ms);
        return now;
    }

    unsigned short port() const { return server_.port(); }

    // Downloads what `request` asks for to its last byte, the system held
    // awake from its header on and let go after it; the body's length.
    std::size_t held_until_last_byte(const std::string& request) {
        RawConnection client(port());
        client.send(request);
        client.read_until("\r\n\r\n");
        EXPECT_EQ(switches_once(awake), awake);
        const std::size_t header = client.received().find("\r\n\r\n") + 4;
        const std::size_t length_at = client.received().find("Content-Length: ");
        if (length_at == std::string::npos || length_at > header) {
            ADD_FAILURE() << "no Content-Length: " << client.received().substr(0, header);
            return 0;
        }
        const std::size_t length = std::stoull(client.received().substr(length_at + 16));
        client.read_at_least(header + length, 60s);
        EXPECT_EQ(client.received().size(), header + length);
        EXPECT_EQ(switches_once(awake_then_asleep), awake_then_asleep);
        return length;
    }

    // Asks for `request` and reads only its header: the stall limit closes the connection.
    void let_go_when_stalled(const std::string& request) {
        RawConnection client(port());
        client.send(request);
        client.read_until("\r\n\r\n");
        EXPECT_EQ(switches_once(awake), awake);
        EXPECT_EQ(switches_once(awake_then_asleep), awake_then_asleep);
    }

    const std::vector<bool> awake{true};
    const std::vector<bool> awake_then_asleep{true, false};

private:
    TempDir folder_{"kitbay-awake"};
    std::filesystem::path file_;
    std::vector<bool> switches_;
    CoreServer server_;
};

TEST_F(ServerKeepAwake, ADownloadHoldsTheSystemAwakeUntilItsLastByte) {
    EXPECT_EQ(held_until_last_byte(download_request), file_size);
}

TEST_F(ServerKeepAwake, AKitsZipHoldsTheSystemAwakeUntilItsLastByte) {
    EXPECT_GT(held_until_last_byte(kit_request), file_size) << "the file and the zip's headers";
}

TEST_F(ServerKeepAwake, AnUploadHoldsTheSystemAwakeWhileItsBodyArrives) {
    RawConnection client(port());
    client.send(upload_header("/upload", 2000) + std::string(1000, 'a'));
    EXPECT_EQ(switches_once(awake), awake);
    client.send(std::string(1000, 'b'));
    EXPECT_NE(client.read_until("}").find("上传成功"), std::string::npos) << client.received();
    EXPECT_EQ(switches_once(awake_then_asleep), awake_then_asleep);
}

TEST_F(ServerKeepAwake, TransfersAtOnceAskOnceAndLetGoWhenTheLastEnds) {
    RawConnection first(port());
    RawConnection second(port());
    first.send(upload_header("/upload", 2000) + std::string(1000, 'a'));
    second.send(upload_header("/upload", 2000) + std::string(1000, 'b'));
    EXPECT_EQ(switches_once(awake), awake);
    first.reset();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(switches(), awake) << "let go while an upload still ran";
    second.send(std::string(1000, 'b'));
    EXPECT_NE(second.read_until("}").find("上传成功"), std::string::npos) << second.received();
    EXPECT_EQ(switches_once(awake_then_asleep), awake_then_asleep);
}

TEST_F(ServerKeepAwake, AnUploadCutOffLetsGo) {
    RawConnection client(port());
    client.send(upload_header("/upload", 2000) + std::string(1000, 'a'));
    EXPECT_EQ(switches_once(awake), awake);
    client.reset();
    EXPECT_EQ(switches_once(awake_then_asleep), awake_then_asleep);
}

TEST_F(ServerKeepAwake, AnUploadTheDiskRefusesLetsGo) {
    RawConnection client(port());
    client.send(upload_header("/refused", 2000) + std::string(1000, 'a'));
    EXPECT_NE(client.read_until("}").find("磁盘已满"), std::string::npos) << client.received();
    EXPECT_EQ(switches_once(awake_then_asleep), awake_then_asleep);
}

class ServerKeepAwakeStalled : public ServerKeepAwake {
protected:
    ServerKeepAwakeStalled() : ServerKeepAwake(with_stall_limit(500ms)) {}
};

TEST_F(ServerKeepAwakeStalled, ADownloadWhoseClientStopsReadingLetsGoWhenItIsClosed) {
    let_go_when_stalled(download_request);
}

TEST_F(ServerKeepAwakeStalled, AKitsZipWhoseClientStopsReadingLetsGoWhenItIsClosed) {
    let_go_when_stalled(kit_request);
}

}  // namespace
}  // namespace kitbay::test
