/*
 * Pulls the version texts, one icon and the place of the certificate table out of a Windows
 * executable, fetching its bytes piece by piece through the caller's read_at. read_pe_facts walks
 * the headers, then builds a PeFile that turns RVAs into file offsets and walks the resource tree.
 * Every fetch goes through one PieceReader, so headers, version and icon share a single byte
 * budget. Version blocks and icon groups are parsed in memory once fetched. Damaged leading
 * headers give no facts at all, while a failure in the resources costs only the part it touches.
 */
#include "catalogue/installer/pe_facts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "server/text/ascii_text.h"
#include "server/text/unicode_text.h"
#include "server/text/utf16_text.h"

namespace kitbay {
namespace {

// The rt_ values are type ids looked up in the root resource directory; the two after them are
// indexes into the optional header's data directories.
constexpr std::uint32_t rt_icon = 3;
constexpr std::uint32_t rt_group_icon = 14;
constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t resource_directory = 2;
constexpr std::uint32_t security_directory = 4;

// Little-endian, whatever the host's byte order. The caller must already know that both bytes lie
// inside `bytes`. The casts to unsigned char keep a byte such as 0x80 from being sign-extended
// into the upper half.
std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) | static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16;
}

void put_u16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put_u32(std::string& out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

// Maps addresses to the file: the byte at virtual_address + n lies at raw_offset + n for n below
// raw_size.
struct Section {
    std::uint32_t virtual_address, raw_size, raw_offset;
};

// All zero stands for a directory the file does not have. In the security directory, rva holds a
// plain file offset instead of an RVA.
struct Directory {
    std::uint32_t rva = 0, size = 0;
};

// One entry of a resource directory: an id (named entries have none) and
// where its subdirectory or data entry lies, from the start of the resources.
struct ResourceEntry {
    std::optional<std::uint32_t> id;
    std::uint32_t offset;
    bool is_directory;
};

// Reads pieces of the file, each checked against the file's end, and stops
// answering once the whole budget is spent, so no claim in the file can make
// the reader fetch more than the limits allow.
class PieceReader {
public:
    PieceReader(std::uint64_t file_size, const ReadAt& read_at) : file_size_(file_size), read_at_(read_at) {}

    std::optional<std::string> read(std::uint64_t offset, std::uint64_t size) {
        // Subtracting from the file size, once offset is known to be within it, avoids a sum that
        // could wrap. In a file of 1000 bytes, 20 bytes at 990 are refused because only 10 remain.
        // This also comes before the allocation, so a false size never reserves memory.
        if (offset > file_size_ || size > file_size_ - offset || size > budget_) return std::nullopt;
        // The budget is charged before reading and not given back when the read fails.
        budget_ -= size;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            // read_at may deliver less than asked, so the loop goes on from where it stopped. Zero
            // bytes, or more than asked for, count as failure.
            const std::size_t got = read_at_(offset + done, bytes.data() + done, bytes.size() - done);
            if (got == 0 || got > bytes.size() - done) return std::nullopt;
            done += got;
        }
        return bytes;
    }

    std::uint64_t file_size() const { return file_size_; }

private:
    std::uint64_t file_size_;
    // Only a reference: the caller's function must outlive this reader.
    const ReadAt& read_at_;
    std::uint64_t budget_ = PeLimits::total_bytes_read;
};

class PeFile {
public:
    PeFile(PieceReader& reader, std::vector<Section> sections, Directory resources)
        : reader_(reader), sections_(std::move(sections)), resources_(resources) {}

    // The bytes at an RVA, when they lie wholly in one section's data in the file.
    std::optional<std::string> read_rva(std::uint64_t rva, std::uint64_t size) {
        for (const Section& s : sections_) {
            if (rva < s.virtual_address) continue;
            const std::uint64_t into = rva - s.virtual_address;
            // The whole range must fit in the section's file data. With virtual_address 0x1000,
            // raw_size 0x200 and raw_offset 0x400, 0x20 bytes at RVA 0x1010 are read from file
            // offset 0x410, but 0x200 bytes there do not fit, as only 0x1F0 remain.
            if (into > s.raw_size || size > s.raw_size - into) continue;
            return reader_.read(std::uint64_t{s.raw_offset} + into, size);
        }
        return std::nullopt;
    }

