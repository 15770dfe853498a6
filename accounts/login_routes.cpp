#include "accounts/account_store.h"
#include "accounts/credentials.h"
#include "accounts/current_request.h"
#include "accounts/operation_recorder.h"
#include "accounts/random_text.h"
#include "accounts/routes.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"
#include "server/system/clock.h"
#include "server/system/lan_address.h"
#include "server/version.h"

namespace kitbay {
namespace {

// The page never reads the cookie (the login answer carries the token), so
// scripts are kept from it, and cross-site requests do not carry it.
const std::string cookie_protection = "; HttpOnly; SameSite=Strict";

std::string session_cookie_header(const std::string& token) {
    return "session_token=" + token + "; Path=/; Max-Age=604800" + cookie_protection;
}

// Same name, path and attributes as the session cookie, so that the browser
// replaces it and drops it at once.
std::string cleared_cookie_header() {
    return "session_token=; Path=/; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT" + cookie_protection;
}

// `logged_as` names the entry of this failure; the block, when this failure
// causes it, is logged under the name as typed.
Response refused_login(Accounts& accounts, const RequestContext& ctx, const std::string& detail, const std::string& logged_as,
                       const std::string& typed_name) {
    const bool now_blocked = accounts.login_throttle.record_failure(peer_address_text(ctx), LoginThrottle::Clock::now());
    accounts.record(ctx, "login_failed", detail, logged_as);
    if (now_blocked) accounts.record(ctx, "login_failed", "登录失败次数过多", typed_name);
    return message_answer(false, "用户名或密码错误");
}

// Whether the session is the seeded administrator's while no usable users.json
// exists, that is while the account still signs in with the drawn or
// configured first password. The page reminds the administrator to change it.
bool on_first_password(const Accounts& accounts, const SessionRecord& session) {
    return session.username == "admin" && session.role == "admin" && !users_file_usable(accounts.paths);
}

}  // namespace

Response api_info(Accounts& accounts, RequestContext& ctx) {
    const SessionRecord* session = get_current_user(accounts.sessions, ctx);
    ordered_json data;
    data["success"] = true;
    data["version"] = std::string("V") + version_short + "-局域网版";
    data["mode"] = "lan";
    data["ip"] = accounts.lan_address.address(LanAddressCache::Clock::now());
    data["data_dir"] = get_data_dir(accounts.paths);
    data["logged_in"] = session != nullptr;
    data["user"] = session ? session_json(*session) : ordered_json(nullptr);
    data["is_local"] = is_localhost(ctx);
    if (session && on_first_password(accounts, *session)) data["first_password"] = true;
    return json_resp(data);
}

Response api_login(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    std::optional<Credentials> credentials = credentials_fields(body);
    if (!credentials) return message_answer(false, "用户名和密码不能为空");
    const std::string& username = credentials->username;
    const std::string& password = credentials->password;

    const std::string address = peer_address_text(ctx);
    // Logged once, when the block began: one address must not flood the log.
    if (accounts.login_throttle.blocked(address, LoginThrottle::Clock::now()))
        return message_answer(false, "登录失败次数过多，请稍后再试");

    ordered_json users = load_users(accounts);
    auto found = users.find(username);
    if (found == users.end())
        return refused_login(accounts, ctx, "用户不存在: " + logged_name(username), "guest", username);
    const ordered_json& account = *found;
    if (!password_matches(password, account.at("password").get<std::string>()))
        return refused_login(accounts, ctx, "密码错误", username, username);

    SessionRecord record{account.at("username").get<std::string>(), account.at("role").get<std::string>(),
                         now_text(), address, is_localhost(ctx)};
    // One remote browser per account: a remote login ends the name's earlier
    // remote session. Local sessions are never limited.
    if (!record.is_local)
        accounts.sessions.erase_matching(
            [&](const SessionRecord& session) { return session.username == username && !session.is_local; }, 1);
    const std::string token = new_session_token();
    accounts.sessions.insert(token, record);
    accounts.login_throttle.record_success(address);
    accounts.record(ctx, "login", std::string("登录成功 (") + (record.is_local ? "服务端" : "客户端") + ")", username);

    ordered_json data;
    data["success"] = true;
    data["token"] = token;
    data["username"] = record.username;
    data["role"] = record.role;
    data["is_local"] = record.is_local;
    data["server_ip"] = accounts.lan_address.address(LanAddressCache::Clock::now());
    data["port"] = PORT;
    if (on_first_password(accounts, record)) data["first_password"] = true;
    StringResponse res = json_resp(data);
    res.set(http::field::set_cookie, session_cookie_header(token));
    return res;
}

Response api_logout(Accounts& accounts, RequestContext& ctx) {
    const SessionRecord* session = get_current_user(accounts.sessions, ctx);
    std::optional<std::string> ended;
    if (session) {
        ended = session->username;
        accounts.sessions.erase(session_cookie(ctx));
    }
    ordered_json data;
    data["success"] = true;
    StringResponse res = json_resp(data);
    res.set(http::field::set_cookie, cleared_cookie_header());
    if (ended) accounts.record(ctx, "logout", "退出登录", *ended);
    return res;
}

}  // namespace kitbay
