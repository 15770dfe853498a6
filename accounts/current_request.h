#pragma once
// What the current request says about its caller: the session named by its
// cookie and where it comes from.
#include <string>

#include "accounts/session_table.h"
#include "server/http/http_types.h"

namespace kitbay {

// The session named by the request's session_token cookie, or null. No other
// header, parameter or field is consulted.
const SessionRecord* get_current_user(const SessionTable& sessions, const RequestContext& ctx);

// The session token the request's cookie carries; empty when there is none.
std::string session_cookie(const RequestContext& ctx);

// Whether the request comes from the server machine itself: its peer address
// is exactly 127.0.0.1, ::1, localhost or not reported. The server's own LAN
// addresses do not count.
bool is_localhost(const RequestContext& ctx);

// The peer address as records and log entries keep it: "unknown" when the
// server reported none.
std::string peer_address_text(const RequestContext& ctx);

}  // namespace kitbay
