/*
 * Makes damaged copies of a PE file, reads each through an in-memory source and checks the facts
 * that come back. The two expect functions first require the undamaged file to be readable, then
 * go through the damage one position at a time and stop at the first failure, so that one defect
 * does not flood the log. The last two functions find the resource section from the headers and
 * build a directory loop in it.
 */
#include "support/pe_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "catalogue/installer/pe_facts.h"
#include "server/text/unicode_text.h"

namespace kitbay::test {
namespace {

// Little-endian, lowest byte first. at() throws std::out_of_range when the four bytes do not all
// lie inside the file.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
    return value;
}

// Reads four bytes and keeps the lower two, so two more bytes must follow the value.
std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(u32_at(bytes, at) & 0xFFFF);
}

// An .ico with one image is a 6-byte head, a 16-byte entry and the image, which therefore starts
// at 22. The entry holds the image's size at 14 and its offset at 18.
void expect_well_formed_icon(const std::string& ico, const std::string& file, const std::string& what) {
    ASSERT_GE(ico.size(), 22u) << what;
    EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6)) << what;
    EXPECT_EQ(u32_at(ico, 14), ico.size() - 22) << what;
    EXPECT_EQ(u32_at(ico, 18), 22u) << what;
    EXPECT_NE(file.find(ico.substr(22)), std::string::npos) << what << ": the image is not the file's";
}

void expect_texts_well_formed(const PeFacts& facts, const std::string& what) {
    if (!facts.version) return;
    const VersionStrings& v = *facts.version;
    for (const std::string* text :
         {&v.product_name, &v.company_name, &v.file_description, &v.file_version, &v.product_version}) {
        EXPECT_TRUE(is_well_formed_utf8(*text)) << what;
    }
}

}  // namespace

std::optional<PeFacts> pe_facts_of(const std::string& bytes) {
    return read_pe_facts(bytes.size(), [&bytes](std::uint64_t offset, char* data, std::size_t size) -> std::size_t {
        // Must come before the subtraction below, which would wrap around for an offset past the
        // end. Near the end the read is shortened, as with a real file.
        if (offset >= bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
        std::memcpy(data, bytes.data() + offset, n);
        return n;
    });
}

void expect_cuts_tolerated(const std::string& file, const std::string& name) {
    const auto whole = pe_facts_of(file);
    ASSERT_TRUE(whole) << name;
    for (std::size_t size = 0; size < file.size(); ++size) {
        const std::string what = name + " cut at " + std::to_string(size);
        const auto cut = pe_facts_of(file.substr(0, size));
        // A cut may make the file unreadable; only facts that are still given are checked.
        if (!cut) continue;
        if (cut->version) {
            ASSERT_TRUE(whole->version) << what;
            EXPECT_EQ(cut->version->product_name, whole->version->product_name) << what;
            EXPECT_EQ(cut->version->company_name, whole->version->company_name) << what;
            EXPECT_EQ(cut->version->file_version, whole->version->file_version) << what;
        }
        EXPECT_TRUE(!cut->certificate_table || cut->certificate_table == whole->certificate_table) << what;
        if (cut->icon) expect_well_formed_icon(*cut->icon, file, what);
        // An ASSERT in a helper returns from that helper alone, so the loop has to look for
        // failures itself.
        if (::testing::Test::HasFailure()) return;
    }
}

void expect_changed_bytes_tolerated(const std::string& file, std::size_t from, std::size_t to,
                                    const std::string& name) {
    ASSERT_TRUE(pe_facts_of(file)) << name;
    for (std::size_t at = from; at < to && at < file.size(); ++at) {
        // The complement flips all eight bits; 0x80 sets just the top one, which on its own is not
        // valid UTF-8.
        for (const bool complement : {true, false}) {
            std::string changed = file;
            changed[at] = complement ? static_cast<char>(~changed[at]) : '\x80';
            const std::string what = name + " with byte " + std::to_string(at) + (complement ? " inverted" : " 0x80");
            const auto facts = pe_facts_of(changed);
            ASSERT_TRUE(facts) << what;
            expect_texts_well_formed(*facts, what);
            if (facts->icon) expect_well_formed_icon(*facts->icon, changed, what);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

std::pair<std::size_t, std::size_t> resource_section_of(const std::string& file) {
    // The DOS header holds the offset of the PE signature at 0x3C. The section table follows the
    // signature (4 bytes), the file header (20) and the optional header, whose size is at pe_at +
    // 20; the section count is at pe_at + 6.
    const std::size_t pe_at = u32_at(file, 0x3C);
    const std::size_t table_at = pe_at + 24 + u16_at(file, pe_at + 20);
    for (std::size_t i = 0; i < u16_at(file, pe_at + 6); ++i) {
        // A section header takes 40 bytes, with the name at 0, the raw size at 16 and the file
        // offset at 20.
        const std::size_t at = table_at + i * 40;
        if (file.compare(at, 8, std::string(".rsrc\0\0\0", 8)) == 0) return {u32_at(file, at + 20), u32_at(file, at + 16)};
    }
    return {0, 0};
}

std::string with_root_pointing_at_itself(const std::string& file) {
    std::string looped = file;
    const std::size_t root = resource_section_of(file).first;
    // The directory head counts named and numbered entries separately, at 12 and 14; the entries
    // follow it at 16.
    const std::size_t count = std::size_t{u16_at(file, root + 12)} + u16_at(file, root + 14);
    // The second half of an 8-byte entry is its target. Stored low byte first, this is 0x80000000:
    // the high bit means a subdirectory, and the offset 0 is the root.
    for (std::size_t i = 0; i < count; ++i) looped.replace(root + 16 + i * 8 + 4, 4, std::string("\0\0\0\x80", 4));
    return looped;
}

}  // namespace kitbay::test
