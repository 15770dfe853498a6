#pragma once
// What the server core's own routes work on for the life of the process.
#include <functional>

#include "server/files/app_paths.h"

namespace kitbay {

struct CoreState {
    AppPaths paths;
    // Ends the service shortly after the current answer went out (the
    // program ends the process; tests record the request instead).
    std::function<void()> schedule_shutdown;
};

}  // namespace kitbay
