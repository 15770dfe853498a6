// The session table seen through its routes: one remote browser per account,
// the online listing and its order, and kicking remote sessions.
#include <gtest/gtest.h>

#include "support/accounts_fixture.h"

namespace kitbay::test {
namespace {

class HttpSessions : public AccountsFixture {
protected:
    ordered_json online() {
        HttpResult res = admin->post_json("/api/online_users", {});
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json();
    }
    // Gives one name per session, not per account, so a user with two sessions appears twice.
    std::vector<std::string> online_names() {
        // The answer is kept in a variable because a loop over online()["online_users"] would
        // refer into a temporary already destroyed.
        const ordered_json answer = online();
        std::vector<std::string> names;
        for (const auto& entry : answer["online_users"]) names.push_back(entry["username"]);
        return names;
    }
    // Only a 401 counts as logged out; any other refusal still proves a session. The empty body
    // carries neither an old nor a new password.
    static bool logged_in_now(HttpClient& c) { return c.post_json("/api/change_password", {}).status != 401; }
};

TEST_F(HttpSessions, ASecondRemoteLoginEndsTheFirst) {
    add_user("li", "li-pass");
    HttpClient first = logged_in("li", "li-pass", remote_source);
    HttpClient second = logged_in("li", "li-pass", remote_source);
    auto refused = first.post_json("/api/change_password", {});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.json()["message"], "未登录");
    EXPECT_TRUE(logged_in_now(second));
    EXPECT_EQ(online_names(), (std::vector<std::string>{"admin", "li"}));
}

// The order local, remote, local puts a login of each kind after one of the other, so both
// directions are covered.
TEST_F(HttpSessions, LocalSessionsAreNeitherEndedByNorEndingOthers) {
    add_user("li", "li-pass");
    HttpClient local_one = logged_in("li", "li-pass");
    HttpClient remote = logged_in("li", "li-pass", remote_source);
    HttpClient local_two = logged_in("li", "li-pass");
    EXPECT_TRUE(logged_in_now(local_one));
    EXPECT_TRUE(logged_in_now(remote));
    EXPECT_TRUE(logged_in_now(local_two));

    ordered_json answer = online();
    EXPECT_EQ(answer["online_users"].size(), 4u);
    // Four sessions are open, yet this figure is 1, in line with the single remote one.
    EXPECT_EQ(answer["online_clients"], 1);
    // Sessions are listed in login order: admin 0, local_one 1, remote 2, local_two 3.
    const ordered_json& entry = answer["online_users"][2];
    EXPECT_EQ(member_names(entry),
              (std::vector<std::string>{"username", "role", "ip", "login_time", "is_local", "last_use"}));
    // Only the lengths are compared, which checks for a like format without depending on the
    // clock.
    EXPECT_EQ(entry["last_use"].get<std::string>().size(), entry["login_time"].get<std::string>().size());
    EXPECT_EQ(entry["ip"], remote_source);
    EXPECT_EQ(entry["is_local"], false);
    EXPECT_EQ(entry["role"], "viewer");
}

// Each caller finds its own session marked, and only that one, among sessions
// of the same account that would otherwise read alike.
TEST_F(HttpSessions, MarksTheCallersOwnSessionOnly) {
    HttpClient second = logged_in("admin", seed_admin_password);
    add_user("li", "li-pass");
    HttpClient viewer = logged_in("li", "li-pass", remote_source);
    const std::vector<std::string> plain{"username", "role", "ip", "login_time", "is_local", "last_use"};
    const std::vector<std::string> marked{"username", "role", "ip", "login_time", "is_local", "current", "last_use"};

    // own is the caller's expected position in the listing, which follows login order: the
    // fixture's admin is 0, second is 1 and viewer is 2.
    struct Caller {
        const char* name;
        HttpClient* client;
        std::size_t own;
    };
    for (const Caller& caller : {Caller{"first_admin_session", admin.get(), 0}, Caller{"second_admin_session", &second, 1}}) {
        HttpResult res = caller.client->post_json("/api/online_users", {});
        ASSERT_EQ(res.status, 200) << caller.name << ": " << res.body;
        const ordered_json list = res.json()["online_users"];
        ASSERT_EQ(list.size(), 3u) << caller.name;
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(member_names(list[i]), i == caller.own ? marked : plain) << caller.name << ", entry " << i;
        EXPECT_EQ(list[caller.own]["current"], true) << caller.name;
    }
}

TEST_F(HttpSessions, ListsSessionsInTheOrderTheyBegan) {
    add_user("a", "a-pass");
    add_user("b", "b-pass");
    add_user("c", "c-pass");
    HttpClient a = logged_in("a", "a-pass");
    HttpClient b = logged_in("b", "b-pass");
    HttpClient c = logged_in("c", "c-pass");
    EXPECT_EQ(online_names(), (std::vector<std::string>{"admin", "a", "b", "c"}));
    b.post_json("/api/logout", {});
    // Logging out gives up the place in the list; the new session goes to the end, giving a, c, b.
    HttpClient b_again = logged_in("b", "b-pass");
    EXPECT_EQ(online_names(), (std::vector<std::string>{"admin", "a", "c", "b"}));
}

// Neither the change to viewer nor the deletion of the account ends the open session: /api/users
// goes on answering 200 after both.
TEST_F(HttpSessions, SessionsKeepTheRoleTheyWereGiven) {
    add_user("boss", "boss-pass", "admin");
    HttpClient boss = logged_in("boss", "boss-pass");
    ASSERT_EQ(admin->post_json("/api/user/update", {{"username", "boss"}, {"role", "viewer"}}).json()["success"], true);
    EXPECT_EQ(boss.post_json("/api/users", {}).status, 200);
    ASSERT_EQ(admin->post_json("/api/user/delete", {{"username", "boss"}}).json()["success"], true);
    EXPECT_EQ(boss.post_json("/api/users", {}).status, 200);
    // The account is gone, so its password cannot be checked.
    auto change = boss.post_json("/api/change_password", {{"old_password", "boss-pass"}, {"new_password", "abcd"}});
    // The right old password gets the wrong-password message, not "未登录", which shows that the
    // session itself is still accepted.
    EXPECT_EQ(change.body, R"({"success": false, "message": "原密码错误"})");
}

TEST_F(HttpSessions, KickEndsTheRemoteSessionsOfANameAtAnAddress) {
    add_user("li", "li-pass");
    HttpClient remote = logged_in("li", "li-pass", remote_source);
    HttpClient local = logged_in("li", "li-pass");

    // The name matches but the address does not. Kicking nobody still counts as success, with a
    // count of 0.
    auto elsewhere = admin->post_json("/api/kick_user", {{"username", "li"}, {"ip", "127.0.0.3"}});
    EXPECT_EQ(elsewhere.body, R"({"success": true, "kicked": 0, "message": "已踢掉 0 个会话"})");
    auto local_address = admin->post_json("/api/kick_user", {{"username", "li"}, {"ip", "127.0.0.1"}});
    EXPECT_EQ(local_address.json()["kicked"], 0);
    // logs() puts the newest entry first. A login on top shows that the two kicks without effect
    // logged nothing.
    EXPECT_EQ(logs()[0]["action"], "login");

    auto kicked = admin->post_json("/api/kick_user", {{"username", "li"}, {"ip", remote_source}});
    EXPECT_EQ(kicked.body, R"({"success": true, "kicked": 1, "message": "已踢掉 1 个会话"})");
    EXPECT_FALSE(logged_in_now(remote));
    EXPECT_TRUE(logged_in_now(local));

    // The entry is filed under the one who kicked, while the name, address and count of the kicked
    // go into the detail. Its place on top also shows that the probes above logged nothing.
    ordered_json entry = logs()[0];
    EXPECT_EQ(entry["action"], "kick_user");
    EXPECT_EQ(entry["detail"], "踢掉用户 li (127.0.0.2) 的 1 个会话");
    EXPECT_EQ(entry["username"], "admin");
}

TEST_F(HttpSessions, AnAdministratorCanKickTheirOwnRemoteSession) {
    HttpClient remote = logged_in("admin", seed_admin_password, remote_source);
    // The caller's own session is among those ended, yet this request is still answered in full;
    // the next one gets 401.
    auto res = remote.post_json("/api/kick_user", {{"username", "admin"}, {"ip", remote_source}});
    EXPECT_EQ(res.json()["kicked"], 1);
    EXPECT_EQ(remote.post_json("/api/users", {}).status, 401);
    EXPECT_EQ(logs()[0]["username"], "admin");
}

TEST_F(HttpSessions, KickNeedsAnAdministrator) {
    add_user("li", "li-pass");
    HttpClient viewer = logged_in("li", "li-pass", remote_source);
    auto res = viewer.post_json("/api/kick_user", {{"username", "admin"}, {"ip", "127.0.0.1"}});
    // 403 rather than 401: the viewer is logged in but lacks the role.
    EXPECT_EQ(res.status, 403);
    EXPECT_TRUE(logged_in_now(*admin));
}

}  // namespace
}  // namespace kitbay::test
