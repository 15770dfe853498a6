// Uploads taken apart as they stream in: the file part into a temporary
// file, text fields kept, nothing left behind when the upload fails.
#include "server/http/multipart_sink.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/http/responses.h"
#include "server/system/utf8_path.h"
#include "support/random_bytes.h"
#include "support/core_server.h"
#include "support/random_bytes.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each pair gives the disposition parameters that follow "form-data; " and the part's data. The
// data goes in as it is, so it must not contain the boundary. An empty list gives only the closing
// delimiter.
std::string form(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string body;
    for (const auto& [disposition, data] : parts)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + data + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

// Names in the folder, the temporary files of unfinished uploads included.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code, a folder that does not exist yet reads as empty instead of throwing.
    // The upload tests may list the data folder before anything has been written there.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(path_to_utf8(entry.path().filename()));
    return names;
}

TEST(MultipartFileSink, StreamsTheFilePartAndKeepsTheFields) {
    TempDir folder;
    const std::string data = random_bytes(300 * 1024, 3);
    const std::string body = form("b0undary", {{"name=\"category\"", "工具"},
                                               {"name=\"file\"; filename=\"安装程序.exe\"", data},
                                               {"name=\"file\"; filename=\"second.exe\"", "dropped"},
                                               {"name=\"remark\"", "x"}});
    MultipartFileSink sink("b0undary", folder.path(), "file");
    // The 300 KB part alone spans about 40 of these pieces, so its data has to be put together
    // across many writes. The last substr is cut short at the end of the body.
    for (std::size_t at = 0; at < body.size(); at += 7777) sink.write(std::string_view(body).substr(at, 7777));
    sink.finish();
    ASSERT_NE(sink.file(), nullptr);
    EXPECT_EQ(sink.file_name(), "安装程序.exe");
    EXPECT_EQ(sink.file()->size(), data.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing 300 KB of binary data.
    EXPECT_TRUE(read_file(sink.file()->path()) == data);
    // The digest of the file part alone, not of the later file part that was dropped.
    Sha256 whole;
    whole.update(data);
    ASSERT_TRUE(sink.file_digest().has_value());
    EXPECT_EQ(digest_hex(*sink.file_digest()), digest_hex(whole.finish()));
    // Neither file part shows up among the fields, not even the dropped one, and the field that
    // follows the dropped part is still read.
    EXPECT_EQ(sink.fields(), (std::map<std::string, std::string>{{"category", "工具"}, {"remark", "x"}}));
    // Only the one temporary file was ever made.
    EXPECT_EQ(names_in(folder.path()).size(), 1u);

    fs::create_directories(folder.path() / "uploads");
    // The target's folder is made first. After the move the temporary name must be gone, so the
    // listing below finds nothing but "uploads".
    sink.file()->move_to(folder.path() / "uploads" / "setup.exe");
    EXPECT_TRUE(read_file(folder.path() / "uploads" / "setup.exe") == data);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"uploads"});
}

TEST(MultipartFileSink, MovingNeverReplacesAFileThere) {
    TempDir folder;
    write_file(folder.path() / "setup.exe", "old");
    {
        // The inner block ends the sink's life before the folder is listed: the refused move
        // leaves the temporary file with the sink, which has to remove it when destroyed.
        MultipartFileSink sink("b", folder.path(), "file");
        sink.write(form("b", {{"name=\"file\"; filename=\"setup.exe\"", "new"}}));
        sink.finish();
        EXPECT_THROW(sink.file()->move_to(folder.path() / "setup.exe"), std::exception);
    }
    EXPECT_EQ(read_file(folder.path() / "setup.exe"), "old");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"setup.exe"});
}

