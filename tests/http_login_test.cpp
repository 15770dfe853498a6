// Login, logout and /api/info over real sockets: the answers, the cookie, the
// log entries, the throttle and the refusal of cross-site posts.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "accounts/routes.h"
#include "support/accounts_fixture.h"
#include "support/case_names.h"

namespace kitbay::test {
namespace {

// Signs in and out, reads the session's info and sends forged cross-site requests to a running
// server, checking response bodies, cookies and log entries. Clients differ by the address they
// connect from, and that address decides both whether a login counts as local and whose failures
// the throttle adds up. The fixture has already signed in an administrator, so a log starts with
// that login, and its session is the one used to read the log. Entries come newest first, so index
// 0 is the last thing logged and a test must read the log before causing further entries.
class HttpLogin : public AccountsFixture {};

// A version 4 UUID: the third group starts with the version digit 4, the fourth with 8, 9, a or b
// for the variant. Upper-case hex does not match.
const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The expected answer is built member by member and compared as text, so the order of the members
// and the spacing are checked as well as the values. A new member in the login answer has to be
// added here at its right place.
TEST_F(HttpLogin, AnswersTheSessionAndSetsTheCookie) {
    HttpClient remote = client(remote_source);
    auto res = login(remote, "admin", seed_admin_password);
    ASSERT_EQ(res.status, 200);
    ordered_json answer = res.json();
    const std::string token = answer["token"];
    EXPECT_TRUE(std::regex_match(token, uuid4)) << token;
    ordered_json expected;
    expected["success"] = true;
    expected["token"] = token;
    expected["username"] = "admin";
    expected["role"] = "admin";
    expected["is_local"] = false;
    // Taken from the answer itself, because the address depends on the machine running the test.
    // The comparison below therefore proves nothing about it, and the last check on the body asks
    // for a string that is not empty.
    expected["server_ip"] = answer["server_ip"];
    expected["port"] = 5823;
    expected["first_password"] = true;  // no users.json yet: admin signs in with the seed password
    EXPECT_EQ(res.body, single_line_text(expected));
    EXPECT_TRUE(answer["server_ip"].is_string() && !answer["server_ip"].get<std::string>().empty());

    ASSERT_EQ(res.set_cookies().size(), 1u);
    // The whole cookie is pinned, attributes and their order included. Max-Age is in seconds:
    // 604800 = 7 * 24 * 3600, seven days.
    EXPECT_EQ(res.set_cookies()[0], "session_token=" + token + "; Path=/; Max-Age=604800; HttpOnly; SameSite=Strict");
    // The fixture signed in the same account earlier; a second login gets a token of its own
    // instead of sharing the first one.
    EXPECT_NE(token, admin->session_token);
}

TEST_F(HttpLogin, InfoTellsTheSessionAndWhereTheRequestComesFrom) {
    HttpClient remote = logged_in("admin", seed_admin_password, remote_source);
    ordered_json info = remote.get("/api/info").json();
    // member_names gives the names in the order of the answer, so moving a member fails here just
    // as a missing one does. first_password is in the list because this session belongs to the
    // seeded admin while users.json does not exist.
    EXPECT_EQ(member_names(info), (std::vector<std::string>{"success", "version", "mode", "ip", "data_dir", "logged_in", "user",
                                               "is_local", "first_password"}));
    EXPECT_EQ(info["version"], "V3.1-局域网版");
    EXPECT_EQ(info["mode"], "lan");
    EXPECT_EQ(info["logged_in"], true);
    EXPECT_EQ(info["is_local"], false);
    const ordered_json& user = info["user"];
    // is_local appears twice in the answer: inside user it tells where the login was made, at the
    // top level where the present request comes from. The second half of this test tells the two
    // apart.
    EXPECT_EQ(member_names(user), (std::vector<std::string>{"username", "role", "login_time", "ip", "is_local"}));
    EXPECT_EQ(user["username"], "admin");
    EXPECT_EQ(user["ip"], remote_source);
    EXPECT_EQ(user["is_local"], false);
    EXPECT_TRUE(std::regex_match(user["login_time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    // The same session used at the server: the request is local, the record is not.
    HttpClient here = client();
    // Copying the token lets a client at another address carry on the same session, so a session
    // is not bound to the address that opened it.
    here.session_token = remote.session_token;
    ordered_json local_info = here.post_json("/api/info", {}).json();
    EXPECT_EQ(local_info["is_local"], true);
    EXPECT_EQ(local_info["user"]["is_local"], false);

    // Without a session the answer is still a success of its own kind: logged_in is false and user
    // is present but null, so a page can read both members without checking that they exist.
    ordered_json anonymous = client().get("/api/info").json();
    EXPECT_EQ(anonymous["logged_in"], false);
    EXPECT_TRUE(anonymous["user"].is_null());
}

// The seeded admin signs in with the first password until users.json exists:
// the login answer and that session's /api/info say so, and stop once the
// password is changed.
TEST_F(HttpLogin, TellsTheAdministratorOfTheFirstPasswordUntilItIsChanged) {
    HttpClient c = client(remote_source);
    ordered_json answer = login(c, "admin", seed_admin_password).json();
    EXPECT_EQ(answer["first_password"], true) << answer.dump();
    ordered_json info = c.get("/api/info").json();
    EXPECT_EQ(info["first_password"], true) << info.dump();
    // The member is left out altogether when it does not apply, never sent as false, hence
    // contains() instead of a comparison.
    EXPECT_FALSE(client().get("/api/info").json().contains("first_password")) << "no session";

    auto changed = c.post_json("/api/change_password", {{"old_password", seed_admin_password}, {"new_password", "own-pass-1"}});
    ASSERT_EQ(changed.json()["success"], true) << changed.body;
    // The password change is what writes users.json here, and the existence of that file is what
    // turns the notice off in the checks that follow.
    ASSERT_TRUE(data_file_exists("users.json"));
    EXPECT_FALSE(c.get("/api/info").json().contains("first_password"));
    // This session was opened while the first password was still in force. It loses the notice
    // too, so the answer must be worked out at each request and not remembered from the login.
    EXPECT_FALSE(admin->get("/api/info").json().contains("first_password")) << "the session from before the change";
    HttpClient again = client(remote_source);
    auto relogin = login(again, "admin", "own-pass-1");
    ASSERT_EQ(relogin.json()["success"], true) << relogin.body;
    EXPECT_FALSE(relogin.json().contains("first_password")) << relogin.body;
}

// Sessions of other accounts that outlive users.json (removed, or replaced by
// something unreadable) never hear of the first password; the seeded admin does.
struct FirstPasswordCase : CaseRow {
    const char* users_file;  // what replaces users.json; null: it is removed
};

class HttpLoginFirstPassword : public HttpLogin, public ::testing::WithParamInterface<FirstPasswordCase> {};

// The two accounts have to be added and signed in while users.json can hold them; the file is
// replaced afterwards. boss has the admin role, which shows that the role is not enough to be
// told: it must be the seeded account.
TEST_P(HttpLoginFirstPassword, IsToldToTheSeededAdministratorOnly) {
    add_user("li", "li-pass");
    add_user("boss", "boss-pass", "admin");
    HttpClient viewer = logged_in("li", "li-pass");
    HttpClient other_admin = logged_in("boss", "boss-pass");
    EXPECT_FALSE(admin->get("/api/info").json().contains("first_password")) << "users.json exists";

    // A null users_file chooses removal; any other value is written as the file's whole content.
    // The second row is valid JSON of the wrong kind, a list where an object belongs.
    if (GetParam().users_file)
        write_data_file("users.json", GetParam().users_file);
    else
        std::filesystem::remove(server->data_dir() / "users.json");
    ordered_json viewer_info = viewer.get("/api/info").json();
    // The session outlives the account's record, so the missing first_password below is a decision
    // about this user and not the answer to an anonymous request.
    EXPECT_EQ(viewer_info["logged_in"], true);
    EXPECT_FALSE(viewer_info.contains("first_password")) << viewer_info.dump();
    EXPECT_FALSE(other_admin.get("/api/info").json().contains("first_password"));
    EXPECT_EQ(admin->get("/api/info").json()["first_password"], true);
}

INSTANTIATE_TEST_SUITE_P(HttpCases, HttpLoginFirstPassword,
                         ::testing::Values(FirstPasswordCase{"users_file_removed", nullptr},
                                           FirstPasswordCase{"users_file_not_an_object", "[1, 2]"}),
                         CaseName());

// The name is sent with a space and a tab in front and the three UTF-8 bytes E3 80 80 behind,
// which are the ideographic space U+3000; trimming must know more than ASCII blanks. One space
// added to the password makes it a wrong password.
TEST_F(HttpLogin, TrimsTheNameButNeverThePassword) {
    HttpClient c = client();
    EXPECT_EQ(login(c, " \t admin\xE3\x80\x80", seed_admin_password).json()["username"], "admin");
    auto trailing = login(c, "admin", seed_admin_password + " ");
    EXPECT_EQ(trailing.body, R"({"success": false, "message": "用户名或密码错误"})");
    EXPECT_TRUE(trailing.set_cookies().empty());
}

// A login body that counts as having no name or no password, sent with the content type given,
// since that type decides whether the body is read as JSON.
struct EmptyLoginCase : CaseRow {
    const char* body;
    const char* content_type;
};

class HttpLoginEmpty : public HttpLogin, public ::testing::WithParamInterface<EmptyLoginCase> {};

TEST_P(HttpLoginEmpty, RefusesWithoutLogging) {
    // Counted before the request, as the log already holds the fixture's login. Reading the log
    // adds no entry, so the two counts can be compared directly.
    const std::size_t entries = logs().size();
    HttpClient c = client();
    auto res = c.request(http::verb::post, "/api/login", {GetParam().body, GetParam().content_type, {}});
    EXPECT_EQ(res.body, R"({"success": false, "message": "用户名和密码不能为空"})");
    EXPECT_TRUE(res.set_cookies().empty());
    EXPECT_EQ(logs().size(), entries);
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpLoginEmpty,
    ::testing::Values(
        EmptyLoginCase{"missing_password", R"({"username": "admin"})", "application/json"},
        EmptyLoginCase{"empty_password", R"({"username": "admin", "password": ""})", "application/json"},
        EmptyLoginCase{"null_password", R"({"username": "admin", "password": null})", "application/json"},
        EmptyLoginCase{"blank_name", R"({"username": " \u3000 ", "password": "x"})", "application/json"},
        EmptyLoginCase{"empty_name_numeric_password", R"({"username": "", "password": 1234})", "application/json"},
        EmptyLoginCase{"zero_password", R"({"username": "admin", "password": 0})", "application/json"},
        EmptyLoginCase{"no_body", "", ""},
        // Not declared JSON: handled as an empty body.
        EmptyLoginCase{"text_plain_body", R"({"username": "admin", "password": "Seed-Admin-2024"})", "text/plain"}),
    CaseName());

struct MalformedLoginCase : CaseRow {
    const char* body;
};

class HttpLoginMalformed : public HttpLogin, public ::testing::WithParamInterface<MalformedLoginCase> {};

// Bodies that are neither a proper login nor merely empty still get status 200 with success and
// message and nothing else. The wording is left open; it must just not be empty.
TEST_P(HttpLoginMalformed, AnswersTheFailureEnvelope) {
    HttpClient c = client();
    auto res = c.request(http::verb::post, "/api/login", {GetParam().body, "application/json", {}});
    EXPECT_EQ(res.status, 200);
    ordered_json answer = res.json();
    EXPECT_EQ(answer.size(), 2u) << res.body;
    EXPECT_EQ(answer["success"], false);
    EXPECT_FALSE(answer["message"].get<std::string>().empty());
    EXPECT_TRUE(res.set_cookies().empty());
}

// A null name fails here while a null password counts as empty in the suite above: the two fields
// are not handled alike. The numeric password is not 0, so it passes the check for emptiness and
// fails for its type.
INSTANTIATE_TEST_SUITE_P(HttpCases, HttpLoginMalformed,
                         ::testing::Values(MalformedLoginCase{"null_name", R"({"username": null, "password": "x"})"},
                                           MalformedLoginCase{"numeric_name", R"({"username": 7, "password": "x"})"},
                                           MalformedLoginCase{"numeric_password",
                                                              R"({"username": "admin", "password": 1234})"},
                                           MalformedLoginCase{"truncated_json", R"({"username": "admin")"},
                                           MalformedLoginCase{"array_body", R"([1, 2])"}),
                         CaseName());

// A login holds a user name and a password: a bigger body is refused on its
// header, before the server reads or parses it, and nothing is logged.
TEST_F(HttpLogin, ABodyOverTheLoginLimitIsRefused) {
    // Builds a login body of exactly size bytes by padding the name. The frame with an empty name
    // is 33 bytes, so size 100 gives 67 letters n. A size below 33 would wrap the unsigned
    // subtraction round to a huge count.
    const auto body_of = [](std::size_t size) {
        const std::string frame = R"({"username": "", "password": "x"})";
        return R"({"username": ")" + std::string(size - frame.size(), 'n') + R"(", "password": "x"})";
    };
    HttpClient remote = client(remote_source);
    // Exactly at the limit the body is read and treated as an ordinary login with an unknown name.
    // That attempt writes a log entry, so the count for the second half is taken after it.
    const HttpResult at_limit =
        remote.request(http::verb::post, "/api/login", {body_of(login_body_limit), "application/json", {}});
    EXPECT_EQ(at_limit.body, R"({"success": false, "message": "用户名或密码错误"})");

    const std::size_t entries = logs().size();
    const HttpResult over =
        remote.request(http::verb::post, "/api/login", {body_of(login_body_limit + 1), "application/json", {}});
    // One byte more and the answer is 413, Payload Too Large, in place of the usual status 200
    // with a failure message.
    EXPECT_EQ(over.status, 413);
    EXPECT_TRUE(over.set_cookies().empty());
    EXPECT_EQ(logs().size(), entries);
}

// Equal answers keep a client from finding out which names exist; the difference is visible in the
// log alone. An unknown name is logged under guest with the trimmed name in the detail, a known
// one under its own name. The unknown name was tried first, so it is entry 1 and the wrong
// password entry 0.
TEST_F(HttpLogin, WrongPasswordAndUnknownNameAnswerAlikeButLogApart) {
    HttpClient remote = client(remote_source);
    auto unknown = login(remote, " nobody ", "x");
    auto wrong = login(remote, " admin ", "wrong");
    EXPECT_EQ(unknown.body, R"({"success": false, "message": "用户名或密码错误"})");
    EXPECT_EQ(wrong.body, unknown.body);

    ordered_json entries = logs();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1]["username"], "guest");
    EXPECT_EQ(entries[1]["ip"], remote_source);
    EXPECT_EQ(entries[1]["action"], "login_failed");
    EXPECT_EQ(entries[1]["detail"], "用户不存在: nobody");
    EXPECT_EQ(entries[0]["username"], "admin");
    EXPECT_EQ(entries[0]["action"], "login_failed");
    EXPECT_EQ(entries[0]["detail"], "密码错误");
}

TEST_F(HttpLogin, LogsWhetherTheLoginWasAtTheServer) {
    logged_in("admin", seed_admin_password, remote_source);
    ordered_json entries = logs();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0]["action"], "login");
    EXPECT_EQ(entries[0]["detail"], "登录成功 (客户端)");
    EXPECT_EQ(entries[0]["ip"], remote_source);
    EXPECT_EQ(entries[1]["detail"], "登录成功 (服务端)");  // the fixture's own login
    EXPECT_EQ(entries[1]["ip"], "127.0.0.1");
}

TEST_F(HttpLogin, ANonAsciiPasswordMatchesOverItsUtf8Bytes) {
    add_user("王五", "密码很长");
    HttpClient c = client();
    EXPECT_EQ(login(c, "王五", "密码很长").json()["success"], true);
    // The login above would succeed with any encoding used the same way twice. The stored value
    // pins the encoding itself: if it changed, passwords already in users.json would stop
    // matching.
    EXPECT_EQ(data_json("users.json")["王五"]["password"], "cabfe0c76b6afb370c0743acebb1f4ec");
}

TEST_F(HttpLogin, LogoutEndsTheSessionAndClearsTheCookie) {
    // Kept before the logout so that the old token can be sent again by another client, whatever
    // this one does with the cleared cookie.
    const std::string token = admin->session_token;
    auto res = admin->post_json("/api/logout", {});
    EXPECT_EQ(res.body, R"({"success": true})");
    ASSERT_EQ(res.set_cookies().size(), 1u);
    // An empty value, Max-Age=0 and an expiry in the past each serve to remove the cookie. Path
    // has to equal the one used at login, or the browser would keep the original cookie.
    EXPECT_EQ(res.set_cookies()[0],
              "session_token=; Path=/; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Strict");

    HttpClient old = client();
    old.session_token = token;
    // Clearing the cookie would not be enough: the server must have forgotten the token as well,
    // so sending it again gives 401.
    EXPECT_EQ(old.post_json("/api/users", {}).status, 401);

    // The log can be read only with a session, and the one in use has just ended. The new login
    // puts its own entry on top, which is why the logout is looked for at index 1.
    HttpClient again = logged_in("admin", seed_admin_password);
    ordered_json entries = again.get("/api/logs").json()["logs"];
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1]["action"], "logout");
    EXPECT_EQ(entries[1]["detail"], "退出登录");
    EXPECT_EQ(entries[1]["username"], "admin");
}

