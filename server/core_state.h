#pragma once
// What the server core itself keeps for the life of the process. The
// application's state builds on it; the core knows nothing else of it.
#include <functional>

#include "server/app_paths.h"
#include "server/lan_address_cache.h"

namespace kitbay {

struct CoreState {
    AppPaths paths;
    // Ends the service shortly after the current answer went out (the
    // program ends the process; tests record the request instead).
    std::function<void()> schedule_shutdown;
    // The LAN address that answers show.
    LanAddressCache lan_address;
};

}  // namespace kitbay
