#pragma once
// Windows program files made in memory, in both builds, for the tests of the
// PE reader: a header, one .rsrc section with the resources asked for, and
// the version and icon resources' own layouts.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kitbay::test {

struct PeResource {
    std::uint32_t type;
    std::uint32_t id;
    std::uint16_t language;
    std::string bytes;
};

struct PeImage {
    bool pe32_plus = true;
    std::vector<PeResource> resources;
    // Data directory 4 as written; the bytes are not added.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> certificate_table;
};

// Where the parts of a built file lie, for tests that damage them.
// File offsets, each resource's in the order given.
struct PeLayout {
    std::uint32_t section_table_at = 0;
    std::uint32_t resources_at = 0;  // the root resource directory
    struct Resource {
        std::uint32_t names_directory_at, languages_directory_at, data_entry_at, data_at;
    };
    std::vector<Resource> resources;
};

std::string build_pe(const PeImage& image, PeLayout* layout = nullptr);

struct VersionTable {
    std::string language;  // 8 hex digits, e.g. "080404b0"
    std::vector<std::pair<std::string, std::string>> strings;  // UTF-8
};

// A VS_VERSIONINFO resource; `translations` are the language and code page
// pairs of VarFileInfo\Translation, in order.
std::string version_resource(const std::vector<VersionTable>& tables,
                             const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations);

// A 32-bit BMP icon image (BITMAPINFOHEADER, colours, AND mask) of `size` pixels square.
std::string icon_dib(int size, std::uint32_t colour);

struct IconImage {
    int size;  // 256 is written as 0
    std::string bytes;
};

// A group icon resource naming `images` as RT_ICON ids first_id, first_id + 1, ...
std::string group_icon(const std::vector<IconImage>& images, std::uint16_t first_id);

// A whole .ico file holding `images`.
std::string ico_file(const std::vector<IconImage>& images);

}  // namespace kitbay::test
