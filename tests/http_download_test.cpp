// Downloads of catalogued installers over real sockets: the refusal pages,
// the attachment, ranges and resumption, the log entry, and the catalogue as
// the one list of what may leave the server.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>

#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/raw_connection.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

const std::string login_page =
    "<html><body><h3 style=\"text-align:center;margin-top:40px;\">请先登录</h3>"
    "<p style=\"text-align:center;\"><a href=\"/\">返回登录</a></p></body></html>";

const std::string not_a_file_page = "<html><body><h3>不是有效文件</h3></body></html>";

std::string missing_page(const std::string& escaped_path) {
    return "<html><body><h3 style=\"text-align:center;margin-top:40px;\">文件不存在</h3>"
           "<p style=\"text-align:center;color:#999;\">" +
           escaped_path +
           "</p><p style=\"text-align:center;\"><a href=\"javascript:history.back()\">返回</a></p></body></html>";
}

std::string query_encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

std::string download_target(const std::string& path) { return "/api/download?path=" + query_encoded(path); }

std::string random_bytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::size_t download_entries(const ordered_json& logs) {
    std::size_t count = 0;
    for (const ordered_json& entry : logs) count += entry["action"] == "download";
    return count;
}

class HttpDownload : public AccountsFixture {
protected:
    void SetUp() override {
        AccountsFixture::SetUp();
        folder = server->app_dir() / fs::u8path("安装包");
        fs::create_directories(folder / "tools.d");
        installer = folder / fs::u8path("Setup 工具.exe");
        content = random_bytes(300 * 1024);
        write_file(installer, content);
        catalogue({installer, folder / "tools.d", folder / "gone.exe", server->data_dir() / "users.json"});
    }

    // A catalogue whose entries name these files (the accounts file too: even then it stays in).
    void catalogue(const std::vector<fs::path>& files) {
        ordered_json software = ordered_json::array();
        for (const fs::path& file : files) software.push_back({{"filePath", server_path(file)}});
        write_data_file("app_data.json", ordered_json({{"categories", ordered_json::array()}, {"software", software}}).dump());
    }

    void expect_page(const HttpResult& res, int status, const std::string& body) {
        EXPECT_EQ(res.status, status);
        EXPECT_EQ(res.body, body);
        EXPECT_EQ(res.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "");
    }

    fs::path folder;
    fs::path installer;
    std::string content;
};

enum class Caller { nobody, unknown_session, viewer, admin };
enum class Asked { no_parameter, empty, installer, folder, gone, users_record, marked_up, outside_catalogue };

struct RefusalCase : CaseRow {
    Caller caller;
    Asked asked;
    int status;
};

class HttpDownloadRefusals : public HttpDownload, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HttpDownloadRefusals, AnswerTheirPageAndLogNothing) {
    const RefusalCase& row = GetParam();
    add_user("viewer1", "viewer-pw");
    HttpClient caller = row.caller == Caller::viewer  ? logged_in("viewer1", "viewer-pw", remote_source)
                        : row.caller == Caller::admin ? *admin
                                                      : client(remote_source);
    if (row.caller == Caller::unknown_session) caller.session_token = "not-a-session";

    std::string path;
    std::string target;
    switch (row.asked) {
        case Asked::no_parameter: target = "/api/download"; break;
        case Asked::empty: target = "/api/download?path="; break;
        case Asked::installer: path = server_path(installer); break;
        case Asked::folder: path = server_path(folder / "tools.d"); break;
        case Asked::gone: path = server_path(folder / "gone.exe"); break;
        case Asked::users_record: path = server_path(server->data_dir() / "users.json"); break;
        case Asked::marked_up: path = "<b>&\"'.exe"; break;
        case Asked::outside_catalogue: path = server_path(folder / "other.exe"); break;
    }
    if (row.asked == Asked::outside_catalogue) write_file(folder / "other.exe", "not offered");
    if (target.empty()) target = download_target(path);
    const std::size_t logged_before = download_entries(logs());

