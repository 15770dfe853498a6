#include "app/app.h"

namespace kitbay {

App::App(const AppPaths& paths) : core{paths, {}}, catalogue(paths, accounts) { accounts.paths = paths; }

}  // namespace kitbay
