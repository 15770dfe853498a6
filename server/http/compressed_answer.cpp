/*
 * Wraps a handler so that its in-memory text answers can go out gzipped, with the compression
 * deferred to run outside the handler call.
 */
#include "server/http/compressed_answer.h"

#include <memory>

#include "server/http/gzip_coding.h"

namespace kitbay {

Handler compressed(Handler handler) {
    return [handler = std::move(handler)](RequestContext& ctx) -> Response {
        Response answer = handler(ctx);
        auto* text = std::get_if<StringResponse>(&answer);
        if (!text) return answer;
        // Set before the size and client checks, so that the uncompressed variant carries it too.
        text->set(http::field::vary, "Accept-Encoding");
        if (text->body().size() < gzip_threshold || !accepts_gzip(ctx.request)) return answer;
        auto plain = std::make_shared<StringResponse>(std::move(*text));
        return DeferredResponse{[plain](const std::atomic<bool>&) -> Response {
            StringResponse coded = std::move(*plain);
            coded.body() = gzip_compress(coded.body());
            coded.set(http::field::content_encoding, "gzip");
            // Recomputes Content-Length, which must count the compressed bytes and not the
            // original ones.
            coded.prepare_payload();
            return coded;
        }};
    };
}

}  // namespace kitbay
