#pragma once
// The application: each module's state, composed. Nothing below app/ sees
// this; each module is handed its own state and what it was given to use.
// The program and the test server make it the same way, from what differs
// between them (AppSetup), so the tests run the application the program runs.
#include <functional>
#include <memory>
#include <string>

#include "accounts/accounts.h"
#include "catalogue/catalogue.h"
#include "desktop/desktop.h"
#include "server/core_state.h"

namespace kitbay {

struct AppSetup {
    AppPaths paths;
    // The Windows calls of the desktop actions: the system's, or a double.
    std::unique_ptr<DesktopCalls> desktop_calls;
    // Ends the service shortly after the current answer went out (the program
    // ends the process; tests record the request instead).
    std::function<void()> schedule_shutdown;
    // The password of the seeded admin account while no users.json exists.
    std::string seed_password;
    // The program started as the installer reader (this program's own file);
    // empty: installers are read in this process (tests of one module).
    std::string installer_reader;
};

struct App {
    // Also reads what the catalogue keeps on disk beside its document (the
    // download counts, the computed facts); never fails.
    explicit App(AppSetup setup);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    CoreState core;
    Accounts accounts;
    // Records through the accounts: who asks, and the log entries.
    Catalogue catalogue;
    Desktop desktop;
};

}  // namespace kitbay
