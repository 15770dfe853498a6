#include "catalogue/upload_body.h"

#include "server/multipart_sink.h"

namespace kitbay {

SinkFactory upload_body_sink() { return form_or_dropped_body(multipart_file_sink("file")); }

}  // namespace kitbay
