// The operation log over real sockets: entries and their order, paging, the
// cap of 2000 entries and files of the wrong shape.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "accounts/routes.h"
#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

// A log of `count` entries whose details are "e0" (newest) to "e<count-1>" (oldest).
std::string numbered_log(std::size_t count) {
    // Index and detail agree, so a test can tell from a detail such as e100 which position in the
    // file an entry came from.
    ordered_json entries = ordered_json::array();
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({{"time", "2024-05-01 10:00:00"}, {"username", "admin"}, {"ip", "127.0.0.1"},
                           {"action", "download"}, {"detail", "e" + std::to_string(i)}});
    // Written without line breaks or indentation, unlike the server's own file, so tests that use
    // it also show that the layout does not matter for reading.
    return entries.dump();
}

class HttpLogs : public AccountsFixture {};

TEST_F(HttpLogs, EntriesAreNewestFirstWithTheirFieldsInOrder) {
    HttpClient nobody = client(remote_source);
    login(nobody, "ghost", "x");
    ordered_json entries = logs();
    // The fixture's login and the failed one just made; nothing else has been logged.
    ASSERT_EQ(entries.size(), 2u);
    const ordered_json& newest = entries[0];
    EXPECT_EQ(member_names(newest), (std::vector<std::string>{"time", "username", "ip", "action", "detail"}));
    EXPECT_TRUE(std::regex_match(newest["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    EXPECT_EQ(newest["username"], "guest");
    EXPECT_EQ(newest["ip"], remote_source);
    EXPECT_EQ(newest["detail"], "用户不存在: ghost");
    EXPECT_EQ(entries[1]["action"], "login");

    const std::string text = read_file(server->data_dir() / "operation_logs.json");
    // The file is indented by two spaces with CRLF line ends and begins each entry with its time.
    // People edit this file by hand, so its layout counts as well as its content.
    EXPECT_EQ(text.rfind("[\r\n  {\r\n    \"time\": ", 0), 0u) << text;
}

TEST_F(HttpLogs, WithoutAFileTheLogIsEmpty) {
    std::filesystem::remove(server->data_dir() / "operation_logs.json");
    // The body is compared as text and shows the defaults, page 1 and 50 entries per page.
    EXPECT_EQ(admin->get("/api/logs").body,
              R"({"success": true, "logs": [], "total": 0, "page": 1, "page_size": 50})");
}

// The server keeps the log in memory; the file stays the truth.
TEST_F(HttpLogs, AHandEditBetweenTwoRequestsIsSeen) {
    ASSERT_EQ(logs().size(), 1u);  // the fixture's login: the server holds the log now
    write_data_file("operation_logs.json", numbered_log(7));
    ordered_json entries = logs();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0]["detail"], "e0");

    // The next entry goes on top of the edited file, not of the copy.
    admin->post_json("/api/logout", {});
    // The logout ended the admin session, so the log is read from the file here and not through
    // the server. Seven edited entries and the new one make 8.
    ordered_json stored = data_json("operation_logs.json");
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored[0]["action"], "logout");
    EXPECT_EQ(stored[1]["detail"], "e0");
}

TEST_F(HttpLogs, AnEditOfTheSameSizeIsSeenByItsModificationTime) {
    const auto file = server->data_dir() / "operation_logs.json";
    write_data_file("operation_logs.json", numbered_log(3));
    // This read makes the server take in the file before the edit; without it there would be no
    // older copy that could wrongly be answered.
    ASSERT_EQ(logs()[2]["detail"], "e2");
    const auto before = std::filesystem::last_write_time(file);

    std::string text = numbered_log(3);
    // Four characters, quotes included, are replaced by four others, so the size stays the same
    // and cannot give the edit away.
    text.replace(text.find("\"e2\""), 4, "\"x2\"");
    write_data_file("operation_logs.json", text);
    // On a coarse file system the edit could keep the old time; make it differ.
    std::filesystem::last_write_time(file, before + std::chrono::seconds(2));
    // Guards the premise: if the sizes differed, the last check could pass without the
    // modification time being looked at.
    ASSERT_EQ(std::filesystem::file_size(file), numbered_log(3).size());
    EXPECT_EQ(logs()[2]["detail"], "x2");
}

