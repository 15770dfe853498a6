#pragma once
// The application's state for the life of the process, shared by all handlers.
// Handlers run one at a time on the service thread, so none of it is locked.
#include <string>

#include "accounts/log_cache.h"
#include "accounts/login_throttle.h"
#include "accounts/session_table.h"
#include "server/core_state.h"

namespace kitbay {

struct App : CoreState {
    // The password of the seeded admin account while no users.json exists.
    std::string seed_password;
    SessionTable sessions;
    LoginThrottle login_throttle;
    OperationLogCache operation_log;
};

}  // namespace kitbay
