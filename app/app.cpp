#include "app/app.h"

#include <memory>
#include <utility>

#include "catalogue/data_files/data_file_location.h"
#include "catalogue/installer/installer_reader.h"
#include "server/core_routes.h"
#include "server/files/app_paths.h"

namespace kitbay {
namespace {

// The desktop copies anywhere on the server but to and from the records,
// which only the catalogue's data-file rules know.
RecordRefusal desktop_record_refusal(const AppPaths& paths) {
    return [paths](const std::string& path) { return record_path_refusal(get_data_dir(paths), path); };
}

}  // namespace

App::App(AppSetup setup)
    : core{setup.paths, std::move(setup.schedule_shutdown), make_gzip_page(setup.paths)},
      catalogue(setup.paths, accounts),
      desktop{std::move(setup.desktop_calls), desktop_record_refusal(setup.paths), {}} {
    accounts.paths = setup.paths;
    accounts.seed_password = std::move(setup.seed_password);
    if (!setup.installer_reader.empty()) {
        auto reader = std::make_shared<InstallerReader>(std::move(setup.installer_reader));
        catalogue.read_details = [reader](const std::string& path) { return reader->read(path); };
    }
    load_catalogue_state(catalogue);
}

}  // namespace kitbay
