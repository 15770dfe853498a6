#pragma once
// Reads a zip archive as a standard reader does, from its end records and
// central directory (zip64 included), and checks each local header and
// CRC-32 against them: what the tests compare a kit's zip with, on either
// system. Throws std::runtime_error naming the first fault.
#include <cstdint>
#include <string>
#include <vector>

namespace kitbay::test {

struct ReadZipMember {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t header_offset = 0;
    // Whether the central entry carries zip64 fields.
    bool zip64 = false;
    bool utf8_flag = false;
    std::string data;
};

struct ReadZip {
    std::vector<ReadZipMember> members;
    bool zip64_end = false;
};

// The whole archive; the members' data are checked against their CRC.
ReadZip read_zip(const std::string& bytes);

// Only the end records and the central directory, from the archive's last
// `tail.size()` bytes of an archive of `total` bytes: for archives too large
// to hold. Members' data stay empty and unchecked.
ReadZip read_zip_directory(const std::string& tail, std::uint64_t total);

// zlib's CRC-32 of the bytes, and of the bytes followed by `zeros` zero bytes
// (a sparse file's holes), without going through them.
std::uint32_t crc32_of(const std::string& bytes, std::uint64_t zeros = 0);

}  // namespace kitbay::test
