/*
 * Builds a stamp from separate file system queries, using the error_code overloads so that a
 * failed query becomes nullopt.
 */
#include "server/files/file_stamp.h"

#include "server/system/system_path.h"

namespace kitbay {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    const std::filesystem::path at = system_path(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(at, ec)) return std::nullopt;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(at, ec);
    // The file may vanish after the test above, so each query is checked by itself.
    if (ec) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(at, ec);
    if (ec) return std::nullopt;
    stamp.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
    return stamp;
}

}  // namespace kitbay
