#include "server/system/open_file.h"

#include <windows.h>

#include <limits>

#include "server/system/file_path_win32.h"
#include "server/system/kernel_handle_win32.h"
#include "server/system/last_error_win32.h"

namespace kitbay {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// FILETIME counts 100 ns from 1601 up to the year 30828; 64-bit nanoseconds
// from 1970 reach only 1677-09-21 to 2262-04-11. A time outside (an archive's
// files dated 1601, a clock set far ahead) becomes the nearest end of that
// span rather than a wrapped number: older stays older, and every time the
// count can hold stays exact to the tick.
std::int64_t unix_ns_from_filetime(std::uint64_t ticks) {
    constexpr std::int64_t epoch_ticks = 116444736000000000;  // 1970-01-01 in FILETIME
    constexpr std::int64_t ns_per_tick = 100;
    constexpr std::int64_t earliest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    if (ticks > static_cast<std::uint64_t>(latest)) return latest;
    const std::int64_t since_epoch = static_cast<std::int64_t>(ticks) - epoch_ticks;
    if (since_epoch < earliest / ns_per_tick) return earliest;
    if (since_epoch > latest / ns_per_tick) return latest;
    return since_epoch * ns_per_tick;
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

std::optional<OpenFile> OpenFile::open_shared(const std::string& utf8_path, bool others_may_write) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE | (others_may_write ? FILE_SHARE_WRITE : 0);
    HANDLE handle = ::CreateFileW(win32_file_path(utf8_path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    OpenFile file(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return file;
}

// The log's archive, a month file being appended to while it is searched,
// must stay writable for the log.
std::optional<OpenFile> OpenFile::open_regular(const std::string& utf8_path) { return open_shared(utf8_path, true); }

std::optional<OpenFile> OpenFile::open_for_download(const std::string& utf8_path) {
    return open_shared(utf8_path, false);
}

std::uint64_t OpenFile::size() const {
    BY_HANDLE_FILE_INFORMATION info = file_information(handle_);
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::int64_t OpenFile::modified_ns() const {
    BY_HANDLE_FILE_INFORMATION info = file_information(handle_);
    return unix_ns_from_filetime((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                 info.ftLastWriteTime.dwLowDateTime);
}

std::size_t OpenFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
    const KernelHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) throw_last_error("CreateEventW");
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // The low bit keeps this read's completion off the completion port that
    // the file may have joined for a download's overlapped reads.
    at.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(done.get()) | 1);
    DWORD read = 0;
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!::ReadFile(as_handle(handle_), data, wanted, &read, &at)) {
        DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (::GetOverlappedResult(as_handle(handle_), &at, &read, TRUE)) return read;
            error = ::GetLastError();
        }
        if (error == ERROR_HANDLE_EOF) return 0;
        throw_system_error(error, "ReadFile");
    }
    return read;
}

}  // namespace kitbay
