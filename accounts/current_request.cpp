/*
 * Derives the caller's identity from the session_token cookie and its origin from ctx.peer; a
 * missing cookie and an empty one both become the empty token, which get_current_user never looks
 * up.
 */
#include "accounts/current_request.h"


namespace kitbay {

std::string session_cookie(const RequestContext& ctx) { return ctx.cookie("session_token").value_or(""); }

const SessionRecord* get_current_user(const SessionTable& sessions, const RequestContext& ctx) {
    std::string token = session_cookie(ctx);
    if (token.empty()) return nullptr;
    return sessions.find(token);
}

bool is_localhost(const RequestContext& ctx) {
    return ctx.peer == "127.0.0.1" || ctx.peer == "::1" || ctx.peer == "localhost" || ctx.peer.empty();
}

std::string peer_address_text(const RequestContext& ctx) { return ctx.peer.empty() ? "unknown" : ctx.peer; }

}  // namespace kitbay
