#include "catalogue/upload_body.h"

#include "server/http/multipart_sink.h"

namespace kitbay {

SinkFactory upload_body_sink(const AppPaths& paths, const BackgroundRunner& hashing) {
    return form_or_dropped_body(multipart_file_sink(paths, "file", hashing));
}

}  // namespace kitbay
