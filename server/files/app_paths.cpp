#include "server/files/app_paths.h"

#include <filesystem>

#include "server/system/platform.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"

namespace kitbay {

AppPaths installed_app_paths() { return app_paths_in(platform::executable_dir()); }

AppPaths app_paths_in(const std::string& app_dir) {
    auto dir = std::filesystem::absolute(path_from_utf8(app_dir));
    return {path_to_utf8(dir), path_to_utf8(dir / "resources")};
}

std::string get_html_path(const AppPaths& paths) {
    return path_to_utf8(path_from_utf8(paths.resource_dir) / "kitbay.html");
}

std::string get_data_dir(const AppPaths& paths) {
    auto dir = path_from_utf8(paths.app_dir) / "data";
    std::error_code ec;
    // Anything already there (even a plain file named "data") counts as the
    // directory; the reads and writes that follow then fail on their own.
    if (!std::filesystem::exists(std::filesystem::symlink_status(system_path(dir), ec)))
        std::filesystem::create_directories(system_path(dir));
    return path_to_utf8(dir);
}

}  // namespace kitbay
