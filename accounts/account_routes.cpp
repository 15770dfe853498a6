/*
 * Answers the account requests: listing the accounts, adding, changing and deleting them, and
 * changing one's own password. The four writing routes pass through after_the_last_change, which
 * waits until no earlier write of the accounts file is unfinished and then runs the change. The
 * change loads the whole account map, edits its own copy and hands that to save_and_log. A refused
 * request returns before this point, so it neither writes the file nor logs an entry.
 */
#include "accounts/account_store.h"
#include "accounts/credentials.h"
#include "accounts/current_request.h"
#include "accounts/guards.h"
#include "accounts/md5.h"
#include "accounts/operation_recorder.h"
#include "accounts/routes.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

// Counted in code points, not bytes: four Chinese characters are enough, although they take twelve
// bytes in UTF-8.
constexpr std::size_t min_own_password_length = 4;

// A missing member arrives as a null pointer and counts as unknown, as does a value that is not a
// string or differs in case, such as "Admin". What follows is the caller's choice: user_add falls
// back to viewer, user_update keeps the stored role.
bool is_known_role(const ordered_json* role) {
    return role && role->is_string() && (*role == "admin" || *role == "viewer");
}

// The end of every writing route: the whole store is saved on a worker, and
// only a save that completed is logged and reported as done; the answer
// waits for both.
Response save_and_log(Accounts& accounts, const RequestContext& ctx, ordered_json users, const std::string& action,
                      const std::string& detail, const std::string& username, const std::string& done) {
    // The worker owns its copy of the paths and the map, so it touches nothing of Accounts while
    // the service thread goes on.
    auto saved = accounts.users_writes.start([paths = accounts.paths, users = std::move(users)] {
        return save_users(paths, users).error;
    });
    // Set before the step is returned, so that the step runs once the save has ended and can ask
    // whether it failed.
    ctx.answer_after = saved;
    // The texts are captured by value because the route's locals are gone when this step runs.
    return ServiceStep{[&accounts, saved, action, detail, username, done](RequestContext& later) -> Response {
        if (saved->failed()) return failure_envelope(saved->error());
        // record() sets answer_after again, this time to the log entry's write, which makes the
        // answer wait a second time.
        accounts.record(later, action, detail, username);
        return message_answer(true, done);
    }};
}

// A change reads the accounts file as the change before it left it: it
// begins once that change's write is done.
using AccountChange = Response (*)(Accounts&, RequestContext&);
Response after_the_last_change(Accounts& accounts, RequestContext& ctx, AccountChange change) {
    // Asked again on every resumption: if two requests wait for the same write, the first to
    // resume starts a new one, and the second must then wait for that too.
    if (std::shared_ptr<AnswerHold> unfinished = accounts.users_writes.unfinished()) {
        ctx.answer_after = std::move(unfinished);
        return ServiceStep{[&accounts, change](RequestContext& later) { return after_the_last_change(accounts, later, change); }};
    }
    // Handlers run one at a time, so no other change can start between this check and the save
    // that the change starts.
    return change(accounts, ctx);
}

Response change_password(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    if (field_is_empty(body, "old_password") || field_is_empty(body, "new_password"))
        return message_answer(false, "密码不能为空");
    const std::string old_password = password_field(body, "old_password");
    const std::string new_password = password_field(body, "new_password");
    if (count_code_points(new_password) < min_own_password_length) return message_answer(false, "新密码至少4位");

    // The guard admitted a session, which may have ended while the change
    // before waited; the account may have been deleted too.
    const SessionRecord* session = get_current_user(accounts.sessions, ctx);
    if (!session) return guard_refusal(http::status::unauthorized, "未登录");
    const std::string username = session->username;
    ordered_json users = load_users(accounts);
    auto account = users.find(username);
    // An account that no longer exists gets the same answer as a wrong password.
    if (account == users.end() || !password_matches(old_password, account->at("password").get<std::string>()))
        return message_answer(false, "原密码错误");
    (*account)["password"] = md5(new_password);
    return save_and_log(accounts, ctx, users, "change_password", "修改密码", username, "密码修改成功");
}