// Tries no token and one the server never issued. Both get the clearing cookie, so a browser
// holding a stale token is rid of it. rfind with position 0 matches at the start of the text or
// not at all.
TEST_F(HttpLogin, LogoutWithoutASessionStillAnswersAndLogsNothing) {
    const std::size_t entries = logs().size();
    for (const char* token : {"", "not-a-session"}) {
        HttpClient c = client();
        c.session_token = token;
        auto res = c.get("/api/logout");
        EXPECT_EQ(res.body, R"({"success": true})");
        ASSERT_EQ(res.set_cookies().size(), 1u);
        EXPECT_EQ(res.set_cookies()[0].rfind("session_token=;", 0), 0u);
    }
    EXPECT_EQ(logs().size(), entries);
}

class HttpLoginThrottle : public AccountsFixture {
protected:
    // Each attempt must still be answered as a wrong password, so a block that begins too early
    // fails here. Ten is the most that works from a fresh count, because the tenth failure starts
    // the block but is itself answered as usual. A failed ASSERT leaves this helper, not the test
    // that called it.
    void fail_times(HttpClient& c, int times) {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(login(c, "admin", "wrong").json()["message"], "用户名或密码错误");
    }
};

TEST_F(HttpLoginThrottle, TenFailuresStopTheAddressEvenWithTheRightPassword) {
    HttpClient remote = client(remote_source);
    fail_times(remote, 10);
    // The tenth failure logs itself, then the block that it began.
    ordered_json entries = logs();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0]["action"], "login_failed");
    EXPECT_EQ(entries[0]["detail"], "登录失败次数过多");
    EXPECT_EQ(entries[0]["username"], "admin");
    EXPECT_EQ(entries[0]["ip"], remote_source);
    EXPECT_EQ(entries[1]["detail"], "密码错误");

    auto res = login(remote, "admin", seed_admin_password);
    EXPECT_EQ(res.body, R"({"success": false, "message": "登录失败次数过多，请稍后再试"})");
    EXPECT_TRUE(res.set_cookies().empty());

    // Other addresses, and the account itself, are not locked out.
    HttpClient here = client();
    // Same account, same password, another address: the count belongs to the address, so nobody
    // can lock an administrator out by failing on purpose from elsewhere.
    EXPECT_EQ(login(here, "admin", seed_admin_password).json()["success"], true);
}

