/*
 * Gives paths back unchanged and lists folders through the error-code forms of std::filesystem,
 * which report a failure without throwing.
 */
#include "server/system/system_path.h"

#include <system_error>

namespace kitbay {

std::filesystem::path system_path(const std::filesystem::path& path) { return path; }

std::optional<std::vector<FolderName>> folder_names(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<FolderName> names;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        // symlink_status does not follow links, so a link to a regular file is not marked regular.
        names.push_back({it->path().filename(), it->symlink_status(entry_ec).type() == std::filesystem::file_type::regular});
    }
    return names;
}

}  // namespace kitbay
