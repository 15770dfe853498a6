/*
 * Parses a stored-only zip from its bytes and throws std::runtime_error where the records
 * disagree. Both entry points go through directory(), which starts at the end record in the last
 * 22 bytes, takes the zip64 record's values when a locator precedes it, and walks the central
 * entries. Offsets in a zip count from the archive's start, so directory() subtracts `base`, the
 * archive offset of the first byte it holds, before indexing. read_zip then follows the members to
 * their local headers and data, while read_zip_directory stops at the directory.
 */
#include "support/zip_reader.h"

#include <zlib.h>

#include <stdexcept>

namespace kitbay::test {
namespace {

// Zip numbers are little-endian, so the loop runs from the last byte down and shifts: 50 4B 05 06
// gives 0x06054b50. `size` is at most 8, the width of the result. The check up front turns a
// truncated archive into an exception.
std::uint64_t read_le(const std::string& bytes, std::uint64_t at, int size) {
    if (at + size > bytes.size()) throw std::runtime_error("zip record past the end of the bytes");
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The directory as found in `bytes`, which are the archive's bytes from `base` on.
ReadZip directory(const std::string& bytes, std::uint64_t base) {
    // An end record without a comment is 22 bytes, so it must start exactly 22 bytes before the
    // end; an archive comment would move it and is refused below.
    if (bytes.size() < 22) throw std::runtime_error("too short for a zip");
    const std::uint64_t end = bytes.size() - 22;
    if (read_le(bytes, end, 4) != 0x06054b50) throw std::runtime_error("no end of central directory (or a comment)");
    ReadZip zip;
    std::uint64_t count = read_le(bytes, end + 10, 2);
    std::uint64_t central_size = read_le(bytes, end + 12, 4);
    std::uint64_t central_offset = read_le(bytes, end + 16, 4);
    // The zip64 locator is 20 bytes long and sits directly before the end record. Testing `end >=
    // 20` first keeps the unsigned subtraction from wrapping in a short archive.
    if (end >= 20 && read_le(bytes, end - 20, 4) == 0x07064b50) {
        zip.zip64_end = true;
        const std::uint64_t record = read_le(bytes, end - 20 + 8, 8);
        // `record` is an offset in the whole archive. One below `base` lies before the bytes held,
        // and the subtraction would wrap, so that comparison has to come first.
        if (record < base || read_le(bytes, record - base, 4) != 0x06064b50) throw std::runtime_error("bad zip64 locator");
        count = read_le(bytes, record - base + 32, 8);
        central_size = read_le(bytes, record - base + 40, 8);
        central_offset = read_le(bytes, record - base + 48, 8);
        if (record != central_offset + central_size) throw std::runtime_error("zip64 record not after the directory");
    } else if (central_offset + central_size != base + end) {
        // Without zip64 the directory must touch the end record. In a 1000-byte archive read
        // whole, `end` is 978, so a directory at 900 must be 78 bytes long.
        throw std::runtime_error("central directory does not end at the end record");
    }
    // The tail given must reach back to the directory's first entry; otherwise the next
    // subtraction would wrap.
    if (central_offset < base) throw std::runtime_error("central directory outside the bytes read");
    std::uint64_t at = central_offset - base;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (read_le(bytes, at, 4) != 0x02014b50) throw std::runtime_error("bad central entry signature");
        ReadZipMember member;
        const std::uint64_t flags = read_le(bytes, at + 8, 2);
        member.utf8_flag = (flags & 0x0800) != 0;
        // Flag bit 3 puts the sizes and CRC in a descriptor after the data, and a method other
        // than 0 means compression. Refusing both lets read_zip take the data as they stand.
        if ((flags & 0x0008) || read_le(bytes, at + 10, 2) != 0) throw std::runtime_error("not stored without descriptor");
        member.crc32 = static_cast<std::uint32_t>(read_le(bytes, at + 16, 4));
        std::uint64_t compressed = read_le(bytes, at + 20, 4);
        member.size = read_le(bytes, at + 24, 4);
        const std::uint64_t name_size = read_le(bytes, at + 28, 2);
        const std::uint64_t extra_size = read_le(bytes, at + 30, 2);
        const std::uint64_t comment_size = read_le(bytes, at + 32, 2);
        member.header_offset = read_le(bytes, at + 42, 4);
        // The read of the header offset reached byte 46 of the entry, so substr starts within the
        // bytes.
        member.name = bytes.substr(at + 46, name_size);
        std::uint64_t extra = at + 46 + name_size;
        const std::uint64_t extra_end = extra + extra_size;
        // Extra fields are an id, a size and that many bytes. Fewer than 4 bytes left over cannot
        // hold another field head and are skipped.
        while (extra + 4 <= extra_end) {
            const std::uint64_t id = read_le(bytes, extra, 2);
            const std::uint64_t size = read_le(bytes, extra + 2, 2);
            std::uint64_t field = extra + 4;
            if (id == 1) {
                member.zip64 = true;
                // A zip64 field holds just the values whose 32-bit slot is 0xFFFFFFFF, in this
                // fixed order, so `field` advances only past a value that was read. When the
                // offset alone is saturated, it is the first 8 bytes of the field.
                if (member.size == 0xFFFFFFFF) member.size = read_le(bytes, field, 8), field += 8;
                if (compressed == 0xFFFFFFFF) compressed = read_le(bytes, field, 8), field += 8;
                if (member.header_offset == 0xFFFFFFFF) member.header_offset = read_le(bytes, field, 8), field += 8;
            }
            extra += 4 + size;
        }
        // Compared after the zip64 values are in, since a saturated slot says nothing about the
        // real size.
        if (compressed != member.size) throw std::runtime_error("stored member with two sizes");
        zip.members.push_back(member);
        at = extra_end + comment_size;
    }
    return zip;
}

}  // namespace

// Appending zeros is done by combining CRCs instead of hashing: `zeros` is split into whole GiB
// and then into powers of two. For 2^31 + 5 zeros, the 1 GiB block is added twice and the
// remaining 5 takes blocks[0] and blocks[2]. The length of `bytes` must fit zlib's uInt.
std::uint32_t crc32_of(const std::string& bytes, std::uint64_t zeros) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    // The CRCs of 2^k zero bytes, each from the one before, up to 1 GiB:
    // crc32_combine's length is 32 bits on Windows.
    constexpr int steps = 31;
    uLong blocks[steps];
    const char zero = 0;
    blocks[0] = crc32(0, reinterpret_cast<const Bytef*>(&zero), 1);
    for (int k = 1; k < steps; ++k) blocks[k] = crc32_combine(blocks[k - 1], blocks[k - 1], z_off_t(1) << (k - 1));
    // Leaves fewer than 2^30 zeros, so the loop over bits 0 to 29 below covers the rest.
    for (; zeros >= (std::uint64_t(1) << (steps - 1)); zeros -= std::uint64_t(1) << (steps - 1))
        crc = crc32_combine(crc, blocks[steps - 1], z_off_t(1) << (steps - 1));
    for (int k = 0; k < steps - 1; ++k)
        if (zeros & (std::uint64_t(1) << k)) crc = crc32_combine(crc, blocks[k], z_off_t(1) << k);
    return static_cast<std::uint32_t>(crc);
}