// The logout makes sure the server has written an entry of its own before the file goes. If the
// next login were added to the copy in memory, the old entries would come back; a single stored
// entry shows that they do not.
TEST_F(HttpLogs, ADeletedLogStartsFromEmpty) {
    admin->post_json("/api/logout", {});
    std::filesystem::remove(server->data_dir() / "operation_logs.json");
    HttpClient again = logged_in("admin", seed_admin_password);
    ordered_json stored = data_json("operation_logs.json");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["action"], "login");
}

// The file starts exactly at the cap. The logout makes 2001 entries, so the oldest, e1999, is
// dropped and e1998 becomes the last.
TEST_F(HttpLogs, KeepsTheNewest2000Entries) {
    write_data_file("operation_logs.json", numbered_log(2000));
    admin->post_json("/api/logout", {});
    ordered_json stored = data_json("operation_logs.json");
    ASSERT_EQ(stored.size(), 2000u);
    EXPECT_EQ(stored[0]["action"], "logout");
    EXPECT_EQ(stored[1]["detail"], "e0");
    EXPECT_EQ(stored[1999]["detail"], "e1998");
}

// `count` copies of `piece`.
std::string times(std::size_t count, const std::string& piece) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Anonymous clients from many addresses fail to log in with names as long as
// a login body holds, 10 times each until their address is blocked: the log
// keeps every entry, each name cut to its first 64 characters, small enough
// that the next run of the server reads it whole.
TEST_F(HttpLogs, AFloodOfLongNamesKeepsEveryEntryAcrossARestart) {
    // 10 failures and the block's entry each: 1991 entries, the log holds 2000.
    constexpr int addresses = 181;
    // Must equal the number of failures that starts a block. With fewer there would be no block
    // entries, and with more the extra attempts would get another message and fail the ASSERT
    // below.
    constexpr int failures = 10;
    const std::string body_frame = R"({"username": "", "password": "x"})";
    // Multisets compare the entries without regard to order but still count duplicates, so an
    // entry lost or written twice shows up.
    std::multiset<std::string> expected_details;
    std::multiset<std::string> expected_blocked;
    for (int a = 0; a < addresses; ++a) {
        const std::string source = "127.0.1." + std::to_string(a + 1);
        HttpClient c = client(source);
        for (int i = 0; i < failures; ++i) {
            // Unique in its first 64 characters, then Chinese up to the body's limit.
            const std::string prefix = source + "-" + std::to_string(i) + "-";
            // The character takes 3 bytes in UTF-8, hence the division. It rounds down, which
            // leaves the body at most 2 bytes under the limit and never over it, so the login is
            // not refused for its size.
            const std::string name = prefix + times((login_body_limit - body_frame.size() - prefix.size()) / 3, "张");
            ASSERT_EQ(login(c, name, "x").body, R"({"success": false, "message": "用户名或密码错误"})");
            const std::string cut = prefix + times(64 - prefix.size(), "张") + "…";
            expected_details.insert("用户不存在: " + cut);
            // The last failure from an address also starts its block, whose entry carries the name
            // itself, cut the same way, instead of guest.
            if (i == failures - 1) expected_blocked.insert(cut);
        }
    }

    const auto log_file = server->data_dir() / "operation_logs.json";
    // 2000 entries of bounded texts are far below 2 MiB; the names as sent would take 8.
    EXPECT_LT(std::filesystem::file_size(log_file), 2u * 1024 * 1024);
    // The files in the logs folder are held to the same bound, so shortening names for
    // operation_logs.json alone would not be enough.
    for (const auto& month : std::filesystem::directory_iterator(server->data_dir() / "logs"))
        EXPECT_LT(std::filesystem::file_size(month.path()), 2u * 1024 * 1024) << month.path();

    restart_server();
    const ordered_json entries = logs();
    // The flood, between the first server's login and the second's.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(addresses * (failures + 1) + 2));
    EXPECT_EQ(entries.front()["action"], "login");
    EXPECT_EQ(entries.back()["action"], "login");
    std::multiset<std::string> details;
    std::multiset<std::string> blocked;
    std::set<std::string> sources;
    // Runs from the second entry to the last but one, leaving out the two logins. The condition is
    // written as i + 1 < size so that nothing is subtracted from an unsigned size.
    for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
        const ordered_json& entry = entries[i];
        EXPECT_EQ(entry["action"], "login_failed");
        sources.insert(entry["ip"].get<std::string>());
        // Tells the two kinds apart: a block has a fixed detail and the name as user, a failure
        // has guest as user and the name in its detail.
        if (entry["detail"] == "登录失败次数过多")
            blocked.insert(entry["username"].get<std::string>());
        else if (entry["username"] == "guest")
            details.insert(entry["detail"].get<std::string>());
        else
            ADD_FAILURE() << "unexpected entry " << entry.dump().substr(0, 200);
    }
    EXPECT_EQ(sources.size(), static_cast<std::size_t>(addresses));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two sets of well over a thousand
    // long names.
    EXPECT_TRUE(details == expected_details);
    EXPECT_TRUE(blocked == expected_blocked);
}

