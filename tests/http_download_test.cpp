// Downloads of catalogued installers over real sockets: the refusal pages,
// the attachment, ranges and resumption, the log entry, and the catalogue as
// the one list of what may leave the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "server/system/utf8_path.h"
#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/random_bytes.h"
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

std::string random_bytes(std::size_t size) { return kitbay::test::random_bytes(size, 7); }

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
        std::vector<std::string> paths;
        for (const fs::path& file : files) paths.push_back(server_path(file));
        catalogue_paths(paths);
    }

    // A catalogue of paths exactly as given.
    void catalogue_paths(const std::vector<std::string>& paths) {
        ordered_json software = ordered_json::array();
        for (const std::string& path : paths) software.push_back({{"filePath", path}});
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
    EXPECT_EQ(res.header("Cache-Control"), "no-cache");

    const ordered_json newest = logs()[0];
    EXPECT_EQ(newest["action"], "download");
    EXPECT_EQ(newest["detail"], "Setup 工具.exe");
    EXPECT_EQ(newest["username"], "viewer1");
    EXPECT_EQ(newest["ip"], remote_source);
}

// A broken-off download goes on where it stopped, and is still one download in the log.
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
    EXPECT_EQ(download_entries(logs()), 1u);
}

// A browser revalidates a kept copy before using it, so an installer replaced
// under the same path is fetched anew.
TEST_F(HttpDownload, AnswersAboutTheFileAskForRevalidation) {
    const std::string target = download_target(server_path(installer));
    const HttpResult first = admin->get(target);
    EXPECT_EQ(first.header("Cache-Control"), "no-cache");
    const HttpResult again = admin->request(http::verb::get, target, {"", "", {{"If-None-Match", first.header("ETag")}}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.header("Cache-Control"), "no-cache");

    write_file(installer, "a new version");
    const HttpResult replaced = admin->request(http::verb::get, target, {"", "", {{"If-None-Match", first.header("ETag")}}});
    EXPECT_EQ(replaced.status, 200);
    EXPECT_EQ(replaced.body, "a new version");
}

// What each request of a download writes to the log: only answers that send
// the file, and a download continued in ranges once.
enum class Sent { get, head, revalidation, unsatisfiable_range, range_from_start, range_past_start };

struct LoggedRequest {
    Sent sent;
    bool by_viewer = false;
};

struct DownloadLogCase : CaseRow {
    std::vector<LoggedRequest> requests;
    std::size_t entries;
};

class HttpDownloadLogging : public HttpDownload, public ::testing::WithParamInterface<DownloadLogCase> {};

TEST_P(HttpDownloadLogging, LogsWhatSendsTheFileOnce) {
    add_user("viewer1", "viewer-pw");
    HttpClient viewer = logged_in("viewer1", "viewer-pw", remote_source);
    const std::string target = download_target(server_path(installer));
    const std::string etag = admin->request(http::verb::head, target).header("ETag");
    const std::size_t before = download_entries(logs());

    for (const LoggedRequest& request : GetParam().requests) {
        HttpClient& caller = request.by_viewer ? viewer : *admin;
        std::map<std::string, std::string> headers;
        http::verb method = http::verb::get;
        int status = 200;
        switch (request.sent) {
            case Sent::get: break;
            case Sent::head: method = http::verb::head; break;
            case Sent::revalidation: headers["If-None-Match"] = etag; status = 304; break;
            case Sent::unsatisfiable_range: headers["Range"] = "bytes=999999999-"; status = 416; break;
            case Sent::range_from_start: headers["Range"] = "bytes=0-99"; status = 206; break;
            case Sent::range_past_start: headers["Range"] = "bytes=100000-"; status = 206; break;
        }
        EXPECT_EQ(caller.request(method, target, {"", "", headers}).status, status);
    }
    EXPECT_EQ(download_entries(logs()) - before, GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDownloadLogging,
    ::testing::Values(
        DownloadLogCase{"get_logs", {{Sent::get}}, 1},
        DownloadLogCase{"heads_do_not", {{Sent::head}, {Sent::head}, {Sent::head}, {Sent::head}, {Sent::head}}, 0},
        DownloadLogCase{"revalidation_does_not", {{Sent::revalidation}}, 0},
        DownloadLogCase{"unsatisfiable_range_does_not", {{Sent::unsatisfiable_range}}, 0},
        DownloadLogCase{"range_from_start_logs", {{Sent::range_from_start}}, 1},
        DownloadLogCase{"range_past_start_after_a_get_does_not", {{Sent::get}, {Sent::range_past_start}}, 1},
        DownloadLogCase{"eight_ranges_are_one_download",
                        {{Sent::range_from_start}, {Sent::range_past_start}, {Sent::range_past_start},
                         {Sent::range_past_start}, {Sent::range_past_start}, {Sent::range_past_start},
                         {Sent::range_past_start}, {Sent::range_past_start}},
                        1},
        DownloadLogCase{"range_past_start_alone_logs", {{Sent::range_past_start}}, 1},
        DownloadLogCase{"another_session_logs", {{Sent::get}, {Sent::range_past_start, true}}, 2}),
    CaseName());

// The server's records, reached through another path form or a link, whatever
// the catalogue says: as good as missing, and nothing logged.
enum class RecordForm { hard_link, symbolic_link, set_aside_accounts, set_aside_log, hard_link_to_set_aside,
                        long_path_prefix, drive_relative };

struct RecordCase : CaseRow {
    RecordForm form;
    bool windows_only;
};

class HttpDownloadRecords : public HttpDownload, public ::testing::WithParamInterface<RecordCase> {
protected:
    // users.json as a path relative to the working folder of the server on its drive ("Z:data\users.json").
    std::optional<std::string> drive_relative_accounts() const {
        // The program runs in its own folder, which Wine shows on drive Z:.
        if (testing_program()) return "Z:data\\users.json";
        const fs::path from = fs::current_path();
        const fs::path accounts = server->data_dir() / "users.json";
        if (from.root_name() != accounts.root_name()) return std::nullopt;
        return path_to_utf8(from.root_name()) + path_to_utf8(accounts.lexically_relative(from));
    }
};

TEST_P(HttpDownloadRecords, AreAsGoodAsMissing) {
    const RecordCase& row = GetParam();
    if (row.windows_only && !server_runs_windows()) GTEST_SKIP() << "a Windows form";
    add_user("viewer1", "viewer-pw");  // users.json is written with the first account saved
    HttpClient viewer = logged_in("viewer1", "viewer-pw", remote_source);
    const fs::path data = server->data_dir();
    const fs::path accounts_aside = data / "users.json.unreadable-20240102-030405";
    const fs::path log_aside = data / "operation_logs.json.unreadable-20240102-030405-2";
    write_file(accounts_aside, read_file(data / "users.json"));
    write_file(log_aside, "[]");

    std::string path;
    std::error_code ec;
    switch (row.form) {
        case RecordForm::hard_link:
            fs::create_hard_link(data / "users.json", folder / "hard.json", ec);
            path = server_path(folder / "hard.json");
            break;
        case RecordForm::symbolic_link:
            if (!make_symlink(data / "users.json", folder / "soft.json")) GTEST_SKIP() << "links cannot be made here";
            path = server_path(folder / "soft.json");
            break;
        case RecordForm::set_aside_accounts: path = server_path(accounts_aside); break;
        case RecordForm::set_aside_log: path = server_path(log_aside); break;
        case RecordForm::hard_link_to_set_aside:
            fs::create_hard_link(accounts_aside, folder / "notes.json", ec);
            path = server_path(folder / "notes.json");
            break;
        case RecordForm::long_path_prefix: path = "\\\\?\\" + server_path(data / "users.json"); break;
        case RecordForm::drive_relative: {
            const std::optional<std::string> relative = drive_relative_accounts();
            if (!relative) GTEST_SKIP() << "the working folder is on another drive";
            path = *relative;
            break;
        }
    }
    if (ec) GTEST_SKIP() << "hard links cannot be made here: " << ec.message();
    catalogue_paths({path});
    const std::size_t logged_before = download_entries(logs());

    expect_page(viewer.get(download_target(path)), 404, missing_page(path));
    expect_page(admin->get(download_target(path)), 404, missing_page(path));
    EXPECT_EQ(download_entries(logs()), logged_before);
}

// The record check keeps a listing of the copies set aside; the server's own
// writes in the data folder do not make it list again each time, so a copy
// the server sets aside itself must be known at once all the same.
TEST_F(HttpDownload, ACopyTheServerSetsAsideIsARecordAtOnce) {
    add_user("viewer1", "viewer-pw");
    const fs::path link = folder / "notes.json";
    std::error_code ec;
    fs::create_hard_link(server->data_dir() / "users.json", link, ec);
    if (ec) GTEST_SKIP() << "hard links cannot be made here: " << ec.message();
    catalogue({installer, link});
    ASSERT_EQ(admin->get(download_target(server_path(installer))).status, 200);
    ASSERT_EQ(admin->get(download_target(server_path(link))).status, 404);
    {
        // Damaged in place, so the link keeps leading to the same file.
        std::ofstream damaged(server->data_dir() / "users.json", std::ios::binary | std::ios::trunc);
        damaged << "{ damaged";
    }
    // The next account saved finds the file damaged: it is set aside, and the link leads to the copy.
    add_user("viewer2", "viewer-pw");
    ASSERT_EQ(fs::file_size(link), std::string("{ damaged").size());
    EXPECT_EQ(admin->get(download_target(server_path(link))).status, 404);
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDownloadRecords,
    ::testing::Values(RecordCase{"hard_link_to_accounts", RecordForm::hard_link, false},
                      RecordCase{"symbolic_link_to_accounts", RecordForm::symbolic_link, false},
                      RecordCase{"set_aside_accounts", RecordForm::set_aside_accounts, false},
                      RecordCase{"set_aside_log", RecordForm::set_aside_log, false},
                      RecordCase{"hard_link_to_set_aside_accounts", RecordForm::hard_link_to_set_aside, false},
                      RecordCase{"long_path_prefix", RecordForm::long_path_prefix, true},
                      RecordCase{"drive_relative", RecordForm::drive_relative, true}),
    CaseName());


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
