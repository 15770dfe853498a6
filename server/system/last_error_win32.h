#pragma once
// Win32 failures as C++ exceptions, for the Windows files only. Every caller
// names what failed; the system's text for the error code follows it, and a
// file error names its path too, so the user reads the same sentence
// whichever file threw it.
#include <windows.h>

#include <filesystem>
#include <string>

namespace kitbay {

// std::system_error: "<what>: <the system's text>".
[[noreturn]] void throw_system_error(DWORD error, const std::string& what);
[[noreturn]] void throw_last_error(const std::string& what);

// std::filesystem::filesystem_error, which names the path (or both paths) as well.
[[noreturn]] void throw_file_error(DWORD error, const std::string& what, const std::filesystem::path& path);
[[noreturn]] void throw_last_error(const std::string& what, const std::filesystem::path& path);
[[noreturn]] void throw_last_error(const std::string& what, const std::filesystem::path& from,
                                   const std::filesystem::path& to);

}  // namespace kitbay
