#pragma once
// The application: each module's state, composed. Nothing below app/ sees
// this; each module is handed its own state and what it was given to use.
#include "accounts/accounts.h"
#include "catalogue/catalogue.h"
#include "desktop/desktop.h"
#include "server/core_state.h"

namespace kitbay {

struct App {
    explicit App(const AppPaths& paths);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    CoreState core;
    Accounts accounts;
    // Records through the accounts: who asks, and the log entries.
    Catalogue catalogue;
    Desktop desktop;
};

}  // namespace kitbay
