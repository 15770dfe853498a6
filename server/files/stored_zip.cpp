/*
 * Works out a zip's layout by arithmetic, then builds any part on demand. The constructor fixes
 * where each local header and central entry starts and the total length; span_at() finds the part
 * that holds a position and either makes its bytes or names the member whose data lies there.
 * Offsets come from the size functions and not from written output, so those functions and the
 * writers of the records must agree to the byte.
 */
#include "server/files/stored_zip.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kitbay {
namespace {

// A field at its maximum tells the reader to look in the zip64 record. A value equal to the
// maximum therefore needs zip64 too, which is why the comparisons use >=.
constexpr std::uint32_t most_32 = 0xFFFFFFFFu;
constexpr std::uint16_t most_16 = 0xFFFFu;
// Bit 11: the names are UTF-8.
constexpr std::uint16_t utf8_names = 0x0800;
// 6.3, on MS-DOS terms (no Unix modes in the external attributes).
constexpr std::uint16_t made_by = 63;
// The fixed part of each record, without name and extra field. A field added to a writer must be
// counted here, or every later offset is wrong.
constexpr std::size_t local_fixed = 30;
constexpr std::size_t central_fixed = 46;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t end_size = 22;
// How much of the central directory one span makes at a time.
constexpr std::size_t central_span = 16 * 1024;

// Zip numbers are little-endian whatever the host is: 0x0800 is written as 00 08.
void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put64(std::string& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

bool needs_zip64_size(const ZipMember& member) { return member.size >= most_32; }

std::uint32_t field32(std::uint64_t value) { return value >= most_32 ? most_32 : static_cast<std::uint32_t>(value); }

// The zip64 extra field of a local header: both sizes.
std::size_t local_extra_size(const ZipMember& member) { return needs_zip64_size(member) ? 4 + 16 : 0; }

// The zip64 extra field of a central entry: each value that overflowed, in the order the format fixes.
std::size_t central_extra_size(const ZipMember& member, std::uint64_t local_offset) {
    // A 5 GiB member at offset 0 has two fields, 4 + 16 = 20 bytes; a small member at offset 5 GiB
    // has one, 12 bytes.
    std::size_t fields = (needs_zip64_size(member) ? 2 : 0) + (local_offset >= most_32 ? 1 : 0);
    return fields ? 4 + 8 * fields : 0;
}

// The number is ten times the version: 4.5 is the one that brought zip64.
std::uint16_t version_needed(bool zip64) { return zip64 ? 45 : 20; }

// What a local header and a central entry both say of a member, from its
// flags to its name's length, in the same order.
void put_member_fields(std::string& out, const ZipMember& member) {
    put16(out, utf8_names);
    put16(out, 0);  // stored
    put16(out, member.dos_time);
    put16(out, member.dos_date);
    put32(out, member.crc32);
    // Compressed and uncompressed size, equal because the data is stored.
    put32(out, field32(member.size));
    put32(out, field32(member.size));
    put16(out, static_cast<std::uint16_t>(member.name.size()));
}

}  // namespace

void set_dos_time(ZipMember& member, const std::tm& local) {
    // tm_year counts from 1900 and MS-DOS dates from 1980, so an earlier year would go negative in
    // the shift below. It becomes midnight on 1 January 1980.
    if (local.tm_year < 80) {
        member.dos_date = (1 << 5) | 1;
        member.dos_time = 0;
        return;
    }
    // Year since 1980 from bit 9, month from bit 5, then the day: 15 March 2024 is 44 << 9 | 3 <<
    // 5 | 15 = 22639.
    member.dos_date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    member.dos_time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

StoredZip::StoredZip(std::vector<ZipMember> members) : members_(std::move(members)) {
    std::uint64_t at = 0;
    for (const ZipMember& member : members_) {
        // The headers keep the name's length in 16 bits.
        if (member.name.size() > most_16) throw std::invalid_argument("zip member name too long");
        local_offsets_.push_back(at);
        at += local_fixed + member.name.size() + local_extra_size(member) + member.size;
    }
    central_start_ = at;
    // A second pass, because a central entry's size depends on its member's local offset, and the
    // directory starts after the last member's data.
    for (std::size_t i = 0; i < members_.size(); ++i) {
        central_offsets_.push_back(at);
        at += central_fixed + members_[i].name.size() + central_extra_size(members_[i], local_offsets_[i]);
    }
    central_end_ = at;
    // zip64_end() reads both central offsets, so they must be set by now.
    total_ = at + (zip64_end() ? zip64_end_size + zip64_locator_size : 0) + end_size;
}

bool StoredZip::zip64_end() const {
    return members_.size() >= most_16 || central_start_ >= most_32 || central_end_ - central_start_ >= most_32;
}

std::string StoredZip::local_header(std::size_t i) const {
    const ZipMember& member = members_[i];
    const bool zip64 = needs_zip64_size(member);
    std::string out;
    out.reserve(local_fixed + member.name.size() + local_extra_size(member));
    put32(out, 0x04034b50);
    put16(out, version_needed(zip64));
    put_member_fields(out, member);
    put16(out, static_cast<std::uint16_t>(local_extra_size(member)));
    out += member.name;
    if (zip64) {
        put16(out, 0x0001);
        put16(out, 16);
        put64(out, member.size);
        put64(out, member.size);
    }
    return out;
}

std::string StoredZip::central_entry(std::size_t i) const {
    const ZipMember& member = members_[i];
    const std::uint64_t offset = local_offsets_[i];
    const std::size_t extra = central_extra_size(member, offset);
    std::string out;
    out.reserve(central_fixed + member.name.size() + extra);
    put32(out, 0x02014b50);
    put16(out, made_by);
    put16(out, version_needed(extra > 0));
    put_member_fields(out, member);
    put16(out, static_cast<std::uint16_t>(extra));
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, field32(offset));
    out += member.name;
    if (extra > 0) {
        put16(out, 0x0001);
        // The length leaves out the field's own id and length, 4 bytes.
        put16(out, static_cast<std::uint16_t>(extra - 4));
        if (needs_zip64_size(member)) {
            put64(out, member.size);
            put64(out, member.size);
        }
        if (offset >= most_32) put64(out, offset);
    }
    return out;
}

std::string StoredZip::end_records() const {
    const std::uint64_t count = members_.size();
    const std::uint64_t central_size = central_end_ - central_start_;
    std::string out;
    if (zip64_end()) {
        put32(out, 0x06064b50);
        // The record's size leaves out its signature and this field: 56 - 12 = 44.
        put64(out, zip64_end_size - 12);
        put16(out, made_by);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, central_size);
        put64(out, central_start_);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, central_end_);  // where the zip64 end record starts
        put32(out, 1);
    }
    // The classic end record follows in either case; values too large for it are written as the
    // maximum, and the zip64 record above holds the real ones.
    const std::uint16_t count16 = count >= most_16 ? most_16 : static_cast<std::uint16_t>(count);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count16);
    put16(out, count16);
    put32(out, field32(central_size));
    put32(out, field32(central_start_));
    put16(out, 0);
    return out;
}

