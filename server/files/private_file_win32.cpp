/*
 * Creates the file with the attributes that PrivateSecurity builds and writes the bytes in one
 * WriteFile call. If that call fails or writes less, the file is deleted again before the error is
 * thrown.
 */
#include "server/files/private_file.h"

#include <windows.h>

#include "server/files/private_security_win32.h"
#include "server/system/file_path_win32.h"
#include "server/system/kernel_handle_win32.h"
#include "server/system/last_error_win32.h"

namespace kitbay {

void write_private_file(const std::filesystem::path& path, const std::string& bytes) {
    PrivateSecurity security(path);
    // CREATE_NEW: the security is the file's from its first moment, and nothing there is replaced.
    KernelHandle file(::CreateFileW(win32_file_path(path).c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw_last_error("cannot create file", path);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        // Taken before close and DeleteFileW, which may change the last error.
        const DWORD error = ::GetLastError();
        // Share mode 0 bars a second open, so DeleteFileW needs this handle closed first.
        file.close();
        ::DeleteFileW(win32_file_path(path).c_str());
        throw_file_error(error, "cannot write file", path);
    }
}

}  // namespace kitbay
