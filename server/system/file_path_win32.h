#pragma once
// The one step from a path as the program holds it (UTF-8, or a
// std::filesystem::path) to the wide text that Win32 file-system calls take:
// the full path, in the extended-length form when it is long (a catalogued
// installer deep in a share, a data folder under a long user profile).
// Explorer and ShellExecute take the plain form, wide_from_utf8.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kitbay {

std::wstring win32_file_path(std::string_view utf8_path);
std::wstring win32_file_path(const std::filesystem::path& path);
// UTF-8 text, never the path that the ANSI code page would make of it.
inline std::wstring win32_file_path(const std::string& utf8_path) { return win32_file_path(std::string_view(utf8_path)); }

}  // namespace kitbay