    const HttpResult res = caller.get(target);
    if (row.status == 401) {
        expect_page(res, 401, login_page);
    } else if (row.asked == Asked::folder) {
        expect_page(res, 404, not_a_file_page);
    } else if (row.asked == Asked::marked_up) {
        expect_page(res, 404, missing_page("&lt;b&gt;&amp;&quot;&#x27;.exe"));
    } else {
        expect_page(res, 404, missing_page(path));
    }
    EXPECT_EQ(download_entries(logs()), logged_before);
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDownloadRefusals,
    ::testing::Values(RefusalCase{"no_cookie", Caller::nobody, Asked::installer, 401},
                      RefusalCase{"no_cookie_no_path", Caller::nobody, Asked::no_parameter, 401},
                      RefusalCase{"unknown_session", Caller::unknown_session, Asked::installer, 401},
                      RefusalCase{"no_path_parameter", Caller::viewer, Asked::no_parameter, 404},
                      RefusalCase{"empty_path", Caller::viewer, Asked::empty, 404},
                      RefusalCase{"catalogued_folder", Caller::viewer, Asked::folder, 404},
                      RefusalCase{"catalogued_but_gone", Caller::viewer, Asked::gone, 404},
                      RefusalCase{"accounts_file_even_catalogued", Caller::viewer, Asked::users_record, 404},
                      RefusalCase{"accounts_file_by_admin", Caller::admin, Asked::users_record, 404},
                      RefusalCase{"existing_file_outside_catalogue", Caller::admin, Asked::outside_catalogue, 404},
                      RefusalCase{"markup_in_path_escaped", Caller::viewer, Asked::marked_up, 404}),
    CaseName());

TEST_F(HttpDownload, AViewerGetsTheFileAsAnAttachmentAndALogEntry) {
    add_user("viewer1", "viewer-pw");
    HttpClient viewer = logged_in("viewer1", "viewer-pw", remote_source);
    const HttpResult res = viewer.get(download_target(server_path(installer)));
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(res.body == content) << "body of " << res.body.size() << " bytes";
    EXPECT_EQ(res.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(res.header("Content-Disposition"),
              "attachment; filename=\"Setup __.exe\"; filename*=UTF-8''Setup%20%E5%B7%A5%E5%85%B7.exe");
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "");

    const ordered_json newest = logs()[0];
    EXPECT_EQ(newest["action"], "download");
    EXPECT_EQ(newest["detail"], "Setup 工具.exe");
    EXPECT_EQ(newest["username"], "viewer1");
    EXPECT_EQ(newest["ip"], remote_source);
}

// A broken-off download goes on where it stopped; every request that is served logs once.
TEST_F(HttpDownload, ARangeAndAResumedDownloadGiveTheRestOfTheFile) {
    const std::string target = download_target(server_path(installer));
    const HttpResult first = admin->request(http::verb::get, target, {"", "", {{"Range", "bytes=0-99999"}}});
    ASSERT_EQ(first.status, 206);
    EXPECT_EQ(first.header("Content-Range"), "bytes 0-99999/" + std::to_string(content.size()));
    EXPECT_TRUE(first.body == content.substr(0, 100000));

    const HttpResult rest = admin->request(
        http::verb::get, target, {"", "", {{"Range", "bytes=100000-"}, {"If-Range", first.header("ETag")}}});
    ASSERT_EQ(rest.status, 206);
    EXPECT_EQ(rest.header("Content-Disposition"), first.header("Content-Disposition"));
    EXPECT_TRUE(first.body + rest.body == content);

    const HttpResult head = admin->request(http::verb::head, target);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(download_entries(logs()), 3u);
}

