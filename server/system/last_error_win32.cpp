/*
 * Wraps Win32 error codes in standard exceptions; the overloads without a code read the calling
 * thread's last error, so they must run before another system call replaces it.
 */
#include "server/system/last_error_win32.h"

#include <system_error>

namespace kitbay {
namespace {

// The system category reads the number as a Win32 code; the generic one would take it for an errno
// value.
std::error_code win32_error(DWORD error) { return {static_cast<int>(error), std::system_category()}; }

}  // namespace

// Takes a code saved earlier, as when a clean-up call comes between the failure and the throw.
void throw_system_error(DWORD error, const std::string& what) { throw std::system_error(win32_error(error), what); }

void throw_last_error(const std::string& what) { throw_system_error(::GetLastError(), what); }

void throw_file_error(DWORD error, const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, win32_error(error));
}

void throw_last_error(const std::string& what, const std::filesystem::path& path) {
    throw_file_error(::GetLastError(), what, path);
}

void throw_last_error(const std::string& what, const std::filesystem::path& from, const std::filesystem::path& to) {
    throw std::filesystem::filesystem_error(what, from, to, win32_error(::GetLastError()));
}

}  // namespace kitbay