// The name alternates between admin and nobody, so changing the name does not get past the block.
// Entries stay as they were after the tenth failure; otherwise a blocked client could go on
// filling the log and push older entries out.
TEST_F(HttpLoginThrottle, BlockedAttemptsAddNoEntries) {
    HttpClient remote = client(remote_source);
    fail_times(remote, 10);
    const std::size_t entries = logs().size();
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(login(remote, i % 2 ? "admin" : "nobody", "wrong").json()["message"], "登录失败次数过多，请稍后再试")
            << "attempt " << i;
    EXPECT_EQ(logs().size(), entries);
}

// The two entries of the tenth failure name the user differently: the failure goes under guest,
// since no such account exists, and the block under the name as typed, trimmed.
TEST_F(HttpLoginThrottle, TheBlockIsLoggedUnderTheTypedName) {
    HttpClient remote = client(remote_source);
    for (int i = 0; i < 10; ++i) login(remote, " nobody ", "x");
    ordered_json entries = logs();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0]["detail"], "登录失败次数过多");
    EXPECT_EQ(entries[0]["username"], "nobody");
    EXPECT_EQ(entries[1]["detail"], "用户不存在: nobody");
    EXPECT_EQ(entries[1]["username"], "guest");
    // Exactly one block entry among them.
    int blocks = 0;
    // The comparison yields 0 or 1, so the sum counts the matching entries.
    for (const auto& entry : entries) blocks += entry["detail"] == "登录失败次数过多";
    EXPECT_EQ(blocks, 1);
}

