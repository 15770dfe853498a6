// Account administration over real sockets: the seed table and the first
// save, every message of the account routes, trimming and exact names, and
// what a failed save leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/json_texts.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

// Matches the form "2024-01-01 08:00:00". It checks digits and separators, not whether the date
// exists, and since the tests use regex_match the whole value must fit, so a trailing fraction or
// zone would fail.
const std::regex timestamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");

// The tests talk to the service through `admin` or further clients, and then read users.json from
// the data directory with data_json. An answer is thus checked against what was really saved, not
// just against what the service says it did.
class HttpAccounts : public AccountsFixture {
protected:
    // Posts with the fixture's administrator session. Tests that need another caller build their
    // own HttpClient and use its post_json.
    HttpResult post(const std::string& route, const ordered_json& body) { return admin->post_json(route, body); }
    ordered_json users() { return post("/api/users", {}).json()["users"]; }
    // Account names in file order. Because ordered_json keeps insertion order, comparing this list
    // also checks that an account keeps its place in the table.
    std::vector<std::string> stored_names() { return member_names(data_json("users.json")); }
};

// Builds the exact text of a plain answer, so that tests can compare whole bodies. The order of
// the two assignments matters: ordered_json writes members as they were added, and swapping them
// would make every comparison with a body fail.
std::string message(const std::string& text, bool success) {
    ordered_json data;
    data["success"] = success;
    data["message"] = text;
    return single_line_text(data);
}

TEST_F(HttpAccounts, WithoutAFileTheSeedAdminIsTheOnlyAccount) {
    auto res = post("/api/users", {});
    ASSERT_EQ(res.status, 200);
    ordered_json list = res.json()["users"];
    ASSERT_EQ(list.size(), 1u);
    // The whole member list is compared, so an extra member such as the stored password would fail
    // here as well as a missing one.
    EXPECT_EQ(member_names(list[0]), (std::vector<std::string>{"username", "role", "created_at", "remark"}));
    EXPECT_EQ(list[0]["username"], "admin");
    EXPECT_EQ(list[0]["role"], "admin");
    EXPECT_EQ(list[0]["remark"], "系统管理员");
    EXPECT_TRUE(std::regex_match(list[0]["created_at"].get<std::string>(), timestamp));
    // Loading never writes.
    EXPECT_FALSE(data_file_exists("users.json"));
}

TEST_F(HttpAccounts, TheFirstSaveWritesTheSeedAdminFirst) {
    EXPECT_EQ(post("/api/user/add", {{"username", "li"}, {"password", "li-pass"}, {"remark", "财务"}}).body,
              message("用户添加成功", true));
    ordered_json stored = data_json("users.json");
    // The seed account existed only in memory until now. Adding "li" has to write both, with the
    // seed first, or the administrator would vanish from the table on the next load.
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"admin", "li"}));
    EXPECT_EQ(stored["admin"]["password"], "5dcb555defab02e16861b1ad619d7774");  // md5 of the seed password
    EXPECT_EQ(stored["admin"]["remark"], "系统管理员");
    const ordered_json& li = stored["li"];
    EXPECT_EQ(member_names(li), (std::vector<std::string>{"username", "password", "role", "created_at", "remark"}));
    EXPECT_EQ(li["username"], "li");
    EXPECT_EQ(li["password"], "472fd95a843a33dc655d11696cf10c6a");
    EXPECT_EQ(li["role"], "viewer");
    EXPECT_TRUE(std::regex_match(li["created_at"].get<std::string>(), timestamp));
    EXPECT_EQ(li["remark"], "财务");

    const std::string text = read_file(server->data_dir() / "users.json");
    // rfind with position 0 can match only at the start, so this is a "starts with" test. It pins
    // the file's layout: CRLF line ends, two spaces per level, and username as the first member of
    // a record.
    EXPECT_EQ(text.rfind("{\r\n  \"admin\": {\r\n    \"username\": \"admin\",", 0), 0u) << text;
    EXPECT_NE(text.find("\"remark\": \"财务\""), std::string::npos);

    HttpClient li_client = client();
    // Logging in with the plain password shows that the digest just compared is the one the login
    // check computes.
    EXPECT_EQ(login(li_client, "li", "li-pass").json()["role"], "viewer");
    // The list never carries digests.
    EXPECT_EQ(post("/api/users", {}).body.find("password"), std::string::npos);
}