Response user_add(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    std::optional<Credentials> credentials = credentials_fields(body);
    if (!credentials) return message_answer(false, "用户名和密码不能为空");
    const std::string& username = credentials->username;
    const std::string& password = credentials->password;
    const ordered_json* role_sent = body_member(body, "role");
    // A missing or unknown role gives the account with fewer rights: "root" is stored as "viewer".
    std::string role = is_known_role(role_sent) ? role_sent->get<std::string>() : "viewer";

    ordered_json users = load_users(accounts);
    // Must come before the assignment below, which would replace an existing account's record.
    if (users.contains(username)) return message_answer(false, "用户名已存在");
    const ordered_json* remark = body_member(body, "remark");
    // Without a remark member an empty text is stored; a null that was sent is stored as null.
    users[username] = account_record(username, password, role, remark ? *remark : ordered_json(""));
    return save_and_log(accounts, ctx, users, "user_add", "添加用户: " + logged_name(username) + " (" + role + ")", "",
                        "用户添加成功");
}

Response user_update(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    std::optional<std::string> username = name_field(body, "username");
    ordered_json users = load_users(accounts);
    // Checked before the name is used as a key, since operator[] would insert an account that is
    // missing.
    if (!username || !users.contains(*username)) return message_answer(false, "用户不存在");
    ordered_json& account = users[*username];

    std::string password = password_field(body, "password");
    // An empty password means the stored digest stays.
    if (!password.empty()) account["password"] = md5(password);
    const ordered_json* role = body_member(body, "role");
    if (is_known_role(role)) account["role"] = *role;
    // No remark member clears the remark; null keeps it; anything else replaces it.
    const ordered_json* remark = body_member(body, "remark");
    if (!remark)
        account["remark"] = "";
    else if (!remark->is_null())
        account["remark"] = *remark;
    return save_and_log(accounts, ctx, users, "user_update", "修改用户: " + logged_name(*username), "", "用户更新成功");
}

Response user_delete(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    std::optional<std::string> username = name_field(body, "username");
    ordered_json users = load_users(accounts);
    if (!username || !users.contains(*username)) return message_answer(false, "用户不存在");
    // Goes by the name, not the role: other accounts with the admin role can be deleted.
    if (*username == "admin") return message_answer(false, "不能删除管理员");
    // Looked up only now, because the session may have ended while an earlier change was being
    // written.
    const SessionRecord* session = get_current_user(accounts.sessions, ctx);
    if (!session) return guard_refusal(http::status::unauthorized, "未登录");
    if (*username == session->username) return message_answer(false, "不能删除自己");
    users.erase(*username);
    return save_and_log(accounts, ctx, users, "user_delete", "删除用户: " + logged_name(*username), "", "用户已删除");
}

}  // namespace

// Does not wait for a running save, so it shows the accounts as they can be read at that moment.
// The password digests are left out of the answer.
Response api_users(Accounts& accounts, RequestContext&) {
    const ordered_json users = load_users(accounts);
    ordered_json list = ordered_json::array();
    for (const ordered_json& record : users) {
        ordered_json entry;
        // at() throws when the member is missing, so each record needs a username and a role; the
        // two members read with value() may be absent.
        entry["username"] = record.at("username");
        entry["role"] = record.at("role");
        entry["created_at"] = record.value("created_at", ordered_json(""));
        entry["remark"] = record.value("remark", ordered_json(""));
        list.push_back(std::move(entry));
    }
    ordered_json data;
    data["success"] = true;
    data["users"] = std::move(list);
    return json_resp(data);
}

Response api_change_password(Accounts& accounts, RequestContext& ctx) {
    return after_the_last_change(accounts, ctx, change_password);
}

Response api_user_add(Accounts& accounts, RequestContext& ctx) { return after_the_last_change(accounts, ctx, user_add); }

Response api_user_update(Accounts& accounts, RequestContext& ctx) {
    return after_the_last_change(accounts, ctx, user_update);
}

Response api_user_delete(Accounts& accounts, RequestContext& ctx) {
    return after_the_last_change(accounts, ctx, user_delete);
}

}  // namespace kitbay