// One request for a page and the slice of the 120 entries it should give. page and page_size are
// the values echoed in the answer, which may be out of range although the request succeeds.
struct PageCase : CaseRow {
    const char* target;
    const char* body;  // JSON body, or "" for none
    std::int64_t page;
    std::int64_t page_size;
    int first;  // index of the first entry shown, -1 when none
    int count;
};

class HttpLogPages : public HttpLogs, public ::testing::WithParamInterface<PageCase> {};

TEST_P(HttpLogPages, SelectTheRequestedSlice) {
    write_data_file("operation_logs.json", numbered_log(120));
    const PageCase& c = GetParam();
    // A row with a body is posted as JSON and a row without one is a GET, so the same cases cover
    // both ways of passing the numbers.
    auto res = admin->request(*c.body ? http::verb::post : http::verb::get, c.target,
                              {c.body, *c.body ? "application/json" : "", {}});
    ASSERT_EQ(res.status, 200);
    ordered_json answer = res.json();
    ASSERT_EQ(answer["success"], true) << res.body;
    EXPECT_EQ(answer["total"], 120);
    EXPECT_EQ(answer["page"], c.page);
    EXPECT_EQ(answer["page_size"], c.page_size);
    ASSERT_EQ(answer["logs"].size(), static_cast<std::size_t>(c.count));
    // With no entries there is no first or last one to look at, and first is then -1. Otherwise
    // the two ends fix the slice: page 3 of 50 starts at e100 and, with 20 entries, ends at e119.
    if (c.count > 0) {
        EXPECT_EQ(answer["logs"][0]["detail"], "e" + std::to_string(c.first));
        EXPECT_EQ(answer["logs"][c.count - 1]["detail"], "e" + std::to_string(c.first + c.count - 1));
    }
}

