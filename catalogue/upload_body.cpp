#include "catalogue/upload_body.h"

#include <memory>

#include "server/multipart_reader.h"
#include "server/multipart_sink.h"

namespace kitbay {
namespace {

class DroppedBody : public BodySink {
public:
    void write(std::string_view) override {}
    void finish() override {}
};

}  // namespace

SinkFactory upload_body_sink() {
    return [form = multipart_file_sink("file")](RequestContext& ctx) -> std::unique_ptr<BodySink> {
        if (!multipart_boundary(ctx.request[http::field::content_type])) return std::make_unique<DroppedBody>();
        return form(ctx);
    };
}

}  // namespace kitbay