    // The entries of the resource directory at `offset` from the start of the resources.
    std::optional<std::vector<ResourceEntry>> directory(std::uint32_t offset) {
        const std::uint64_t at = std::uint64_t{resources_.rva} + offset;
        const auto head = read_rva(at, 16);
        if (!head) return std::nullopt;
        // The 16-byte header counts named entries and id entries separately; both kinds follow in
        // one table of 8 bytes each. The sum is held against the limit before the table is
        // fetched.
        const std::uint32_t count = std::uint32_t{u16_at(*head, 12)} + u16_at(*head, 14);
        if (count > PeLimits::directory_entries) return std::nullopt;
        const auto table = read_rva(at + 16, std::uint64_t{count} * 8);
        if (!table) return std::nullopt;
        std::vector<ResourceEntry> entries;
        entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t name = u32_at(*table, i * 8);
            const std::uint32_t target = u32_at(*table, i * 8 + 4);
            // The top bit of the target tells a subdirectory from a data entry, and the other 31
            // bits are the offset: 0x80000030 is a directory at 0x30. The top bit of the name
            // field marks a named entry, which is left without an id.
            ResourceEntry entry{std::nullopt, target & 0x7FFFFFFF, (target & 0x80000000) != 0};
            if ((name & 0x80000000) == 0) entry.id = name;
            entries.push_back(entry);
        }
        return entries;
    }

    // The bytes of the resource whose data entry is at `offset`, when no larger than `limit`.
    std::optional<std::string> data(std::uint32_t offset, std::uint32_t limit) {
        const auto entry = read_rva(std::uint64_t{resources_.rva} + offset, 16);
        if (!entry) return std::nullopt;
        const std::uint32_t size = u32_at(*entry, 4);
        if (size > limit) return std::nullopt;
        // Unlike the offsets in the directories, the address in a data entry is a full RVA, so the
        // start of the resources is not added.
        return read_rva(u32_at(*entry, 0), size);
    }

    // The data of the first language under a second-level entry: resources are always three levels deep, so a directory where the data
    // entry should be (a loop among them too) ends the walk.
    std::optional<std::string> first_language(const ResourceEntry& name, std::uint32_t limit) {
        if (!name.is_directory) return std::nullopt;
        const auto languages = directory(name.offset);
        if (!languages || languages->empty() || languages->front().is_directory) return std::nullopt;
        return data(languages->front().offset, limit);
    }

    // The names under resource type `type`, in the file's order.
    std::optional<std::vector<ResourceEntry>> names_of_type(std::uint32_t type) {
        if (!types_) {
            types_ = directory(0);
            // A root directory that cannot be read is remembered as an empty one, so later lookups
            // neither try again nor spend more of the budget.
            if (!types_) types_.emplace();
        }
        for (const ResourceEntry& entry : *types_) {
            // An entry without an id compares unequal to every type, so named types are passed
            // over.
            if (entry.id == type && entry.is_directory) return directory(entry.offset);
        }
        return std::nullopt;
    }

    bool has_resources() const { return resources_.rva != 0 && resources_.size != 0; }

private:
    PieceReader& reader_;
    std::vector<Section> sections_;
    Directory resources_;
    std::optional<std::vector<ResourceEntry>> types_;
};

// ---- VS_VERSIONINFO ----

// One block of the version resource: {wLength, wValueLength, wType, szKey,
// padding, Value, padding, Children}, every part kept inside its parent.
struct VersionBlock {
    std::u16string key;
    // Offsets from the start of the version resource, kept in the order value_at <= value_end <=
    // children_at <= end.
    std::size_t value_at, value_end, children_at, end;
};

// Rounds up to a multiple of four: 30 becomes 32, and 32 stays. Offsets count from the start of
// the resource, which is what the padding is measured from.
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

