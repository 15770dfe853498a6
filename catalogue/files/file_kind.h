#pragma once
// What the catalogue, uploads and scans say about a file on the server: its
// type (from the name alone) and its size (from the file system).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kitbay {

// The extensions (lower case, with the dot) that make a file an installer.
inline constexpr std::array<std::string_view, 11> installer_extensions = {
    ".exe", ".msi", ".bat", ".zip", ".7z", ".rar", ".dmg", ".pkg", ".deb", ".rpm", ".apk"};

// Whether `lower_extension` (lower case, with its dot) is one of installer_extensions.
bool is_installer_extension(std::string_view lower_extension);

// The extension of the path's last component, lower-cased, without its dot:
// "exe" for C:\Tools\Setup.EXE, "" for a name without an extension.
std::string get_file_type(std::string_view path);

// Whether the path's last component has an installer extension, in any letter case.
bool is_installer_file(std::string_view path);

// The size the file system reports for the path (links followed; a folder
// gives what the system reports for it); 0 when nothing is there, access is
// refused or the path is unusable. Never fails.
std::uint64_t get_file_size(const std::string& path);

}  // namespace kitbay