// A body value of 0, false or empty text counts as not given and leaves the query's value, or else
// the default; a 0 in the query is taken as it stands and selects nothing. Otherwise the slice
// starts at (page - 1) * page_size, so page 3 of 7 starts at 14. For the largest page and size
// that product does not fit into 64 bits, and it must not wrap round to an index that exists.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpLogPages,
    ::testing::Values(
        PageCase{"default_page", "/api/logs", "", 1, 50, 0, 50},
        PageCase{"third_page_partial", "/api/logs?page=3&page_size=50", "", 3, 50, 100, 20},
        PageCase{"beyond_last_page", "/api/logs?page=4", "", 4, 50, -1, 0},
        PageCase{"zero_body_page_leaves_query", "/api/logs?page=2", R"({"page": 0})", 2, 50, 50, 50},
        PageCase{"default_for_empty_body_values", "/api/logs", R"({"page": 0, "page_size": ""})", 1, 50, 0, 50},
        PageCase{"page_zero", "/api/logs?page=0", "", 0, 50, -1, 0},
        PageCase{"page_size_zero", "/api/logs?page_size=0", "", 1, 0, -1, 0},
        PageCase{"fractional_page_truncated", "/api/logs", R"({"page": 2.7, "page_size": 10})", 2, 10, 10, 10},
        PageCase{"text_numbers_with_space_and_sign", "/api/logs", R"({"page": " 3 ", "page_size": "+7"})", 3, 7, 14, 7},
        PageCase{"body_over_query", "/api/logs?page=1", R"({"page": 2, "page_size": 100})", 2, 100, 100, 20},
        PageCase{"negative_page", "/api/logs?page=-1", "", -1, 50, -1, 0},
        PageCase{"negative_page_size", "/api/logs?page_size=-5", "", 1, -5, -1, 0},
        PageCase{"false_page_uses_default", "/api/logs", R"({"page": false})", 1, 50, 0, 50},
        PageCase{"largest_page_and_size", "/api/logs",
                 R"({"page": 9223372036854775807, "page_size": 9223372036854775807})", 9223372036854775807,
                 9223372036854775807, -1, 0}),
    CaseName());

// Page numbers given as text: the largest that fits is taken, and anything
// larger is out of range however many digits it has, never wrapped around
// into a small number.
INSTANTIATE_TEST_SUITE_P(
    HttpPageNumbers, HttpLogPages,
    ::testing::Values(
        PageCase{"query_largest_page_and_size", "/api/logs?page=9223372036854775807&page_size=9223372036854775807", "",
                 9223372036854775807, 9223372036854775807, -1, 0},
        PageCase{"query_smallest_page", "/api/logs?page=-9223372036854775807", "", -9223372036854775807, 50, -1, 0},
        PageCase{"query_leading_zeros", "/api/logs?page=000000000000000000000000003&page_size=0000000000000000000050",
                 "", 3, 50, 100, 20},
        PageCase{"body_text_largest_size", "/api/logs", R"({"page": "1", "page_size": "9223372036854775807"})", 1,
                 9223372036854775807, 0, 120}),
    CaseName());

struct PageErrorCase : CaseRow {
    const char* request;  // a target to GET, or a JSON body to post to /api/logs
};

class HttpLogPageErrors : public HttpLogs, public ::testing::WithParamInterface<PageErrorCase> {};

// A number that cannot be used gives status 200 and the failure envelope, not the default page.
// The first character of request decides how it is sent, so a row must not be empty.
TEST_P(HttpLogPageErrors, AnswerTheFailureEnvelope) {
    const std::string request = GetParam().request;
    auto res = request.front() == '/' ? admin->get(request) : admin->post_json("/api/logs", parse_json_text(request));
    EXPECT_EQ(res.status, 200);
    ordered_json answer = res.json();
    EXPECT_EQ(answer.size(), 2u) << res.body;
    EXPECT_EQ(answer["success"], false);
    EXPECT_FALSE(answer["message"].get<std::string>().empty());
}

// true is an error although false means not given. 1e300 is a valid JSON number but far outside 64
// bits. The bytes C0 A0 are an overlong form of the space, which is not valid UTF-8; they must not
// be trimmed off to leave a usable 5.
INSTANTIATE_TEST_SUITE_P(HttpCases, HttpLogPageErrors,
                         ::testing::Values(PageErrorCase{"query_page_not_a_number", "/api/logs?page=abc"},
                                           PageErrorCase{"query_page_size_fraction", "/api/logs?page_size=1.5"},
                                           PageErrorCase{"body_page_text", R"({"page": "abc"})"},
                                           PageErrorCase{"body_page_true", R"({"page": true})"},
                                           PageErrorCase{"body_page_array", R"({"page": [2]})"},
                                           PageErrorCase{"body_page_size_object", R"({"page_size": {}})"},
                                           PageErrorCase{"body_page_too_large", R"({"page": "99999999999999999999"})"},
                                           PageErrorCase{"body_page_huge_float", R"({"page": 1e300})"},
                                           PageErrorCase{"query_page_overlong_space", "/api/logs?page=%C0%A05"}),
                         CaseName());

