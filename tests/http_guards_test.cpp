// The access guards over real sockets: who is admitted to a route needing a
// login, one needing an administrator and one needing an administrator at
// the server machine.
#include <gtest/gtest.h>

#include "support/accounts_fixture.h"
#include "support/case_names.h"

namespace kitbay::test {
namespace {

// Checks the access guards by calling one route of each level as seven kinds of caller and
// comparing each answer with the refusal its table row names. A caller is a session token plus a
// source address, and the fixture's helpers supply both, so a test can pair a token made at one
// address with a request from another. The later tests do this, and also check that a refusal
// comes before the body is parsed and that shutdown asks for an administrator.
struct Refusal {
    int status;  // 0: admitted
    const char* message;
};

constexpr Refusal admitted{0, ""};
constexpr Refusal not_logged_in{401, "未登录"};
constexpr Refusal no_permission{403, "无权限"};
// Same status as no_permission, so only the message tells the address refusal from the role
// refusal.
constexpr Refusal server_only{403, "此操作仅限服务端执行"};

enum class Caller { no_cookie, empty_token, unknown_token, viewer_local, viewer_remote, admin_local, admin_remote };

struct GuardCase : CaseRow {
    Caller caller;
    Refusal login_route;        // /api/change_password
    Refusal admin_route;        // /api/users
    Refusal local_admin_route;  // /api/detect_optical_drives
};

class HttpGuards : public AccountsFixture, public ::testing::WithParamInterface<GuardCase> {
protected:
    // Builds the client for the row's caller. The viewer rows create the user first, because the
    // login needs the account to exist; admin_local copies the fixture's client, which already
    // holds a session.
    HttpClient caller_client() {
        switch (GetParam().caller) {
            case Caller::no_cookie:
                return client();
            case Caller::empty_token:
            case Caller::unknown_token: {
                HttpClient c = client();
                c.session_token = GetParam().caller == Caller::empty_token ? "" : "3f1e6d2a-9c4b-4e8f-a1d2-0b9c8d7e6f5a";
                return c;
            }
            case Caller::viewer_local:
            case Caller::viewer_remote:
                add_user("li", "li-pass");
                return logged_in("li", "li-pass", GetParam().caller == Caller::viewer_local ? "127.0.0.1" : remote_source);
            case Caller::admin_local:
                return *admin;
            case Caller::admin_remote:
                return logged_in("admin", seed_admin_password, remote_source);
        }
        // Each enumerator returns above, so this is reached only if one is added without a case.
        throw std::logic_error("unknown caller");
    }
};

void expect_answer(const HttpResult& res, const Refusal& expected, const std::string& route) {
    // Admitted means only that no guard refused: the handler may still reject the empty request
    // with another status, so just 401 and 403 are ruled out.
    if (expected.status == 0) {
        EXPECT_NE(res.status, 401) << route << ": " << res.body;
        EXPECT_NE(res.status, 403) << route << ": " << res.body;
        return;
    }
    EXPECT_EQ(res.status, expected.status) << route;
    // The body is compared as text, so the members must be added in the order the server writes
    // them: success, message, code.
    ordered_json refusal;
    refusal["success"] = false;
    refusal["message"] = expected.message;
    refusal["code"] = expected.status;
    EXPECT_EQ(res.body, single_line_text(refusal)) << route;
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "*") << route;
}

TEST_P(HttpGuards, AdmitOrRefuseByCookieRoleAndAddress) {
    HttpClient c = caller_client();
    expect_answer(c.post_json("/api/change_password", {}), GetParam().login_route, "change_password");
    expect_answer(c.post_json("/api/users", {}), GetParam().admin_route, "users");
    expect_answer(c.post_json("/api/detect_optical_drives", {}), GetParam().local_admin_route, "detect_optical_drives");
}

// The three refusals in a row run login, administrator, local administrator: admin_remote passes
// the first two and gets 403 with the server_only message on the third.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpGuards,
    ::testing::Values(GuardCase{"no_cookie", Caller::no_cookie, not_logged_in, not_logged_in, not_logged_in},
                      GuardCase{"empty_token", Caller::empty_token, not_logged_in, not_logged_in, not_logged_in},
                      GuardCase{"unknown_token", Caller::unknown_token, not_logged_in, not_logged_in, not_logged_in},
                      // The role test comes before the address test.
                      GuardCase{"viewer_local", Caller::viewer_local, admitted, no_permission, no_permission},
                      GuardCase{"viewer_remote", Caller::viewer_remote, admitted, no_permission, no_permission},
                      GuardCase{"admin_local", Caller::admin_local, admitted, admitted, admitted},
                      GuardCase{"admin_remote", Caller::admin_remote, admitted, admitted, server_only}),
    CaseName());

class HttpGuardAddress : public AccountsFixture {};

// The request's own address decides what is local, not where the session was made.
TEST_F(HttpGuardAddress, ALocalSessionUsedFromTheLanIsNotLocal) {
    HttpClient elsewhere = client(remote_source);
    elsewhere.session_token = admin->session_token;
    // The token is an administrator's, so the role test passes and the 403 has to come from the
    // address test, which the message below confirms.
    auto res = elsewhere.post_json("/api/detect_optical_drives", {});
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.json()["message"], "此操作仅限服务端执行");
}

TEST_F(HttpGuardAddress, ARemoteSessionUsedAtTheServerIsLocal) {
    HttpClient remote = logged_in("admin", seed_admin_password, remote_source);
    HttpClient here = client();
    here.session_token = remote.session_token;
    auto res = here.post_json("/api/detect_optical_drives", {});
    EXPECT_NE(res.status, 401);
    EXPECT_NE(res.status, 403);
}

TEST_F(HttpGuardAddress, TheGuardAnswersBeforeTheBodyIsRead) {
    HttpClient nobody = client();
    // The JSON is cut short, so a server that parsed it before running the guard would meet a bad
    // body before it got to the 401.
    auto res = nobody.request(http::verb::post, "/api/user/add", {"[1, 2", "application/json", {}});
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.json()["message"], "未登录");
}

TEST_F(HttpGuardAddress, ShutdownNeedsAnAdministrator) {
    add_user("li", "li-pass");
    HttpClient viewer = logged_in("li", "li-pass", remote_source);
    EXPECT_EQ(client(remote_source).post_json("/api/shutdown", {}).status, 401);
    EXPECT_EQ(viewer.post_json("/api/shutdown", {}).status, 403);
    // Refused before its handler ran: the server still serves.
    EXPECT_EQ(client().get("/api/info").status, 200);
}

TEST_F(HttpGuardAddress, AnAdministratorAnywhereShutsTheServerDown) {
    HttpClient remote = logged_in("admin", seed_admin_password, remote_source);
    // Sent from the remote address: shutdown needs the role but, unlike detect_optical_drives, not
    // the server machine.
    auto res = remote.post_json("/api/shutdown", {});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"success": true, "message": "服务即将关闭"})");
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(server->shutdown_seen());
}

}  // namespace
}  // namespace kitbay::test