TEST_F(HttpAccounts, AddTrimsTheNameAndComparesNamesExactly) {
    // The three bytes E3 80 80 are the UTF-8 form of the ideographic space U+3000. Trimming has to
    // take it off as well as the ASCII space in front, which leaves "bob".
    EXPECT_EQ(post("/api/user/add", {{"username", " bob\xE3\x80\x80"}, {"password", "x"}}).body,
              message("用户添加成功", true));
    // This collides only because the name before it was stored trimmed. The next add, "Bob",
    // succeeds because letter case counts.
    EXPECT_EQ(post("/api/user/add", {{"username", "bob"}, {"password", "x"}}).body, message("用户名已存在", false));
    EXPECT_EQ(post("/api/user/add", {{"username", "Bob"}, {"password", "x"}}).body, message("用户添加成功", true));
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"admin", "bob", "Bob"}));
    // Update and delete take the name as sent.
    EXPECT_EQ(post("/api/user/update", {{"username", " bob"}, {"password", "y"}}).body, message("用户不存在", false));
    EXPECT_EQ(post("/api/user/delete", {{"username", "bob "}}).body, message("用户不存在", false));
    // The newest log entry comes first. That it is still Bob's add shows that the two refused
    // calls after it logged nothing.
    EXPECT_EQ(logs()[0]["detail"], "添加用户: Bob (viewer)");
}

// The body holds just the role member, or nothing; the test fills in the name and password. The
// leading text in each row initialises the CaseRow base.
struct RoleCase : CaseRow {
    ordered_json body;
    const char* stored_role;
};

class HttpAccountRoles : public HttpAccounts, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(HttpAccountRoles, OnlyTheTwoKnownRolesAreStored) {
    // A copy, because GetParam() returns a const reference and the name and password still have to
    // be added.
    ordered_json body = GetParam().body;
    body["username"] = "li";
    body["password"] = "x";
    EXPECT_EQ(post("/api/user/add", body).body, message("用户添加成功", true));
    EXPECT_EQ(data_json("users.json")["li"]["role"], GetParam().stored_role);
    ordered_json entry = logs()[0];
    EXPECT_EQ(entry["action"], "user_add");
    // The std::string comes first because two character pointers cannot be joined with +. The log
    // must show the role as stored: a request for "guest" is logged as "viewer".
    EXPECT_EQ(entry["detail"], std::string("添加用户: li (") + GetParam().stored_role + ")");
    EXPECT_EQ(entry["username"], "admin");
}

// Only the exact text "admin" gives administrator rights. "Admin", an unknown word, the number 1
// and a missing role all fall back to viewer, and the add still succeeds, so a mistyped role is
// never refused and never grants more.
INSTANTIATE_TEST_SUITE_P(HttpCases, HttpAccountRoles,
                         ::testing::Values(RoleCase{"no_role", ordered_json::object(), "viewer"},
                                           RoleCase{"capitalised_admin", {{"role", "Admin"}}, "viewer"},
                                           RoleCase{"unknown_role", {{"role", "guest"}}, "viewer"},
                                           RoleCase{"numeric_role", {{"role", 1}}, "viewer"},
                                           RoleCase{"viewer", {{"role", "viewer"}}, "viewer"},
                                           RoleCase{"admin", {{"role", "admin"}}, "admin"}),
                         CaseName());

// One request that must be refused. The message is either exact or null, where null stands for
// answers whose wording comes from an error and is checked only for being there.
struct RefusalCase : CaseRow {
    const char* route;
    ordered_json body;
    const char* message;  // null: the failure envelope with the error's text
};

class HttpAccountRefusals : public HttpAccounts, public ::testing::WithParamInterface<RefusalCase> {};

