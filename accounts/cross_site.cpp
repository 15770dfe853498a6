#include "accounts/cross_site.h"

#include "accounts/guards.h"
#include "server/text/ascii_text.h"

namespace kitbay {
std::optional<Response> refuse_cross_site(const Route& route, RequestContext& ctx) {
    if (ctx.request.method() != http::verb::post && route.effect != Effect::changes) return std::nullopt;
    auto origin = ctx.request.find(http::field::origin);
    if (origin != ctx.request.end()) {
        std::string own = "http://" + std::string(ctx.request[http::field::host]);
        // Scheme and host name are case-insensitive, and browsers may differ
        // in how they spell them in the two headers.
        if (equals_ignoring_ascii_case(origin->value(), own)) return std::nullopt;
    } else {
        auto site = ctx.request.find("Sec-Fetch-Site");
        if (site == ctx.request.end()) return std::nullopt;
        if (!equals_ignoring_ascii_case(site->value(), "cross-site") && !equals_ignoring_ascii_case(site->value(), "same-site"))
            return std::nullopt;
    }
    return guard_refusal(http::status::forbidden, "跨站请求被拒绝");
}

}  // namespace kitbay
