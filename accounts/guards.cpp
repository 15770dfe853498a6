#include "accounts/guards.h"

#include "accounts/current_request.h"
#include "server/responses.h"

namespace kitbay {

Response guard_refusal(http::status status, const std::string& message) {
    ordered_json data;
    data["success"] = false;
    data["message"] = message;
    data["code"] = static_cast<unsigned>(status);
    return json_resp(data, status);
}

std::optional<Response> require_login(const RequestContext& ctx) {
    if (!get_current_user(ctx)) return guard_refusal(http::status::unauthorized, "未登录");
    return std::nullopt;
}

std::optional<Response> require_admin(const RequestContext& ctx) {
    if (auto refusal = require_login(ctx)) return refusal;
    if (get_current_user(ctx)->role != "admin") return guard_refusal(http::status::forbidden, "无权限");
    return std::nullopt;
}

std::optional<Response> require_local_admin(const RequestContext& ctx) {
    if (auto refusal = require_admin(ctx)) return refusal;
    if (!is_localhost(ctx)) return guard_refusal(http::status::forbidden, "此操作仅限服务端执行");
    return std::nullopt;
}

std::optional<Response> check_guard(Guard guard, RequestContext& ctx) {
    switch (guard) {
        case Guard::none:
            return std::nullopt;
        case Guard::login:
            return require_login(ctx);
        case Guard::admin:
            return require_admin(ctx);
        case Guard::local_admin:
            return require_local_admin(ctx);
    }
    return std::nullopt;
}

}  // namespace kitbay