ReadZip read_zip(const std::string& bytes) {
    ReadZip zip = directory(bytes, 0);
    for (ReadZipMember& member : zip.members) {
        const std::uint64_t at = member.header_offset;
        if (read_le(bytes, at, 4) != 0x04034b50) throw std::runtime_error("bad local header of " + member.name);
        // The local extra field may differ in length from the central one, so the start of the
        // data is worked out from the local header's own lengths.
        const std::uint64_t name_size = read_le(bytes, at + 26, 2);
        const std::uint64_t extra_size = read_le(bytes, at + 28, 2);
        if (bytes.substr(at + 30, name_size) != member.name) throw std::runtime_error("local name differs: " + member.name);
        if (read_le(bytes, at + 14, 4) != member.crc32) throw std::runtime_error("local CRC differs: " + member.name);
        const std::uint64_t data = at + 30 + name_size + extra_size;
        if (data + member.size > bytes.size()) throw std::runtime_error("data past the end: " + member.name);
        member.data = bytes.substr(data, member.size);
        if (crc32_of(member.data) != member.crc32) throw std::runtime_error("CRC-32 wrong: " + member.name);
    }
    return zip;
}

// With a total of 5000 bytes and a tail of 1000, `base` is 4000, and a directory at offset 4700 is
// read from index 700. The tail must not be longer than `total`.
ReadZip read_zip_directory(const std::string& tail, std::uint64_t total) { return directory(tail, total - tail.size()); }

}  // namespace kitbay::test
