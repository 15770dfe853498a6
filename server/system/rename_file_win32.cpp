#include "server/system/rename_file.h"

#include <windows.h>

#include "server/system/file_path_win32.h"
#include "server/system/last_error_win32.h"

namespace kitbay {

void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists;
    // without MOVEFILE_COPY_ALLOWED it never turns into a copy.
    if (::MoveFileExW(win32_file_path(from).c_str(), win32_file_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) return;
    const DWORD error = ::GetLastError();
    // A handle opened without FILE_SHARE_DELETE refuses the move; so, for a
    // moment, does a file that a scanner has just been handed.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED)
        throw FileInUse("cannot move file", from, to, std::error_code(static_cast<int>(error), std::system_category()));
    ::SetLastError(error);
    throw_last_error("cannot move file", from, to);
}

}  // namespace kitbay
