#include "server/system/rename_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>

namespace kitbay {

void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int code = errno;
    if (code == EINVAL || code == ENOSYS) {
        // File systems without the flag (some USB and network ones): the
        // check and the rename are not one step, but handlers run one at a
        // time, so nothing of ours races it.
        std::error_code ec;
        if (std::filesystem::exists(to, ec)) {
            code = EEXIST;
        } else if (std::rename(from.c_str(), to.c_str()) == 0) {
            return;
        } else {
            code = errno;
        }
    }
    throw std::filesystem::filesystem_error("cannot move file", from, to, std::error_code(code, std::generic_category()));
}

}  // namespace kitbay
