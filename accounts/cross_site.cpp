#include "accounts/cross_site.h"

#include <algorithm>
#include <cctype>

#include "accounts/guards.h"

namespace kitbay {
namespace {

// Scheme and host name are case-insensitive, and browsers may differ in how
// they spell them in the two headers.
bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<Response> refuse_cross_site(const Route& route, RequestContext& ctx) {
    if (ctx.request.method() != http::verb::post && route.effect != Effect::changes) return std::nullopt;
    auto origin = ctx.request.find(http::field::origin);
    if (origin != ctx.request.end()) {
        std::string own = "http://" + std::string(ctx.request[http::field::host]);
        if (same_text_ignoring_case(origin->value(), own)) return std::nullopt;
    } else {
        auto site = ctx.request.find("Sec-Fetch-Site");
        if (site == ctx.request.end()) return std::nullopt;
        if (!same_text_ignoring_case(site->value(), "cross-site") && !same_text_ignoring_case(site->value(), "same-site"))
            return std::nullopt;
    }
    return guard_refusal(http::status::forbidden, "跨站请求被拒绝");
}

}  // namespace kitbay