TEST(MultipartFileSink, AnUnfinishedUploadLeavesNothing) {
    TempDir folder;
    {
        MultipartFileSink sink("b", folder.path(), "file");
        // There is no closing delimiter after "partial", so the part is still open. Its temporary
        // file already exists at this point, and finish() has to refuse the body.
        sink.write("--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.exe\"\r\n\r\npartial");
        EXPECT_EQ(names_in(folder.path()).size(), 1u);
        EXPECT_THROW(sink.finish(), MalformedBody);
    }
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(MultipartFileSink, ABodyWithoutAFileHasNone) {
    TempDir folder;
    MultipartFileSink sink("b", folder.path(), "file");
    // A part counts as the file only if it has both the wanted name and a filename. The first part
    // here lacks the filename and the second has another name, so no temporary file is made.
    sink.write(form("b", {{"name=\"file\"", "just text"}, {"name=\"other\"; filename=\"x.exe\"", "abc"}}));
    sink.finish();
    EXPECT_EQ(sink.file(), nullptr);
    EXPECT_FALSE(sink.file_digest().has_value());
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(MultipartFileSink, MalformedBodiesAreRefused) {
    TempDir folder;
    // An empty boundary is refused by the constructor, before any data arrives. The part without a
    // Content-Disposition below is refused during write(), without waiting for finish().
    EXPECT_THROW(MultipartFileSink("", folder.path(), "file"), MalformedBody);
    MultipartFileSink sink("b", folder.path(), "file");
    EXPECT_THROW(sink.write("--b\r\nNo-Disposition: x\r\n\r\ndata\r\n--b--"), MalformedBody);
}

// The same through the HTTP core: a route whose handler moves the file into place.
class ServerUpload : public ::testing::Test {
protected:
    ServerUpload()
        : server({Route{{http::verb::post}, "/upload", Guard::none,
                        [](const std::string& text) -> Response { return failure_envelope("上传失败：" + text); },
                        [this](RequestContext& ctx) -> Response {
                            // The cast to a reference throws std::bad_cast if the route was given
                            // another kind of sink, so this handler belongs with the
                            // multipart_file_sink set below.
                            auto& sink = dynamic_cast<MultipartFileSink&>(*ctx.body_sink);
                            if (!sink.file()) return message_answer(false, "未收到文件");
                            const fs::path uploads = data_dir() / "uploads";
                            fs::create_directories(uploads);
                            sink.file()->move_to(uploads / path_from_utf8(sink.file_name()));
                            // The name and digest are read from the sink after its file has been
                            // moved. The message has the form "name digest", which the test looks
                            // for in the answer.
                            return message_answer(true, sink.file_name() + " " + digest_hex(*sink.file_digest()));
                        },
                        streamed_body(multipart_file_sink(app_paths_in(app_folder.utf8()), "file", hashing))}}) {
        // The runner is filled in here, once the server it calls has been constructed.
        hashing = [this](BackgroundWork work) { server.run_in_background(std::move(work)); };
    }

    fs::path data_dir() const { return app_folder.path() / "data"; }

    // The order of these members matters. The server's initialiser uses the folder and the runner,
    // so both come before it, and in destruction the server goes first, while the folder and the
    // runner still exist.
    TempDir app_folder{"kitbay-核心"};
    // The digest is taken on the server's workers, as the program does.
    BackgroundRunner hashing;
    CoreServer server;
};

// Content-Length always states the full body size, so a request sent only in part leaves the
// server expecting more.
std::string upload_request(const std::string& body, const std::string& content_type = "multipart/form-data; boundary=XyZ") {
    return "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: " + content_type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(ServerUpload, AFileArrivesWholeUnderItsNameWithItsDigest) {
    const std::string data = random_bytes(5 * 1024 * 1024 + 1, 9);
    Sha256 whole;
    whole.update(data);
    RawConnection connection(server.port());
    connection.send(upload_request(form("XyZ", {{"name=\"file\"; filename=\"工具 v2.msi\"", data}})));
    // The answer is a flat JSON object, so the first closing brace marks its end and the whole
    // message has been received by then.
    EXPECT_NE(connection.read_until("}").find(R"({"success": true, "message": "工具 v2.msi )" + digest_hex(whole.finish()) + "\"}"),
              std::string::npos)
        << connection.received();
    EXPECT_TRUE(read_file(data_dir() / "uploads" / path_from_utf8("工具 v2.msi")) == data);
    EXPECT_EQ(names_in(data_dir()), std::vector<std::string>{"uploads"});
}

TEST_F(ServerUpload, ARequestThatIsNotMultipartGets400) {
    RawConnection connection(server.port());
    connection.send(upload_request("{}", "application/json"));
    // rfind with position 0 can match only at the start, so this tests that the status line begins
    // with 400.
    EXPECT_EQ(connection.read_until("\r\n").rfind("HTTP/1.1 400", 0), 0u) << connection.received();
}

TEST_F(ServerUpload, AnUploadCutOffLeavesNoTemporaryFile) {
    const std::string body = form("XyZ", {{"name=\"file\"; filename=\"big.exe\"", random_bytes(4 * 1024 * 1024, 1)}});
    {
        RawConnection connection(server.port());
        const std::string request = upload_request(body);
        // About 2 MB of the announced 4 MB are sent, so the upload cannot complete while the
        // connection stays open.
        connection.send(request.substr(0, request.size() / 2));
        // The temporary file is there while the upload runs...
        bool seen = false;
        // The server works on its own threads, so the folder is polled, for about two seconds at
        // most. The check has to come before the block ends, because that closes the connection.
        for (int i = 0; i < 200 && !seen; ++i) {
            seen = names_in(data_dir()).size() == 1;
            if (!seen) std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(seen);
    }
    // ...and gone once the connection is cut.
    std::vector<std::string> left;
    // Each pass lists the folder anew and stops once it is empty, giving the server about five
    // seconds to notice the cut. left.front() is evaluated only when the expectation fails, and
    // then left is not empty.
    for (int i = 0; i < 500 && !(left = names_in(data_dir())).empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
}  // namespace kitbay::test
