// The log's archive over real sockets: every entry archived before the log is
// written, searched a page at a time, exported as CSV that spreadsheets open
// safely; and the download counts the catalogue keeps from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/server_files.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

class HttpLogArchive : public AccountsFixture {
protected:
    // The default is an empty object, because a default-constructed JSON value would be null. The
    // checks don't stop the test, so the caller gets the answer even after a failure.
    ordered_json archive(const ordered_json& body = ordered_json::object()) {
        HttpResult answer = admin->post_json("/api/logs/archive", body);
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json()["success"], true) << answer.body;
        return answer.json();
    }
};

// Five entries are expected: the fixture's admin login, the failed login, the new account, and
// li's login and logout.
TEST_F(HttpLogArchive, EveryLoggedEntryIsArchivedInTheLogsOrder) {
    HttpClient nobody = client(remote_source);
    login(nobody, "ghost", "x");
    add_user("li", "li-password");
    HttpClient li = logged_in("li", "li-password", remote_source);
    li.post_json("/api/logout", {});

    const ordered_json log = logs();
    // 500 is the largest page allowed, so the whole archive comes in one answer and can be
    // compared with the log as it is.
    const ordered_json archived = archive({{"page_size", 500}});
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(archived["logs"], log);
    EXPECT_EQ(archived["total"], 5);
    // The exact list also shows that skippedMonths is absent when no month had to be skipped.
    EXPECT_EQ(member_names(archived), (std::vector<std::string>{"success", "logs", "total", "page", "page_size"}));
}

// A crash after the archive's append and before the log's write leaves the
// entry in the archive only, never the other way: here the log's write fails
// because a folder stands where its file would go.
TEST_F(HttpLogArchive, AnEntryTheLogCannotTakeIsStillArchived) {
    // The fixture's admin login has been logged by now, so it is in the archive already when the
    // log's file is taken away.
    fs::remove(server->data_dir() / "operation_logs.json");
    fs::create_directory(server->data_dir() / "operation_logs.json");
    HttpClient nobody = client(remote_source);
    login(nobody, "ghost", "x");
    EXPECT_TRUE(logs().empty());
    const ordered_json archived = archive();
    // The admin login from before and the ghost's failure after. Newest first, the failure is at
    // index 0.
    ASSERT_EQ(archived["total"], 2);
    EXPECT_EQ(archived["logs"][0]["detail"], "用户不存在: ghost");
    EXPECT_EQ(archived["logs"][1]["action"], "login");
}

// The archive starts where it starts: entries a log held before it existed are not invented.
TEST_F(HttpLogArchive, OlderEntriesOfTheLogAreNotCopiedIntoTheArchive) {
    // The first server has to stop before another can start on a log prepared in advance.
    server.reset();
    ServerOptions options;
    options.before_start = [](const fs::path& app_dir) {
        ordered_json old = ordered_json::array();
        old.push_back({{"time", "2024-05-01 10:00:00"}, {"username", "admin"}, {"ip", "127.0.0.1"},
                       {"action", "login"}, {"detail", "old"}});
        write_file(app_dir / "data" / "operation_logs.json", old.dump());
    };
    start_server(options);
    // The old entry and the admin login on the new server. The archive has only the second, and as
    // both are logins, the detail is what tells them apart.
    ASSERT_EQ(logs().size(), 2u);
    const ordered_json archived = archive();
    EXPECT_EQ(archived["total"], 1);
    EXPECT_EQ(archived["logs"][0]["action"], "login");
    EXPECT_NE(archived["logs"][0]["detail"], "old");
}

