/*
 * Writes a minimal PE file byte by byte, with a single section that holds resources, and builds
 * the version and icon data to put into it. The usual path is to make resource bytes with
 * version_resource(), icon_dib() and group_icon(), list them in a PeImage and pass that to
 * build_pe(). Numbers are appended low byte first to growing strings, so most offsets are simply
 * the string's current size; those that point forward are computed beforehand and depend on the
 * writing order.
 */
#include "support/pe_image.h"

#include <map>

#include "server/text/utf16_text.h"

namespace kitbay::test {
namespace {

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Overwrites four bytes that already exist, so the length and all later offsets stay the same.
void set32(std::string& out, std::size_t at, std::uint32_t value) {
    std::string bytes;
    put32(bytes, value);
    out.replace(at, 4, bytes);
}

void pad_to(std::string& out, std::size_t multiple) {
    while (out.size() % multiple != 0) out += '\0';
}

// Writes the terminating zero unit too, so an empty text still takes two bytes.
void put_utf16z(std::string& out, const std::string& utf8) {
    for (char16_t unit : utf16_from_utf8(utf8)) put16(out, unit);
    put16(out, 0);
}

// The section has two positions: this address once loaded, and resources_at in the file. Data
// entries hold loaded addresses, while directory entries hold offsets from the section's start.
constexpr std::uint32_t resources_rva = 0x1000;
constexpr std::uint32_t resources_at = 0x200;

// Root, types, names and languages, then the data entries, then the data.
std::string resource_section(const std::vector<PeResource>& resources, std::vector<PeLayout::Resource>& layout) {
    layout.assign(resources.size(), {});
    // The maps put types and ids in ascending order, as the format wants. Resources that share
    // type and id become languages of one name, in the order given.
    std::map<std::uint32_t, std::map<std::uint32_t, std::vector<std::size_t>>> tree;
    for (std::size_t i = 0; i < resources.size(); ++i) tree[resources[i].type][resources[i].id].push_back(i);

    // A 16-byte head and 8 bytes per entry. A single resource needs three directories of 24 bytes,
    // so its data entry is at 72, its data at 72 + 16 = 88, and the loaded address is 0x1058.
    const auto directory_size = [](std::size_t entries) { return 16 + 8 * entries; };
    std::size_t directories = directory_size(tree.size());
    for (const auto& [type, names] : tree) {
        directories += directory_size(names.size());
        for (const auto& [id, languages] : names) directories += directory_size(languages.size());
    }
    const std::size_t entries_at = directories;
    std::size_t data_at = entries_at + 16 * resources.size();

    std::string section;
    // The last two fields count named and numbered entries; all entries here are numbered.
    const auto directory_head = [&](std::size_t count) {
        put32(section, 0);
        put32(section, 0);
        put32(section, 0);
        put16(section, 0);
        put16(section, static_cast<std::uint32_t>(count));
    };
    // Breadth first: each level's directories follow the one above.
    std::size_t next = directory_size(tree.size());
    directory_head(tree.size());
    for (const auto& [type, names] : tree) {
        put32(section, type);
        // The high bit marks the target as a subdirectory.
        put32(section, 0x80000000u | static_cast<std::uint32_t>(next));
        next += directory_size(names.size());
    }
    for (const auto& [type, names] : tree) {
        for (const auto& [id, languages] : names) {
            // Recorded before the head is written, while the section's size is still this
            // directory's offset.
            for (std::size_t index : languages) layout[index].names_directory_at = static_cast<std::uint32_t>(section.size());
        }
        directory_head(names.size());
        for (const auto& [id, languages] : names) {
            put32(section, id);
            put32(section, 0x80000000u | static_cast<std::uint32_t>(next));
            next += directory_size(languages.size());
        }
    }
    // The order in which the data entries are promised here, so that the loop below writes them in
    // the same one.
    std::vector<std::size_t> order;
    for (const auto& [type, names] : tree) {
        for (const auto& [id, languages] : names) {
            for (std::size_t index : languages) layout[index].languages_directory_at = static_cast<std::uint32_t>(section.size());
            directory_head(languages.size());
            for (std::size_t index : languages) {
                put32(section, resources[index].language);
                // No high bit: the target is a data entry of 16 bytes.
                put32(section, static_cast<std::uint32_t>(entries_at + 16 * order.size()));
                order.push_back(index);
            }
        }
    }
    std::string data;
    for (std::size_t index : order) {
        layout[index].data_entry_at = static_cast<std::uint32_t>(section.size());
        layout[index].data_at = static_cast<std::uint32_t>(data_at + data.size());
        put32(section, static_cast<std::uint32_t>(resources_rva + data_at + data.size()));
        // The size without padding; the zeros added after the data only align the next resource.
        put32(section, static_cast<std::uint32_t>(resources[index].bytes.size()));
        put32(section, 0);
        put32(section, 0);
        data += resources[index].bytes;
        pad_to(data, 4);
    }
    return section + data;
}

}  // namespace

std::string build_pe(const PeImage& image, PeLayout* layout) {
    std::vector<PeLayout::Resource> offsets;
    std::string rsrc = image.resources.empty() ? std::string() : resource_section(image.resources, offsets);
    // The raw size must be a multiple of the 0x200 file alignment. Without resources it stays 0.
    pad_to(rsrc, 0x200);

    std::string file(64, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    // The PE signature follows the 64-byte DOS header directly.
    set32(file, 0x3C, 64);
    file += std::string("PE\0\0", 4);
    // 112 or 96 bytes of fields, then 16 data directories of 8 bytes: 240 or 224.
    const std::uint32_t optional_size = image.pe32_plus ? 240 : 224;
    put16(file, image.pe32_plus ? 0x8664 : 0x14C);  // machine
    put16(file, 1);                                 // sections
    put32(file, 0);
    put32(file, 0);
    put32(file, 0);
    put16(file, optional_size);
    put16(file, 0x0102);  // executable image

    const std::size_t optional_at = file.size();
    file.append(optional_size, '\0');
    // The directory count is the last field before the directories, which start 4 bytes later.
    // Resources are number 2 and certificates number 4, hence the factors below.
    const std::size_t count_at = optional_at + (image.pe32_plus ? 108 : 92);
    file[optional_at] = 0x0B;  // magic: 0x20B PE32+, 0x10B PE32
    file[optional_at + 1] = static_cast<char>(image.pe32_plus ? 0x02 : 0x01);
    set32(file, count_at, 16);
    if (!image.resources.empty()) {
        set32(file, count_at + 4 + 2 * 8, resources_rva);
        set32(file, count_at + 4 + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
    }
    // The pair is written as given and no certificate bytes are added, so a test can claim a table
    // that is not there.
    if (image.certificate_table) {
        set32(file, count_at + 4 + 4 * 8, image.certificate_table->first);
        set32(file, count_at + 4 + 4 * 8 + 4, image.certificate_table->second);
    }

    const std::size_t section_table_at = file.size();
    file += std::string(".rsrc\0\0\0", 8);
    put32(file, static_cast<std::uint32_t>(rsrc.size()));  // virtual size
    put32(file, resources_rva);
    put32(file, static_cast<std::uint32_t>(rsrc.size()));  // raw size
    put32(file, resources_at);
    file.append(16, '\0');
    // Only ever lengthens the file: even with the larger optional header, the headers take 64 + 4
    // + 20 + 240 + 40 = 368 of the 512 bytes.
    file.resize(resources_at, '\0');
    file += rsrc;
    if (layout) {
        layout->section_table_at = static_cast<std::uint32_t>(section_table_at);
        layout->resources_at = resources_at;
        layout->resources = offsets;
        // The recorded offsets count from the section's start; adding 0x200 makes them positions
        // in the file.
        for (PeLayout::Resource& r : layout->resources) {
            for (std::uint32_t* at : {&r.names_directory_at, &r.languages_directory_at, &r.data_entry_at, &r.data_at}) {
                *at += resources_at;
            }
        }
    }
    return file;
}

namespace {

// {wLength, wValueLength, wType, szKey, padding, Value, padding, Children}.
std::string version_block(const std::string& key, bool text, const std::string& value, std::uint32_t value_length,
                          const std::vector<std::string>& children) {
    // Room for the three leading numbers, filled in at the end because the first is the length of
    // the whole block.
    std::string block(6, '\0');
    put_utf16z(block, key);
    pad_to(block, 4);
    block += value;
    for (const std::string& child : children) {
        // Padding goes before a child, not after it, so the length leaves out what follows the
        // last one. Counting from the block's own start works because nested blocks start at
        // multiples of 4 as well.
        pad_to(block, 4);
        block += child;
    }
    std::string head;
    put16(head, static_cast<std::uint32_t>(block.size()));
    put16(head, value_length);
    put16(head, text ? 1 : 0);
    block.replace(0, 6, head);
    return block;
}

}  // namespace

std::string version_resource(const std::vector<VersionTable>& tables,
                             const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations) {
    std::vector<std::string> string_tables;
    for (const VersionTable& table : tables) {
        std::vector<std::string> strings;
        for (const auto& [key, value] : table.strings) {
            std::string text;
            put_utf16z(text, value);
            // Text values are measured in UTF-16 units with the terminator: "1.0" takes 8 bytes
            // and is given as 4. The binary values below are measured in bytes.
            strings.push_back(version_block(key, true, text, static_cast<std::uint32_t>(text.size() / 2), {}));
        }
        string_tables.push_back(version_block(table.language, true, "", 0, strings));
    }
    std::string pairs;
    for (const auto& [language, code_page] : translations) {
        put16(pairs, language);
        put16(pairs, code_page);
    }
    std::string fixed;  // VS_FIXEDFILEINFO: its signature, the rest left zero
    put32(fixed, 0xFEEF04BD);
    fixed.resize(52, '\0');
    return version_block("VS_VERSION_INFO", false, fixed, 52,
                         {version_block("StringFileInfo", true, "", 0, string_tables),
                          version_block("VarFileInfo", true, "", 0,
                                        {version_block("Translation", false, pairs,
                                                       static_cast<std::uint32_t>(pairs.size()), {})})});
}

std::string icon_dib(int size, std::uint32_t colour) {
    const std::uint32_t side = static_cast<std::uint32_t>(size);
    std::string dib;
    put32(dib, 40);
    put32(dib, side);
    put32(dib, side * 2);  // colours and mask
    put16(dib, 1);
    put16(dib, 32);
    // Completes the 40-byte header, of which 16 bytes are written above.
    dib.append(24, '\0');
    for (std::uint32_t i = 0; i < side * side; ++i) put32(dib, colour);
    // The mask has one bit per pixel, with rows rounded up to 4 bytes: 4 for a side of 16 or 32, 8
    // for 48. A 32-pixel image takes 40 + 4096 + 128 = 4264 bytes.
    const std::uint32_t mask_row = (side + 31) / 32 * 4;
    dib.append(mask_row * side, '\0');
    return dib;
}

namespace {

// The 12 bytes that both icon formats share; the caller adds a 2-byte id for a group or a 4-byte
// offset for an .ico file.
void put_icon_entry(std::string& out, const IconImage& image) {
    // The side is stored in one byte, where 0 stands for 256.
    const char side = static_cast<char>(image.size == 256 ? 0 : image.size);
    out += side;
    out += side;
    out += '\0';
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(image.bytes.size()));
}

void put_icon_head(std::string& out, std::size_t count) {
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(count));
}

}  // namespace

// Image i is referred to by the id first_id + i, so the images must be stored as resources under
// those ids.
std::string group_icon(const std::vector<IconImage>& images, std::uint16_t first_id) {
    std::string group;
    put_icon_head(group, images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        put_icon_entry(group, images[i]);
        put16(group, static_cast<std::uint32_t>(first_id + i));
    }
    return group;
}

std::string ico_file(const std::vector<IconImage>& images) {
    std::string ico;
    put_icon_head(ico, images.size());
    // The first image follows the head and all entries: at 22 for one image, at 38 for two.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const IconImage& image : images) {
        put_icon_entry(ico, image);
        put32(ico, offset);
        offset += static_cast<std::uint32_t>(image.bytes.size());
    }
    // Must keep the order of the entries, whose offsets were summed up in it.
    for (const IconImage& image : images) ico += image.bytes;
    return ico;
}

}  // namespace kitbay::test