// Nine failures stay one short of the block. Without clearing, the second round would reach ten at
// its first attempt, and the following ones would be answered with the block's message.
TEST_F(HttpLoginThrottle, ASuccessfulLoginClearsTheCount) {
    HttpClient remote = client(remote_source);
    fail_times(remote, 9);
    ASSERT_EQ(login(remote, "admin", seed_admin_password).json()["success"], true);
    fail_times(remote, 9);
    EXPECT_EQ(login(remote, "admin", seed_admin_password).json()["success"], true);
}

class HttpCrossSite : public AccountsFixture {};

TEST_F(HttpCrossSite, RefusesAPostFromAnotherOrigin) {
    // The body is a valid request to add a user and the client has an administrator's session, so
    // the foreign Origin is the one reason left to refuse it.
    RequestOptions options{R"({"username": "li", "password": "x"})", "application/json",
                           {{"Origin", "http://evil.example"}}};
    auto res = admin->request(http::verb::post, "/api/user/add", options);
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.body, R"({"success": false, "message": "跨站请求被拒绝", "code": 403})");
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "*");
    // Still just the seeded admin: the refusal came before the user was added, not after.
    EXPECT_EQ(admin->post_json("/api/users", {}).json()["users"].size(), 1u);

    // Even a request that needs no session: it could log the browser in as someone else.
    auto login_res = client().request(http::verb::post, "/api/login", options);
    EXPECT_EQ(login_res.status, 403);
}

