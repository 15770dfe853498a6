/*
 * Turns a route's guard into an admission or a refusal answer. The guards form a chain, local
 * admin over admin over login, in which the first refusal is passed up unchanged. guard_check puts
 * a session table update ahead of that chain, so the guards judge the table as the update leaves
 * it.
 */
#include "accounts/guards.h"

#include "accounts/current_request.h"
#include "server/http/responses.h"
#include "server/system/clock.h"

namespace kitbay {

Response guard_refusal(http::status status, const std::string& message) {
    ordered_json data;
    data["success"] = false;
    data["message"] = message;
    data["code"] = static_cast<unsigned>(status);
    return json_resp(data, status);
}

std::optional<Response> require_login(const SessionTable& sessions, const RequestContext& ctx) {
    if (!get_current_user(sessions, ctx)) return guard_refusal(http::status::unauthorized, "未登录");
    return std::nullopt;
}

std::optional<Response> require_admin(const SessionTable& sessions, const RequestContext& ctx) {
    if (auto refusal = require_login(sessions, ctx)) return refusal;
    // The unchecked pointer relies on require_login having just found this session in the same
    // table.
    if (get_current_user(sessions, ctx)->role != "admin") return guard_refusal(http::status::forbidden, "无权限");
    return std::nullopt;
}

std::optional<Response> require_local_admin(const SessionTable& sessions, const RequestContext& ctx) {
    if (auto refusal = require_admin(sessions, ctx)) return refusal;
    if (!is_localhost(ctx)) return guard_refusal(http::status::forbidden, "此操作仅限服务端执行");
    return std::nullopt;
}

GuardCheck guard_check(SessionTable& sessions) {
    // The callback keeps a reference, so the session table must outlive it.
    return [&sessions](Guard guard, RequestContext& ctx) -> std::optional<Response> {
        const std::string token = session_cookie(ctx);
        // Runs for Guard::none and for an empty token too; the time is made only when there is a
        // token.
        sessions.note_use(token, token.empty() ? std::string() : now_text());
        switch (guard) {
            case Guard::none:
                return std::nullopt;
            case Guard::login:
                return require_login(sessions, ctx);
            case Guard::admin:
                return require_admin(sessions, ctx);
            case Guard::local_admin:
                return require_local_admin(sessions, ctx);
        }
        return std::nullopt;
    };
}

}  // namespace kitbay
