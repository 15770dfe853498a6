#pragma once
// Where the program's files live: the application directory (the executable's
// folder), the resource directory (the shipped page) and the data directory.
#include <string>

namespace kitbay {

struct AppPaths {
    std::string app_dir;       // absolute, UTF-8
    std::string resource_dir;  // absolute, UTF-8; never written to
};

// The paths of the running program: its executable's folder and resources/ in it.
AppPaths installed_app_paths();

// Paths rooted at app_dir, with resources/ beside it (tests start servers this way).
AppPaths app_paths_in(const std::string& app_dir);

// The page file "kitbay.html" in the resource directory; existence is not tested.
std::string get_html_path(const AppPaths& paths);

// The data directory, app_dir/data, created with its parents when nothing is
// there. Throws when it cannot be created.
std::string get_data_dir(const AppPaths& paths);

}  // namespace kitbay