TEST_F(HttpCrossSite, AdmitsTheOwnOriginAndRequestsWithoutOrigin) {
    // The port is part of an origin and differs from run to run, so the value is put together from
    // the running server.
    const std::string own = "http://127.0.0.1:" + std::to_string(server->port());
    auto same = admin->request(http::verb::post, "/api/user/add",
                               {R"({"username": "li", "password": "x"})", "application/json", {{"Origin", own}}});
    EXPECT_EQ(same.json()["message"], "用户添加成功");
    auto none = admin->request(http::verb::post, "/api/user/add",
                               {R"({"username": "wu", "password": "x"})", "application/json", {}});
    EXPECT_EQ(none.json()["message"], "用户添加成功");
    // A GET of a route that only reads is not refused: SameSite keeps the cookie from other sites.
    EXPECT_EQ(admin->request(http::verb::get, "/api/users", {"", "", {{"Origin", "http://evil.example"}}}).status, 200);
}

// One request with a single telling header and the status expected for it.
struct CrossSiteCase : CaseRow {
    http::verb method;
    const char* path;
    const char* header;
    const char* value;
    int status;
};

class HttpCrossSiteCases : public HttpCrossSite, public ::testing::WithParamInterface<CrossSiteCase> {};

// A link or form on any web site may reach the server through an
// administrator's browser: routes that change state refuse it whatever the method.
TEST_P(HttpCrossSiteCases, RefusesStateChangesFromOtherSites) {
    const CrossSiteCase& c = GetParam();
    auto res = admin->request(c.method, c.path, {"", "", {{c.header, c.value}}});
    EXPECT_EQ(res.status, c.status) << res.body;
    // Rows that expect 200 answer with their own data, so the message is checked for refusals
    // alone.
    if (c.status == 403) {
        EXPECT_EQ(res.json()["message"], "跨站请求被拒绝");
    }
    // A refused logout or shutdown changed nothing: the session still works.
    EXPECT_EQ(admin->post_json("/api/users", {}).status, 200);
}

