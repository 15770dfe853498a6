#pragma once
// The body of an installer upload: a multipart form whose `file` part is
// streamed into a temporary file in the data directory.
#include "server/files/app_paths.h"
#include "server/http/body_policy.h"
#include "server/http/http_types.h"

namespace kitbay {

// The sink of the upload route. A body that is not a multipart form is read
// and dropped, so the handler finds no MultipartFileSink in the context. The
// file's digest is taken on the workers `hashing` reaches when a body starts.
SinkFactory upload_body_sink(const AppPaths& paths, const BackgroundRunner& hashing);

}  // namespace kitbay