// Refusals change nothing and log nothing.
TEST_P(HttpAccountRefusals, AnswerTheirMessageAndChangeNothing) {
    // The account serves two purposes: some rows need an existing "li", and the add makes the
    // service write users.json, which does not exist while there is just the seed table. The log
    // count is taken after it, so the add's own entry is not mistaken for one made by the refusal.
    add_user("li", "li-pass");
    const std::string before = read_file(server->data_dir() / "users.json");
    const std::size_t entries = logs().size();

    auto res = post(GetParam().route, GetParam().body);
    // A refusal is told by the success member, not by the HTTP status, which stays 200.
    EXPECT_EQ(res.status, 200);
    if (GetParam().message) {
        EXPECT_EQ(res.body, message(GetParam().message, false));
    } else {
        ordered_json answer = res.json();
        // Exactly two members, success and message, so that nothing else about the error leaks
        // into the answer unnoticed.
        EXPECT_EQ(answer.size(), 2u) << res.body;
        EXPECT_EQ(answer["success"], false);
        EXPECT_FALSE(answer["message"].get<std::string>().empty());
    }
    // Compares the raw text, not the parsed table. A refusal that saved the same accounts again in
    // another layout would fail too.
    EXPECT_EQ(read_file(server->data_dir() / "users.json"), before);
    EXPECT_EQ(logs().size(), entries);
}

// The rows also fix the order of the checks. A blank name with password 1234 gets the "must not be
// empty" message, while "wu" with 1234 gets the error text, so emptiness of the name is decided
// before the password's type matters. A null password counts as empty, but a null name is an
// error. Deleting the number 7 is simply an unknown user.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpAccountRefusals,
    ::testing::Values(
        RefusalCase{"add_without_name", "/api/user/add", {{"password", "x"}}, "用户名和密码不能为空"},
        RefusalCase{"add_blank_name",
                    "/api/user/add",
                    {{"username", " \xE3\x80\x80 "}, {"password", "x"}},
                    "用户名和密码不能为空"},
        RefusalCase{
            "add_null_password", "/api/user/add", {{"username", "wu"}, {"password", nullptr}}, "用户名和密码不能为空"},
        RefusalCase{
            "add_empty_password", "/api/user/add", {{"username", "wu"}, {"password", ""}}, "用户名和密码不能为空"},
        RefusalCase{"add_existing_name", "/api/user/add", {{"username", "li"}, {"password", "x"}}, "用户名已存在"},
        RefusalCase{"add_numeric_name", "/api/user/add", {{"username", 5}, {"password", "x"}}, nullptr},
        RefusalCase{"add_null_name", "/api/user/add", {{"username", nullptr}, {"password", "x"}}, nullptr},
        RefusalCase{"add_numeric_password", "/api/user/add", {{"username", "wu"}, {"password", 1234}}, nullptr},
        RefusalCase{"add_blank_name_numeric_password",
                    "/api/user/add",
                    {{"username", " "}, {"password", 1234}},
                    "用户名和密码不能为空"},
        RefusalCase{"change_password_false_old",
                    "/api/change_password",
                    {{"old_password", false}, {"new_password", "abcd"}},
                    "密码不能为空"},
        RefusalCase{"change_password_numeric_new",
                    "/api/change_password",
                    {{"old_password", seed_admin_password}, {"new_password", 12345}},
                    nullptr},
        RefusalCase{"update_unknown_user", "/api/user/update", {{"username", "wu"}}, "用户不存在"},
        RefusalCase{"update_without_name", "/api/user/update", ordered_json::object(), "用户不存在"},
        RefusalCase{"update_array_password",
                    "/api/user/update",
                    {{"username", "li"}, {"password", ordered_json::array({"x"})}},
                    nullptr},
        RefusalCase{"delete_unknown_user", "/api/user/delete", {{"username", "wu"}}, "用户不存在"},
        RefusalCase{"delete_admin", "/api/user/delete", {{"username", "admin"}}, "不能删除管理员"},
        RefusalCase{"delete_numeric_name", "/api/user/delete", {{"username", 7}}, "用户不存在"}),
    CaseName());