std::optional<VersionBlock> version_block(std::string_view bytes, std::size_t at, std::size_t limit) {
    if (at > limit || limit - at < 6) return std::nullopt;
    const std::size_t length = u16_at(bytes, at);
    // The length includes the 6-byte header. Refusing anything shorter also ensures that
    // for_each_child moves forward with each block.
    if (length < 6 || length > limit - at) return std::nullopt;
    VersionBlock block;
    block.end = at + length;
    const std::size_t value_length = u16_at(bytes, at + 2);
    const bool text = u16_at(bytes, at + 4) == 1;
    std::size_t key_at = at + 6;
    while (true) {
        // A key must reach its NUL inside the block, otherwise the whole block is refused.
        if (key_at + 2 > block.end) return std::nullopt;
        const char16_t unit = u16_at(bytes, key_at);
        key_at += 2;
        if (unit == 0) break;
        block.key += unit;
    }
    // For a block at 0 with a key of 11 letters, the key and its NUL end at 6 + 24 = 30, so the
    // value starts at 32. A text value of length 4 takes 8 bytes and ends at 40. The clamps keep a
    // false length inside the block.
    block.value_at = std::min(align4(key_at), block.end);
    // Text values count characters, binary values bytes.
    const std::size_t value_bytes = text ? value_length * 2 : value_length;
    block.value_end = std::min(block.value_at + value_bytes, block.end);
    block.children_at = std::min(align4(block.value_end), block.end);
    return block;
}

template <class Visit>
void for_each_child(std::string_view bytes, const VersionBlock& parent, Visit visit) {
    std::size_t at = parent.children_at;
    while (const auto child = version_block(bytes, at, parent.end)) {
        visit(*child);
        // Rounding up may step past the parent's end; version_block then returns nothing and the
        // loop stops. A damaged child ends the walk too, as its length cannot be relied on to find
        // the next one.
        at = align4(child->end);
    }
}

// The text of a String entry: its value runs to the first NUL; what follows
// inside the block is padding, whatever wValueLength says (compilers differ
// on whether it counts characters or bytes).
std::string version_text(std::string_view bytes, const VersionBlock& block) {
    std::u16string units;
    for (std::size_t at = block.value_at; at + 2 <= block.end; at += 2) {
        const char16_t unit = u16_at(bytes, at);
        if (unit == 0) break;
        units += unit;
    }
    return trim_unicode_space(utf8_from_utf16(units));
}

struct StringTable {
    std::string language;  // 8 hex digits, lower case
    VersionStrings strings;
};

// Points into `strings`, or is null for a key that is not kept. When a table repeats a key, the
// later entry overwrites the earlier one.
std::string* field_named(VersionStrings& strings, std::u16string_view key) {
    if (key == u"ProductName") return &strings.product_name;
    if (key == u"CompanyName") return &strings.company_name;
    if (key == u"FileDescription") return &strings.file_description;
    if (key == u"FileVersion") return &strings.file_version;
    if (key == u"ProductVersion") return &strings.product_version;
    return nullptr;
}

std::optional<VersionStrings> read_version(std::string_view bytes) {
    const auto root = version_block(bytes, 0, bytes.size());
    if (!root || root->key != u"VS_VERSION_INFO") return std::nullopt;
    // Tables and the listed language are collected first and matched afterwards, because the two
    // kinds of block may come in either order.
    std::vector<StringTable> tables;
    std::optional<std::string> first_language;
    for_each_child(bytes, *root, [&](const VersionBlock& info) {
        if (info.key == u"StringFileInfo") {
            for_each_child(bytes, info, [&](const VersionBlock& table) {
                StringTable read{lower_case_ascii(utf8_from_utf16(table.key)), {}};
                for_each_child(bytes, table, [&](const VersionBlock& entry) {
                    if (std::string* field = field_named(read.strings, entry.key)) *field = version_text(bytes, entry);
                });
                tables.push_back(std::move(read));
            });
        } else if (info.key == u"VarFileInfo") {
            for_each_child(bytes, info, [&](const VersionBlock& var) {
                // Only the first Translation holding at least one language and code page pair
                // counts, and only its first pair is used.
                if (var.key != u"Translation" || first_language || var.value_end - var.value_at < 4) return;
                char hex[9];
                // Builds the form in which table keys are compared: the bytes 09 04 B0 04 give
                // "040904b0", which matches a table key of "040904B0" once that is in lower case.
                // Eight digits and the NUL fill the buffer exactly.
                std::snprintf(hex, sizeof hex, "%04x%04x", static_cast<unsigned>(u16_at(bytes, var.value_at)),
                              static_cast<unsigned>(u16_at(bytes, var.value_at + 2)));
                first_language = hex;
            });
        }
    });
    VersionStrings chosen;
    const auto listed_first = std::find_if(tables.begin(), tables.end(), [&](const StringTable& t) {
        return first_language && t.language == *first_language;
    });
    // With no listed language, or none that matches a table, `chosen` starts empty and the loop
    // below fills it from the tables in file order.
    if (listed_first != tables.end()) chosen = listed_first->strings;
    // What the chosen language lacks comes from the first table that has it.
    for (const StringTable& table : tables) {
        const std::array<std::pair<std::string*, const std::string*>, 5> fields{{
            {&chosen.product_name, &table.strings.product_name},
            {&chosen.company_name, &table.strings.company_name},
            {&chosen.file_description, &table.strings.file_description},
            {&chosen.file_version, &table.strings.file_version},
            {&chosen.product_version, &table.strings.product_version},
        }};
        for (const auto& [to, from] : fields) {
            // Fields are filled one by one, so the result may mix languages. An empty source
            // leaves the field open for the next table.
            if (to->empty()) *to = *from;
        }
    }
    return chosen;
}

