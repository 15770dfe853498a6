/*
 * Appends through one handle whose file pointer the constructor puts at the cut end and each
 * WriteFile moves on, so write needs no seek of its own.
 */
#include "server/system/growing_file.h"

#include <windows.h>

#include <algorithm>

#include "server/system/file_path_win32.h"
#include "server/system/last_error_win32.h"
#include "server/system/wide_text.h"

namespace kitbay {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

GrowingFile::GrowingFile(const std::filesystem::path& path, std::uint64_t size) : path_(path) {
    HANDLE handle = ::CreateFileW(win32_file_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw_last_error("cannot open file", path);
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    // The order matters: SetEndOfFile cuts the file at the current pointer, so the pointer must
    // reach `size` first. It then stays there for the first write.
    if (!::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
        // Taken before CloseHandle, which may replace the thread's last error.
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        throw_file_error(error, "cannot write file", path);
    }
}

GrowingFile::~GrowingFile() { ::CloseHandle(as_handle(handle_)); }

void GrowingFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so a call gets at most 1 GiB: 2.5 GiB goes out as 1, 1
        // and 0.5.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data(), wanted, &written, nullptr))
            throw_last_error("cannot write file", path_);
        bytes.remove_prefix(written);
    }
}

void GrowingFile::sync() {
    if (!::FlushFileBuffers(as_handle(handle_))) throw_last_error("cannot write file", path_);
}

}  // namespace kitbay
