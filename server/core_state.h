#pragma once
// What the server core's own routes work on for the life of the process.
#include <functional>
#include <memory>
#include <string>

#include "server/files/app_paths.h"
#include "server/files/file_stamp.h"

namespace kitbay {

// The page gzip-compressed once at start, sent while the page file keeps the
// stamp it had then.
struct GzipPage {
    FileStamp stamp;
    std::string etag;
    std::shared_ptr<const std::string> body;
};

struct CoreState {
    AppPaths paths;
    // Ends the service shortly after the current answer went out (the
    // program ends the process; tests record the request instead).
    std::function<void()> schedule_shutdown;
    // Null when the page could not be read at start.
    std::shared_ptr<const GzipPage> gzip_page;
};

}  // namespace kitbay