// Runs three updates on one account, each compared with the state before it: one that must change
// nothing, one that clears the remark, and one that sets every field it sends.
TEST_F(HttpAccounts, UpdateChangesOnlyWhatIsSent) {
    add_user("li", "li-pass");
    ASSERT_EQ(post("/api/user/update", {{"username", "li"}, {"remark", "财务"}}).body, message("用户更新成功", true));
    // Taken after the remark was set, so that "kept" and "cleared" can be told apart below; with
    // an empty remark both would look the same.
    ordered_json before = data_json("users.json")["li"];

    // Remark null: kept. Role not one of the two: kept. No password: kept.
    EXPECT_EQ(post("/api/user/update", {{"username", "li"}, {"role", "superuser"}, {"remark", nullptr}}).body,
              message("用户更新成功", true));
    // The whole record is compared, which covers the password digest and created_at along with the
    // role and remark.
    EXPECT_EQ(data_json("users.json")["li"], before);

    // No remark member: cleared.
    post("/api/user/update", {{"username", "li"}});
    ordered_json cleared = data_json("users.json")["li"];
    EXPECT_EQ(cleared["remark"], "");
    EXPECT_EQ(cleared["password"], before["password"]);
    EXPECT_EQ(cleared["created_at"], before["created_at"]);

    // Password (one character is enough here) and role; the account keeps its place.
    add_user("wu", "wu-pass");
    // The remark here is an object, and it is stored unchanged, not turned into text or refused.
    // The password "z" is accepted although the change_password route asks for at least four
    // characters.
    post("/api/user/update", {{"username", "li"}, {"password", "z"}, {"role", "admin"}, {"remark", {{"k", 1}}}});
    ordered_json updated = data_json("users.json")["li"];
    EXPECT_EQ(updated["role"], "admin");
    // The parentheses are needed: braces do not shield a comma from the preprocessor, so without
    // them EXPECT_EQ would see three arguments.
    EXPECT_EQ(updated["remark"], (ordered_json{{"k", 1}}));
    // "wu" was added before the last update, so an update that removed and re-added the record
    // would show "li" at the end.
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"admin", "li", "wu"}));
    HttpClient li = client();
    EXPECT_EQ(login(li, "li", "z").json()["role"], "admin");

    ordered_json entry = logs()[1];  // before li's login
    EXPECT_EQ(entry["action"], "user_update");
    EXPECT_EQ(entry["detail"], "修改用户: li");
    EXPECT_EQ(entry["username"], "admin");
}

// A second administrator is needed because the seed account gives up its own role in the first
// step. The delete is then refused by name, although "admin" is a viewer by that time. Deleting
// oneself is refused with a message of its own.
TEST_F(HttpAccounts, TheAdminAccountsRoleCanChangeButItCannotBeDeleted) {
    add_user("boss", "boss-pass", "admin");
    EXPECT_EQ(post("/api/user/update", {{"username", "admin"}, {"role", "viewer"}}).body, message("用户更新成功", true));
    HttpClient boss = logged_in("boss", "boss-pass");
    EXPECT_EQ(boss.post_json("/api/user/delete", {{"username", "admin"}}).body, message("不能删除管理员", false));
    EXPECT_EQ(boss.post_json("/api/user/delete", {{"username", "boss"}}).body, message("不能删除自己", false));
}

// The second account shows that only the named record goes. The login afterwards shows that the
// removal already counts for new sessions.
TEST_F(HttpAccounts, DeleteRemovesTheAccountAndLogsIt) {
    add_user("li", "li-pass");
    add_user("wu", "wu-pass");
    EXPECT_EQ(post("/api/user/delete", {{"username", "li"}}).body, message("用户已删除", true));
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"admin", "wu"}));
    ordered_json entry = logs()[0];
    EXPECT_EQ(entry["action"], "user_delete");
    EXPECT_EQ(entry["detail"], "删除用户: li");
    HttpClient li = client();
    EXPECT_EQ(login(li, "li", "li-pass").json()["success"], false);
}

