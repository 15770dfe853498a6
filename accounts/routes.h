#pragma once
// The routes of accounts, sessions and the operation log.
#include "server/http_types.h"

namespace kitbay {

// Login and logout (login_routes.cpp).
Response api_info(RequestContext& ctx);
Response api_login(RequestContext& ctx);
Response api_logout(RequestContext& ctx);

// Session administration (session_routes.cpp).
Response api_online_users(RequestContext& ctx);
Response api_kick_user(RequestContext& ctx);

// Account administration (account_routes.cpp).
Response api_change_password(RequestContext& ctx);
Response api_users(RequestContext& ctx);
Response api_user_add(RequestContext& ctx);
Response api_user_update(RequestContext& ctx);
Response api_user_delete(RequestContext& ctx);

// The operation log (log_routes.cpp).
Response api_logs(RequestContext& ctx);

}  // namespace kitbay
