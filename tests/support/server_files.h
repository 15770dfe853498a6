#pragma once
// Files as the server under test names them: the test works with its own
// paths, the server (in this process, the Linux program or kitbay.exe under
// Wine) gets them in its own form.
#include <filesystem>
#include <optional>
#include <string>

namespace kitbay::test {

// Whether the server under test is a Windows program.
bool server_runs_windows();

// The path as the server names it: Wine shows the Linux root as drive Z:.
std::string server_path(const std::filesystem::path& local);

// `folder` and `name` joined by the server's separator.
std::string server_join(const std::string& folder, const std::string& name);

// A regular file that this process (and so the server, run by the same user)
// cannot open for reading, made in `folder` when the file modes stop this
// user, else one of the system's; nothing when none can be had here.
std::optional<std::filesystem::path> unreadable_file(const std::filesystem::path& folder);

// "?path=" and the path as the server names it, percent-encoded.
std::string path_query(const std::string& server_side);

// The download route's address for a path as the server names it, the path percent-encoded.
std::string download_target(const std::string& server_side);

// Makes a symbolic link; false when links cannot be made here.
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace kitbay::test