// The file has no "admin" record, and a usable file is taken as it stands, without the seed being
// added back. If the check on the name ran first, the answer would be "不能删除管理员" instead of
// "用户不存在".
TEST_F(HttpAccounts, AMissingAccountIsReportedBeforeTheOtherDeleteChecks) {
    write_data_file("users.json", R"({"boss": {"username": "boss", "password": "5f4dcc3b5aa765d61d8327deb882cf99",
                                      "role": "admin", "created_at": "2024-01-01 08:00:00", "remark": ""}})");
    HttpClient boss = logged_in("boss", "password");
    EXPECT_EQ(boss.post_json("/api/user/delete", {{"username", "admin"}}).body, message("用户不存在", false));
}

// Unlike the other rows, the answer is a std::string: message() returns a temporary, and a
// character pointer into it would dangle by the time the test runs.
struct PasswordCase : CaseRow {
    ordered_json body;
    std::string answer;
};

class HttpChangePassword : public HttpAccounts, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(HttpChangePassword, AnswersItsMessage) {
    add_user("li", "li-pass");
    // A viewer signed in from a remote address, so the rows also show that changing one's own
    // password needs neither the administrator role nor the local machine.
    HttpClient li = logged_in("li", "li-pass", remote_source);
    EXPECT_EQ(li.post_json("/api/change_password", GetParam().body).body, GetParam().answer);
}

// "abc" has three characters and fails the minimum of four. The row with the wrong old password
// sends "abcd", which is long enough, so its refusal can come only from comparing the old
// password, where letter case counts. Reusing the old password as the new one is allowed.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpChangePassword,
    ::testing::Values(
        PasswordCase{"missing_old", {{"new_password", "abcd"}}, message("密码不能为空", false)},
        PasswordCase{
            "null_new", {{"old_password", "li-pass"}, {"new_password", nullptr}}, message("密码不能为空", false)},
        PasswordCase{
            "new_too_short", {{"old_password", "li-pass"}, {"new_password", "abc"}}, message("新密码至少4位", false)},
        PasswordCase{
            "wrong_case_old", {{"old_password", "LI-PASS"}, {"new_password", "abcd"}}, message("原密码错误", false)},
        PasswordCase{
            "chinese_new", {{"old_password", "li-pass"}, {"new_password", "密码很长"}}, message("密码修改成功", true)},
        PasswordCase{
            "same_as_old", {{"old_password", "li-pass"}, {"new_password", "li-pass"}}, message("密码修改成功", true)}),
    CaseName());

TEST_F(HttpAccounts, ChangingOwnPasswordTakesEffectAndKeepsSessions) {
    add_user("li", "li-pass");
    HttpClient li = logged_in("li", "li-pass");
    ASSERT_EQ(li.post_json("/api/change_password", {{"old_password", "li-pass"}, {"new_password", "密码很长"}}).body,
              message("密码修改成功", true));
    // The empty request changes nothing; only its status matters, as it shows that the session
    // survived the change of password.
    EXPECT_EQ(li.post_json("/api/change_password", {}).status, 200);  // still logged in
    HttpClient fresh = client();
    EXPECT_EQ(login(fresh, "li", "li-pass").json()["success"], false);
    EXPECT_EQ(login(fresh, "li", "密码很长").json()["success"], true);

    ordered_json entries = logs();
    ASSERT_GE(entries.size(), 3u);
    // Entries 0 and 1 are the two later logins of `fresh`: the failed one is logged too. The empty
    // change request left no entry, otherwise the index would be off by one.
    EXPECT_EQ(entries[2]["action"], "change_password");
    EXPECT_EQ(entries[2]["detail"], "修改密码");
    EXPECT_EQ(entries[2]["username"], "li");
}

