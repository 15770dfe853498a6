#pragma once
// Folders that a test makes, named as the server under test sees them: the
// server in this process and the Linux program use the local path; kitbay.exe
// under Wine sees the Linux file system through its Z: drive.
#include <filesystem>
#include <string>

#include "server/text/server_path.h"

namespace kitbay::test {

// The path rules of the server under test.
PathStyle server_path_style();

// `local` as the server under test names it (UTF-8).
std::string server_side_path(const std::filesystem::path& local);

// `folder` (as the server names it) joined with a relative path whose parts
// are separated by '/', by the server's rules.
std::string server_side_join(const std::string& folder, const std::string& relative);

}  // namespace kitbay::test
