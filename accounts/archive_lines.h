#pragma once
// The lines of the log's archive: one JSON object per entry.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kitbay {

// An archived entry: the log entry's members, and the file a download concerned.
struct ArchivedEntry {
    std::string time;
    std::string username;
    std::string ip;
    std::string action;
    std::string detail;
    // The whole path of a downloaded file; empty for other operations.
    std::string path;
};

// The longest line read as an entry. An entry is a time, a user name, an
// address, an action code and a detail (a file name is at most 255 UTF-16
// units, 765 bytes) and a download's path (260 characters in most Windows
// programs): a few KiB at the very most. A longer line is damage, or a flood
// (a failed login with a huge typed name), and is skipped like a cut-off one.
inline constexpr std::size_t archive_line_limit = 64 * 1024;
// Read a quarter MiB at a time: a month flooded to hundreds of MiB takes a
// quarter of the calls (costly under Wine), and a read holds some 320 KiB.
inline constexpr std::size_t archive_read_block = 256 * 1024;

// The line read into `entry`, whose texts keep their room from line to line
// (`scratch` too); false for a damaged line (cut off, not an object, a member
// missing or not text).
bool read_archive_line(std::string_view line, ArchivedEntry& entry, std::string& scratch);

// The entry a line holds; nothing for a damaged line.
std::optional<ArchivedEntry> parse_archive_line(std::string_view line);

}  // namespace kitbay
