#pragma once
// The layout of a zip archive whose members are stored as they are (no
// compression: installers are compressed already) and whose every size and
// CRC-32 is known before the first byte: the archive has an exact length, and
// any range of it is made without the bytes before. Zip64 records stand where
// a size, an offset or the count needs them; names are UTF-8 with the
// language flag set.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kitbay {

struct ZipMember {
    std::string name;  // UTF-8, unique in the archive
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    // The modification time as MS-DOS keeps it: local time, two seconds a step.
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
};

// Sets the member's time from a local time (years before 1980 become 1980).
void set_dos_time(ZipMember& member, const std::tm& local);

class StoredZip {
public:
    explicit StoredZip(std::vector<ZipMember> members);

    std::uint64_t size() const { return total_; }
    const std::vector<ZipMember>& members() const { return members_; }

    // What the archive holds from `position` (below size()), `limit` bytes at
    // most: a member's data, or the archive's own bytes (headers, the
    // central directory, the end records) up to the next member's data.
    struct Span {
        // Set for a member's data: bytes [member_offset, member_offset + length) of it.
        std::optional<std::size_t> member;
        std::uint64_t member_offset = 0;
        std::uint64_t length = 0;
        // Otherwise the archive's bytes themselves (a few KiB at most).
        std::string bytes;
    };
    Span span_at(std::uint64_t position, std::uint64_t limit) const;

private:
    std::string local_header(std::size_t member) const;
    std::string central_entry(std::size_t member) const;
    std::string end_records() const;
    bool zip64_end() const;

    std::vector<ZipMember> members_;
    // Where each member's local header, and its central directory entry, starts.
    std::vector<std::uint64_t> local_offsets_;
    std::vector<std::uint64_t> central_offsets_;
    std::uint64_t central_start_ = 0;
    std::uint64_t central_end_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace kitbay