TEST_F(HttpLogArchive, FiltersAndPagesComeFromTheBodyOrTheQuery) {
    add_user("li", "li-password");
    // Each round adds one login and one logout. With the admin login and the new account the
    // archive holds 2 + 3 * 2 = 8 entries, the total expected below.
    for (int i = 0; i < 3; ++i) {
        HttpClient li = logged_in("li", "li-password", remote_source);
        li.post_json("/api/logout", {});
    }
    // Three logouts in pages of two leave one for page 2, while total still counts every match and
    // not just the page.
    const ordered_json by_body = archive({{"username", "li"}, {"action", "logout"}, {"page", 2}, {"page_size", 2}});
    EXPECT_EQ(by_body["total"], 3);
    ASSERT_EQ(by_body["logs"].size(), 1u);
    EXPECT_EQ(by_body["logs"][0]["username"], "li");

    // Searches for the Chinese word for logging out, percent-encoded, though the entries' action
    // is "logout": the search has to reach the text that people see.
    const HttpResult by_query = admin->get("/api/logs/archive?q=%E9%80%80%E5%87%BA&page_size=10");  // 退出
    EXPECT_EQ(by_query.json()["total"], 3) << by_query.body;

    const ordered_json today = archive({{"from", "2000-01-01"}, {"to", "2999-12-31"}, {"page_size", 100}});
    EXPECT_EQ(today["total"], 8);
    // With to alone the range is open at its start, and every entry is later than that day.
    EXPECT_EQ(archive({{"to", "2000-01-01"}})["total"], 0);
}

// The body is kept as JSON text so that each value keeps the type it was written with: the row
// with "-3" sends text, the one with 5 a number.
struct Refusal : CaseRow {
    const char* body;
    const char* message;
};

class HttpLogArchiveRefusals : public HttpLogArchive, public ::testing::WithParamInterface<Refusal> {};

TEST_P(HttpLogArchiveRefusals, AnswerTheirMessage) {
    const HttpResult answer = admin->post_json("/api/logs/archive", parse_json_text(GetParam().body));
    EXPECT_EQ(answer.json()["success"], false) << answer.body;
    EXPECT_EQ(answer.json()["message"], GetParam().message) << answer.body;
}

// The limits are tested from outside: 501 is one above the largest page. The "-3" sent as text
// gets the range message and not one about its type, so numbers may come as text.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpLogArchiveRefusals,
    ::testing::Values(Refusal{{"date_not_a_day"}, R"({"from":"2026-1-5"})", "from 必须是日期（YYYY-MM-DD）"},
                      Refusal{{"date_with_time"}, R"({"to":"2026-12-01 10:00"})", "to 必须是日期（YYYY-MM-DD）"},
                      Refusal{{"page_below_one"}, R"({"page":-1})", "页码无效"},
                      Refusal{{"page_size_below_one"}, R"({"page_size":"-3"})", "每页条数必须在 1 到 500 之间"},
                      Refusal{{"page_size_too_big"}, R"({"page_size":501})", "每页条数必须在 1 到 500 之间"},
                      Refusal{{"user_not_text"}, R"({"username":5})", "字段 username 必须是文本"}),
    CaseName());

TEST_F(HttpLogArchive, OnlyAdministratorsReadIt) {
    add_user("li", "li-password");
    HttpClient li = logged_in("li", "li-password", remote_source);
    // A logged-in user without the rights gets 403, and a client with no session at all gets 401,
    // as the last line checks.
    EXPECT_EQ(li.post_json("/api/logs/archive", {}).status, 403);
    EXPECT_EQ(li.get("/api/logs/export").status, 403);
    EXPECT_EQ(client(remote_source).get("/api/logs/export").status, 401);
}

