#pragma once
// Refusal of cross-site POSTs: a page from another origin, opened in the
// administrator's browser on the server machine, must not drive the API with
// the administrator's cookie.
#include <optional>

#include "server/http_types.h"

namespace kitbay {

// A POST whose Origin header is present and differs from "http://" + Host is
// refused with 403 "跨站请求被拒绝"; everything else passes (nothing). The
// page itself is same-origin, and tools send no Origin.
std::optional<Response> refuse_cross_site(RequestContext& ctx);

}  // namespace kitbay
