#pragma once
// A handle that only reads attributes, folders included, never blocking
// others: enough to ask a file's identity or final path.
#include <windows.h>

#include <filesystem>

namespace kitbay {

class AttributeHandle {
public:
    explicit AttributeHandle(const std::filesystem::path& path)
        : handle_(::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~AttributeHandle() {
        if (is_open()) ::CloseHandle(handle_);
    }
    AttributeHandle(const AttributeHandle&) = delete;
    AttributeHandle& operator=(const AttributeHandle&) = delete;

    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace kitbay