// Sec-Fetch-Site is set by the browser. same-site is refused like cross-site, because it also
// covers other hosts of the same site; none means the user opened the address directly. The value
// Cross-Site checks that letter case does not matter. Routes that merely read answer 200 even
// across sites.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpCrossSiteCases,
    ::testing::Values(
        CrossSiteCase{"shutdown_get_foreign_origin", http::verb::get, "/api/shutdown", "Origin", "http://evil.example", 403},
        CrossSiteCase{"refresh_get_foreign_origin", http::verb::get, "/api/refresh_sizes", "Origin", "http://evil.example", 403},
        CrossSiteCase{"logout_get_cross_site", http::verb::get, "/api/logout", "Sec-Fetch-Site", "cross-site", 403},
        CrossSiteCase{"logout_get_same_site", http::verb::get, "/api/logout", "Sec-Fetch-Site", "same-site", 403},
        CrossSiteCase{"login_post_cross_site", http::verb::post, "/api/login", "Sec-Fetch-Site", "Cross-Site", 403},
        CrossSiteCase{"users_get_cross_site_reads", http::verb::get, "/api/users", "Sec-Fetch-Site", "cross-site", 200},
        CrossSiteCase{"info_get_cross_site_reads", http::verb::get, "/api/info", "Sec-Fetch-Site", "cross-site", 200},
        CrossSiteCase{"online_get_same_origin", http::verb::get, "/api/online_users", "Sec-Fetch-Site", "same-origin", 200},
        CrossSiteCase{"logs_get_typed_by_user", http::verb::get, "/api/logs", "Sec-Fetch-Site", "none", 200}),
    CaseName());

// The counterpart to the refused logouts above: the same GET from the server's own page goes
// through, and the 401 afterwards proves that the session really ended.
TEST_F(HttpCrossSite, TheOwnPageMayLogOutByGet) {
    auto res = admin->request(http::verb::get, "/api/logout", {"", "", {{"Sec-Fetch-Site", "same-origin"}}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(admin->post_json("/api/users", {}).status, 401);
}

}  // namespace
}  // namespace kitbay::test