// Each of the three changing routes is tried while users.json cannot be replaced. The add before
// it is required, since the file has to exist before its permissions can be changed.
TEST_F(HttpAccounts, AFailedSaveAnswersTheErrorAndLogsNothing) {
    add_user("li", "li-pass");
    const auto file = server->data_dir() / "users.json";
    // Leaves read permission only, so the service can still load the table but is expected to fail
    // when it saves.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    const std::size_t entries = logs().size();

    for (const auto& [route, body] : std::vector<std::pair<std::string, ordered_json>>{
             {"/api/user/add", {{"username", "wu"}, {"password", "x"}}},
             {"/api/user/update", {{"username", "li"}, {"password", "y"}}},
             {"/api/user/delete", {{"username", "li"}}}}) {
        auto res = post(route, body);
        // The route is streamed into the messages because the three requests share these lines,
        // and a failure would otherwise not say which one it was.
        EXPECT_EQ(res.status, 200) << route;
        ordered_json answer = res.json();
        EXPECT_EQ(answer.size(), 2u) << res.body;
        EXPECT_EQ(answer["success"], false) << route;
        EXPECT_FALSE(answer["message"].get<std::string>().empty()) << route;
    }
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"admin", "li"}));
    EXPECT_EQ(logs().size(), entries);
    HttpClient li = client();
    // The old password still works, so neither the failed update nor the failed delete lives on in
    // the running service.
    EXPECT_EQ(login(li, "li", "li-pass").json()["success"], true);
}

struct UnusableFileCase : CaseRow {
    const char* content;
};

class HttpUnusableUsersFile : public HttpAccounts, public ::testing::WithParamInterface<UnusableFileCase> {};

// A file that is not an object of account records reads as the seed table,
// and is kept aside, not overwritten, when the next change saves.
TEST_P(HttpUnusableUsersFile, LoadsTheSeedTableAndIsSetAsideOnSave) {
    // Written before the first request that reads the accounts in this test. The listing must show
    // the seed table while the bad file is still in place.
    write_data_file("users.json", GetParam().content);
    ordered_json list = users();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["username"], "admin");

    EXPECT_EQ(post("/api/user/add", {{"username", "li"}, {"password", "x"}}).json()["success"], true);
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"admin", "li"}));
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(server->data_dir())) {
        // The name after the prefix is not fixed, so the test searches by prefix and skips all
        // other files. Exactly one copy must exist, holding the original text, so whoever damaged
        // the file by hand can still recover it.
        if (entry.path().filename().string().rfind("users.json.unreadable-", 0) != 0) continue;
        ++aside;
        EXPECT_EQ(read_file(entry.path()), GetParam().content);
    }
    EXPECT_EQ(aside, 1);
}

// The last two rows are valid JSON of the wrong shape: a list, and an object whose value is a text
// where a record belongs. Parsing alone is therefore not enough to accept a file.
INSTANTIATE_TEST_SUITE_P(HttpCases, HttpUnusableUsersFile,
                         ::testing::Values(UnusableFileCase{"not_json", "{not json"}, UnusableFileCase{"empty", ""},
                                           UnusableFileCase{"array", R"(["admin"])"},
                                           UnusableFileCase{"digest_instead_of_record",
                                                            R"({"admin": "5f4dcc3b5aa765d61d8327deb882cf99"})"}),
                         CaseName());

// Both records hold the same digest and differ in letter case only. "li" logging in with
// "password" proves the digest right, so the refusal of "admin" can come only from the upper-case
// letters.
TEST_F(HttpAccounts, DigestsAreComparedAsStored) {
    // Upper-case hexadecimal is not the stored form: it never matches.
    write_data_file("users.json", R"({"admin": {"username": "admin", "password": "5F4DCC3B5AA765D61D8327DEB882CF99",
                                       "role": "admin"}, "li": {"username": "li",
                                       "password": "5f933566e6a228758725650790720349", "role": "viewer"}})");
    HttpClient c = client();
    EXPECT_EQ(login(c, "admin", "password").json()["success"], false);
    EXPECT_EQ(login(c, "li", "password").json()["success"], true);
    // Records without created_at or remark list them as empty text.
    ordered_json list = users();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["created_at"], "");
    EXPECT_EQ(list[1]["remark"], "");
}

