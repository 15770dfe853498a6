#pragma once
// Refusal of cross-site requests: a page from another site, opened in an
// administrator's browser, must not drive the API with the administrator's
// session, neither by a form post nor by a plain link.
#include <optional>

#include "server/http/http_types.h"
#include "server/http/router.h"

namespace kitbay {

// Checks every POST, and every request of a route that changes state whatever
// its method. Such a request is refused with 403 "跨站请求被拒绝" when its
// Origin is present and is not "http://" + Host, or, without Origin, when the
// browser marks it Sec-Fetch-Site cross-site or same-site (another port of
// the same host is same-site). Tools that send neither header pass.
std::optional<Response> refuse_cross_site(const Route& route, RequestContext& ctx);

}  // namespace kitbay