// A browser that cancels a download or closes its tab leaves the server
// writing to a connection whose peer has gone: that ends the one connection,
// never the server. Each way of leaving, several times over.
TEST_F(HttpDownload, DownloadsBrokenOffHalfWayLeaveTheServerServing) {
    // kitbay.exe under Wine passes with the Linux client. The Windows test
    // program's own server serves on after these rounds too, but under Wine
    // it then never stops: its shutdown waits on the broken-off sends.
    if (server_runs_windows() && !testing_program()) GTEST_SKIP() << "the in-process server under Wine does not stop";
    add_user("viewer1", "viewer-pw");
    HttpClient viewer = logged_in("viewer1", "viewer-pw", remote_source);
    // Far more than the socket buffers hold, so the server is still sending
    // when the viewer goes; sparse, so it costs no time to make.
    const fs::path big = folder / "big.iso";
    write_file(big, "");
    fs::resize_file(big, 64 * 1024 * 1024);
    catalogue({big});
    const std::string request = "GET " + download_target(server_path(big)) +
                                " HTTP/1.1\r\nHost: x\r\nCookie: session_token=" + viewer.session_token + "\r\n\r\n";
    // A close with unread data resets the connection; a client that first
    // says it is done sending leaves the server half-closed when the reset comes.
    enum class Leaving { close, stop_sending_then_close, reset };
    int round = 0;
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (Leaving leaving : {Leaving::close, Leaving::stop_sending_then_close, Leaving::reset}) {
            ++round;
            RawConnection download(server->port(), remote_source);
            ASSERT_TRUE(download.send(request)) << "round " << round;
            const std::string start = download.read_at_least(64 * 1024);
            ASSERT_EQ(start.rfind("HTTP/1.1 200 OK", 0), 0u) << "round " << round << ": " << start.substr(0, 200);
            ASSERT_GE(start.size(), 64u * 1024) << "round " << round;
            if (leaving == Leaving::stop_sending_then_close) download.stop_sending();
            if (leaving == Leaving::reset) download.reset();
            else download.close();
        }
    }
    // A fresh connection with a time limit: a dead server fails the test at once.
    RawConnection after(server->port(), remote_source);
    ASSERT_TRUE(after.send("GET /api/info HTTP/1.1\r\nHost: x\r\nCookie: session_token=" + viewer.session_token +
                           "\r\n\r\n"));
    const std::string info = after.read_until("}");
    EXPECT_EQ(info.rfind("HTTP/1.1 200 OK", 0), 0u) << info.substr(0, 200);
    EXPECT_NE(info.find("\"logged_in\": true"), std::string::npos) << info;
}

TEST_F(HttpDownload, AFileThatCannotBeOpenedAnswersTheFailurePageAfterItsLogEntry) {
    const std::optional<fs::path> locked = unreadable_file(folder);
    if (!locked) GTEST_SKIP() << "no file here refuses this user";
    catalogue({*locked});
    const HttpResult res = admin->get(download_target(server_path(*locked)));
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body.rfind("<html><body><h3>下载失败：", 0), 0u) << res.body;
    EXPECT_GT(res.body.size(), std::string("<html><body><h3>下载失败：</h3></body></html>").size()) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "text/html; charset=utf-8");
    const ordered_json newest = logs()[0];
    EXPECT_EQ(newest["action"], "download");
    EXPECT_EQ(newest["detail"], server_path(*locked).substr(server_path(*locked).find_last_of("\\/") + 1));
}

TEST_F(HttpDownload, AnUnreadableCatalogueOffersNothing) {
    write_data_file("app_data.json", "{ not json");
    const HttpResult res = admin->get(download_target(server_path(installer)));
    expect_page(res, 404, missing_page(server_path(installer)));
}

// Deleting an installer leaves its catalogue entry for the page to change, and logs nothing.
TEST_F(HttpDownload, DeletingACataloguedInstallerLeavesTheCatalogueAlone) {
    const std::string catalogue_before = read_file(server->data_dir() / "app_data.json");
    const std::size_t entries_before = logs().size();
    const HttpResult res = admin->post_json("/api/delete_file", {{"filepath", server_path(installer)}});
    EXPECT_EQ(res.body, R"({"success": true, "message": "文件已删除"})");
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_EQ(read_file(server->data_dir() / "app_data.json"), catalogue_before);
    EXPECT_EQ(logs().size(), entries_before);
}

}  // namespace
}  // namespace kitbay::test
