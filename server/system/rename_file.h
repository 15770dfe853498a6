#pragma once
// Moving a finished file into place.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

namespace kitbay {

// Thrown by a rename when another program holds the file open without
// letting it be moved (antivirus scanning a fresh file, OneDrive, the search
// indexer): worth another try a moment later.
class FileInUse : public std::filesystem::filesystem_error {
public:
    using std::filesystem::filesystem_error::filesystem_error;
};

// Renames `from` to `to` on the same volume, failing (with the system's
// error) rather than replacing a file that is already at `to`; FileInUse
// while another program holds `from`.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

using RenameNoReplace = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// How long a rename waits for a file in use, and its first pause; each pause
// after doubles, up to the last.
struct RenamePatience {
    std::chrono::milliseconds total = std::chrono::seconds(5);
    std::chrono::milliseconds first_pause = std::chrono::milliseconds(50);
    std::chrono::milliseconds longest_pause = std::chrono::seconds(1);
};

// `rename`, tried again with growing pauses while it throws FileInUse, until
// the patience is spent (the last FileInUse then passes through) or
// `stopping` is set. Sleeps: for worker threads only.
void rename_when_free(const RenameNoReplace& rename, const std::filesystem::path& from,
                      const std::filesystem::path& to, const std::atomic<bool>& stopping,
                      const RenamePatience& patience = {});

}  // namespace kitbay
