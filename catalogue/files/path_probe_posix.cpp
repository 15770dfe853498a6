/*
 * Answers what is at a path through std::filesystem, following links.
 */
#include "catalogue/files/path_probe.h"

#include <filesystem>
#include <system_error>

#include "catalogue/files/file_kind.h"
#include "server/system/utf8_path.h"

namespace kitbay {

PathFacts probe_path(const std::string& utf8_path) {
    std::filesystem::file_status status;
    // The error code covers the file system's failures; the catch covers text that cannot be
    // converted to a path.
    try {
        std::error_code ec;
        status = std::filesystem::status(path_from_utf8(utf8_path), ec);
    } catch (const std::exception&) {
        return {};
    }
    // A missing path gives the kind not_found, for which exists is false.
    if (!std::filesystem::exists(status)) return {};
    return {true, std::filesystem::is_regular_file(status), get_file_size(utf8_path),
            std::filesystem::is_directory(status)};
}

}  // namespace kitbay