// ---- icons ----

struct IconChoice {
    std::uint8_t width, height, colors;
    std::uint16_t planes, bit_count;
    std::uint16_t id;
    // A stored side of 0 means 256, which one byte cannot hold: 0 by 0 counts as 65536 and so
    // ranks above 48 by 48 with 2304.
    std::uint32_t area() const { return std::uint32_t{width ? width : 256u} * (height ? height : 256u); }
};

// The icon images of a group, the one to show first: the largest, then the deepest colour.
std::vector<IconChoice> icon_choices(std::string_view group) {
    std::vector<IconChoice> choices;
    if (group.size() < 6 || u16_at(group, 0) != 0 || u16_at(group, 2) != 1) return choices;
    // The claimed count is cut to the entries that are really there: a group of 48 bytes has room
    // for (48 - 6) / 14 = 3, even if it claims 10.
    const std::size_t count = std::min<std::size_t>(u16_at(group, 4), (group.size() - 6) / 14);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * 14;
        choices.push_back({static_cast<std::uint8_t>(group[at]), static_cast<std::uint8_t>(group[at + 1]),
                           static_cast<std::uint8_t>(group[at + 2]), u16_at(group, at + 4), u16_at(group, at + 6),
                           u16_at(group, at + 12)});
    }
    // Being stable, the sort leaves images of equal size and depth in the group's own order.
    std::stable_sort(choices.begin(), choices.end(), [](const IconChoice& a, const IconChoice& b) {
        if (a.area() != b.area()) return a.area() > b.area();
        return a.bit_count > b.bit_count;
    });
    return choices;
}

// Wraps one image as a complete .ico file. A group entry names its image by resource id where a
// file entry needs an offset, so the entry is written anew. The size is that of the image actually
// read, not the one the group states.
std::string ico_file(const IconChoice& choice, std::string_view image) {
    std::string ico;
    ico.reserve(22 + image.size());
    put_u16(ico, 0);
    put_u16(ico, 1);
    put_u16(ico, 1);
    ico += static_cast<char>(choice.width);
    ico += static_cast<char>(choice.height);
    ico += static_cast<char>(choice.colors);
    ico += '\0';
    put_u16(ico, choice.planes);
    put_u16(ico, choice.bit_count);
    put_u32(ico, static_cast<std::uint32_t>(image.size()));
    // The image starts right after the 6-byte header and the single 16-byte entry, 6 + 16 = 22.
    put_u32(ico, 22);
    ico.append(image);
    return ico;
}

// Uses the first icon group in the file's order. The group lists only ids and sizes; the pixels
// lie under the separate rt_icon type, where each id is looked up.
std::optional<std::string> read_icon(PeFile& pe) {
    const auto groups = pe.names_of_type(rt_group_icon);
    if (!groups || groups->empty()) return std::nullopt;
    const auto group = pe.first_language(groups->front(), PeLimits::group_icon_bytes);
    if (!group) return std::nullopt;
    const std::vector<IconChoice> choices = icon_choices(*group);
    if (choices.empty()) return std::nullopt;
    const auto images = pe.names_of_type(rt_icon);
    if (!images) return std::nullopt;
    // A missing or damaged image gives way to the next best of the group.
    for (const IconChoice& choice : choices) {
        const auto found = std::find_if(images->begin(), images->end(),
                                        [&](const ResourceEntry& e) { return e.id == choice.id; });
        if (found == images->end()) continue;
        if (const auto image = pe.first_language(*found, PeLimits::icon_image_bytes)) return ico_file(choice, *image);
    }
    return std::nullopt;
}