TEST_F(HttpLogArchive, TheExportIsCsvThatSpreadsheetsOpenAsText) {
    // A spreadsheet takes a cell starting with "=" for a formula, and a user name is text that
    // others choose.
    add_user("=SUM(1)", "formula-pw");
    logged_in("=SUM(1)", "formula-pw", remote_source);
    HttpClient nobody = client(remote_source);
    // A comma, quotes and a line break in one name: each would split the row if it weren't quoted
    // properly.
    login(nobody, "a,\"b\"\nc", "x");

    const HttpResult csv = admin->get("/api/logs/export");
    ASSERT_EQ(csv.status, 200) << csv.body;
    EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv.header("Content-Disposition"),
              "attachment; filename=\"____.csv\"; filename*=UTF-8''%E6%93%8D%E4%BD%9C%E6%97%A5%E5%BF%97.csv");
    // The byte order mark tells spreadsheets that the text is UTF-8.
    const std::string header = "\xEF\xBB\xBF\"时间\",\"用户\",\"地址\",\"操作\",\"详情\"\r\n";
    ASSERT_EQ(csv.body.compare(0, header.size(), header), 0) << csv.body;
    // Newest first: the failed login, then the formula user's login.
    const std::string failed = "\"guest\",\"" + remote_source + "\",\"登录失败\",\"用户不存在: a,\"\"b\"\"\nc\"\r\n";
    // The apostrophe before "=" makes the cell plain text. In the row above, each inner quote is
    // doubled and the line feed stays inside its field; the unknown name stands in the detail,
    // with "guest" as the user.
    const std::string formula = "\"'=SUM(1)\",\"" + remote_source + "\",\"登录\",\"登录成功 (客户端)\"\r\n";
    const std::size_t failed_at = csv.body.find(failed);
    const std::size_t formula_at = csv.body.find(formula);
    ASSERT_NE(failed_at, std::string::npos) << csv.body;
    ASSERT_NE(formula_at, std::string::npos) << csv.body;
    EXPECT_LT(failed_at, formula_at);

    const HttpResult only_failures = admin->get("/api/logs/export?action=login_failed");
    // Only row ends hold a carriage return, since the break inside the name is a bare line feed.
    // Two of them are the header and the one failed login.
    EXPECT_EQ(std::count(only_failures.body.begin(), only_failures.body.end(), '\r'), 2) << only_failures.body;
}

// Larger than one piece of the answer, over two months: sent as it is read,
// in chunks, and the same bytes as the rows laid out one after the other.
TEST_F(HttpLogArchive, ALargeExportIsSentInChunksRowByRowNewestFirst) {
    // The month files are written straight into the running server's folder, so the export has to
    // read them from disk when asked.
    const fs::path logs_folder = server->data_dir() / "logs";
    fs::create_directories(logs_folder);
    std::string expected;
    // The newer month comes first because expected is built in the order of the export, newest
    // month at the top.
    for (const char* month : {"2025-02", "2025-01"}) {
        std::string lines;
        std::string rows;
        for (int i = 0; i < 1500; ++i) {
            // Days run from 01 to 09 and start again (i = 8 gives 09, i = 9 gives 01), so times
            // don't rise through the file. The export has to follow the order of the lines, last
            // one first, and not sort by time.
            const std::string time = std::string(month) + "-0" + std::to_string(1 + i % 9) + " 08:00:00";
            const std::string user = "用户" + std::to_string(i);
            // The second raw string needs its own delimiter x, because the detail contains )" and
            // that would end a plain one.
            lines += R"({"time":")" + time + R"(","username":")" + user +
                     R"x(","ip":"10.0.0.1","action":"login","detail":"登录成功 (客户端)"})x" + "\n";
            // Inserting at the front reverses the rows: the file is oldest first, the export
            // newest first.
            rows.insert(0, "\"" + time + "\",\"" + user + "\",\"10.0.0.1\",\"登录\",\"登录成功 (客户端)\"\r\n");
        }
        write_file(logs_folder / ("operations-" + std::string(month) + ".jsonl"), lines);
        expected += rows;
    }
    // The end date keeps out the entries logged while the test runs, such as the admin login.
    const HttpResult csv = admin->get("/api/logs/export?to=2025-12-31");
    ASSERT_EQ(csv.status, 200) << csv.body.substr(0, 300);
    EXPECT_EQ(csv.header("Transfer-Encoding"), "chunked");
    const std::string header = "\xEF\xBB\xBF\"时间\",\"用户\",\"地址\",\"操作\",\"详情\"\r\n";
    // A row takes at least 80 bytes, so 3000 rows come to 240000 or more, well above these 131072.
    EXPECT_GT(csv.body.size(), 128u * 1024);
    EXPECT_TRUE(csv.body == header + expected) << csv.body.substr(0, 400);
}

class HttpDownloadCounts : public AccountsFixture {
protected:
    // Two installers are offered but the tests download only the first, so a count for the second
    // would show up as a mistake.
    void SetUp() override {
        AccountsFixture::SetUp();
        installer = server->app_dir() / fs::u8path("安装包.exe");
        write_file(installer, "installer bytes");
        other = server->app_dir() / "other.exe";
        write_file(other, "other bytes");
        path = server_path(installer);
        ordered_json software = ordered_json::array({{{"filePath", path}}, {{"filePath", server_path(other)}}});
        write_data_file("app_data.json", ordered_json({{"categories", ordered_json::array()}, {"software", software}}).dump());
        add_user("li", "li-password");
    }

