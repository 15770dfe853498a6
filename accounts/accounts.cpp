#include "accounts/accounts.h"

#include "accounts/current_request.h"
#include "accounts/operation_log.h"

namespace kitbay {

std::optional<Caller> Accounts::caller(const RequestContext& ctx) const {
    const SessionRecord* session = get_current_user(sessions, ctx);
    if (!session) return std::nullopt;
    return Caller{session->username, session_cookie(ctx), session->role == "admin"};
}

void Accounts::record(const RequestContext& ctx, const std::string& action, const std::string& detail,
                      const std::string& username, const std::string& path) {
    // A later entry of the same request is in the same group or a later one.
    ctx.answer_after = log_lane.add(log_entry(sessions, ctx, action, detail, username), path);
}

void Accounts::after_entries_written(const RequestContext& ctx) { ctx.answer_after = log_lane.unwritten(); }

}  // namespace kitbay
