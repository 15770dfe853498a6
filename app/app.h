#pragma once
// The application's state for the life of the process, shared by all handlers.
// Handlers run one at a time on the service thread, so none of it is locked.
#include <memory>
#include <string>

#include "accounts/log_cache.h"
#include "accounts/login_throttle.h"
#include "accounts/session_table.h"
#include "catalogue/download_log_rule.h"
#include "catalogue/path_probe.h"
#include "desktop/desktop_calls.h"
#include "server/core_state.h"

namespace kitbay {

struct App : CoreState {
    // The password of the seeded admin account while no users.json exists.
    std::string seed_password;
    SessionTable sessions;
    LoginThrottle login_throttle;
    OperationLogCache operation_log;
    // The Windows desktop as the server-local actions reach it; the program
    // sets the system's calls, tests may set a double.
    std::unique_ptr<DesktopCalls> desktop;
    // Asked on a worker thread about catalogued paths (downloads, the refresh
    // of sizes); the file system, or a test's double.
    PathProbe path_probe = probe_path;
    // The downloads lately logged, so that one download in several ranges is logged once.
    DownloadLogRule download_log;
};

}  // namespace kitbay