// The first value is 2^63, one more than the largest signed 64-bit number. Most others are chosen
// so that wrapping at 2^64 would leave a believable number: 18446744073709551620 would become 4,
// and 36893488147419103282, twice 2^64 plus 50, would become 50.
INSTANTIATE_TEST_SUITE_P(
    HttpPageNumbers, HttpLogPageErrors,
    ::testing::Values(PageErrorCase{"query_page_past_largest", "/api/logs?page=9223372036854775808"},
                      PageErrorCase{"query_page_max_uint64", "/api/logs?page=18446744073709551615"},
                      PageErrorCase{"query_page_2_pow_64_plus_4", "/api/logs?page=18446744073709551620"},
                      PageErrorCase{"query_page_size_2_pow_64", "/api/logs?page_size=18446744073709551616"},
                      PageErrorCase{"query_page_size_2_pow_64_plus_50", "/api/logs?page_size=18446744073709551666"},
                      PageErrorCase{"query_page_negative_wraps_to_one", "/api/logs?page=-18446744073709551617"},
                      PageErrorCase{"query_page_ten_times_2_pow_64_plus_3", "/api/logs?page=184467440737095516163"},
                      PageErrorCase{"body_text_page_2_pow_64_plus_4", R"({"page": "18446744073709551620"})"},
                      PageErrorCase{"body_text_page_size_huge", R"({"page_size": "36893488147419103282"})"}),
                         CaseName());

struct UnusableLogCase : CaseRow {
    const char* content;
};

class HttpUnusableLogFile : public HttpLogs, public ::testing::WithParamInterface<UnusableLogCase> {};

// Reading does not touch the unusable file; the next entry does. It moves the old content to a
// file with a new name and starts a log with that entry alone, so nothing a person might want to
// repair is overwritten.
TEST_P(HttpUnusableLogFile, ReadsAsEmptyAndIsSetAsideOnTheNextEntry) {
    write_data_file("operation_logs.json", GetParam().content);
    EXPECT_EQ(admin->get("/api/logs").json()["total"], 0);
    admin->post_json("/api/logout", {});
    EXPECT_EQ(data_json("operation_logs.json").size(), 1u);
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(server->data_dir()))
        if (entry.path().filename().string().rfind("operation_logs.json.unreadable-", 0) == 0) {
            ++aside;
            // The copy set aside must equal the old content byte for byte.
            EXPECT_EQ(read_file(entry.path()), GetParam().content);
        }
    // Counted after the loop, since with no such file the check inside it would never have run.
    EXPECT_EQ(aside, 1);
}

INSTANTIATE_TEST_SUITE_P(HttpCases, HttpUnusableLogFile,
                         ::testing::Values(UnusableLogCase{"truncated", "[{"},
                                           UnusableLogCase{"object_instead_of_list", R"({"logs": []})"}),
                         CaseName());

TEST_F(HttpLogs, AFailingLogDoesNotDisturbTheOperation) {
    // A folder where the log file belongs: every write of the log fails.
    std::filesystem::remove(server->data_dir() / "operation_logs.json");
    // The file has to be removed first, because a folder cannot be created under a name that a
    // file already has.
    std::filesystem::create_directories(server->data_dir() / "operation_logs.json");
    EXPECT_EQ(admin->post_json("/api/user/add", {{"username", "li"}, {"password", "x"}}).json()["success"], true);
    HttpClient li = client();
    // The user was really added and can sign in, and this login succeeds although its own entry
    // cannot be written either.
    EXPECT_EQ(login(li, "li", "x").json()["success"], true);
    // Reading meets the same folder and answers an empty log in place of an error.
    EXPECT_EQ(admin->get("/api/logs").json()["total"], 0);
}

}  // namespace
}  // namespace kitbay::test
