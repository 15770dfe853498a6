#pragma once
// The routes of accounts, sessions and the operation log.
#include <cstdint>

#include "accounts/accounts.h"
#include "server/http/http_types.h"

namespace kitbay {

// Login and logout (login_routes.cpp).
Response api_info(Accounts& accounts, RequestContext& ctx);
Response api_login(Accounts& accounts, RequestContext& ctx);
Response api_logout(Accounts& accounts, RequestContext& ctx);

// A login's body holds a user name and a password: an anonymous client may
// send no more, so the server never holds or parses more for it.
inline constexpr std::uint64_t login_body_limit = 4 * 1024;

// Session administration (session_routes.cpp).
Response api_online_users(Accounts& accounts, RequestContext& ctx);
Response api_kick_user(Accounts& accounts, RequestContext& ctx);

// Account administration (account_routes.cpp).
Response api_change_password(Accounts& accounts, RequestContext& ctx);
Response api_users(Accounts& accounts, RequestContext& ctx);
Response api_user_add(Accounts& accounts, RequestContext& ctx);
Response api_user_update(Accounts& accounts, RequestContext& ctx);
Response api_user_delete(Accounts& accounts, RequestContext& ctx);

// The operation log (log_routes.cpp).
Response api_logs(Accounts& accounts, RequestContext& ctx);

// The log's archive (archive_routes.cpp): a page of the entries a filter
// selects (from, to, username, action, q), and the same selection as CSV.
Response api_log_archive(Accounts& accounts, RequestContext& ctx);
Response api_log_export(Accounts& accounts, RequestContext& ctx);

}  // namespace kitbay
