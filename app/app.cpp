#include "app/app.h"

#include <utility>

namespace kitbay {

App::App(AppSetup setup)
    : core{setup.paths, std::move(setup.schedule_shutdown)},
      catalogue(setup.paths, accounts),
      desktop{std::move(setup.desktop_calls)} {
    accounts.paths = setup.paths;
    accounts.seed_password = std::move(setup.seed_password);
    load_catalogue_state(catalogue);
}

}  // namespace kitbay
