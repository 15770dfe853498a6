#pragma once
// The access guards: each admits a request (nothing) or gives the refusal
// answer that the route returns unchanged.
#include <optional>
#include <string>

#include "accounts/session_table.h"
#include "server/http/http_types.h"
#include "server/http/router.h"

namespace kitbay {

// A refusal: the status with success false, message and code (the status).
Response guard_refusal(http::status status, const std::string& message);

// 401 "未登录" without a session.
std::optional<Response> require_login(const SessionTable& sessions, const RequestContext& ctx);
// As require_login, then 403 "无权限" unless the session's role is exactly admin.
std::optional<Response> require_admin(const SessionTable& sessions, const RequestContext& ctx);
// As require_admin, then 403 "此操作仅限服务端执行" unless this request is local
// (the request's own address decides, not where the session was made).
std::optional<Response> require_local_admin(const SessionTable& sessions, const RequestContext& ctx);

// The router's guard check over these sessions: it ends the expired sessions
// and notes the caller's use of its own, then applies the guard a route names.
GuardCheck guard_check(SessionTable& sessions);

}  // namespace kitbay
