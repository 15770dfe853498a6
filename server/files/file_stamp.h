#pragma once
// Tells one version of a file from another without reading it: its size and
// its modification time at the file system's full resolution. A document's
// copy is kept while the stamp holds; a fact is true of the file it was
// computed from while the stamp holds.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kitbay {

struct FileStamp {
    std::uint64_t size = 0;
    // The modification time in the file clock's own ticks.
    std::int64_t modified = 0;

    bool operator==(const FileStamp& other) const { return size == other.size && modified == other.modified; }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the regular file at `path` now; nothing when no regular file
// is there or it cannot be examined. Never throws.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace kitbay
