#include "catalogue/files/path_probe.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "catalogue/files/file_kind.h"
#include "server/system/file_path_win32.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"

namespace kitbay {

PathFacts probe_path(const std::string& utf8_path) {
    if (utf8_path.empty()) return {};
    // The Win32 call takes a path of any length; the C runtime's, under
    // std::filesystem, stops at 260 characters.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(win32_file_path(utf8_path).c_str(), GetFileExInfoStandard, &data)) return {};
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link tells of itself: what it leads to is asked of the runtime, which follows it.
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(system_path(path_from_utf8(utf8_path)), ec);
        if (!std::filesystem::exists(status)) return {};
        return {true, std::filesystem::is_regular_file(status), get_file_size(utf8_path),
                std::filesystem::is_directory(status)};
    }
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return {true, !folder, (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, folder};
}

}  // namespace kitbay
