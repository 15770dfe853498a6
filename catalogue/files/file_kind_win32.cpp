/*
 * Asks Windows for the path's attributes and joins the two size halves found there.
 */
#include <windows.h>

#include "catalogue/files/file_kind.h"
#include "server/system/file_path_win32.h"

namespace kitbay {

std::uint64_t get_file_size(const std::string& path) {
    if (path.empty()) return 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win32_file_path(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    // Widened before the shift: high 1 and low 0 make 4 GiB.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace kitbay
