/*
 * Answers two administrator requests from the in-memory session table: one lists the sessions it
 * holds with a count of the remote ones, the other ends the sessions that match both a user name
 * and an address. Only a kick that ended something is written to the operation log.
 */
#include "accounts/current_request.h"
#include "accounts/operation_recorder.h"
#include "accounts/routes.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"

namespace kitbay {

Response api_online_users(Accounts& accounts, RequestContext& ctx) {
    ordered_json data;
    data["success"] = true;
    data["online_users"] = get_online_users(accounts.sessions, session_cookie(ctx));
    data["online_clients"] = get_online_clients_count(accounts.sessions);
    return json_resp(data);
}

Response api_kick_user(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    std::optional<std::string> username = name_field(body, "username");
    std::optional<std::string> ip = name_field(body, "ip");
    // Taken now: the administrator may be ending their own session.
    const std::string acting = get_current_user(accounts.sessions, ctx)->username;
    // Stays 0 when either field is absent or nothing matches; the answer is then still a success,
    // with kicked 0, and no log entry is made. A count above 0 also proves that username and ip
    // hold values, which the log text dereferences.
    std::size_t kicked = 0;
    // Local sessions are never ended this way: they belong to the server machine.
    if (username && ip)
        kicked = accounts.sessions.erase_matching([&](const SessionRecord& session) {
            return session.username == *username && session.ip == *ip && !session.is_local;
        });
    if (kicked > 0)
        accounts.record(ctx, "kick_user",
                "踢掉用户 " + logged_name(*username) + " (" + *ip + ") 的 " + std::to_string(kicked) + " 个会话",
                acting);

    ordered_json data;
    data["success"] = true;
    data["kicked"] = kicked;
    data["message"] = "已踢掉 " + std::to_string(kicked) + " 个会话";
    return json_resp(data);
}

}  // namespace kitbay
