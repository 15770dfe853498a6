#include "app/app.h"

#include <memory>
#include <utility>

#include "catalogue/installer/installer_reader.h"

namespace kitbay {

App::App(AppSetup setup)
    : core{setup.paths, std::move(setup.schedule_shutdown)},
      catalogue(setup.paths, accounts),
      desktop{std::move(setup.desktop_calls)} {
    accounts.paths = setup.paths;
    accounts.seed_password = std::move(setup.seed_password);
    if (!setup.installer_reader.empty()) {
        auto reader = std::make_shared<InstallerReader>(std::move(setup.installer_reader));
        catalogue.read_details = [reader](const std::string& path) { return reader->read(path); };
    }
    load_catalogue_state(catalogue);
}

}  // namespace kitbay