    // Takes the client to ask with, because administrators see more in the answer than other users
    // do.
    ordered_json counts(HttpClient& who) {
        HttpResult answer = who.get("/api/download_counts");
        EXPECT_EQ(answer.json()["success"], true) << answer.body;
        return answer.json()["counts"];
    }

    fs::path installer;
    fs::path other;
    std::string path;
};

TEST_F(HttpDownloadCounts, FollowDownloadsAndSurviveARestart) {
    HttpClient li = logged_in("li", "li-password", remote_source);
    // Before the first download the counts are an empty object, not null and not zeros for each
    // file.
    EXPECT_EQ(counts(li), ordered_json::object());
    ASSERT_EQ(admin->get(download_target(path)).status, 200);
    ASSERT_EQ(admin->get(download_target(path)).status, 200);
    ASSERT_EQ(li.get(download_target(path)).status, 200);
    // Asking about a file downloads nothing and counts nothing.
    ASSERT_EQ(li.request(http::verb::head, download_target(server_path(other))).status, 200);

    const ordered_json seen_by_viewer = counts(li);
    // One key only: the HEAD request for the other file has left no count.
    ASSERT_EQ(seen_by_viewer.size(), 1u) << seen_by_viewer.dump();
    const ordered_json& count = seen_by_viewer[path];
    // Two downloads by admin and one by li: users counts different people, downloads counts every
    // time.
    EXPECT_EQ(count["downloads"], 3);
    EXPECT_EQ(count["users"], 2);
    EXPECT_TRUE(std::regex_match(count["last_time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    EXPECT_FALSE(count.contains("last_user")) << "who downloaded is for administrators";
    EXPECT_EQ(counts(*admin)[path]["last_user"], "li");

    const HttpResult history = admin->post_json("/api/download_history", {{"path", path}});
    // The history is newest first, so li's download is at index 0 and admin's first one at index
    // 2.
    EXPECT_EQ(history.json()["total"], 3) << history.body;
    EXPECT_EQ(history.json()["history"][0]["username"], "li");
    EXPECT_EQ(history.json()["history"][2]["username"], "admin");
    EXPECT_EQ(li.post_json("/api/download_history", {{"path", path}}).status, 403);

    // Counted again from the archive by a server that starts on the same data.
    restart_server();
    const ordered_json after = counts(*admin);
    EXPECT_EQ(after[path]["downloads"], 3) << after.dump();
    EXPECT_EQ(after[path]["users"], 2);
    EXPECT_EQ(after[path]["last_user"], "li");
}

// Builds one line of a month file. The path is written only when given, so an entry that isn't
// about a file has no such member.
std::string archive_line(const std::string& time, const std::string& username, const std::string& action,
                         const std::string& detail, const std::string& path = "") {
    ordered_json line = {{"time", time}, {"username", username}, {"ip", "192.168.1.20"}, {"action", action}, {"detail", detail}};
    if (!path.empty()) line["path"] = path;
    return line.dump() + "\n";
}

// Adds to a file that is already there. The flush brings a failed write to light here, while the
// stream can still be asked. ASSERT leaves only this helper, not the test that called it.
void append_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
    ASSERT_TRUE(out.flush()) << file;
}

// A month grown past 512 MiB (a flood of failed logins, here a hole of zeros
// that reads as one damaged line) beside older months and one that cannot be
// read: every reader of the archive still answers, with the others' entries.
class HttpArchiveMonths : public HttpLogArchive {
protected:
    // Starts the server itself instead of calling the base SetUp, because the month files must be
    // there before it starts: the download counts are taken from them at that point.
    void SetUp() override {
        ServerOptions options;
        options.before_start = [](const fs::path& app_dir) {
            const fs::path logs = app_dir / "data" / "logs";
            fs::create_directories(logs);
            // A folder under a month's name can't be read as a file, which makes October the month
            // to be skipped.
            fs::create_directory(logs / "operations-2025-10.jsonl");  // no file to read
            write_file(logs / "operations-2025-11.jsonl",
                       archive_line("2025-11-03 09:00:00", "wang", "download", "安装包.exe", installer) +
                           archive_line("2025-11-04 10:00:00", "li", "download", "安装包.exe", installer));
            const fs::path big = logs / "operations-2025-12.jsonl";
            write_file(big, archive_line("2025-12-01 08:00:00", "admin", "download", "other.exe", other));
            append_hole(big, 513ull * 1024 * 1024);
            // The first line feed ends the line made by the hole, so what follows is read as lines
            // of its own. The flood entry is over 71680 bytes long and stands before a good one,
            // which must still be found.
            append_text(big, "\n" + archive_line("2025-12-02 08:00:00", "flood", "login_failed",
                                                 "用户不存在: " + std::string(70 * 1024, 'x')) +
                                 archive_line("2025-12-03 09:00:00", "li", "download", "安装包.exe", installer));
        };
        start_server(options);
    }

    // Static, so that the lambda in SetUp can use them without capturing anything. No files are
    // made at these paths: history and counts go by the path text in the archive's lines.
    static inline const std::string installer = "D:\\软件\\安装包.exe";
    static inline const std::string other = "D:\\软件\\other.exe";
};

TEST_F(HttpArchiveMonths, EveryReaderAnswersWithTheMonthsItCouldRead) {
    // What the page asks first: no date filter.
    const ordered_json archived = archive({{"page_size", 500}});
    // Entries logged during the run are left out by comparing text, which works because times
    // begin with the year. Four remain, two from each readable month; neither the hole nor the
    // flood entry is among them.
    std::vector<std::string> old_times;
    for (const ordered_json& entry : archived["logs"])
        if (entry["time"].get<std::string>() < "2026") old_times.push_back(entry["time"]);
    EXPECT_EQ(old_times, (std::vector<std::string>{"2025-12-03 09:00:00", "2025-12-01 08:00:00",
                                                     "2025-11-04 10:00:00", "2025-11-03 09:00:00"}))
        << archived.dump();
    EXPECT_EQ(archived["total"], archived["logs"].size());
    EXPECT_EQ(archived["skippedMonths"], ordered_json::array({"2025-10"}));
    EXPECT_EQ(member_names(archived),
              (std::vector<std::string>{"success", "logs", "total", "page", "page_size", "skippedMonths"}));

    const HttpResult csv = admin->get("/api/logs/export?from=2025-01-01&to=2025-12-31");
    ASSERT_EQ(csv.status, 200) << csv.body;
    EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8") << csv.body;
    // The header and four rows. The range ends with 2025, so the admin login of this run isn't
    // exported.
    EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\r'), 5) << csv.body;
    EXPECT_NE(csv.body.find("\"2025-11-03 09:00:00\",\"wang\""), std::string::npos) << csv.body;
    EXPECT_EQ(csv.body.find("flood"), std::string::npos) << "a line over the bound is damage";

    const HttpResult history = admin->post_json("/api/download_history", {{"path", installer}});
    // Two downloads in November and one in December. The one of other.exe belongs to another path.
    EXPECT_EQ(history.json()["total"], 3) << history.body;
    EXPECT_EQ(history.json()["history"][0]["time"], "2025-12-03 09:00:00") << history.body;
    EXPECT_EQ(history.json()["history"][2]["username"], "wang") << history.body;
    EXPECT_EQ(history.json()["skippedMonths"], ordered_json::array({"2025-10"})) << history.body;

    // Counted at start, month by month: the older month's downloads too.
    const HttpResult counts = admin->get("/api/download_counts");
    // li downloaded in both months but is one user, so with wang there are two, and li's entry of
    // December 3 is the latest.
    const ordered_json counted = counts.json()["counts"];
    EXPECT_EQ(counted[installer]["downloads"], 3) << counts.body;
    EXPECT_EQ(counted[installer]["users"], 2) << counts.body;
    EXPECT_EQ(counted[installer]["last_user"], "li") << counts.body;
    EXPECT_EQ(counted[other]["downloads"], 1) << counts.body;
}

}  // namespace
}  // namespace kitbay::test