// Takes the first version resource in its first language entry; the choice among languages is made
// later, among the string tables inside it.
std::optional<VersionStrings> read_version_resource(PeFile& pe) {
    const auto names = pe.names_of_type(rt_version);
    if (!names || names->empty()) return std::nullopt;
    const auto bytes = pe.first_language(names->front(), PeLimits::version_bytes);
    if (!bytes) return std::nullopt;
    return read_version(*bytes);
}

}  // namespace

// Returns nothing unless the DOS, PE and optional headers can be read and carry the expected
// marks. From there on, a failure returns the facts gathered so far.
std::optional<PeFacts> read_pe_facts(std::uint64_t file_size, const ReadAt& read_at) {
    PieceReader reader(file_size, read_at);
    const auto dos = reader.read(0, 64);
    if (!dos || dos->compare(0, 2, "MZ") != 0) return std::nullopt;
    const std::uint64_t pe_at = u32_at(*dos, 0x3C);
    // The 4-byte signature and the 20-byte COFF header after it. The offset comes from the file
    // itself, and the reader refuses it when it points past the end.
    const auto coff = reader.read(pe_at, 24);
    if (!coff || coff->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
    const std::uint32_t section_count = u16_at(*coff, 6);
    const std::uint32_t optional_size = u16_at(*coff, 20);
    const auto optional = reader.read(pe_at + 24, optional_size);
    if (!optional || optional_size < 2) return std::nullopt;
    const std::uint16_t magic = u16_at(*optional, 0);
    if (magic != 0x10b && magic != 0x20b) return std::nullopt;

    // PE32+ widens the image base and the stack and heap sizes, which moves the directories.
    const std::size_t count_at = magic == 0x10b ? 92 : 108;
    // The number of directories stands at count_at, with 8-byte entries after it. The resource
    // directory, index 2, is thus at 92 + 4 + 16 = 112 in PE32 and at 128 in PE32+. An entry
    // beyond the header's bytes or beyond the stated number comes back as zeros.
    const auto directory = [&](std::uint32_t index) {
        Directory d;
        const std::size_t at = count_at + 4 + std::size_t{index} * 8;
        if (optional->size() < at + 8 || u32_at(*optional, count_at) <= index) return d;
        d.rva = u32_at(*optional, at);
        d.size = u32_at(*optional, at + 4);
        return d;
    };

    PeFacts facts;
    const Directory security = directory(security_directory);
    // This table is addressed by file offset and belongs to no section, so it is checked against
    // the file size directly. Only its place is recorded; its bytes are not read here.
    if (security.rva != 0 && security.size != 0 && security.rva <= file_size &&
        security.size <= file_size - security.rva) {
        facts.certificate_table = std::pair<std::uint64_t, std::uint32_t>{security.rva, security.size};
    }

    // Too many sections, or a section table that cannot be read, rule out the resources but keep
    // the certificate table found above.
    if (section_count > PeLimits::sections) return facts;
    const auto table = reader.read(pe_at + 24 + optional_size, std::uint64_t{section_count} * 40);
    if (!table) return facts;
    std::vector<Section> sections;
    for (std::uint32_t i = 0; i < section_count; ++i) {
        const std::size_t at = std::size_t{i} * 40;
        // Section headers are 40 bytes each, with the virtual address at 12, the raw size at 16
        // and the raw offset at 20.
        sections.push_back({u32_at(*table, at + 12), u32_at(*table, at + 16), u32_at(*table, at + 20)});
    }
    PeFile pe(reader, std::move(sections), directory(resource_directory));
    if (!pe.has_resources()) return facts;
    // The version goes first, so the icon can use only what is left of the shared budget. Either
    // may be missing without affecting the other's result.
    facts.version = read_version_resource(pe);
    facts.icon = read_icon(pe);
    return facts;
}

}  // namespace kitbay
