#pragma once
// A handle that only reads attributes, folders included, never blocking
// others: enough to ask a file's identity or final path.
#include <windows.h>

#include <filesystem>

#include "server/system/file_path_win32.h"
#include "server/system/kernel_handle_win32.h"

namespace kitbay {

class AttributeHandle {
public:
    explicit AttributeHandle(const std::filesystem::path& path)
        : handle_(::CreateFileW(win32_file_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}

    bool is_open() const { return handle_.is_open(); }
    HANDLE get() const { return handle_.get(); }

private:
    KernelHandle handle_;
};

}  // namespace kitbay