StoredZip::Span StoredZip::span_at(std::uint64_t position, std::uint64_t limit) const {
    Span span;
    if (position >= total_ || limit == 0) return span;
    limit = std::min(limit, total_ - position);
    // Cuts the wanted range out of a part that starts at `starts_at`: position 40 in a header at
    // 30 skips 10 bytes. The result may be shorter than the limit, and the caller then asks again
    // further on.
    auto take = [&](const std::string& bytes, std::uint64_t starts_at) {
        const std::uint64_t from = position - starts_at;
        span.bytes = bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(std::min<std::uint64_t>(limit, bytes.size() - from)));
        return span;
    };
    if (position < central_start_) {
        // The last member whose local header starts at or before the position.
        const auto after = std::upper_bound(local_offsets_.begin(), local_offsets_.end(), position);
        // The first offset is 0, so `after` is past the beginning and the subtraction cannot wrap.
        // With headers at 0 and 135, position 100 gives member 0.
        const std::size_t i = static_cast<std::size_t>(after - local_offsets_.begin()) - 1;
        const std::uint64_t header_size = local_fixed + members_[i].name.size() + local_extra_size(members_[i]);
        const std::uint64_t data_start = local_offsets_[i] + header_size;
        if (position < data_start) return take(local_header(i), local_offsets_[i]);
        span.member = i;
        span.member_offset = position - data_start;
        // Stops at the member's end, so one span covers one member's data at most.
        span.length = std::min(limit, members_[i].size - span.member_offset);
        return span;
    }
    if (position < central_end_) {
        const auto after = std::upper_bound(central_offsets_.begin(), central_offsets_.end(), position);
        // Building starts at the entry that holds the position, even when that lies in its middle;
        // take() drops the bytes before it.
        std::size_t i = static_cast<std::size_t>(after - central_offsets_.begin()) - 1;
        const std::uint64_t starts_at = central_offsets_[i];
        std::string bytes;
        while (i < members_.size() && bytes.size() < central_span) bytes += central_entry(i++);
        // The end records follow the last entry directly, so the same span can run into them.
        if (i == members_.size()) bytes += end_records();
        return take(bytes, starts_at);
    }
    // An archive without members comes here from position 0, as both central offsets are then 0.
    return take(end_records(), central_end_);
}

}  // namespace kitbay
