/*
 * Opens a file for reading through the Win32 API and answers size, time and content from the
 * handle. The handle is stored as an integer and turned back by as_handle for each system call.
 * Failing to open gives an empty optional, while a failure on an open file throws with the
 * system's error code.
 */
#include "server/open_file.h"

#include <windows.h>

#include <system_error>

#include "server/wide_text.h"

namespace kitbay {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Call it straight after the failed function, since another system call may overwrite the last
// error.
[[noreturn]] void throw_last_error(const char* what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

BY_HANDLE_FILE_INFORMATION file_information(std::intptr_t handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(as_handle(handle), &info)) throw_last_error("GetFileInformationByHandle");
    return info;
}

}  // namespace

void OpenFile::close() {
    if (handle_ != invalid) ::CloseHandle(as_handle(handle_));
    handle_ = invalid;
}

std::optional<OpenFile> OpenFile::open_regular(const std::string& utf8_path) {
    // Sharing all three kinds of access lets other programs write, rename or delete the file while
    // it is open here.
    HANDLE handle = ::CreateFileW(wide_from_utf8(utf8_path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    OpenFile file(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return file;
}

std::uint64_t OpenFile::size() const {
    BY_HANDLE_FILE_INFORMATION info = file_information(handle_);
    // The high half is widened before the shift: high 1 and low 5 give 4294967301.
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::int64_t OpenFile::modified_ns() const {
    BY_HANDLE_FILE_INFORMATION info = file_information(handle_);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    // FILETIME counts 100 ns from 1601; the Unix epoch is 11644473600 s later.
    constexpr std::uint64_t epoch_ticks = 116444736000000000ull;
    // Subtracted as signed numbers, so a time before 1970 comes out negative. One tick past the
    // epoch gives 100 ns.
    return (static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(epoch_ticks)) * 100;
}

std::size_t OpenFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
    OVERLAPPED at{};
    // The offset travels with the call, so no seek is needed: 4294967301 is split into OffsetHigh
    // 1 and Offset 5.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // ReadFile takes a 32-bit count; without the cap a size of 4 GiB would be cut to 0 and look
    // like the end of the file. Callers must go by the returned count and ask again for the rest.
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!::ReadFile(as_handle(handle_), data, wanted, &read, &at)) {
        // A read starting at or past the end is reported as an error here, but callers get 0, as
        // on POSIX.
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        throw_last_error("ReadFile");
    }
    return read;
}

}  // namespace kitbay