// created_at and remark may be missing and are listed as empty text, but a role may not. One such
// record fails the whole listing with status 500, instead of being left out or shown with a
// guessed role.
TEST_F(HttpAccounts, ARecordWithoutItsRoleFailsTheListing) {
    write_data_file("users.json", R"({"admin": {"username": "admin", "password": "x", "role": "admin"},
                                      "li": {"username": "li", "password": "x"}})");
    EXPECT_EQ(post("/api/users", {}).status, 500);
}

// The password is replaced directly in the file, without a restart or a call to the service. The
// service must therefore read the file again and not rely on a table it loaded earlier.
TEST_F(HttpAccounts, EditsOfTheFileTakeEffectAtTheNextRequest) {
    add_user("li", "li-pass");
    ordered_json stored = data_json("users.json");
    stored["li"]["password"] = "5f933566e6a228758725650790720349";
    write_data_file("users.json", stored.dump());
    HttpClient c = client();
    EXPECT_EQ(login(c, "li", "password").json()["success"], true);
}

// A body of 80,000 keys, within a signed-in user's body limit, once held the
// service thread for seconds: it stops at the members limit.
TEST_F(HttpAccounts, AnObjectOfTooManyKeysIsRefusedWhileOthersAreServed) {
    add_user("li", "li-pass");
    HttpClient li = logged_in("li", "li-pass", remote_source);
    const std::string body = object_of_keys(80000, "");
    // Makes sure the body stays under 1 MiB, so that the refusal below comes from the number of
    // members and not from the size.
    ASSERT_LT(body.size(), 1024u * 1024u);
    const std::size_t entries = logs().size();
    HttpResult refused;
    // The thread writes `refused` through a reference, so it may be read only after join(). Keep
    // fatal assertions out of the lines between: an early return would destroy a joinable
    // std::thread, which ends the process.
    std::thread poster(
        [&] { refused = li.request(http::verb::post, "/api/change_password", {body, "application/json", {}}); });
    HttpResult info = client().get("/api/info");
    poster.join();

    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.json()["success"], true) << info.body;
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body, R"({"success": false, "message": "JSON object has more than )" +
                                std::to_string(max_json_object_members) + R"( members"})");
    EXPECT_EQ(logs().size(), entries);
}

}  // namespace
}  // namespace kitbay::test

namespace kitbay::test {
namespace {

// A body is held while its handler runs: within its 1 MiB it may carry only
// a fifth of the values a document may, so that its value stays a few MiB.
TEST_F(HttpAccounts, ABodyPastTheRequestValuesLimitIsRefusedAndOneAtItIsRead) {
    add_user("li", "li-pass");
    HttpClient li = logged_in("li", "li-pass", remote_source);
    // {"x": [0, 0, ...], "old_password": ..., "new_password": ...}: the object, the list and its zeros.
    const auto body_of = [](std::size_t zeros) {
        std::string list = "[";
        // Puts a comma before each zero but the first: three zeros give [0,0,0], and none gives an
        // empty list.
        for (std::size_t n = 0; n < zeros; ++n) list += n ? ",0" : "0";
        return R"({"old_password": "li-pass", "new_password": "li-pass-2", "x": )" + list + "]}";
    };
    const std::size_t fields = 4;  // the object, both texts and the list
    // The total is the zeros plus the four other values. With limit - 4 + 1 zeros the body holds
    // limit + 1 values, one too many; the second request sends limit - 4 zeros and lands exactly
    // on the limit.
    const std::string over = body_of(max_request_json_values - fields + 1);
    ASSERT_LT(over.size(), 1024u * 1024u);
    HttpResult refused = li.request(http::verb::post, "/api/change_password", {over, "application/json", {}});
    EXPECT_EQ(refused.body, R"({"success": false, "message": "JSON text has more than )" +
                                std::to_string(max_request_json_values) + R"( values"})");
    // The old password is still valid here because the refused body never reached the change.
    // Success also shows that the unknown member "x" is ignored once the body has been read.
    HttpResult read = li.request(http::verb::post, "/api/change_password",
                                 {body_of(max_request_json_values - fields), "application/json", {}});
    EXPECT_EQ(read.json()["success"], true) << read.body;
}

}  // namespace
}  // namespace kitbay::test
