#pragma once
// std::filesystem and the C++ streams on the program's own files (data
// files, uploads, the log's archive). The C runtime hands a path to Win32 as
// it is, and there the plain form stops at 260 characters unless IT enabled
// long paths: on Windows these calls take the extended-length form of a long
// path (win32_file_path); elsewhere the path as given.
#include <filesystem>
#include <optional>
#include <vector>

namespace kitbay {

std::filesystem::path system_path(const std::filesystem::path& path);

struct FolderName {
    std::filesystem::path name;  // the entry's name alone
    bool regular_file = false;   // neither a folder nor a link nor a device
};

// The entries of a folder, without "." and "..", in the order the file
// system gives them; nothing when it cannot be listed. In place of
// std::filesystem's iterator, which takes no extended-length path.
std::optional<std::vector<FolderName>> folder_names(const std::filesystem::path& folder);

}  // namespace kitbay
