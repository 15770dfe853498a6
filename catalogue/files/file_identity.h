#pragma once
// Which file a path or an open file is, whatever path led to it: links, hard
// links, short names, other letter cases, drive-relative and network forms
// all come to the same identity. Device and inode on POSIX; volume serial
// number and file index on Windows. The implementations live in
// file_identity_posix.cpp and file_identity_win32.cpp.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "server/system/open_file.h"

namespace kitbay {

struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

// The identity of an open file; nothing when the system does not tell it.
std::optional<FileIdentity> identity_of(const OpenFile& file);

// The identity of what a path leads to (links followed), folders included;
// nothing when it cannot be examined.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// Whether both paths exist and name the same file (hard links and other
// spellings included); false when either cannot be examined.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kitbay
